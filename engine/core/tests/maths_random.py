"""Independent model of the global generator, random_c and the gradient noise.

Prints, one item per line, "name value..." with floats as the hex of their 32-bit pattern:
  rand k                   the first draws of the global generator from seed 1
  random bits              Random() values
  int a b value            RandomInt draws
  uint a b value           RandomUInt draws
  obj bits                 random_c draws
  seeded kind a b value    random_c after SetSeed: "seed s", "int a b value", "range a-bits b-bits bits"
  n1/n2/n3 point... value  noise on a grid, tables built from the given seed
"""
import math
import sys

import numpy as np

f32 = np.float32
INT_MIN = -2147483648


def bits(v):
    return "%08x" % int(np.array([v], dtype=np.float32).view(np.uint32)[0])


class Global:
    def __init__(self, seed):
        self.seed = seed

    def k(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        return (self.seed >> 16) & 0x7FFF

    def random(self):
        return f32(self.k()) * (f32(1.0) / f32(32767.0))


def trunc_to_int(v):
    # x87 conversion: out of range gives the indefinite integer
    if not (-2147483649.0 < v < 2147483648.0):
        return INT_MIN
    return int(math.trunc(v))


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= (1 << 31) else v


def random_int(gen_random, a, b):
    if a >= b:
        return a
    r = gen_random()
    product = f32(r) * f32(b - a)
    return wrap32(trunc_to_int(float(product) + 0.5) + a)


def random_uint(gen_random, a, b):
    if a >= b:
        return a
    r = gen_random()
    product = f32(r) * f32(b - a)
    return (int(math.trunc(float(product) + 0.5)) + a) & 0xFFFFFFFF


class Object:
    def __init__(self, glob):
        self.seed = random_int(glob.random, 0, 0x7FFFFFFF) & 0xFFFFFFFF

    def set_seed(self, seed):
        self.seed = seed & 0x7FFFFFFF

    def random(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        return f32((self.seed >> 16) & 0x7FFF) * (f32(1.0) / f32(32768.0))

    def random_range(self, a, b):
        if not a < b:
            return a
        return f32(a + self.random() * f32(b - a))


class Noise:
    B = 256

    def __init__(self, glob):
        B = self.B
        self.p = [0] * (2 * B + 2)
        self.g1 = [f32(0)] * (2 * B + 2)
        self.g2 = [[f32(0)] * 2 for _ in range(2 * B + 2)]
        self.g3 = [[f32(0)] * 3 for _ in range(2 * B + 2)]

        def grad():
            return f32(random_int(glob.random, 0, 511) - 256) / f32(256)

        def unit(v):
            s = f32(0)
            for c in v:
                s = f32(s + c * c)
            if s == 0:
                return v
            l = f32(np.sqrt(s))
            return [f32(c / l) for c in v]

        for i in range(B):
            self.p[i] = i
            self.g1[i] = grad()
            self.g2[i] = unit([grad(), grad()])
            self.g3[i] = unit([grad(), grad(), grad()])
        for i in range(B - 1, 0, -1):
            j = random_int(glob.random, 0, 255)
            self.p[i], self.p[j] = self.p[j], self.p[i]
        for i in range(B + 2):
            self.p[B + i] = self.p[i]
            self.g1[B + i] = self.g1[i]
            self.g2[B + i] = list(self.g2[i])
            self.g3[B + i] = list(self.g3[i])

    @staticmethod
    def setup(v):
        t = f32(f32(v) + f32(4096))
        f = f32(np.floor(t))
        b0 = trunc_to_int(float(f)) & 255
        b1 = (b0 + 1) & 255
        r0 = f32(t - f)
        return b0, b1, r0, f32(r0 - f32(1))

    @staticmethod
    def s(t):
        return f32(t * t * (f32(3) - f32(2) * t))

    @staticmethod
    def lerp(t, a, b):
        return f32(a + t * (b - a))

    def noise1(self, x):
        b0, b1, r0, r1 = self.setup(x)
        u = r0 * self.g1[self.p[b0]]
        v = r1 * self.g1[self.p[b1]]
        return self.lerp(self.s(r0), u, v)

    def noise2(self, x, y):
        p = self.p
        bx0, bx1, rx0, rx1 = self.setup(x)
        by0, by1, ry0, ry1 = self.setup(y)
        i, j = p[bx0], p[bx1]
        b00, b10, b01, b11 = p[i + by0], p[j + by0], p[i + by1], p[j + by1]

        def at(q, a, b):
            return f32(a * q[0] + b * q[1])

        sx, sy = self.s(rx0), self.s(ry0)
        a = self.lerp(sx, at(self.g2[b00], rx0, ry0), at(self.g2[b10], rx1, ry0))
        b = self.lerp(sx, at(self.g2[b01], rx0, ry1), at(self.g2[b11], rx1, ry1))
        return self.lerp(sy, a, b)

    def noise3(self, x, y, z):
        p = self.p
        bx0, bx1, rx0, rx1 = self.setup(x)
        by0, by1, ry0, ry1 = self.setup(y)
        bz0, bz1, rz0, rz1 = self.setup(z)
        i, j = p[bx0], p[bx1]
        b00, b10, b01, b11 = p[i + by0], p[j + by0], p[i + by1], p[j + by1]

        def at(q, a, b, c):
            return f32(a * q[0] + b * q[1] + c * q[2])

        sx, sy, sz = self.s(rx0), self.s(ry0), self.s(rz0)
        g3 = self.g3

        def layer(bz, rz):
            a = self.lerp(sx, at(g3[b00 + bz], rx0, ry0, rz), at(g3[b10 + bz], rx1, ry0, rz))
            b = self.lerp(sx, at(g3[b01 + bz], rx0, ry1, rz), at(g3[b11 + bz], rx1, ry1, rz))
            return self.lerp(sy, a, b)

        return self.lerp(sz, layer(bz0, rz0), layer(bz1, rz1))

    def fractal(self, fn, coords, alpha, beta, octaves):
        total, scale = f32(0), f32(1)
        coords = [f32(c) for c in coords]
        for _ in range(octaves):
            total = f32(total + fn(*coords) / scale)
            scale = f32(scale * alpha)
            coords = [f32(c * f32(beta)) for c in coords]
        return total


def main():
    count = int(sys.argv[1])
    noise_seed = int(sys.argv[2])
    g = Global(1)
    for _ in range(4):
        print("rand", g.k())
    g = Global(1)
    for _ in range(count):
        print("random", bits(g.random()))
    ranges = [(0, 1), (0, 511), (-5, 5), (10, 3), (-2147483647, 2147483647), (0, 0x7FFFFFFF)]
    for n in range(600):
        a, b = ranges[n % len(ranges)]
        print("int", a, b, random_int(g.random, a, b))
    uranges = [(0, 10), (5, 0xFFFFFFFF), (7, 7)]
    for n in range(300):
        a, b = uranges[n % len(uranges)]
        print("uint", a, b, random_uint(g.random, a, b))
    o = Object(g)
    for _ in range(1000):
        print("obj", bits(o.random()))
    # The grass field's pattern (cell seeds, two ranges and a turn a blade) and the edge ranges.
    franges = [(f32(11.25), f32(22.5)), (f32(-3.5), f32(1e-3)), (f32(5), f32(5)), (f32(4), f32(-1)),
               (f32(-1e30), f32(1e30))]
    iranges = [(0, 1023), (-5, 5), (10, 3), (-2147483647, 2147483647), (0, 0x7FFFFFFF)]
    for seed in [0, 1, (37 * 256) ^ 12, -5, 0x7FFFFFFF, -2147483648]:
        print("seeded seed", seed)
        o.set_seed(seed)
        for n in range(2000):
            a, b = franges[n % len(franges)]
            print("seeded range", bits(a), bits(b), bits(o.random_range(a, b)))
            a, b = iranges[n % len(iranges)]
            print("seeded int", a, b, random_int(o.random, a, b))

    noise = Noise(Global(noise_seed))
    rng = np.random.default_rng(7)
    for _ in range(400):
        x = f32(rng.uniform(-6000, 6000))
        print("n1", bits(x), bits(noise.noise1(x)))
    for _ in range(300):
        x, y = f32(rng.uniform(-5000, 300)), f32(rng.uniform(-300, 300))
        print("n2", bits(x), bits(y), bits(noise.noise2(x, y)))
    for _ in range(300):
        x, y, z = (f32(rng.uniform(-4200, 100)) for _ in range(3))
        print("n3", bits(x), bits(y), bits(z), bits(noise.noise3(x, y, z)))
    for _ in range(50):
        x, y, z = (f32(rng.uniform(-20, 20)) for _ in range(3))
        print("f1", bits(x), bits(noise.fractal(noise.noise1, [x], f32(2), f32(2), 5)))
        print("f2", bits(x), bits(y), bits(noise.fractal(noise.noise2, [x, y], f32(2), f32(2), 4)))
        print("f3", bits(x), bits(y), bits(z), bits(noise.fractal(noise.noise3, [x, y, z], f32(1.5), f32(2.5), 3)))
    # the first noise call consumed 1791 draws: the next draw of that generator
    print("after", noise_seed_after(noise_seed))


def noise_seed_after(seed):
    g = Global(seed)
    for _ in range(1791):
        g.k()
    return g.k()


if __name__ == "__main__":
    main()
