#!/usr/bin/env python3
"""Independent float32 brute force of triangle-mesh contact, and an eigen-solver reference.

Usage:
  obb_model.py contacts OUT SEED   two random meshes, placements, and every touching triangle pair of each placement
  obb_model.py eigen OUT COUNT SEED   symmetric 3x3 matrices with numpy's eigenvalues and eigenvectors

contacts file (little-endian):
  u32 mesh count; per mesh: u32 triangle count, then per triangle its corners p1, p2, p3 (9 float32)
  u32 placement count; per placement: u32 first mesh, u32 second mesh, then for each of the two models R (9 float32,
  row-major), T (3 float32), s (1 float32); u32 contact count; the contacts as (u32 first triangle, u32 second
  triangle), sorted
  u32 count of pairs tested by the full, unfiltered brute force (a check of the prefilter)

Rules modelled:
- A point x of model k lies at s_k * R_k * x + T_k, R applied to x as a column vector.
- The first model's corners are taken into the second model's frame: mR = R2^T R1, mT = R2^T (T1 - T2) / s2,
  ms = s1 / s2, x' = ms * (mR x) + mT.
- Two triangles p1 p2 p3 and q1 q2 q3 touch unless one of 17 axes separates them: all six points less p1; edges
  e1 = p2 - p1, e2 = p3 - p2, e3 = p1 - p3 and f1 = q2 - q1, f2 = q3 - q2, f3 = q1 - q3; normals n = e1 x e2 and
  m = f1 x f2; axes n, m, the nine e_j x f_k, the three e_j x n and the three f_k x m. An axis separates when the
  smallest projection of one triangle exceeds the largest of the other, so touching at a point, along an edge or in a
  common plane counts as contact.
Every operation is one float32 operation, left to right. A float64 box prefilter with a wide margin only skips pairs
that are far apart; the first placement is also checked pair by pair without it.

eigen file: per matrix 9 float32 (row-major, symmetric), then numpy.linalg.eigh of it in float64: the eigenvalues
ascending (3 float32), the eigenvectors as columns (9 float32, row-major), and per eigenvector a float32 flag, 1 when
its eigenvalue is apart from the others so that the vector is well defined.
"""
import sys

import numpy as np

from ray_model import cross, dot  # one float32 operation each, left to right

F = np.float32


def touching(p, q):
    """p, q: (k, 3, 3) float32 corners; True where the triangles touch."""
    origin = p[:, 0:1, :]
    p = p - origin
    q = q - origin
    e = [p[:, 1] - p[:, 0], p[:, 2] - p[:, 1], p[:, 0] - p[:, 2]]
    f = [q[:, 1] - q[:, 0], q[:, 2] - q[:, 1], q[:, 0] - q[:, 2]]
    n = cross(e[0], e[1])
    m = cross(f[0], f[1])
    axes = [n, m] + [cross(ej, fk) for ej in e for fk in f] + [cross(ej, n) for ej in e] + [cross(fk, m) for fk in f]
    separated = np.zeros(len(p), dtype=bool)
    for a in axes:
        pp = dot(a[:, None, :], p)
        qq = dot(a[:, None, :], q)
        separated |= (pp.min(axis=1) > qq.max(axis=1)) | (qq.min(axis=1) > pp.max(axis=1))
    return ~separated


def matmul_t(a, b):
    """a^T b for 3x3 float32, each entry summed left to right."""
    out = np.zeros((3, 3), dtype=F)
    for i in range(3):
        for j in range(3):
            out[i, j] = (a[0, i] * b[0, j] + a[1, i] * b[1, j]) + a[2, i] * b[2, j]
    return out


def to_second_model(tri, r1, t1, s1, r2, t2, s2):
    mr = matmul_t(r2, r1)
    w = t1 - t2
    mt = np.array([(r2[0, i] * w[0] + r2[1, i] * w[1]) + r2[2, i] * w[2] for i in range(3)], dtype=F) / s2
    ms = F(s1 / s2)
    x = tri
    y = np.stack([(mr[i, 0] * x[..., 0] + mr[i, 1] * x[..., 1]) + mr[i, 2] * x[..., 2] for i in range(3)], axis=-1)
    return (ms * y + mt).astype(F)


