#!/usr/bin/env python3
"""Independent model of the display gamma ramp.

For each of the 256 input levels v = i / 255; when colour levels l is not 1 the level is first quantised with
k = 0.01 / (1 - (0.7 l + 0.3)) - 0.01 (at most 1) and v = floor(i k + 0.5) / (k 255); inversion gives 1 - v; a
non-zero contrast c gives (v - 0.5) tan((c + 1) pi / 4) + 0.5 clamped to [0, 1]; a non-zero brightness b adds b,
clamped to [0, 1]; a gamma g other than 1 raises v to 1 / g; the entry is v 65535 truncated, clamped to [0, 65535].

Prints one line per grid point: b c g l inverted, then the 256 entries.
"""
import math

import numpy as np

F32 = np.float32
FLT_EPSILON = float(np.finfo(np.float32).eps)
CONTRAST_LIMIT = float(np.frombuffer(bytes.fromhex("feff7f3f"), dtype="<f4")[0])


def clamp01(v):
    return 0.0 if v <= 0.0 else 1.0 if v >= 1.0 else v


def ramp(b, c, g, l, inverted):
    out = []
    k = 1.0
    if l != 1.0:
        k = min(0.01 / (1.0 - (l * 0.7 + 0.3)) - 0.01, 1.0)
    for i in range(256):
        v = i / 255.0
        if l != 1.0:
            v = math.floor(i * k + 0.5) / (k * 255.0)
        if inverted:
            v = 1.0 - v
        if c != 0.0:
            v = clamp01((v - 0.5) * math.tan((c + 1.0) * math.pi / 4.0) + 0.5)
        if b != 0.0:
            v = clamp01(v + b)
        if g != 1.0:
            # Nothing lies below black: a level under 0 stays 0.
            try:
                v = math.pow(v, 1.0 / g)
            except OverflowError:
                v = math.inf
            except ValueError:
                # A level below black has no fractional power; it reads as black.
                v = 0.0
        w = v * 65535.0
        out.append(65535 if w >= 65535.0 else max(0, math.trunc(w)))
    return out


def main():
    grid_b = [-1.0, -0.5, 0.0, 0.25, 1.0]
    grid_c = [-CONTRAST_LIMIT, -0.5, 0.0, 0.3, CONTRAST_LIMIT]
    grid_g = [FLT_EPSILON, 0.5, 1.0, 2.2]
    grid_l = [0.0, 0.3, 0.75, 1.0]
    for b in grid_b:
        for c in grid_c:
            for g in grid_g:
                for l in grid_l:
                    for inv in (0, 1):
                        # The engine holds its settings as 32-bit floats.
                        p = [float(F32(x)) for x in (b, c, g, l)]
                        values = ramp(p[0], p[1], p[2], p[3], inv)
                        print(" ".join(repr(x) for x in p), inv, " ".join(str(x) for x in values))


if __name__ == "__main__":
    main()
