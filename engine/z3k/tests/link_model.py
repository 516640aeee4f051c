#!/usr/bin/env python3
"""Independent model of parent and target links inside an aggregate.

Usage: link_model.py OUT COUNT SEED

Each case has a parent P, a target T and a child C whose parent is P and whose target is T (heading and pitch turn
towards the target, the default flags). In some cases T's parent is P as well, and in some the three are objects
of an aggregate N that is itself an object of a root aggregate, so N is their effective parent.

Writes COUNT cases to OUT, each 75 little-endian float64 values (all inputs float32-representable):
  nested (1), N position, rotation, scale (9), P position, rotation, scale, pivot, pivot rotation (15),
  target parented to P (1), T position, rotation, uniform scale (7), C position, rotation, scale, pivot, pivot
  rotation (15)                                                                            -- 48 inputs
  C matrix (12, row-major 4x3), C inverse matrix (12), C rotation heading, pitch, bank (3) -- 27 results

Rules modelled (row vectors; A @ B applies A first):
- local matrix L of an entity as entity_model.py builds it; world = L @ world of the effective parent (the parent
  when set, else N when the entity is one of N's objects, else nothing).
- target alignment: p = translation of T's world matrix, times the inverse of C's effective parent's world matrix;
  d = p - C's position; l = |d|, n = d / l; pitch = asin(-n.y); heading = acos(n.z / cos pitch), negated when
  n.x < 0. Heading and pitch replace C's rotation; the bank stays.
Cases whose direction is badly conditioned (|sin heading| or cos pitch below 0.3, a target nearer than 1) are
drawn again: float and double results would differ there by more than the tolerance.
"""
import math
import sys

import numpy as np

from entity_model import model


def local(position, rotation, scale, pivot=(0.0, 0.0, 0.0), pivot_rotation=(0.0, 0.0, 0.0)):
    return model(list(position), list(rotation), False, [1.0, 0.0, 0.0, 0.0], list(scale), list(pivot),
                 list(pivot_rotation))[0]


def direction_angles(d):
    l = math.sqrt(float(d @ d))
    n = d / l
    pitch = math.asin(max(-1.0, min(1.0, -n[1])))
    heading = math.acos(max(-1.0, min(1.0, n[2] / math.cos(pitch))))
    if n[0] < 0:
        heading = -heading
    return heading, pitch, l


def main():
    out_path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    f32 = lambda v: [float(np.float32(x)) for x in v]
    rows = []
    while len(rows) < count:
        nested = rng.random() < 0.4
        n_in = f32(list(rng.uniform(-5, 5, 3)) + list(rng.uniform(-math.pi, math.pi, 3)) +
                   list(rng.uniform(0.5, 2, 3))) if nested else [0.0] * 9
        p_in = f32(list(rng.uniform(-5, 5, 3)) + list(rng.uniform(-math.pi, math.pi, 3)) +
                   (list(rng.uniform(0.5, 2, 3)) if rng.random() < 0.5 else [1.0, 1.0, 1.0]) +
                   list(rng.uniform(-1, 1, 3)) + list(rng.uniform(-1, 1, 3)))
        t_parented = rng.random() < 0.3
        t_in = f32(list(rng.uniform(-10, 10, 3)) + list(rng.uniform(-math.pi, math.pi, 3)) +
                   [rng.uniform(0.5, 2)])
        c_in = f32(list(rng.uniform(-5, 5, 3)) + list(rng.uniform(-math.pi, math.pi, 3)) +
                   (list(rng.uniform(0.5, 2, 3)) if rng.random() < 0.5 else [1.0, 1.0, 1.0]) +
                   list(rng.uniform(-1, 1, 3)) + list(rng.uniform(-1, 1, 3)))

        n_world = local(n_in[0:3], n_in[3:6], n_in[6:9]) if nested else None
        p_world = local(p_in[0:3], p_in[3:6], p_in[6:9], p_in[9:12], p_in[12:15])
        if nested:
            p_world = p_world @ n_world
        t_world = local(t_in[0:3], t_in[3:6], [t_in[6]] * 3)
        if t_parented:
            t_world = t_world @ p_world
        elif nested:
            t_world = t_world @ n_world

        point = np.append(t_world[3, :3], 1.0) @ np.linalg.inv(p_world)
        d = point[:3] - np.array(c_in[0:3])
        heading, pitch, distance = direction_angles(d)
        if distance < 1 or abs(math.sin(heading)) < 0.3 or math.cos(pitch) < 0.3:
            continue
        rotation = [heading, pitch, c_in[5]]
        c_world = local(c_in[0:3], rotation, c_in[6:9], c_in[9:12], c_in[12:15]) @ p_world
        c_inverse = np.linalg.inv(c_world)
        rows.append([float(nested)] + n_in + p_in + [float(t_parented)] + t_in + c_in +
                    list(c_world[:, :3].ravel()) + list(c_inverse[:, :3].ravel()) + rotation)
    np.array(rows, dtype="<f8").tofile(out_path)


if __name__ == "__main__":
    main()
