#!/usr/bin/python3
"""Welding model: reads a binary STL triangle soup and welds its vertices the way an unindexed triangle list is
welded into an indexed one.

Every corner of every facet is a vertex, in file order. Vertices are visited in order; each is compared with the
vertices kept so far, in order, and takes the index of the first one equal to it; a vertex equal to none is kept
and gets the next index. Two vertices are equal when every list they carry is equal: each float component within
FLT_EPSILON (the difference of the two single-precision values, taken exactly, is below 2**-23).

Prints two lines, for the positions alone ("P") and for positions with the facet normal given to each corner
("PN"): the tag, the number of kept vertices, then the index of every visited vertex.
"""
import struct
import sys

import numpy as np

FLT_EPSILON = 2.0 ** -23


def read_stl(path):
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<I", data, 80)
    if len(data) < 84 + 50 * count:
        raise SystemExit("short STL file")
    record = np.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])
    facets = np.frombuffer(data, dtype=record, count=count, offset=84)
    positions = facets["corners"].reshape(-1, 3)
    normals = np.repeat(facets["normal"], 3, axis=0)
    return positions.astype(np.float64), normals.astype(np.float64)


def weld(vertices):
    kept = np.empty_like(vertices)
    k = 0
    indices = []
    for v in vertices:
        if k:
            equal = np.all(np.abs(kept[:k] - v) < FLT_EPSILON, axis=1)
            hits = np.flatnonzero(equal)
            if hits.size:
                indices.append(int(hits[0]))
                continue
        kept[k] = v
        indices.append(k)
        k += 1
    return k, indices


def main():
    positions, normals = read_stl(sys.argv[1])
    for tag, vertices in (("P", positions), ("PN", np.hstack([positions, normals]))):
        count, indices = weld(vertices)
        print(tag, count, " ".join(str(i) for i in indices))


if __name__ == "__main__":
    main()
