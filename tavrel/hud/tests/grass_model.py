"""Independent float32 model of the grass field, and the maker of its test maps.

  grass_model.py maps OUTDIR
      writes with PIL: density.png (RGB 8 x 8: a pattern of the three channels, the pixel (2, 1) = (255, 0, 128)),
      height.png (L 9 x 9, a ramp with a bump), small.png (RGB 5 x 3) and wide.png (L 100 x 60)
  grass_model.py flat OUTDIR
      writes flat_density.png (RGB 16 x 16, every channel 255) and flat_height.png (L 17 x 17, all 0)
  grass_model.py blades MATHS_DIR PARAMS
      PARAMS lines: "density d", "radius r", "blade w h", "area x0 y0 z0 x1 y1 z1" (before squaring),
      "density_map FILE W H" (raw rows of 4 bytes per pixel: blue, green, red, unused),
      "height_map FILE W H" (raw rows of one byte), "camera x z" (each camera line prints one rebuild:
      "rebuild column row", then "p x y z" and "t u v" per vertex and "i index" per index, floats as the hex of
      their bits)
  grass_model.py sincos
      "s turn sin cos" for the 1024 turns (hex bits) and "maxerr e" against the double sine and cosine
"""
import math
import os
import sys

import numpy as np

f32 = np.float32


def bits(v):
    return "%08x" % int(np.array([v], dtype=np.float32).view(np.uint32)[0])


def make_maps(out):
    from PIL import Image
    d = Image.new('RGB', (8, 8))
    for y in range(8):
        for x in range(8):
            d.putpixel((x, y), ((x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * 91 + y * 29) % 256))
    d.putpixel((2, 1), (255, 0, 128))
    d.save(os.path.join(out, 'density.png'))
    h = Image.new('L', (9, 9))
    for y in range(9):
        for x in range(9):
            h.putpixel((x, y), min(255, x * 20 + y * 9 + (60 if (x, y) == (4, 3) else 0)))
    h.save(os.path.join(out, 'height.png'))
    Image.new('L', (100, 60), 128).save(os.path.join(out, 'wide.png'))
    small = Image.new('RGB', (5, 3))
    for y in range(3):
        for x in range(5):
            small.putpixel((x, y), (40 * x, 80 * y, 200 - 30 * x))
    small.save(os.path.join(out, 'small.png'))


def make_flat(out):
    from PIL import Image
    Image.new('RGB', (16, 16), (255, 255, 255)).save(os.path.join(out, 'flat_density.png'))
    Image.new('L', (17, 17), 0).save(os.path.join(out, 'flat_height.png'))


def fast_sin_cos(turn):
    q = (turn >> 8) & 3
    f = f32(turn & 255) * f32(0.00390625)
    t = f - f32(0.5)
    m = f32(0.70710677) - t * t * f32(0.8284271)
    if q == 0:
        return m + t, m - t
    if q == 1:
        t1 = f32(0.5) - f
        m1 = f32(0.70710677) - t1 * t1 * f32(0.8284271)
        return m1 + t1, t1 - m1
    if q == 2:
        return -m - t, t - m
    return t - m, m + t


