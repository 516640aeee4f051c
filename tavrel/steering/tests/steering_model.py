"""Independent model of the steering behaviours, the walk-path sampling and the gradient noise.

Prints one item per line, "kind value...", every float as the hex of its 32-bit pattern:
  seed s                   a generator seed whose first Random() is <= 0.1 and whose second is above it
  pursuit in(26) t out(3)  frame side, up, forward, position; velocity, speed, maximum speed; target position,
                           heading, pitch, velocity; maximum prediction time -> look-ahead and steering vector
  oscillate in(12) out(3)  centre, radius, start time, level time, position, heading, pitch, bank -> vector
  sample p(3)              the points of the sampled walk path of KEYS below, in order
  n1/n2/n3 point... value  noise at points, tables built from seed 1
  f1/f3 point... value     the fractal sums of 3 octaves

Float arithmetic is single precision, step by step, as the game computes it; the generator, the noise evaluation and
the rotations are those of engine/core/tests/maths_random.py and maths_rotation.py.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engine", "core", "tests"))
import maths_random  # noqa: E402
import maths_rotation  # noqa: E402

f32 = np.float32
bits = maths_random.bits
Global = maths_random.Global


def out(kind, *values):
    print(kind, " ".join(bits(v) for v in values))


# Vectors are lists of three f32; sums are formed left to right.
def add(a, b):
    return [f32(x + y) for x, y in zip(a, b)]


def sub(a, b):
    return [f32(x - y) for x, y in zip(a, b)]


def scale(a, s):
    return [f32(x * f32(s)) for x in a]


def dot(a, b):
    return f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2]))


def length(a):
    return f32(np.sqrt(dot(a, a)))


def normalize(a):
    # the reciprocal in double, the products rounded to float
    lsq = float(dot(a, a))
    if lsq == 0.0:
        return list(a)
    r = 1.0 / math.sqrt(lsq)
    return [f32(float(x) * r) for x in a]


def truncate_length(v, m):
    if f32(m * m) >= dot(v, v):
        return list(v)
    return scale(normalize(v), m)


def direction(heading, pitch):
    sh, ch = f32(math.sin(heading)), f32(math.cos(heading))
    sp, cp = f32(math.sin(pitch)), f32(math.cos(pitch))
    return [f32(sh * cp), f32(-sp), f32(ch * cp)]


def frame_of(forward, position):
    """A frame from a forward axis and world up, as local_space_c(up, forward, position) builds it."""
    forward = normalize(forward)
    up = [f32(0), f32(1), f32(0)]
    side = normalize([f32(up[1] * forward[2] - up[2] * forward[1]), f32(up[2] * forward[0] - up[0] * forward[2]),
                      f32(up[0] * forward[1] - up[1] * forward[0])])
    up = [f32(forward[1] * side[2] - forward[2] * side[1]), f32(forward[2] * side[0] - forward[0] * side[2]),
          f32(forward[0] * side[1] - forward[1] * side[0])]
    return side, up, forward, [f32(c) for c in position]


FACTORS = [[2.0, 2.0, 0.5], [4.0, 0.8, 1.0], [0.85, 1.8, 4.0]]


def classify(c):
    if c < f32(-0.707):
        return 0
    if c > f32(0.707):
        return 2
    return 1


def pursuit(frame, velocity, speed, max_speed, target, heading, pitch, target_velocity, max_time):
    side, up, forward, position = frame
    d = sub(target, position)
    distance = length(d)
    to_target = [f32(c / distance) for c in d]
    h = normalize(direction(heading, pitch))
    t = f32(distance / speed)
    b, a = classify(dot(to_target, forward)), classify(dot(h, forward))
    t = f32(t * f32(FACTORS[b][a]))
    if max_time < t:
        t = max_time
    predicted = add(target, scale(target_velocity, t))
    steer = sub(truncate_length(sub(predicted, position), max_speed), velocity)
    return (b, a), t, steer


def pursuit_scenes():
    frame = frame_of([f32(0.3), f32(0.1), f32(1.0)], [1.0, 2.0, 3.0])
    side, up, forward, position = frame
    velocity = [f32(1.0), f32(0.5), f32(19.0)]
    speed = length(velocity)
    max_speed = f32(30.0)
    own_heading = math.atan2(float(forward[0]), float(forward[2]))
    own_pitch = -math.asin(float(forward[1]))
    places = {0: (-4, 2, -60), 1: (70, 5, 10), 2: (5, 3, 80)}
    turns = {0: (math.pi - 0.1, -0.05), 1: (1.5, 0.1), 2: (0.1, 0.05)}
    scenes = [(b, a, f32(1000.0)) for b in range(3) for a in range(3)]
    scenes.append((2, 2, f32(2.5)))  # the look-ahead capped
    scenes.append((0, 2, f32(1.0)))  # capped even under the smallest factor
    for b, a, max_time in scenes:
        lx, ly, lz = places[b]
        target = add(add(add(position, scale(side, lx)), scale(up, ly)), scale(forward, lz))
        heading = f32(own_heading + turns[a][0])
        pitch = f32(own_pitch + turns[a][1])
        target_velocity = scale(direction(heading, pitch), 15.0)
        cell, t, steer = pursuit(frame, velocity, speed, max_speed, target, heading, pitch, target_velocity,
                                 max_time)
        assert cell == (b, a), (cell, b, a)
        out("pursuit", *side, *up, *forward, *position, *velocity, speed, max_speed, *target, heading, pitch,
            *target_velocity, max_time, t, *steer)


def rotation(axis, angle):
    return maths_rotation.rot(axis, np.array([float(angle)]))[0]


def oscillate(centre, radius, start, now, position, heading, pitch, bank):
    distance = length(sub(position, centre))
    amplitude = f32(0)
    if radius > f32(1.1920929e-07) and distance <= radius:
        k = f32(f32(1) - f32(distance / radius))
        if k > f32(0.85):
            k = f32(f32(f32(f32(1) - k) * f32(6.6666665)) * f32(0.85))
        amplitude = f32(f32(f32(2) * k) ** 2 * f32(60))
    t = f32(now - start)
    v = np.array([amplitude * math.sin(2 * t), amplitude * math.sin(t), 1.0])
    m = rotation(2, bank) @ rotation(0, pitch) @ rotation(1, heading)
    return v @ m


def oscillate_cases():
    centre = [f32(4), f32(-2), f32(7)]
    orientation = [f32(0.3), f32(-0.2), f32(0.5)]
    start, now = f32(3.0), f32(3.7)
    positions = [(24, 8, 12), (6, -1, 9), (150, 0, 0)]  # k below 0.85, above it, outside
    for radius in (f32(100), f32(0)):
        for p in positions:
            p = [f32(c) for c in p]
            v = oscillate(centre, radius, start, now, p, *orientation)
            out("oscillate", *centre, radius, start, now, *p, *orientation, *v)


# Linear keys 200 apart, at times 0, 0.5 and 1.
KEYS = [((0, 0, 0), 0.0), ((200, 0, 0), 0.5), ((200, 120, 160), 1.0)]


def walk_position(time):
    keys = [([f32(c) for c in p], f32(t)) for p, t in KEYS]
    i = 0
    while i + 2 < len(keys) and time > keys[i + 1][1]:
        i += 1
    (a, ta), (b, tb) = keys[i], keys[i + 1]
    if time == ta:
        return a
    if time == tb:
        return b
    r = f32(f32(time - ta) / f32(tb - ta))
    return [f32(x + f32(r * f32(y - x))) for x, y in zip(a, b)]


def sample_walk_path(step):
    step = f32(step)
    keys = [([f32(c) for c in p], f32(t)) for p, t in KEYS]
    points = []
    for k, (key, time_a) in enumerate(keys):
        points.append(key)
        if k + 1 >= len(keys):
            break
        nxt, time_b = keys[k + 1]
        gap = length(sub(nxt, key))
        while gap > step:
            x = min(step, f32(gap / f32(2)))
            t = f32(time_a + f32(f32(f32(time_b - time_a) * x) / gap))
            sample = walk_position(t)
            points.append(sample)
            time_a = t
            gap = length(sub(nxt, sample))
    for p in points:
        out("sample", *p)


class Noise(maths_random.Noise):
    """The core's noise with its own tables: gradients from rand() mod 512, the lattice by truncation."""

    def __init__(self, glob):
        B = self.B
        n = 2 * B + 2
        self.p = [0] * n
        self.g1 = [f32(0)] * n
        self.g2 = [[f32(0)] * 2 for _ in range(n)]
        self.g3 = [[f32(0)] * 3 for _ in range(n)]

        def grad():
            return f32(f32(glob.k() % 512 - 256) / f32(256))

        def unit(v):
            s = f32(0)
            for c in v:
                s = f32(s + f32(c * c))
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
            j = glob.k() % B
            self.p[i], self.p[j] = self.p[j], self.p[i]
        for i in range(B + 2):
            self.p[B + i] = self.p[i]
            self.g1[B + i] = self.g1[i]
            self.g2[B + i] = list(self.g2[i])
            self.g3[B + i] = list(self.g3[i])

    @staticmethod
    def setup(v):
        # toward zero: below -4096 the fraction is negative
        t = f32(f32(v) + f32(4096))
        i = maths_random.trunc_to_int(float(t))
        b0 = i & 255
        r0 = f32(t - f32(i))
        return b0, (b0 + 1) & 255, r0, f32(r0 - f32(1))

    def fractal1(self, octaves, x):
        return self.fractal(self.noise1, [x], f32(2), f32(2), octaves)

    def fractal3(self, octaves, x, y, z):
        return self.fractal(self.noise3, [x, y, z], f32(2), f32(2), octaves)


