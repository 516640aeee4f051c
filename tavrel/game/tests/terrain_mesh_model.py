#!/usr/bin/env python3
"""The physics terrain of a height map, written apart from the game's code.

usage: terrain_mesh_model.py MAP.pgm SIZE_X HEIGHT_SCALE SIZE_Z

MAP.pgm is a plain (P2) grey map. Prints "v x y z w" per vertex, then "t a b c" per triangle; nothing for a map
less than two pixels wide or high.
"""
import sys


def read_pgm(path):
    words = open(path).read().split()
    assert words[0] == 'P2'
    w, h, top = int(words[1]), int(words[2]), int(words[3])
    assert top == 255
    values = [int(x) for x in words[4:4 + w * h]]
    return w, h, [values[r * w:(r + 1) * w] for r in range(h)]


def mesh(w, h, rows, sx, sy, sz):
    if w < 2 or h < 2:
        return [], []
    vertices = []
    for r in range(h):
        image_row = rows[h - 1 - r]   # the picture's bottom row is the first row of vertices
        for c in range(w):
            vertices.append((c * sx / (w - 1) - sx / 2, image_row[c] * sy / 255, r * sz / (h - 1) - sz / 2, 1.0))
    triangles = []
    for r in range(h - 1):            # every cell, the last row and column too
        for c in range(w - 1):
            a, b, d, e = r * w + c, r * w + c + 1, (r + 1) * w + c, (r + 1) * w + c + 1
            if (c + r) % 2 == 1:
                triangles += [(a, d, b), (d, e, b)]
            else:
                triangles += [(a, e, b), (a, d, e)]
    return vertices, triangles


def main():
    w, h, rows = read_pgm(sys.argv[1])
    sx, sy, sz = (float(x) for x in sys.argv[2:5])
    vertices, triangles = mesh(w, h, rows, sx, sy, sz)
    for v in vertices:
        print('v %.6f %.6f %.6f %.6f' % v)
    for t in triangles:
        print('t %d %d %d' % t)


if __name__ == '__main__':
    main()