class Generator:
    """random_c: its own seed, k / 32768."""

    def __init__(self, maths_random):
        self.mr = maths_random
        self.seed = 0

    def set_seed(self, v):
        self.seed = v & 0x7FFFFFFF

    def random(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        return f32((self.seed >> 16) & 0x7FFF) * (f32(1.0) / f32(32768.0))

    def range(self, a, b):
        if not a < b:
            return a
        return a + self.random() * (b - a)

    def int(self, a, b):
        return self.mr.random_int(self.random, a, b)


def clamped_index(v, last):
    if not v >= 0:
        return 0
    if v >= last:
        return last
    return min(int(v), last)


class Grass:
    def __init__(self, p, maths_random):
        self.density = f32(p['density'][0])
        self.radius = f32(p['radius'][0])
        self.w, self.h = f32(p['blade'][0]), f32(p['blade'][1])
        lo = [f32(v) for v in p['area'][0:3]]
        hi = [f32(v) for v in p['area'][3:6]]
        sx, sz = hi[0] - lo[0], hi[2] - lo[2]
        if sx < sz:
            lo[0] -= (sz - sx) / f32(2)
            hi[0] += (sz - sx) / f32(2)
        elif sx > sz:
            lo[2] -= (sx - sz) / f32(2)
            hi[2] += (sx - sz) / f32(2)
        self.lo, self.hi = lo, hi
        name, w, h = p['density_map']
        self.w1, self.h1 = int(w), int(h)
        self.dmap = np.fromfile(name, dtype=np.uint8).reshape(self.h1, self.w1, 4)
        name, w, h = p['height_map']
        self.w2, self.h2 = int(w), int(h)
        self.hmap = np.fromfile(name, dtype=np.uint8).reshape(self.h2, self.w2)
        self.gen = Generator(maths_random)

    def column_of(self, x):
        return clamped_index((f32(x) - self.lo[0]) * f32(self.w2 - 1) / (self.hi[0] - self.lo[0]), self.w2 - 1)

    def row_of(self, z):
        return clamped_index((self.hi[2] - f32(z)) * f32(self.h2 - 1) / (self.hi[2] - self.lo[2]), self.h2 - 1)

    def blade_count(self, c, r, k):
        c = min(max(c, 0), self.w1 - 1)
        r = min(max(r, 0), self.h1 - 1)
        b = f32(self.dmap[r, c, k])
        return clamped_index(b * self.density * f32(0.003921569), 2147483520)

    def height_at(self, px, pz):
        px = min(max(px, f32(0)), f32(self.w2 - 1) - f32(0.00001))
        pz = min(max(pz, f32(0)), f32(self.h2 - 1) - f32(0.00001))
        i, j = min(int(math.floor(px)), self.w2 - 2), min(int(math.floor(pz)), self.h2 - 2)
        fx, fz = px - f32(i), pz - f32(j)
        a, c = f32(self.hmap[j, i]), f32(self.hmap[j, i + 1])
        b, d = f32(self.hmap[j + 1, i]), f32(self.hmap[j + 1, i + 1])
        top = a + (c - a) * fx
        bottom = b + (d - b) * fx
        value = top + (bottom - top) * fz
        return self.lo[1] + (self.hi[1] - self.lo[1]) * value * f32(0.003921569)

    def add_blade(self, out, pos, turn, kind):
        w, h = self.w, self.h
        q = [[-w / f32(2), h, f32(0)], [w / f32(2), h, f32(0)], [-w / f32(2), f32(0), f32(0)],
             [w / f32(2), f32(0), f32(0)]]
        if turn != 0:
            s, c = fast_sin_cos(turn)
            q = [[s * v[2] + c * v[0], v[1], c * v[2] - s * v[0]] for v in q]
        base = len(out['p'])
        for v in q:
            out['p'].append([pos[0] + v[0], pos[1] + v[1], pos[2] + v[2]])
        u0 = f32(kind) * f32(0.333333)
        u1 = u0 + f32(0.333333)
        out['t'] += [[u0, f32(0)], [u1, f32(0)], [u0, f32(1)], [u1, f32(1)]]
        out['i'] += [base + i for i in (0, 1, 2, 1, 3, 2)]

    def rebuild(self, cx, cz):
        cx, cz = f32(cx), f32(cz)
        column, row = self.column_of(cx), self.row_of(cz)
        lo, hi = self.lo, self.hi
        cell = (hi[2] - lo[2]) / f32(self.h1)
        reach = int(math.ceil(self.radius / cell))
        c0, c1 = [min(max(v, 0), self.w1 - 1) for v in (column - reach, column + reach)]
        r0, r1 = [min(max(v, 0), self.h1 - 1) for v in (row - reach, row + reach)]
        r2 = self.radius * self.radius

        def within(x, z):
            dx, dz = x - cx, z - cz
            return dx * dx + dz * dz <= r2

        out = {'p': [], 't': [], 'i': []}
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                xa, xb = lo[0] + f32(c) * cell, lo[0] + f32(c + 1) * cell
                za, zb = hi[2] - f32(r + 1) * cell, hi[2] - f32(r) * cell
                if not (within(xa, za) or within(xa, zb) or within(xb, za) or within(xb, zb)):
                    continue
                self.gen.set_seed((c * 256) ^ r)
                for k in range(3):
                    for _ in range(self.blade_count(c, r, k)):
                        x = self.gen.range(xa, xb)
                        z = self.gen.range(za, zb)
                        y = self.height_at((x - lo[0]) * f32(self.w2 - 1) / (hi[0] - lo[0]),
                                           (hi[2] - z) * f32(self.h2 - 1) / (hi[2] - lo[2]))
                        turn = self.gen.int(0, 1023)
                        self.add_blade(out, (x, y, z), turn, 2 - k)
        print('rebuild', column, row)
        for v in out['p']:
            print('p', *[bits(c) for c in v])
        for v in out['t']:
            print('t', *[bits(c) for c in v])
        for i in out['i']:
            print('i', i)


def blades(maths_dir, params_file):
    sys.path.insert(0, maths_dir)
    import maths_random
    params, cameras = {}, []
    with open(params_file) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == 'camera':
                cameras.append((float(w[1]), float(w[2])))
            elif w[0] in ('density_map', 'height_map'):
                params[w[0]] = (w[1], w[2], w[3])
            else:
                params[w[0]] = [float(v) for v in w[1:]]
    g = Grass(params, maths_random)
    for cx, cz in cameras:
        g.rebuild(cx, cz)


def sincos():
    worst = 0.0
    for turn in range(1024):
        s, c = fast_sin_cos(turn)
        a = turn * 2 * math.pi / 1024
        worst = max(worst, abs(float(s) - math.sin(a)), abs(float(c) - math.cos(a)))
        print('s', turn, bits(s), bits(c))
    print('maxerr %.17g' % worst)


def main():
    if sys.argv[1] == 'maps':
        make_maps(sys.argv[2])
    elif sys.argv[1] == 'flat':
        make_flat(sys.argv[2])
    elif sys.argv[1] == 'blades':
        blades(sys.argv[2], sys.argv[3])
    else:
        sincos()


main()