def noise_cases():
    noise = Noise(Global(1))
    rng = np.random.default_rng(63)
    for _ in range(1000):
        x = f32(rng.uniform(-6000, 6000))
        out("n1", x, noise.noise1(x))
    for _ in range(1000):
        x, y = f32(rng.uniform(-5000, 300)), f32(rng.uniform(-300, 300))
        out("n2", x, y, noise.noise2(x, y))
    for _ in range(1000):
        x, y, z = (f32(rng.uniform(-4500, 100)) for _ in range(3))
        out("n3", x, y, z, noise.noise3(x, y, z))
    for _ in range(1000):
        x = f32(rng.uniform(-4300, 50))
        out("f1", x, noise.fractal1(3, x))
    for _ in range(1000):
        x, y, z = (f32(rng.uniform(-4300, 50)) for _ in range(3))
        out("f3", x, y, z, noise.fractal3(3, x, y, z))


def lose_then_win_seed():
    for seed in range(1, 1000):
        g = Global(seed)
        if g.random() <= f32(0.1) and g.random() > f32(0.1):
            return seed
    raise AssertionError("no seed")


def main():
    print("seed", lose_then_win_seed())
    pursuit_scenes()
    oscillate_cases()
    sample_walk_path(60.0)
    noise_cases()


if __name__ == "__main__":
    main()
