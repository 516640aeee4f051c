"""Independent model of image resampling, error diffusion, blur and normal maps, for the image tests.

  pixel_model.py scale FILTER BYTES FOURTH_ZERO SRC SW SH DST DW DH
  pixel_model.py diffuse MASK CHANNELS SRC W H DST
  pixel_model.py blur SIGMA WRAP BYTES FOURTH_ZERO SRC W H DST
  pixel_model.py normal FORMAT WRAP SRC W H DST      (FORMAT bgra, uv or uvw; SRC one grey byte per pixel)
  pixel_model.py batch JOBS        (one of the command lines above per line of the file JOBS)

Pixels are packed rows of BYTES (1 or 4) bytes per pixel. FILTER is 0 point, 1 bilinear, 2 bicubic. With
FOURTH_ZERO the fourth byte of every output pixel is 0 (bgr). MASK is the 32-bit quantisation mask (alpha in the
high byte), CHANNELS 3 (bgr: the fourth byte becomes 0) or 4.
"""
import sys

import numpy as np


def fixed_step(source, destination):
    return int(source * 65536.0 / destination)


def point(src, dw, dh):
    sh, sw, _ = src.shape
    sx, sy = fixed_step(sw, dw), fixed_step(sh, dh)
    cols = [(sx // 2 + i * sx) >> 16 for i in range(dw)]
    rows = [(sy // 2 + j * sy) >> 16 for j in range(dh)]
    return src[np.ix_(rows, cols)]


def bilinear(src, dw, dh):
    sh, sw, ch = src.shape
    sx, sy = fixed_step(sw, dw), fixed_step(sh, dh)

    def axis(step, size, count):
        out = []
        for k in range(count):
            p = step // 2 + 32768 + k * step
            n = p >> 16
            out.append((max(n - 1, 0), min(n, size - 1), (p >> 8) & 255))
        return out

    s = src.astype(np.int64)
    out = np.zeros((dh, dw, ch), dtype=np.uint8)
    for j, (r0, r1, fy) in enumerate(axis(sy, sh, dh)):
        for i, (c0, c1, fx) in enumerate(axis(sx, sw, dw)):
            a, b, c, d = s[r0, c0], s[r0, c1], s[r1, c0], s[r1, c1]
            top = a * 256 + (b - a) * fx
            bottom = c * 256 + (d - c) * fx
            out[j, i] = (top * 256 + (bottom - top) * fy) >> 16
    return out


def cubic_axis(source, destination):
    a = np.float32(-0.5)
    s = np.float32(source) / np.float32(destination)
    p = (s + np.float32(1)) * np.float32(0.5)
    result = []
    for _ in range(destination):
        i = int(p)
        t = p - np.float32(i)
        w = [a * (t**3 - 2 * t**2 + t),
             (a + 2) * t**3 - (a + 3) * t**2 + 1,
             (2 * a + 3) * t**2 - (a + 2) * t**3 - a * t,
             a * (t**2 - t**3)]
        taps = [min(max(i - 2 + k, 0), source - 1) for k in range(4)]
        result.append((taps, [float(x) for x in w]))
        p = np.float32(p + s)
    return result


def bicubic(src, dw, dh):
    sh, sw, ch = src.shape
    s = src.astype(np.float64)
    cols = cubic_axis(sw, dw)
    rows = cubic_axis(sh, dh)
    out = np.zeros((dh, dw, ch), dtype=np.uint8)
    for j, (rt, rw) in enumerate(rows):
        for i, (ct, cw) in enumerate(cols):
            v = np.zeros(ch)
            for y in range(4):
                for x in range(4):
                    v += rw[y] * cw[x] * s[rt[y], ct[x]]
            out[j, i] = np.clip(np.trunc(v), 0, 255)
    return out


def diffuse(pixels, mask, channels):
    h, w, _ = pixels.shape
    p = pixels.astype(np.int64)
    keep = np.array([(mask >> (8 * c)) & 255 for c in range(4)], dtype=np.int64)
    if channels == 3:
        keep[3] = 0
    for y in range(h):
        for x in range(w):
            old = p[y, x].copy()
            p[y, x] = old & keep
            err = old - p[y, x]
            for dx, dy, weight in ((1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < w and 0 <= ny < h:
                    for c in range(channels):
                        p[ny, nx, c] = min(max(p[ny, nx, c] + ((err[c] * weight) >> 4), 0), 255)
                    if channels == 3:
                        p[ny, nx, 3] = 0
    return p.astype(np.uint8)


def neighbour(p, size, wrap):
    return p % size if wrap else min(max(p, 0), size - 1)


def blur(src, sigma, wrap):
    h, w, _ = src.shape
    a = np.float32(0.5) / (np.float32(sigma) * np.float32(sigma))
    weights = [1.0]
    for i in range(1, 64):
        value = float(np.exp(np.float32(-(i * i)) * a, dtype=np.float32))
        if value < 0.01:
            break
        weights.append(value)
    r = len(weights) - 1
    total = weights[0] + 2 * sum(weights[1:])
    iw = [int(256 * x / total) for x in weights]
    s = src.astype(np.int64)
    work = np.zeros_like(s)
    for y in range(h):
        for x in range(w):
            work[y, x] = sum(iw[abs(k)] * s[y, neighbour(x + k, w, wrap)] for k in range(-r, r + 1)) >> 8
    out = np.zeros_like(s)
    for y in range(h):
        for x in range(w):
            out[y, x] = sum(iw[abs(k)] * work[neighbour(y + k, h, wrap), x] for k in range(-r, r + 1)) >> 8
    return out.astype(np.uint8)


def normal_map(height, fmt, wrap):
    h, w = height.shape
    g = height.astype(np.int64)
    size = {"bgra": 4, "uv": 2, "uvw": 4}[fmt]
    out = np.zeros((h, w, size), dtype=np.uint8)
    for y in range(h):
        for x in range(w):
            def hv(dx, dy):
                return g[neighbour(y + dy, h, wrap), neighbour(x + dx, w, wrap)]
            dx = (hv(1, -1) + 2 * hv(1, 0) + hv(1, 1)) - (hv(-1, -1) + 2 * hv(-1, 0) + hv(-1, 1))
            dy = (hv(-1, 1) + 2 * hv(0, 1) + hv(1, 1)) - (hv(-1, -1) + 2 * hv(0, -1) + hv(1, -1))
            fx, fy = dx * 0.003921569, dy * 0.003921569
            s = 1 / np.sqrt(fx * fx + fy * fy + 1)
            nx, ny, nz = (int(127 * v) for v in (fx * s, fy * s, s))
            if fmt == "bgra":
                out[y, x] = (128 + nz, 128 + ny, 128 + nx, 255)
            elif fmt == "uv":
                out[y, x] = (nx & 255, ny & 255)
            else:
                out[y, x] = (nx & 255, ny & 255, nz & 255, 127)
    return out


def run(args):
    if args[0] == "scale":
        filt, nbytes, fourth_zero = int(args[1]), int(args[2]), args[3] == "1"
        sw, sh, dw, dh = int(args[5]), int(args[6]), int(args[8]), int(args[9])
        src = np.fromfile(args[4], dtype=np.uint8).reshape(sh, sw, nbytes)
        out = [point, bilinear, bicubic][filt](src, dw, dh).copy()
        if fourth_zero:
            out[:, :, 3] = 0
        out.tofile(args[7])
    elif args[0] == "diffuse":
        mask, channels = int(args[1], 0), int(args[2])
        w, h = int(args[4]), int(args[5])
        src = np.fromfile(args[3], dtype=np.uint8).reshape(h, w, 4)
        diffuse(src, mask, channels).tofile(args[6])
    elif args[0] == "blur":
        sigma, wrap, nbytes, fourth_zero = float(args[1]), args[2] == "1", int(args[3]), args[4] == "1"
        w, h = int(args[6]), int(args[7])
        out = blur(np.fromfile(args[5], dtype=np.uint8).reshape(h, w, nbytes), sigma, wrap)
        if fourth_zero:
            out[:, :, 3] = 0
        out.tofile(args[8])
    elif args[0] == "normal":
        w, h = int(args[4]), int(args[5])
        src = np.fromfile(args[3], dtype=np.uint8).reshape(h, w)
        normal_map(src, args[1], args[2] == "1").tofile(args[6])
    else:
        with open(args[1]) as jobs:
            for line in jobs:
                if line.strip():
                    run(line.split())


def main():
    run(sys.argv[1:])


if __name__ == "__main__":
    main()
