#!/usr/bin/env python3
"""Independent float64 brute force of whether two placed triangle meshes intersect.

Usage: coldet_model.py OUT SEED PLACEMENTS

Output (little-endian):
  u32 mesh count (2); per mesh: u32 triangle count, then per triangle its corners p1, p2, p3 (9 float32)
  u32 placement count; per placement: the two models' transforms (16 float32 each, row-major, for row vectors:
  world = [p 1] * M), u32 1 when the surfaces intersect, float32 the margin of that answer

Rules modelled:
- Mesh 0 is a closed bumpy sphere of radius about 1, mesh 1 one of radius about 0.45, 500 triangles each; random
  rotations, and centre distances from 0 to 1.9, so the small mesh is often wholly inside the large one.
- The float32 corners and transforms are taken exactly into float64 and placed there.
- Two triangles are apart when one of 17 axes separates them: the two normals, the nine edge-edge cross products
  and the six in-plane edge normals. A pair's separation is the largest gap over the (unit) axes, negative when
  every axis overlaps; the placement intersects when some pair's separation is at most 0, and its margin is the
  smallest separation's size: a placement with a small margin lies near touching and its answer is fragile.
- A float64 box prefilter with a margin of 0.02 skips only pairs farther apart than that; the first placement that
  has candidates is also checked over every pair without it.
"""
import os
import sys

import numpy as np

# The scene graph's own model of the box tree holds the meshes and rotations.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engine", "z3k", "tests"))
from obb_model import bumpy_sphere, rotation  # noqa: E402

F = np.float32


def transform(r, t):
    m = np.zeros((4, 4), dtype=F)
    m[:3, :3] = r
    m[3, :3] = t
    m[3, 3] = 1
    return m


def place(mesh, m):
    m = m.astype(np.float64)
    return mesh.astype(np.float64) @ m[:3, :3] + m[3, :3]


def separation(p, q):
    """p, q: (k, 3, 3) float64 corners; the largest gap over the 17 unit axes of each pair."""
    e = p[:, [1, 2, 0]] - p
    f = q[:, [1, 2, 0]] - q
    n = np.cross(e[:, 0], e[:, 1])
    m = np.cross(f[:, 0], f[:, 1])
    axes = [n, m] + [np.cross(e[:, j], f[:, k]) for j in range(3) for k in range(3)]
    axes += [np.cross(e[:, j], n) for j in range(3)] + [np.cross(f[:, k], m) for k in range(3)]
    axes = np.stack(axes, axis=1)
    length = np.linalg.norm(axes, axis=2)
    valid = length > 1e-14
    axes = axes / np.where(valid, length, 1)[..., None]
    pp = np.einsum("kax,kvx->kav", axes, p)
    qq = np.einsum("kax,kvx->kav", axes, q)
    gap = np.maximum(qq.min(axis=2) - pp.max(axis=2), pp.min(axis=2) - qq.max(axis=2))
    return np.where(valid, gap, -np.inf).max(axis=1)


def smallest_separation(p, q, filtered):
    """The smallest pair separation, inf when no pair is a candidate."""
    if filtered:
        margin = 0.02
        lo_p, hi_p = p.min(axis=1), p.max(axis=1)
        lo_q, hi_q = q.min(axis=1), q.max(axis=1)
        keep_p = np.all((lo_p <= hi_q.max(axis=0) + margin) & (hi_p >= lo_q.min(axis=0) - margin), axis=1)
        keep_q = np.all((lo_q <= hi_p.max(axis=0) + margin) & (hi_q >= lo_p.min(axis=0) - margin), axis=1)
        ip, iq = np.nonzero(keep_p)[0], np.nonzero(keep_q)[0]
        near = np.ones((len(ip), len(iq)), dtype=bool)
        for k in range(3):
            near &= lo_p[ip, None, k] <= hi_q[None, iq, k] + margin
            near &= lo_q[None, iq, k] <= hi_p[ip, None, k] + margin
        a, b = np.nonzero(near)
        i, j = ip[a], iq[b]
    else:
        i, j = np.meshgrid(np.arange(len(p)), np.arange(len(q)), indexing="ij")
        i, j = i.ravel(), j.ravel()
    best = np.inf
    for start in range(0, len(i), 20000):
        s = separation(p[i[start:start + 20000]], q[j[start:start + 20000]])
        best = min(best, float(s.min()))
    return best, len(i)


def main():
    out, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    meshes = [bumpy_sphere(rng, 11, 25), (bumpy_sphere(rng, 11, 25) * F(0.45)).astype(F)]
    assert all(len(m) == 500 for m in meshes)
    parts = [np.array([len(meshes)], dtype="<u4").tobytes()]
    for m in meshes:
        parts.append(np.array([len(m)], dtype="<u4").tobytes())
        parts.append(m.astype("<f4").tobytes())
    parts.append(np.array([count], dtype="<u4").tobytes())
    checked = False
    for k in range(count):
        t1 = rng.uniform(-3, 3, 3)
        d = rng.normal(size=3)
        t2 = t1 + d / np.linalg.norm(d) * rng.uniform(0, 1.9)
        m1, m2 = transform(rotation(rng), t1), transform(rotation(rng), t2)
        p, q = place(meshes[0], m1), place(meshes[1], m2)
        best, candidates = smallest_separation(p, q, True)
        if not checked and candidates:
            checked = True
            full, _ = smallest_separation(p, q, False)
            if (full <= 0) != (best <= 0) or min(abs(full), 1e-3) != min(abs(best), 1e-3):
                sys.exit("prefilter changed the answer of placement %d" % k)
        parts.append(m1.astype("<f4").tobytes())
        parts.append(m2.astype("<f4").tobytes())
        parts.append(np.array([1 if best <= 0 else 0], dtype="<u4").tobytes())
        parts.append(np.array([min(abs(best), 1e30)], dtype="<f4").tobytes())
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
