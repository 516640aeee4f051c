#!/usr/bin/env python3
"""Independent model of the camera projection, its picking rays and the ray-test sphere.

Usage: camera_model.py OUT COUNT SEED

Writes COUNT cases to OUT, each 47 little-endian float32 values:
  inputs:  position (3), heading, pitch, bank (3), zoom (1), width, height (2), pixel aspect (1), near, far (2),
           viewport x, y (2), sphere centre (3), sphere radius (1), sphere ray origin (3), unit direction (3)
  results: projection (16, row-major), picking ray origin (3), direction (3), sphere distance (1; FLT_MAX on a miss)

Rules modelled (row vectors):
- The camera matrix is the Euler rotation then the translation (unit scale, no pivot).
- horizontal extent = (w 0.5 aspect) / (h 0.5 zoom), vertical extent = 1 / zoom; n = max(near, 0) (0 when at or below
  0), f likewise; a = 1, b = -n unless n < f < FLT_MAX, then a = f / (f - n), b = f n / (n - f); rows (1 / he, 0, 0, 0),
  (0, zoom, 0, 0), (0, 0, a, 1), (0, 0, b, 0).
- Picking ray: d = ((2x - 1) he, (1 - 2y) ve, 1) times the rotation, normalised; origin the translation.
- Sphere: v = c - o, b = 2 v.d, c' = |v|^2 - r^2, disc = b^2 - 4c'; disc < 0 misses; t1, t2 = (b -+ sqrt(disc)) / 2;
  both below 0 miss, t1 below 0 gives t2, else t1. Every sphere operation is one float32 operation, left to right.
"""
import sys

import numpy as np

from entity_model import euler_matrix

FLT_MAX = np.finfo(np.float32).max


def projection(zoom, width, height, aspect, near, far):
    he = (width * 0.5 * aspect) / (height * 0.5 * zoom)
    n = near if near > 0 else 0.0
    f = far if far > 0 else 0.0
    a, b = 1.0, -n
    if n < f < FLT_MAX:
        a, b = f / (f - n), f * n / (n - f)
    p = np.zeros((4, 4))
    p[0, 0], p[1, 1], p[2, 2], p[2, 3], p[3, 2] = 1.0 / he, zoom, a, 1.0, b
    return p, he, 1.0 / zoom


def sphere(center, radius, origin, direction):
    f = np.float32
    v = [f(center[k]) - f(origin[k]) for k in range(3)]
    d = [f(direction[k]) for k in range(3)]
    b = f(2) * (v[0] * d[0] + v[1] * d[1] + v[2] * d[2])
    c = (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - f(radius) * f(radius)
    disc = b * b - f(4) * c
    if disc < 0:
        return FLT_MAX
    s = np.sqrt(disc)
    t1, t2 = (b - s) * f(0.5), (b + s) * f(0.5)
    if t1 < 0 and t2 < 0:
        return FLT_MAX
    return t2 if t1 < 0 else t1


def main():
    out, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    rows = []
    for i in range(count):
        f32 = lambda v: np.float32(v).astype(np.float64)
        pos = f32(rng.uniform(-50, 50, 3))
        hpb = f32(rng.uniform(-3, 3, 3))
        zoom = f32(rng.uniform(0.5, 5))
        width, height = float(rng.integers(64, 2048)), float(rng.integers(64, 2048))
        aspect = f32(rng.uniform(0.5, 2))
        near = f32(rng.uniform(-1, 5))
        far = f32(FLT_MAX if i % 3 == 0 else rng.uniform(-1, 1000))
        x, y = f32(rng.uniform(0, 1, 2))
        p, he, ve = projection(zoom, width, height, aspect, near, far)
        r = euler_matrix(*hpb)
        d = np.array([(2 * x - 1) * he, (1 - 2 * y) * ve, 1.0]) @ r
        d = d / np.linalg.norm(d)
        center = f32(rng.uniform(-10, 10, 3))
        radius = f32(rng.uniform(0, 5))
        origin = f32(rng.uniform(-10, 10, 3))
        # Aim about half the rays near the sphere.
        aim = center + rng.normal(0, 0.6 * radius + 0.05, 3) if i % 2 else rng.normal(0, 1, 3) + origin
        u = aim - origin
        u = f32(u / np.linalg.norm(u))
        t = sphere(center, radius, origin, u)
        rows.append(np.concatenate([pos, hpb, [zoom, width, height, aspect, near, far, x, y], center, [radius], origin,
                                    u, p.reshape(16), pos, d, [t]]))
    np.array(rows, dtype=np.float32).astype('<f4').tofile(out)


if __name__ == '__main__':
    main()