def contacts(p, q, full):
    """Index pairs (i, j) of touching triangles p[i], q[j], in order."""
    if full:
        i, j = np.meshgrid(np.arange(len(p)), np.arange(len(q)), indexing="ij")
        i, j = i.ravel(), j.ravel()
    else:
        lo_p, hi_p = p.astype(np.float64).min(axis=1), p.astype(np.float64).max(axis=1)
        lo_q, hi_q = q.astype(np.float64).min(axis=1), q.astype(np.float64).max(axis=1)
        margin = 1e-3
        near = np.ones((len(p), len(q)), dtype=bool)
        for k in range(3):
            near &= lo_p[:, None, k] <= hi_q[None, :, k] + margin
            near &= lo_q[None, :, k] <= hi_p[:, None, k] + margin
        i, j = np.nonzero(near)
    hit = touching(p[i], q[j])
    return np.stack([i[hit], j[hit]], axis=1).astype(np.uint32), len(i)


def bumpy_sphere(rng, stacks, slices):
    """A closed mesh of 2 * slices * (stacks - 1) triangles with random radii, so neighbours share corners."""
    rows = []
    for a in range(1, stacks):
        phi = np.pi * a / stacks
        row = []
        for b in range(slices):
            theta = 2 * np.pi * b / slices
            r = 1.0 + rng.uniform(-0.08, 0.08)
            row.append((r * np.sin(phi) * np.cos(theta), r * np.cos(phi), r * np.sin(phi) * np.sin(theta)))
        rows.append(row)
    top = (0.0, 1.0 + rng.uniform(-0.08, 0.08), 0.0)
    bottom = (0.0, -1.0 + rng.uniform(-0.08, 0.08), 0.0)
    tris = []
    for b in range(slices):
        c = (b + 1) % slices
        tris.append((top, rows[0][c], rows[0][b]))
        tris.append((bottom, rows[-1][b], rows[-1][c]))
    for a in range(len(rows) - 1):
        for b in range(slices):
            c = (b + 1) % slices
            tris.append((rows[a][b], rows[a][c], rows[a + 1][b]))
            tris.append((rows[a][c], rows[a + 1][c], rows[a + 1][b]))
    return np.array(tris, dtype=F)


def soup(rng, count):
    """Random triangles in the cube [-1, 1]^3, edges of 0.05 to 0.5."""
    centre = rng.uniform(-1, 1, (count, 1, 3))
    size = rng.uniform(0.05, 0.5, (count, 1, 1))
    return (centre + size * rng.uniform(-0.5, 0.5, (count, 3, 3))).astype(F)


def rotation(rng):
    q = rng.normal(size=4)
    w, x, y, z = q / np.linalg.norm(q)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]).astype(F)


def quarter_turns(rng):
    """A rotation by multiples of 90 degrees: a signed permutation with determinant 1, exact in float."""
    while True:
        m = np.zeros((3, 3), dtype=F)
        m[np.arange(3), rng.permutation(3)] = rng.choice([-1, 1], 3)
        if np.linalg.det(m) > 0:
            return m


