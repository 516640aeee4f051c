"""Independent model of the matrix products, inverses and conversions.

Row vectors: p' = p M, so a product A B applies A first. A 4x3 matrix is a 3x3 part R and a translation row t,
the 4x4 matrix [[R, 0], [t, 1]]. Well-conditioned random matrices are Q1 diag(s) Q2 with orthogonal Q1, Q2 and s
in [0.5, 2]. Prints one line "kind columns hex" per kind, the rows as little-endian doubles (inputs rounded to float
first, results in double):
  p33 a(9) b(9) ab(9)    p43 a(12) b(12) ab(12)    p44 a(16) b(16) ab(16)
  i33 a(9) inv(9)        i43 a(12) inv(12)         i44 a(16) inv(16)
  v33 v(3) m(9) vm(3)    v43 v(3) m(12) vm(3)      v44 v(4) m(16) vm(4)
  aa axis(3) angle m(9)  the rotation by angle about the axis, as a matrix for row vectors
  q m(9) w x y z         the matrix of a quaternion (maps p to q (0, p) conj(q))
"""
import sys

import numpy as np


def f32(v):
    return np.asarray(v, dtype=np.float32).astype(np.float64)


def conditioned(rng, count, n):
    q1, _ = np.linalg.qr(rng.normal(size=(count, n, n)))
    q2, _ = np.linalg.qr(rng.normal(size=(count, n, n)))
    s = rng.uniform(0.5, 2.0, (count, n, 1))
    return f32(q1 @ (s * q2))


def affine(rng, count):
    m = np.tile(np.eye(4), (count, 1, 1))
    m[:, :3, :3] = conditioned(rng, count, 3)
    m[:, 3, :3] = f32(rng.uniform(-10, 10, (count, 3)))
    return m


def rows43(m):
    return np.concatenate([m[:, :3, :3].reshape(len(m), 9), m[:, 3, :3]], axis=1)


def out(kind, *groups):
    rows = np.concatenate([np.asarray(g, dtype=np.float64).reshape(len(g), -1) for g in groups], axis=1)
    print(kind, rows.shape[1], rows.astype("<f8").tobytes().hex())


def rodrigues(axis, angle):
    # column-vector rotation matrices, transposed for row vectors
    n = axis / np.linalg.norm(axis, axis=1, keepdims=True)
    k = np.zeros((len(n), 3, 3))
    k[:, 0, 1], k[:, 0, 2], k[:, 1, 2] = -n[:, 2], n[:, 1], -n[:, 0]
    k = k - k.transpose(0, 2, 1)
    r = np.eye(3) + np.sin(angle)[:, None, None] * k + (1 - np.cos(angle))[:, None, None] * (k @ k)
    return r.transpose(0, 2, 1)


def quaternion_matrix(q):
    w, x, y, z = (q / np.linalg.norm(q, axis=1, keepdims=True)).T
    # column-vector form of p -> q p conj(q), transposed for row vectors
    r = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                  [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                  [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])
    return r.transpose(2, 1, 0)


def main():
    n = int(sys.argv[1])
    rng = np.random.default_rng(int(sys.argv[2]))
    a, b = conditioned(rng, n, 3), conditioned(rng, n, 3)
    v = f32(rng.uniform(-10, 10, (n, 3)))
    out("p33", a, b, a @ b)
    out("i33", a, np.linalg.inv(a))
    out("v33", v, a, np.einsum("ni,nij->nj", v, a))
    a, b = affine(rng, n), affine(rng, n)
    v1 = np.concatenate([v, np.ones((n, 1))], axis=1)
    out("p43", rows43(a), rows43(b), rows43(a @ b))
    out("i43", rows43(a), rows43(np.linalg.inv(a)))
    out("v43", v, rows43(a), np.einsum("ni,nij->nj", v1, a)[:, :3])
    a, b = conditioned(rng, n, 4), conditioned(rng, n, 4)
    v4 = f32(rng.uniform(-10, 10, (n, 4)))
    out("p44", a, b, a @ b)
    out("i44", a, np.linalg.inv(a))
    out("v44", v4, a, np.einsum("ni,nij->nj", v4, a))
    axis = f32(rng.normal(size=(n, 3)))
    angle = f32(rng.uniform(-np.pi, np.pi, n))
    out("aa", axis, angle, rodrigues(axis, angle))
    q = f32(rng.normal(size=(n, 4)))
    out("q", quaternion_matrix(q), q)


if __name__ == "__main__":
    main()
