#!/usr/bin/python3
"""Float32 model of the geometry object's ray test, box and exact modes, for a rigid object.

geom_ray_model.py MESH.off RAYS.bin

MESH.off: an OFF file (vertices, then faces as "n i0 i1 ..."); each face becomes the fan of triangles
(i0, ik, ik+1), k = 1 .. n-2, in face order: the triangles of one indexed triangle list.
RAYS.bin: little-endian float32: the object's matrix (4 rows of 3, row vectors: p' = p x M), then per ray the
origin (3) and the direction (3).

The object-space ray is origin' = origin x M^-1, direction' = unit((origin + direction) x M^-1 - origin'). Box
mode: 0 when origin' lies inside the box of the points (bounds included), else the nearest face of the box met at
t >= 0. Exact mode: the one-sided triangle test of every triangle in order (hit only from the side toward which
(b - a) x (c - a) points; determinant below FLT_EPSILON, u < 0, v < 0, u + v > det or t < 0 miss); the smallest t
wins and ties go to the first triangle. A hit at object distance t is reported at |(origin' + direction' t) x M -
origin| / |direction|.

Prints one line per ray: "triangle exact_distance box_distance"; a miss is triangle -1 (distance 0), a box miss
is box distance -1.
"""
import sys

import numpy as np

F = np.float32
FLT_EPSILON = F(1.1920929e-07)
FLT_MAX = F(3.4028235e38)


def read_off(path):
    words = open(path).read().split()
    assert words[0] == "OFF"
    nv, nf = int(words[1]), int(words[2])
    at = 4
    points = np.array(words[at:at + 3 * nv], dtype=F).reshape(nv, 3)
    at += 3 * nv
    triangles = []
    for _ in range(nf):
        n = int(words[at])
        face = [int(w) for w in words[at + 1:at + 1 + n]]
        at += 1 + n
        for k in range(1, n - 1):
            triangles.append((face[0], face[k], face[k + 1]))
    return points, np.array(triangles, dtype=np.int64)


def dot(a, b):
    # Left to right, as the engine's dot product.
    return a[..., 0] * b[..., 0] + a[..., 1] * b[..., 1] + a[..., 2] * b[..., 2]


def cross(a, b):
    return np.stack([a[..., 1] * b[..., 2] - a[..., 2] * b[..., 1],
                     a[..., 2] * b[..., 0] - a[..., 0] * b[..., 2],
                     a[..., 0] * b[..., 1] - a[..., 1] * b[..., 0]], axis=-1)


def transform(p, m):
    return (p[..., 0:1] * m[0] + p[..., 1:2] * m[1] + p[..., 2:3] * m[2] + m[3]).astype(F)


def exact(points, triangles, o, d):
    """Best t per ray (FLT_MAX for none) and the triangle (-1), o and d of shape (R, 3)."""
    a = points[triangles[:, 0]]
    b = points[triangles[:, 1]]
    c = points[triangles[:, 2]]
    e1 = (b - a)[None]
    e2 = (c - a)[None]
    dd = d[:, None, :]
    p = cross(dd, e2)
    det = dot(e1, p)
    s = o[:, None, :] - a[None]
    u = dot(s, p)
    q = cross(s, e1)
    v = dot(dd, q)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = (dot(e2, q) / det).astype(F)
    miss = (det < FLT_EPSILON) | (u < 0) | (u > det) | (v < 0) | (u + v > det) | (t < 0)
    t = np.where(miss, FLT_MAX, t)
    best = np.argmin(t, axis=1)  # the first of equal values
    tb = t[np.arange(len(o)), best]
    return tb, np.where(tb < FLT_MAX, best, -1)


def box(lo, hi, o, d):
    inside = np.all((lo <= o) & (o <= hi), axis=1)
    best = np.full(len(o), FLT_MAX, dtype=F)
    for axis in range(3):
        others = [k for k in range(3) if k != axis]
        for plane in (lo[axis], hi[axis]):
            with np.errstate(divide="ignore", invalid="ignore"):
                t = ((plane - o[:, axis]) / d[:, axis]).astype(F)
            ok = (d[:, axis] != 0) & (t >= 0)
            for k in others:
                pk = (t * d[:, k] + o[:, k]).astype(F)
                ok &= (lo[k] <= pk) & (pk <= hi[k])
            best = np.where(ok & (t < best), t, best)
    return np.where(inside, F(0), best)


def main():
    points, triangles = read_off(sys.argv[1])
    raw = np.fromfile(sys.argv[2], dtype="<f4")
    m = raw[:12].reshape(4, 3).astype(F)
    rays = raw[12:].reshape(-1, 6).astype(F)
    full = np.eye(4)
    full[:, :3] = m
    inv = np.linalg.inv(full)[:, :3].astype(F)

    origin, direction = rays[:, 0:3], rays[:, 3:6]
    o = transform(origin, inv)
    d = (transform(origin + direction, inv) - o).astype(F)
    d = (d / np.sqrt(dot(d, d))[:, None]).astype(F)
    length = np.sqrt(dot(direction, direction).astype(np.float64))

    lo, hi = points.min(axis=0), points.max(axis=0)
    out = []
    for start in range(0, len(o), 500):
        sl = slice(start, start + 500)
        t, tri = exact(points, triangles, o[sl], d[sl])
        bt = box(lo, hi, o[sl], d[sl])
        we = world_distance_part(o[sl], d[sl], t, m, origin[sl], length[sl])
        wb = world_distance_part(o[sl], d[sl], bt, m, origin[sl], length[sl])
        for i in range(len(t)):
            out.append("%d %.9g %.9g" % (tri[i], we[i] if tri[i] >= 0 else 0.0, wb[i] if bt[i] < FLT_MAX else -1.0))
    sys.stdout.write("\n".join(out) + "\n")


def world_distance_part(o, d, t, m, origin, length):
    tt = np.where(t < FLT_MAX, t, F(0)).astype(F)
    p = transform((o + d * tt[:, None]).astype(F), m).astype(np.float64)
    return np.sqrt(np.sum((p - origin.astype(np.float64)) ** 2, axis=1)) / length


if __name__ == "__main__":
    main()
