"""Heights of a terrain under straight-down rays, from the height map's pixels.

terrain_model.py HEIGHT_MAP MINX MINY MINZ MAXX MAXY MAXZ POINTS

POINTS holds one "x z" pair per line (world coordinates over a square extent). For each pair one line is printed:
the bilinear height the height-field ray test gives there, and the height of the tile surface (every leaf tile is
17 x 17 pixels of the map, cut into 2 x 2 blocks of eight triangles around the block's centre vertex).
All arithmetic is float32, in the order of the height sampling.
"""
import sys

import numpy as np
from PIL import Image

f32 = np.float32


def bilinear(p, column, row):
    h, w = p.shape
    u = f32(column)
    r = f32(row)
    umax = f32(w - 1) - f32(1e-5)
    rmax = f32(h - 1) - f32(1e-5)
    if u > umax:
        u = umax
    if not u > 0:
        u = f32(0)
    if r > rmax:
        r = rmax
    if not r > 0:
        r = f32(0)
    i = int(u)
    j = int(r)
    fu = f32(u - f32(i))
    fr = f32(r - f32(j))
    p00, p10 = int(p[j, i]), int(p[j, i + 1])
    p01, p11 = int(p[j + 1, i]), int(p[j + 1, i + 1])
    top = f32(f32(p00) + f32(p10 - p00) * fu)
    bottom = f32(f32(p01) + f32(p11 - p01) * fu)
    return f32(top + f32(bottom - top) * fr)


def tile_grey(p, column, row):
    """The fan surface over the pixel grid: block corners at even pixels, its centre at the odd pixel between."""
    h, w = p.shape
    bc = min(int(column // 2), (w - 1) // 2 - 1)
    br = min(int(row // 2), (h - 1) // 2 - 1)
    x0, y0 = 2 * bc, 2 * br
    fx, fy = column - x0, row - y0  # 0..2 within the block

    def g(dx, dy):
        return float(p[y0 + dy, x0 + dx])

    # The eight triangles around the centre (1, 1), each as three corners (dx, dy).
    triangles = [
        ((0, 0), (1, 0), (1, 1)), ((0, 0), (1, 1), (0, 1)),
        ((1, 0), (2, 0), (1, 1)), ((2, 0), (2, 1), (1, 1)),
        ((0, 1), (1, 1), (0, 2)), ((1, 1), (1, 2), (0, 2)),
        ((1, 1), (2, 1), (2, 2)), ((1, 1), (2, 2), (1, 2)),
    ]
    for tri in triangles:
        (ax, ay), (bx, by), (cx, cy) = tri
        det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay)
        l1 = ((fx - ax) * (cy - ay) - (cx - ax) * (fy - ay)) / det
        l2 = ((bx - ax) * (fy - ay) - (fx - ax) * (by - ay)) / det
        l0 = 1.0 - l1 - l2
        if min(l0, l1, l2) >= -1e-9:
            return l0 * g(ax, ay) + l1 * g(bx, by) + l2 * g(cx, cy)
    raise ValueError("point outside its block")


def main():
    pixels = np.array(Image.open(sys.argv[1]).convert("L"), dtype=np.uint8)
    lo = [f32(v) for v in sys.argv[2:5]]
    hi = [f32(v) for v in sys.argv[5:8]]
    h, w = pixels.shape
    size_x = f32(hi[0] - lo[0])
    size_z = f32(hi[2] - lo[2])
    range_y = f32(hi[1] - lo[1])
    out = []
    with open(sys.argv[8]) as points:
        for line in points:
            if not line.strip():
                continue
            x, z = (f32(v) for v in line.split())
            column = f32(f32(f32(x - lo[0]) / size_x) * f32(w - 1))
            row = f32(f32(f32(hi[2] - z) * f32(h - 1)) / size_z)
            g = bilinear(pixels, column, row)
            height = f32(lo[1] + f32(f32(g * range_y) * f32(0.003921569)))
            tile = float(lo[1]) + tile_grey(pixels, float(column), float(row)) * float(range_y) / 255.0
            out.append("%.9g %.9g" % (height, tile))
    print("\n".join(out))


if __name__ == "__main__":
    main()
