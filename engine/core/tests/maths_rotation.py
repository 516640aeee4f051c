"""Independent model of the rotation conventions: Euler angles, quaternions and their matrices.

Conventions: row vectors, p' = p M; X side, Y up, Z forward. A positive angle about X maps +Y toward +Z, about Y
maps +Z toward +X, about Z maps +X toward +Y. Euler angles apply bank (Z), then pitch (X), then heading (Y), so
M = Rz(b) @ Rx(p) @ Ry(h). The matrix of a unit quaternion q maps p to the vector part
of q (0, p) conj(q) with the Hamilton product on (w, x, y, z).

Prints one line "kind columns hex" per kind, the rows as little-endian doubles with the groups below in order:
  euler h p b m00..m22 qw qx qy qz      matrix and quaternion of Euler angles
  shoe m00..m22 qw qx qy qz               quaternion of the matrix of a unit quaternion
  angles h p b m00..m22                   Euler angles recovered from a matrix
  dir x y z h p                           heading and pitch of a direction
  rotq vx vy vz qw qx qy qz rx ry rz      vector rotated by the inverse of the quaternion's rotation
  slerp q1(4) q2(4) t r(4)                spherical interpolation without sign flip
  axis ax ay az a qw qx qy qz angle       quaternion of axis and angle, and its angle back
"""
import sys

import numpy as np


def rot(axis, a):
    """Row-vector rotation matrices about a principal axis for an array of angles, shape (n, 3, 3)."""
    c, s = np.cos(a), np.sin(a)
    m = np.zeros((len(a), 3, 3))
    i, j = (axis + 1) % 3, (axis + 2) % 3
    m[:, axis, axis] = 1
    m[:, i, i], m[:, i, j], m[:, j, i], m[:, j, j] = c, s, -s, c
    return m


def hamilton(a, b):
    aw, av = a[:, :1], a[:, 1:]
    bw, bv = b[:, :1], b[:, 1:]
    w = aw * bw - np.sum(av * bv, axis=1, keepdims=True)
    return np.concatenate([w, aw * bv + bw * av + np.cross(av, bv)], axis=1)


def conj(q):
    return q * np.array([1, -1, -1, -1])


def pure(v):
    return np.concatenate([np.zeros((len(v), 1)), v], axis=1)


def rotate(q, p):
    return hamilton(hamilton(q, pure(p)), conj(q))[:, 1:]


def quat_matrix(q):
    # rows are the images of the axes
    return np.stack([rotate(q, np.tile(e, (len(q), 1))) for e in np.eye(3)], axis=1)


def axis_quat(axis, a):
    return np.concatenate([np.cos(a / 2)[:, None], axis * np.sin(a / 2)[:, None]], axis=1)


def f32(v):
    return np.asarray(v, dtype=np.float32).astype(np.float64)


def unit(v):
    return v / np.linalg.norm(v, axis=1, keepdims=True)


def out(kind, *groups):
    rows = np.concatenate([np.asarray(g, dtype=np.float64).reshape(len(g), -1) for g in groups], axis=1)
    print(kind, rows.shape[1], rows.astype("<f8").tobytes().hex())


def main():
    n = int(sys.argv[1])
    rng = np.random.default_rng(int(sys.argv[2]))
    ones = np.ones((n, 1))
    e = np.eye(3)
    hpb = f32(rng.uniform(-np.pi, np.pi, (n, 3)))
    h, p, b = hpb.T
    m = rot(2, b) @ rot(0, p) @ rot(1, h)
    q = hamilton(hamilton(axis_quat(ones * e[1], h), axis_quat(ones * e[0], p)), axis_quat(ones * e[2], b))
    assert np.allclose(quat_matrix(q), m)
    out("euler", hpb, m, q)

    q = unit(rng.normal(size=(n, 4)))
    out("shoe", f32(quat_matrix(q)), q)

    hpb = f32(np.stack([rng.uniform(-3.1, 3.1, n), rng.uniform(-1.5, 1.5, n), rng.uniform(-3.1, 3.1, n)], axis=1))
    h, p, b = hpb.T
    out("angles", hpb, f32(rot(2, b) @ rot(0, p) @ rot(1, h)))

    d = f32(rng.normal(size=(n, 3)) * rng.uniform(0.01, 100, (n, 1)))
    u = unit(d)
    out("dir", d, np.stack([np.arctan2(u[:, 0], u[:, 2]), np.arcsin(-u[:, 1])], axis=1))

    v = f32(rng.normal(size=(n, 3)))
    q = f32(rng.normal(size=(n, 4)))
    u = unit(q)
    out("rotq", v, q, hamilton(hamilton(conj(u), pure(v)), u)[:, 1:])

    q1, q2 = f32(rng.normal(size=(n, 4))), f32(rng.normal(size=(n, 4)))
    t = f32(rng.uniform(0, 1, (n, 1)))
    a, c = unit(q1), unit(q2)
    dot = np.sum(a * c, axis=1, keepdims=True)
    keep = np.abs(dot[:, 0]) < 0.999
    w = np.arccos(dot)
    r = (np.sin((1 - t) * w) * a + np.sin(t * w) * c) / np.sin(w)
    out("slerp", q1[keep], q2[keep], t[keep], r[keep])

    axis = f32(rng.normal(size=(n, 3)))
    ang = f32(rng.uniform(0.01, 2 * np.pi - 0.01, n))
    out("axis", axis, ang[:, None], axis_quat(unit(axis), ang), ang[:, None])


if __name__ == "__main__":
    main()
