#!/usr/bin/python3
"""Writes bitmaps that ImageMagick does not make: top-down rows, RLE4, and bit-field masks outside the usual
layouts. For the bit-field files it also writes NAME.expect, the pixels as B, G, R, A bytes from the top row down,
decoded by the published rule: each mask is shifted right until it is odd and at most 255; a component is
(pixel & mask) >> shift, scaled by 255 / (mask >> shift) unless that maximum is 0 or 255."""
import random
import struct
import sys


def bitmap(width, height, bits, compression, pixels, header_size=40, extra=b"", masks=(0, 0, 0, 0), colours=0):
    header = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(pixels), 0, 0,
                         colours, 0)
    if header_size >= 56:
        header += struct.pack("<4I", *masks)
    header += b"\0" * (header_size - len(header))
    offset = 14 + len(header) + len(extra)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + extra + pixels


def padded(row):
    return row + b"\0" * (-len(row) % 4)


def field(value, mask):
    if mask == 0:
        return 0
    shift = 0
    while (mask >> shift) & 1 == 0 or (mask >> shift) > 255:
        shift += 1
    top = mask >> shift
    c = (value & mask) >> shift
    return c if top in (0, 255) else c * 255 // top


def bit_fields(name, width, height, bits, masks, in_header, out):
    rnd = random.Random(len(name))
    values = [[rnd.getrandbits(bits) for _ in range(width)] for _ in range(height)]  # top row first
    fmt = "<H" if bits == 16 else "<I"
    rows = b"".join(padded(b"".join(struct.pack(fmt, v) for v in row)) for row in reversed(values))
    if in_header:
        data = bitmap(width, height, bits, 3, rows, header_size=56, masks=masks)
    else:
        data = bitmap(width, height, bits, 3, rows, extra=struct.pack("<3I", *masks[:3]))
    open(f"{out}/{name}.bmp", "wb").write(data)
    expect = bytearray()
    for row in values:
        for v in row:
            a = field(v, masks[3]) if masks[3] else 0
            expect += bytes([field(v, masks[2]), field(v, masks[1]), field(v, masks[0]), a])
    open(f"{out}/{name}.expect", "wb").write(bytes(expect))


def main():
    out = sys.argv[1]
    rnd = random.Random(7)
    width, height = 5, 3
    rows = [bytes(rnd.getrandbits(8) for _ in range(3 * width)) for _ in range(height)]
    open(f"{out}/topdown24.bmp", "wb").write(bitmap(width, -height, 24, 0, b"".join(padded(r) for r in rows)))

    palette = b"".join(bytes([i * 16, 255 - i * 9, (i * 37) % 256, 0]) for i in range(16))
    # Three rows of 7 pixels: an encoded run and an odd absolute run; an absolute run of 4; two encoded runs.
    rle = bytes([3, 0x12, 0, 3, 0x34, 0x50, 1, 0x77, 0, 0,
                 0, 4, 0x9A, 0xBC, 2, 0xDE, 1, 0xF0, 0, 0,
                 4, 0x1F, 3, 0xE2, 0, 0, 0, 1])
    open(f"{out}/rle4.bmp", "wb").write(bitmap(7, 3, 4, 2, rle, extra=palette, colours=16))

    bit_fields("bf16", 6, 3, 16, (0xF800, 0x7C0, 0x3E, 0x1), True, out)
    bit_fields("bf32", 4, 3, 32, (0x3FF00000, 0xFFC00, 0x3FF, 0), False, out)


if __name__ == "__main__":
    main()