def write_contacts(out, seed):
    rng = np.random.default_rng(seed)
    meshes = [bumpy_sphere(rng, 11, 25), soup(rng, 500)]
    assert all(len(m) == 500 for m in meshes)
    placements = []
    for k in range(200):
        if k < 20:
            r1, r2 = np.eye(3, dtype=F), np.eye(3, dtype=F)
        elif k < 50:
            r1, r2 = quarter_turns(rng), quarter_turns(rng)
        else:
            r1, r2 = rotation(rng), rotation(rng)
        s1 = s2 = F(1)
        if 20 <= k < 50 and k % 3 == 0:
            s1, s2 = F(2), F(0.5)
        elif k >= 50 and k % 2 == 0:
            s1, s2 = F(rng.uniform(0.5, 2)), F(rng.uniform(0.5, 2))
        t1 = rng.uniform(-0.5, 0.5, 3).astype(F)
        t2 = (t1 + rng.uniform(-1.5, 1.5, 3)).astype(F)
        if k % 10 == 9:
            t2 = (t1 + np.array([20, -15, 10])).astype(F)
        placements.append((0, 1, r1, t1, s1, r2, t2, s2))
    # The sphere against itself in one place: every triangle touches itself and the neighbours it shares corners
    # with, all on the edge of separation; then the same with both turned by one rotation and moved.
    one = np.eye(3, dtype=F)
    zero = np.zeros(3, dtype=F)
    placements.append((0, 0, one, zero, F(1), one, zero, F(1)))
    r, t = rotation(rng), rng.uniform(-1, 1, 3).astype(F)
    placements.append((0, 0, r, t, F(1), r, t, F(1)))

    parts = [np.array([len(meshes)], dtype="<u4").tobytes()]
    for m in meshes:
        parts.append(np.array([len(m)], dtype="<u4").tobytes())
        parts.append(m.astype("<f4").tobytes())
    parts.append(np.array([len(placements)], dtype="<u4").tobytes())
    full_pairs = 0
    for k, (m1, m2, r1, t1, s1, r2, t2, s2) in enumerate(placements):
        p = to_second_model(meshes[m1], r1, t1, s1, r2, t2, s2)
        q = meshes[m2]
        found, _ = contacts(p, q, False)
        if k == 0:
            full, tested = contacts(p, q, True)
            full_pairs += tested
            if not np.array_equal(found, full):
                sys.exit("prefilter dropped contacts in placement %d" % k)
        order = np.lexsort((found[:, 1], found[:, 0]))
        found = found[order]
        parts.append(np.array([m1, m2], dtype="<u4").tobytes())
        for r, t, s in ((r1, t1, s1), (r2, t2, s2)):
            parts.append(np.concatenate([r.ravel(), t, [s]]).astype("<f4").tobytes())
        parts.append(np.array([len(found)], dtype="<u4").tobytes())
        parts.append(found.astype("<u4").tobytes())
    parts.append(np.array([full_pairs], dtype="<u4").tobytes())
    with open(out, "wb") as f:
        f.write(b"".join(parts))


def write_eigen(out, count, seed):
    rng = np.random.default_rng(seed)
    rows = []
    for k in range(count):
        kind = k % 6
        if kind == 0:
            a = rng.uniform(-1, 1, (3, 3))
        elif kind == 1:
            a = rng.uniform(-100, 100, (3, 3))
        elif kind == 2:
            pts = rng.normal(size=(20, 3)) * rng.uniform(0.01, 3, 3)
            a = np.cov(pts.T)
        elif kind == 3:
            a = np.diag(rng.uniform(-5, 5, 3))
        elif kind == 4:
            qr = np.linalg.qr(rng.normal(size=(3, 3)))[0]
            v = rng.uniform(-2, 2)
            a = qr @ np.diag([v, v, rng.uniform(-2, 2)]) @ qr.T
        else:
            a = rng.uniform(-1, 1, (3, 3)) * 1e-3
        a = ((a + a.T) / 2).astype(F)
        a = np.triu(a) + np.triu(a, 1).T
        w, v = np.linalg.eigh(a.astype(np.float64))
        scale = max(1.0, float(np.abs(w).max()))
        apart = [min(abs(w[i] - w[j]) for j in range(3) if j != i) >= 0.05 * scale for i in range(3)]
        rows.append(np.concatenate([a.ravel(), w, v.ravel(), np.array(apart, dtype=np.float64)]).astype("<f4"))
    with open(out, "wb") as f:
        f.write(np.concatenate(rows).tobytes())


def main():
    if sys.argv[1] == "contacts":
        write_contacts(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "eigen":
        write_eigen(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit("unknown mode")


if __name__ == "__main__":
    main()
