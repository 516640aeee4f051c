#!/usr/bin/env python3
"""Independent model of bone skinning and the skinned render box of a geometry object.

Usage: skin_model.py IN

IN holds little-endian float64 values: a header (case count, bones per case, blend ids per case, vertices per case),
then per case:
  object matrix (12, row-major 4x3, object to world) and the weight count w (1)
  per bone: rest position (3), rest rotation heading, pitch, bank (3), pivot rotation (3), parent bone index (1,
            -1 for none), blend id (1), the bone's world matrix (12)
  the mesh's blend ids (one per blend slot)
  per vertex: point (3), weights (3), bone slots (4)
  results to check: render box min x, y, z, max x, y, z (6), then per vertex the world position the engine's
  SkinPoint gave with the world blend matrices (3)

Rules modelled (row vectors, A x B applies A first):
- Euler (h, p, b) matrix: rows (cb ch + sb sp sh, sb cp, sb sp ch - cb sh),
  (cb sp sh - sb ch, cb cp, cb sp ch + sb sh), (cp sh, -sp, cp ch).
- bind = R(rest rotation) x R(pivot rotation) x T(rest position) x parent's bind; world skinning = bind^-1 x world.
- blend matrix of slot i: the world skinning matrix of the first bone (list order) whose blend id equals the slot's
  id when the id is not 0, else the object's matrix.
- SkinPoint: for i = 0 .. w, slot s = bone slot i (s at or past the slot count becomes 0), weight = weight i for
  i < w, 1 - (sum of weights 0 .. w-1) for i = w; result = sum of weight x (p x M[s]).
- render box: the box of the points (the local box), grown by the eight corners of the local box transformed by
  bind^-1 x world x object^-1 of every bone.
Checks: the engine's skinned points equal the model's, its render box equals the model's, and every skinned point,
taken back to object space, lies inside the render box. Prints "ok <points>" and exits 0, else exits 1.
"""
import math
import sys

import numpy as np


def euler_matrix(h, p, b):
    sh, ch, sp, cp, sb, cb = math.sin(h), math.cos(h), math.sin(p), math.cos(p), math.sin(b), math.cos(b)
    return np.array([[cb * ch + sb * sp * sh, sb * cp, sb * sp * ch - cb * sh],
                     [cb * sp * sh - sb * ch, cb * cp, cb * sp * ch + sb * sh],
                     [cp * sh, -sp, cp * ch]])


def affine(r3=None, t=(0.0, 0.0, 0.0)):
    m = np.identity(4)
    if r3 is not None:
        m[:3, :3] = r3
    m[3, :3] = t
    return m


def from4x3(values):
    m = np.identity(4)
    m[:, :3] = np.asarray(values).reshape(4, 3)
    return m


def transform(p, m):
    return (np.append(p, 1.0) @ m)[:3]


def main():
    data = np.fromfile(sys.argv[1], dtype='<f8')
    cases, bone_count, slot_count, vertex_count = (int(v) for v in data[:4])
    pos = 4

    def take(n):
        nonlocal pos
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    checked = 0
    for case in range(cases):
        obj = from4x3(take(12))
        w = int(take(1)[0])
        bones = []
        for _ in range(bone_count):
            v = take(23)
            bones.append({'rest_position': v[0:3], 'rest_rotation': v[3:6], 'pivot': v[6:9], 'parent': int(v[9]),
                          'blend_id': int(v[10]), 'world': from4x3(v[11:23])})
        blend_ids = [int(v) for v in take(slot_count)]
        vertices = [take(10) for _ in range(vertex_count)]
        box = take(6)
        engine_points = take(3 * vertex_count).reshape(vertex_count, 3)

        binds = [None] * bone_count

        def bind(i):
            if binds[i] is None:
                b = bones[i]
                m = affine(euler_matrix(*b['rest_rotation'])) @ affine(euler_matrix(*b['pivot']))
                m = m @ affine(t=b['rest_position'])
                if b['parent'] >= 0:
                    m = m @ bind(b['parent'])
                binds[i] = m
            return binds[i]

        skin = [np.linalg.inv(bind(i)) @ bones[i]['world'] for i in range(bone_count)]
        matrices = []
        for blend_id in blend_ids:
            found = [i for i in range(bone_count) if blend_id != 0 and bones[i]['blend_id'] == blend_id]
            matrices.append(skin[found[0]] if found else obj)

        points = np.array([v[0:3] for v in vertices])
        lo, hi = points.min(axis=0), points.max(axis=0)
        inv_obj = np.linalg.inv(obj)
        acc_lo, acc_hi = lo.copy(), hi.copy()
        for i in range(bone_count):
            s = skin[i] @ inv_obj
            for k in range(8):
                corner = np.array([hi[a] if k >> a & 1 else lo[a] for a in range(3)])
                c = transform(corner, s)
                acc_lo, acc_hi = np.minimum(acc_lo, c), np.maximum(acc_hi, c)
        scale = max(1.0, np.abs(np.concatenate([acc_lo, acc_hi])).max())
        if not np.allclose(box, np.concatenate([acc_lo, acc_hi]), rtol=0, atol=1e-4 * scale):
            print(f"case {case}: render box {box} differs from the model's {acc_lo} {acc_hi}")
            return 1

        for j, v in enumerate(vertices):
            p, weights, slots = v[0:3], v[3:6], [int(s) for s in v[6:10]]
            result = np.zeros(3)
            for i in range(w + 1):
                s = slots[i] if slots[i] < len(matrices) else 0
                weight = weights[i] if i < w else 1.0 - sum(weights[:w])
                result += weight * transform(p, matrices[s])
            if not np.allclose(engine_points[j], result, rtol=0, atol=1e-4 * max(1.0, np.abs(result).max())):
                print(f"case {case} vertex {j}: engine {engine_points[j]} model {result}")
                return 1
            local = transform(engine_points[j], inv_obj)
            tolerance = 1e-4 * scale
            if np.any(local < box[0:3] - tolerance) or np.any(local > box[3:6] + tolerance):
                print(f"case {case} vertex {j}: {local} outside the render box {box}")
                return 1
            checked += 1
    print(f"ok {checked}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
