#!/usr/bin/env python3
"""Independent float64 model of the object generator's view test.

gog_model.py CASES OUT: CASES holds cameras, each a line "camera" with the twelve values of its world matrix (rows),
its zoom, the target width and height, the pixel aspect and the range, then a line with the record count and one
line "x y z dist" a record. OUT receives two lines a camera: "gen" and the numbers of the generated records, "near"
and the numbers of the records within 1e-3 of a limit, whose outcome float32 rounding may decide either way.
"""
import sys

import numpy as np

TOL = 1e-3


def close(a, b, scale):
    return abs(a - b) <= TOL * max(1.0, abs(scale))


def main():
    lines = open(sys.argv[1]).read().split("\n")
    out = []
    i = 0
    while i < len(lines) and lines[i].startswith("camera"):
        v = [float(t) for t in lines[i].split()[1:]]
        world = np.eye(4)
        world[:, :3] = np.array(v[:12]).reshape(4, 3)
        zoom, width, height, aspect, rng = v[12:17]
        count = int(lines[i + 1])
        records = [[float(t) for t in lines[i + 2 + k].split()] for k in range(count)]
        i += 2 + count

        tx = (width * 0.5 * aspect) / (height * 0.5 * zoom)
        ty = 1.0 / zoom
        points = [world[3, :3]]
        for sx, sy in ((-1, 1), (1, 1), (1, -1), (-1, -1)):
            points.append((np.array([sx * tx * rng, sy * ty * rng, rng, 1.0]) @ world)[:3])
        lo = np.min(points, axis=0)
        hi = np.max(points, axis=0)

        near, far = 1.0, rng
        proj = np.eye(4)
        proj[0, 0] = 1.0 / tx
        proj[1, 1] = zoom
        proj[2, 2] = far / (far - near)
        proj[2, 3] = 1.0
        proj[3, 2] = far * near / (near - far)
        proj[3, 3] = 0.0
        m = np.linalg.inv(world) @ proj

        gen, doubtful = [], []
        for n, (x, y, z, dist) in enumerate(records, 1):
            p = np.array([x, y, z])
            in_box = bool(np.all(lo < p) and np.all(p < hi))
            edge = any(close(p[a], lo[a], lo[a]) or close(p[a], hi[a], hi[a]) for a in range(3))
            c = np.array([x, y, z, 1.0]) @ m
            cx, cy, cz, w = c
            inside = w <= dist and -w < cx <= w and -w < cy <= w and 0 < cz <= w
            edge = edge or close(w, dist, dist)
            edge = edge or any(close(q, w, w) or close(q, -w, w) for q in (cx, cy))
            # z runs from 0 at the near plane to w at the far one: doubtful near those depths.
            edge = edge or close(w, near, near) or close(w, far, far)
            if edge:
                doubtful.append(n)
            elif in_box and inside:
                gen.append(n)
        out.append("gen " + " ".join(map(str, gen)))
        out.append("near " + " ".join(map(str, doubtful)))
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


main()
