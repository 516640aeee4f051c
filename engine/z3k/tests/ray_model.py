#!/usr/bin/env python3
"""Independent float32 model of the box and primitive ray tests.

Usage: ray_model.py OUT COUNT SEED

Writes COUNT random cases to OUT, each 58 little-endian float32 values:
  inputs:  ray origin (3), ray direction (3), box minimum (3), box maximum (3), point (3), 4x3 matrix (12, row-major,
           translation last), triangle a, b, c (9), rectangle axis (1), rectangle minimum (3), rectangle maximum (3)
  results: box ray distance (1), closest point of the box (3), transformed box minimum (3) and maximum (3),
           one-sided triangle t (1), rectangle t (1)
  then:    the triangle ray's direction (3; its origin is the case's origin), mostly aimed at the triangle
The box and the rectangle are tested with the case's ray.

Rules modelled:
- Rectangle (axis 1 x, 2 y, 3 z, else miss): a zero direction component along the axis misses; t = (plane - origin)
  / direction; t < 0 misses; the other two coordinates t * direction + origin must lie within [min, max], edges
  included.
- Box distance: the smallest rectangle t of the six faces, FLT_MAX when none.
- Closest point: each coordinate clamped into [min, max].
- Box transform: the corners (four at the minimum z when the box is flat in z) as row vectors (x, y, z, 1) times the
  4x3 matrix widened with the column (0, 0, 0, 1); the component-wise minimum and maximum.
- Triangle (Moeller-Trumbore, one-sided): e1 = b - a, e2 = c - a, p = d x e2, det = e1 . p; det < FLT_EPSILON misses;
  s = o - a, u = s . p outside [0, det] misses; q = s x e1, v = d . q; v < 0 or u + v > det misses; t = e2 . q / det,
  t < 0 misses.
Every operation is one float32 operation, left to right.
"""
import sys

import numpy as np

F = np.float32
FLT_MAX = F(np.finfo(np.float32).max)
FLT_EPSILON = F(np.finfo(np.float32).eps)


def dot(a, b):
    return (a[..., 0] * b[..., 0] + a[..., 1] * b[..., 1]) + a[..., 2] * b[..., 2]


def cross(a, b):
    return np.stack([a[..., 1] * b[..., 2] - a[..., 2] * b[..., 1],
                     a[..., 2] * b[..., 0] - a[..., 0] * b[..., 2],
                     a[..., 0] * b[..., 1] - a[..., 1] * b[..., 0]], axis=-1)


def rectangle(o, d, axis, lo, hi):
    n = len(o)
    out = np.full(n, FLT_MAX, dtype=F)
    for ax in (1, 2, 3):
        k = ax - 1
        u, v = [i for i in range(3) if i != k]
        sel = (axis == ax) & (d[:, k] != 0)
        with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
            t = (lo[:, k] - o[:, k]) / np.where(d[:, k] != 0, d[:, k], F(1))
            pu = t * d[:, u] + o[:, u]
            pv = t * d[:, v] + o[:, v]
        hit = sel & (t >= 0) & (lo[:, u] <= pu) & (pu <= hi[:, u]) & (lo[:, v] <= pv) & (pv <= hi[:, v])
        out = np.where(hit, t, out)
    return out.astype(F)


def box_distance(o, d, lo, hi):
    n = len(o)
    best = np.full(n, FLT_MAX, dtype=F)
    for k in range(3):
        for plane in (lo, hi):
            rlo = lo.copy()
            rhi = hi.copy()
            rlo[:, k] = plane[:, k]
            rhi[:, k] = plane[:, k]
            axis = np.full(n, k + 1)
            best = np.minimum(best, rectangle(o, d, axis, rlo, rhi))
    return best


def transform(lo, hi, m):
    n = len(lo)
    m4 = np.zeros((n, 4, 4), dtype=F)
    m4[:, :, :3] = m.reshape(n, 4, 3)
    m4[:, 3, 3] = F(1)
    new_lo = np.full((n, 3), FLT_MAX, dtype=F)
    new_hi = np.full((n, 3), -FLT_MAX, dtype=F)
    flat = lo[:, 2] == hi[:, 2]
    for k in range(8):
        x = np.where(k & 1, hi[:, 0], lo[:, 0])
        y = np.where(k & 2, hi[:, 1], lo[:, 1])
        z = np.where(k & 4, hi[:, 2], lo[:, 2])
        w = np.ones(n, dtype=F)
        p = np.stack([x, y, z, w], axis=-1)
        r = ((p[:, 0:1] * m4[:, 0] + p[:, 1:2] * m4[:, 1]) + p[:, 2:3] * m4[:, 2]) + p[:, 3:4] * m4[:, 3]
        counted = ~flat | (k < 4)
        new_lo = np.where(counted[:, None], np.minimum(new_lo, r[:, :3]), new_lo)
        new_hi = np.where(counted[:, None], np.maximum(new_hi, r[:, :3]), new_hi)
    return new_lo, new_hi


