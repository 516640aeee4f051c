"""The texture transform of a diffuse map of an ASCII export, built independently from its *UVW_* values.

Prints the nine elements of the 3 x 3 matrix for row vectors (u, v, 1), row by row, or "none" when the map keeps
no transform.
"""
import sys

import numpy as np

EPSILON = np.finfo(np.float32).eps


def values(path):
    found = {"*UVW_U_OFFSET": 0.0, "*UVW_V_OFFSET": 0.0, "*UVW_U_TILING": 1.0, "*UVW_V_TILING": 1.0,
             "*UVW_ANGLE": 0.0}
    in_diffuse = False
    with open(path, encoding="latin-1") as text:
        for line in text:
            words = line.split()
            if not words:
                continue
            if words[0] == "*MAP_DIFFUSE":
                in_diffuse = True
            elif in_diffuse and words[0] in found:
                found[words[0]] = float(words[1])
            elif in_diffuse and words[0] == "}":
                break
    return found


def scale(x, y):
    return np.diag([x, y, 1.0])


def translation(x, y):
    m = np.identity(3)
    m[2, 0:2] = [x, y]
    return m


def rotation(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])


def main():
    v = values(sys.argv[1])
    uo, vo, ut, vt, angle = (np.float32(v[k]) for k in
                             ("*UVW_U_OFFSET", "*UVW_V_OFFSET", "*UVW_U_TILING", "*UVW_V_TILING", "*UVW_ANGLE"))
    if abs(uo) <= EPSILON and abs(vo) <= EPSILON and abs(ut - 1) <= EPSILON and abs(vt - 1) <= EPSILON and angle == 0:
        print("none")
        return
    steps = [scale(1, -1), translation(0, 1), translation(-0.5, -0.5), translation(-uo, -vo)]
    if angle != 0:
        steps.append(rotation(angle))
    steps += [scale(ut, vt), translation(0.5, 0.5), scale(1, -1), translation(0, 1)]
    m = np.identity(3)
    for step in steps:
        m = m @ step  # row vectors: the earlier step applies first
    print(" ".join("%.9g" % x for x in m.flatten()))


main()
