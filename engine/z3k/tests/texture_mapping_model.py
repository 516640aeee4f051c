#!/usr/bin/env python3
"""Independent model of the texture projection of imported triangles.

Usage: texture_mapping_model.py OUT COUNT SEED

Writes COUNT cases for each projection 1-4 and axis 0-2 (in that order) to OUT, each 28 little-endian float32 values:
  inputs:  projection, axis, centre (3), heading, pitch, bank (3), size (3), wrap width, wrap height, corners (3 x 3)
  results: (u, v) of each corner (6)

Rules modelled, every operation in float32:
- d = p - centre, turned about Y by -heading, X by -pitch, Z by -bank (each only for a non-zero angle):
  Y: x' = x cos + z sin, z' = z cos - x sin; X: y' = y cos - z sin, z' = y sin + z cos; Z: x' = x cos - y sin,
  y' = x sin + y cos.
- Planar and cubic: X (dz/sz + 0.5, 0.5 - dy/sy), Y (dx/sx + 0.5, 0.5 - dz/sz), Z (dx/sx + 0.5, 0.5 - dy/sy); cubic
  takes the axis of the largest component of (p1 - p0) x (p2 - p0), X over Y on a tie, Z over either.
- Cylindrical and spherical take (a, b, c) = X (dz, dx, -dy), Y (-dx, dy, dz), Z (-dx, dz, -dy); heading 0 when
  a = c = 0, else -atan2(a, c) plus 6.2831855 when negative; u = 1 - h / (2 pi), times the wrap width unless it is 1.
  Cylindrical v = 0.5 - (dx/sx, dy/sy, dz/sz by axis); spherical pitch = atan(b / sqrt(a^2 + c^2)) (+-pi/2 or 0 on
  the axis), v = 0.5 - p / pi, times the wrap height unless it is 1.
- Seam (round kinds): each u from the second on, then the first against the last, moves one wrap width towards
  its reference when they are 0.8125 or more apart.
"""
import sys

import numpy as np

F = np.float32
TWO_PI = F(6.2831855)
INV_TWO_PI = F(0.15915494309189535)
INV_PI = F(0.3183098861837907)
HALF_PI = F(1.5707964)


def rotate(d, axis, angle):
    x, y, z = d[:, 0].copy(), d[:, 1].copy(), d[:, 2].copy()
    s, c = np.sin(angle).astype(F), np.cos(angle).astype(F)
    if axis == 1:
        nx, ny, nz = x * c + z * s, y, z * c - x * s
    elif axis == 0:
        nx, ny, nz = x, y * c - z * s, y * s + z * c
    else:
        nx, ny, nz = x * c - y * s, x * s + y * c, z
    keep = angle == F(0)
    return np.stack([np.where(keep, x, nx), np.where(keep, y, ny), np.where(keep, z, nz)], axis=1).astype(F)


def heading(a, c):
    h = -np.arctan2(a, c).astype(F)
    h = np.where(h < F(0), h + TWO_PI, h).astype(F)
    return np.where((a == F(0)) & (c == F(0)), F(0), h).astype(F)


def project(projection, axis, centre, rotation, size, ww, wh, p, cubic_axis):
    d = (p - centre).astype(F)
    d = rotate(d, 1, -rotation[:, 0])
    d = rotate(d, 0, -rotation[:, 1])
    d = rotate(d, 2, -rotation[:, 2])
    dx, dy, dz = d[:, 0], d[:, 1], d[:, 2]
    sx, sy, sz = size[:, 0], size[:, 1], size[:, 2]
    if projection in (1, 4):
        ax = cubic_axis if projection == 4 else np.full(len(p), axis)
        u = np.select([ax == 0, ax == 1], [dz / sz + F(0.5), dx / sx + F(0.5)], dx / sx + F(0.5))
        v = np.select([ax == 0, ax == 1], [F(0.5) - dy / sy, F(0.5) - dz / sz], F(0.5) - dy / sy)
        return u.astype(F), v.astype(F)
    a, b, c, v = {0: (dz, dx, -dy, F(0.5) - dx / sx), 1: (-dx, dy, dz, F(0.5) - dy / sy),
                  2: (-dx, dz, -dy, F(0.5) - dz / sz)}[axis]
    h = heading(a, c)
    if projection == 3:
        on_axis = (a == F(0)) & (c == F(0))
        with np.errstate(divide='ignore', invalid='ignore'):
            pitch = np.arctan((b / np.sqrt(a * a + c * c)).astype(F)).astype(F)
        pitch = np.where(on_axis, np.where(b > 0, HALF_PI, np.where(b < 0, -HALF_PI, F(0))), pitch).astype(F)
        v = (F(0.5) - pitch * INV_PI).astype(F)
        v = np.where(wh != F(1), v * wh, v).astype(F)
    u = (F(1) - h * INV_TWO_PI).astype(F)
    u = np.where(ww != F(1), u * ww, u).astype(F)
    return u, v.astype(F)


def seam(u, ref, ww):
    delta = (u - ref).astype(F)
    moved = np.where(delta > 0, u - ww, u + ww).astype(F)
    return np.where(np.abs(delta) >= F(0.8125), moved, u).astype(F)


def dominant(n):
    x, y, z = np.abs(n[:, 0]), np.abs(n[:, 1]), np.abs(n[:, 2])
    return np.where((x >= y) & (x > z), 0, np.where((y > x) & (y > z), 1, 2))


def cases(rng, projection, axis, count):
    centre = rng.uniform(-0.5, 0.5, (count, 3)).astype(F)
    rotation = np.where(rng.random((count, 3)) < 0.4, 0, rng.uniform(-np.pi, np.pi, (count, 3))).astype(F)
    size = rng.uniform(0.5, 3, (count, 3)).astype(F)
    ww = np.where(rng.random(count) < 0.5, 1, rng.uniform(0.5, 3, count)).astype(F)
    wh = np.where(rng.random(count) < 0.5, 1, rng.uniform(0.5, 3, count)).astype(F)
    corners = rng.uniform(-2, 2, (count, 3, 3)).astype(F)
    e1 = (corners[:, 1] - corners[:, 0]).astype(F)
    e2 = (corners[:, 2] - corners[:, 0]).astype(F)
    normal = np.stack([e1[:, 1] * e2[:, 2] - e1[:, 2] * e2[:, 1], e1[:, 2] * e2[:, 0] - e1[:, 0] * e2[:, 2],
                       e1[:, 0] * e2[:, 1] - e1[:, 1] * e2[:, 0]], axis=1).astype(F)
    cubic = dominant(normal)
    uv = [project(projection, axis, centre, rotation, size, ww, wh, corners[:, k], cubic) for k in range(3)]
    u = [uv[k][0] for k in range(3)]
    v = [uv[k][1] for k in range(3)]
    if projection in (2, 3):
        u[1] = seam(u[1], u[0], ww)
        u[2] = seam(u[2], u[1], ww)
        u[0] = seam(u[0], u[2], ww)
    head = np.stack([np.full(count, projection, F), np.full(count, axis, F)], axis=1)
    result = np.stack([u[0], v[0], u[1], v[1], u[2], v[2]], axis=1)
    return np.concatenate([head, centre, rotation, size, ww[:, None], wh[:, None], corners.reshape(count, 9),
                           result], axis=1).astype('<f4')


def main():
    out, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    with open(out, 'wb') as f:
        for projection in (1, 2, 3, 4):
            for axis in (0, 1, 2):
                f.write(cases(rng, projection, axis, count).tobytes())


if __name__ == '__main__':
    main()
