#!/usr/bin/env python3
"""Independent model of an entity's transform without parent, target or motion controller.

Usage: entity_model.py OUT COUNT SEED

Writes COUNT cases to OUT, each 64 little-endian float64 values:
  inputs:  position (3), Euler rotation heading, pitch, bank (3), use the quaternion (1: 0 or 1), quaternion w, x, y,
           z (4), scale (3), pivot position (3), pivot rotation (3)        -- 20 values, all float32-representable
  results: matrix (12, row-major 4x3), normal matrix (9), inverse matrix (12), inverse normal matrix (9), flags (1),
           invertible (1: 0 when a scale component is at or below 0, and the inverses are not compared)

Rules modelled (row vectors, A * B applies A first):
- flags start at 0x600C; 0x1 when the pivot position is not (0, 0, 0); 0x2 when the pivot rotation is not 0; 0x800
  while the quaternion is used.
- s = the scale with components at or below 0 replaced by 0; M = T(-pivot) * S(s) when 0x1, else S(s); M = M * R
  (quaternion or Euler); M = M * R(pivot rotation) when 0x2; M = M * T(position).
- 0x2000 when the scale is exactly (1, 1, 1); 0x4000 when its three components are equal.
- both set: inverse = rigid inverse, inverse normal = its 3x3, normal = the 3x3 of M; otherwise inverse = the general
  inverse, inverse normal = transpose of M's 3x3, normal = transpose of the inverse's 3x3.
- Euler (h, p, b): rows (cb ch + sb sp sh, sb cp, sb sp ch - cb sh), (cb sp sh - sb ch, cb cp, cb sp ch + sb sh),
  (cp sh, -sp, cp ch). Quaternion (w, x, y, z): s = 2 / |q|^2, rows (1 - s(y2 + z2), s(xy + wz), s(xz - wy)),
  (s(xy - wz), 1 - s(x2 + z2), s(yz + wx)), (s(xz + wy), s(yz - wx), 1 - s(x2 + y2)).
"""
import math
import sys

import numpy as np


def euler_matrix(h, p, b):
    sh, ch, sp, cp, sb, cb = math.sin(h), math.cos(h), math.sin(p), math.cos(p), math.sin(b), math.cos(b)
    return np.array([[cb * ch + sb * sp * sh, sb * cp, sb * sp * ch - cb * sh],
                     [cb * sp * sh - sb * ch, cb * cp, cb * sp * ch + sb * sh],
                     [cp * sh, -sp, cp * ch]])


def quaternion_matrix(w, x, y, z):
    s = 2.0 / (w * w + x * x + y * y + z * z)
    return np.array([[1 - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)],
                     [s * (x * y - w * z), 1 - s * (x * x + z * z), s * (y * z + w * x)],
                     [s * (x * z + w * y), s * (y * z - w * x), 1 - s * (x * x + y * y)]])


def affine(r3, t):
    m = np.identity(4)
    m[:3, :3] = r3
    m[3, :3] = t
    return m


def model(position, rotation, use_quaternion, q, scale, pivot, pivot_rotation):
    flags = 0x600C
    if any(c != 0 for c in pivot):
        flags |= 0x1
    if any(c != 0 for c in pivot_rotation):
        flags |= 0x2
    if use_quaternion:
        flags |= 0x800
    s = [0.0 if c <= 0 else c for c in scale]
    m = affine(np.diag(s), [0, 0, 0])
    if flags & 0x1:
        m = affine(np.identity(3), [-c for c in pivot]) @ m
    m = m @ affine(quaternion_matrix(*q) if use_quaternion else euler_matrix(*rotation), [0, 0, 0])
    if flags & 0x2:
        m = m @ affine(euler_matrix(*pivot_rotation), [0, 0, 0])
    m = m @ affine(np.identity(3), position)
    unit = list(scale) == [1.0, 1.0, 1.0]
    uniform = scale[0] == scale[1] == scale[2]
    flags = (flags | 0x2000) if unit else (flags & ~0x2000)
    flags = (flags | 0x4000) if uniform else (flags & ~0x4000)
    invertible = all(c > 0 for c in scale)
    r3 = m[:3, :3]
    if unit and uniform:
        inverse = affine(r3.T, -(m[3, :3] @ r3.T))
        inverse_normal = inverse[:3, :3]
        normal = r3
    else:
        inverse = np.linalg.inv(m) if invertible else np.zeros((4, 4))
        inverse_normal = r3.T
        normal = inverse[:3, :3].T
    return m, normal, inverse, inverse_normal, flags, invertible


def main():
    out_path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    rows = []
    f32 = lambda v: [float(np.float32(x)) for x in v]
    for _ in range(count):
        position = f32(rng.uniform(-10, 10, 3))
        rotation = f32(rng.uniform(-math.pi, math.pi, 3))
        use_quaternion = rng.random() < 0.4
        q = f32(rng.uniform(-1, 1, 4))
        kind = rng.random()
        if kind < 0.2:
            scale = [1.0, 1.0, 1.0]
        elif kind < 0.4:
            scale = f32([rng.uniform(0.3, 3)] * 3)
        elif kind < 0.5:
            scale = f32(rng.uniform(0.3, 3, 3))
            scale[rng.integers(0, 3)] = float(rng.choice([0.0, -1.0]))
        else:
            scale = f32(rng.uniform(0.3, 3, 3))
        pivot = [0.0, 0.0, 0.0] if rng.random() < 0.3 else f32(rng.uniform(-3, 3, 3))
        pivot_rotation = [0.0, 0.0, 0.0] if rng.random() < 0.3 else f32(rng.uniform(-math.pi, math.pi, 3))
        m, normal, inverse, inverse_normal, flags, invertible = model(position, rotation, use_quaternion, q, scale,
                                                                      pivot, pivot_rotation)
        rows.append(position + rotation + [float(use_quaternion)] + q + scale + pivot + pivot_rotation +
                    list(m[:, :3].ravel()) + list(normal.ravel()) + list(inverse[:, :3].ravel()) +
                    list(inverse_normal.ravel()) + [float(flags), float(invertible)])
    np.array(rows, dtype="<f8").tofile(out_path)


if __name__ == "__main__":
    main()
