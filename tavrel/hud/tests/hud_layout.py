"""Independent model of where the HUD puts things, in single precision.

  pixel W H zoom aspect x y z      the pixel (column, row) a point of the HUD camera's space lands on, from the
                                   camera's projection for a W x H target (horizontal extent W/2*aspect/(H/2*zoom))
  number x y                       the screen fraction where an icon layer at (x, y) gets its number
  icons kind w h [kind w h ...]    each mission target icon's layer position x y and scale sx sy, for icons of those
                                   kinds (columns) and image sizes in pixels, added in that order
  sway steps dt now0 L U ax ay az bx by bz rx ry pax pay paz pbx pby pbz prx pry start duration strength seed
                                   the view model camera's rotation and position after each of `steps` frames of
                                   length dt starting at now0, with the global generator seeded with `seed`
Prints one line of space-separated values per item.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../engine/core/tests'))
from maths_random import Global  # noqa: E402

f32 = np.float32


def clamp01(v):
    return min(max(v, f32(0)), f32(1))


def pixel(w, h, zoom, aspect, x, y, z):
    extent = (f32(w) * f32(0.5) * aspect) / (f32(h) * f32(0.5) * zoom)
    sx = x * (f32(1) / extent) / z
    sy = y * zoom / z
    return (sx + f32(1)) * f32(0.5) * f32(w), (f32(1) - sy) * f32(0.5) * f32(h)


def number(x, y):
    return ((x * f32(0.25) + f32(1)) * f32(0.5) - f32(0.005),
            f32(1) - ((y * f32(0.37037036) + f32(1)) * f32(0.5) + f32(0.01)))


def icons(args):
    u = f32(0.05)
    table = [(int(args[i]), f32(args[i + 1]) / f32(128), f32(args[i + 2]) / f32(128)) for i in range(0, len(args), 3)]
    m = min([f32(1)] + [w for _, w, _ in table])
    left = right = f32(0.4)
    for kind, w, h in table:
        x = y = f32(0)
        if kind == 0:
            y = f32(3) * left
            left = left - f32(4) * u
            x = f32(4) * u + (f32(0.5) * u * m - f32(0.9)) * f32(4)
        elif kind == 1:
            y = f32(3) * right
            right = right - f32(4) * u
            x = (f32(0.89) - f32(0.5) * u * m) * f32(4) - f32(4) * u
        print('%.9g %.9g %.9g %.9g' % (x, y, w * u * f32(2.24), h * u * f32(1.68)))


def sway(args):
    steps = int(args[0])
    v = [f32(a) for a in args[1:-1]]
    seed = int(args[-1])
    dt, now, left, up = v[0:4]
    a_rot, b_rot, r_rates = v[4:7], v[7:10], v[10:12]
    a_pos, b_pos, p_rates = v[12:15], v[15:18], v[18:20]
    start, duration, strength = v[20:23]
    gen = Global(seed)
    rand = lambda: f32(-1) + gen.random() * f32(2)  # RandomRange(-1, 1)

    def follow(inputs, rates, a, b):
        inputs[0] = inputs[0] + (left - inputs[0]) * clamp01(dt * rates[0])
        inputs[1] = inputs[1] + (up - inputs[1]) * clamp01(dt * rates[1])
        s = (inputs[0] + f32(1)) * f32(0.5)
        t = (inputs[1] + f32(1)) * f32(0.5)
        return [a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * s]

    rot_in, pos_in = [f32(0), f32(0)], [f32(0), f32(0)]
    for _ in range(steps):
        rot = follow(rot_in, r_rates, a_rot, b_rot)
        pos = follow(pos_in, p_rates, a_pos, b_pos)
        amp = dt * f32(0.004)
        if start <= now <= start + duration:
            f = clamp01((now - start) / duration)
            amp = (f32(1) - f) * (f32(1) - f) * strength * dt * f32(0.11)
        rot = [r + rand() * amp for r in rot]
        shake = [rand() * amp for _ in range(3)]
        pos = [p + s * f32(3) for p, s in zip(pos, shake)]
        print(' '.join('%.9g' % c for c in rot + pos))
        now = now + dt


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == 'pixel':
        w, h = int(args[0]), int(args[1])
        print('%.6f %.6f' % pixel(w, h, *(f32(a) for a in args[2:])))
    elif kind == 'number':
        print('%.9g %.9g' % number(f32(args[0]), f32(args[1])))
    elif kind == 'icons':
        icons(args)
    elif kind == 'sway':
        sway(args)


main()
