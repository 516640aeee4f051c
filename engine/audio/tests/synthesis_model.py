"""Independent model of the MPEG audio synthesis filter bank: the standard's matrixing, history and windowing,
with the window from the closed formula. Reads float32 subband samples (slots x 32, one channel) and writes
float64 output samples for one down-sampling."""
import struct
import sys

import numpy as np


def window():
    f = lambda bits: struct.unpack('<f', struct.pack('<I', bits))[0]
    c = [0.5, -np.sqrt(0.9999277960573325), np.sqrt(0.9924951124314516), -np.sqrt(0.8832327678591261),
         np.sqrt(0.5), f(0xBEAEF4E7), f(0x3DB16B77), f(0xBC0B3838)]
    n = np.arange(512)
    w = 8192 * sum(c[j] * np.cos(np.pi * j * n / 256) for j in range(8))
    return np.where((n // 64) % 2 == 1, -w, w)


def synthesize(samples, d):
    n = 32 >> d
    full = window()
    dn = np.array([full[32 * k + (i << d)] for k in range(16) for i in range(n)])
    i = np.arange(2 * n)[:, None]
    k = np.arange(n)[None, :]
    matrix = np.cos((n / 2 + i) * (2 * k + 1) * np.pi / (2 * n))
    v = np.zeros(16 * 2 * n)
    out = []
    for slot in samples:
        v = np.roll(v, 2 * n)
        v[:2 * n] = matrix @ slot[:n].astype(np.float64)
        u = np.zeros(16 * n)
        for a in range(8):
            u[a * 2 * n:a * 2 * n + n] = v[a * 4 * n:a * 4 * n + n]
            u[a * 2 * n + n:a * 2 * n + 2 * n] = v[a * 4 * n + 3 * n:a * 4 * n + 4 * n]
        w = u * dn
        out.extend(w.reshape(16, n).sum(axis=0))
    return np.array(out)


def main():
    src, d, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    samples = np.fromfile(src, dtype=np.float32).reshape(-1, 32)
    synthesize(samples, d).astype(np.float64).tofile(dst)
    print(window()[256])


if __name__ == '__main__':
    main()