def triangle(o, d, a, b, c):
    e1 = b - a
    e2 = c - a
    p = cross(d, e2)
    det = dot(e1, p)
    s = o - a
    u = dot(s, p)
    q = cross(s, e1)
    v = dot(d, q)
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        t = dot(e2, q) / det
    hit = (det >= FLT_EPSILON) & (u >= 0) & (u <= det) & (v >= 0) & (u + v <= det) & (t >= 0)
    return np.where(hit, t, FLT_MAX).astype(F)


def generate(n, rng):
    # A third of the cases on a small integer grid, where edge and corner hits happen exactly.
    grid = rng.random(n) < 0.3

    def coords(shape, lo, hi):
        real = rng.uniform(lo, hi, shape)
        whole = rng.integers(int(lo), int(hi) + 1, shape).astype(float)
        return np.where(grid.reshape((n,) + (1,) * (len(shape) - 1)), whole, real).astype(F)

    bmin = coords((n, 3), -3, 3)
    size = coords((n, 3), 0, 4)
    size[rng.random((n, 3)) < 0.05] = 0
    bmax = (bmin + size).astype(F)
    origin = coords((n, 3), -6, 6)
    inside = rng.random(n) < 0.1
    origin[inside] = ((bmin[inside] + bmax[inside]) * F(0.5)).astype(F)
    aim = (bmin + size * rng.uniform(-0.2, 1.2, (n, 3)).astype(F)).astype(F)
    aim = np.where(grid[:, None], np.round(aim), aim).astype(F)
    direction = ((aim - origin) * np.where(grid, 1, rng.uniform(0.1, 3, n)).astype(F)[:, None]).astype(F)
    zero = rng.random((n, 3)) < 0.1
    direction[zero] = 0
    point = coords((n, 3), -6, 6)
    matrix = coords((n, 12), -2, 2)
    matrix[:, 9:] = coords((n, 3), -5, 5)
    flat = rng.random(n) < 0.1
    bmax[flat, 2] = bmin[flat, 2]

    a = coords((n, 3), -3, 3)
    b = coords((n, 3), -3, 3)
    c = coords((n, 3), -3, 3)
    degenerate = rng.random(n) < 0.03
    c[degenerate] = (a[degenerate] + (b[degenerate] - a[degenerate]) * F(2)).astype(F)
    uv = rng.uniform(-0.2, 1.2, (n, 2)).astype(F)
    on_tri = (a + (b - a) * uv[:, 0:1] * F(0.5) + (c - a) * uv[:, 1:2] * F(0.5)).astype(F)
    tri_dir = np.where(rng.random(n)[:, None] < 0.7, (on_tri - origin), direction).astype(F)

    # Mostly a real axis; now and then 0 or 4, which never hit.
    axis = np.where(rng.random(n) < 0.9, rng.integers(1, 4, n), rng.choice([0, 4], n))
    rmin = bmin.copy()
    rmax = bmax.copy()
    return origin, direction, bmin, bmax, point, matrix, a, b, c, tri_dir, axis, rmin, rmax


def main():
    out_path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    o, d, lo, hi, point, m, a, b, c, td, axis, rlo, rhi = generate(count, rng)
    dist = box_distance(o, d, lo, hi)
    closest = np.minimum(np.maximum(point, lo), hi)
    tlo, thi = transform(lo, hi, m)
    tri = triangle(o, td, a, b, c)
    rect = rectangle(o, d, axis, rlo, rhi)
    rows = np.concatenate([o, d, lo, hi, point, m, a, b, c, axis[:, None].astype(F), rlo, rhi,
                           dist[:, None], closest, tlo, thi, tri[:, None], rect[:, None], td], axis=1).astype("<f4")
    rows.tofile(out_path)


if __name__ == "__main__":
    main()
