"""Writes cursor files laid out from the icon-directory and RIFF layouts, independently of the reader:
  cursor_writer.py palette out.cur    32x32, 4 bits, index (x + y) % 16, masked left of x = 4, hot spot (5, 7)
  cursor_writer.py alpha out.cur      16x8, 32 bits, alpha = 8 * x, no mask, hot spot (15, 0)
  cursor_writer.py animated out.ani   3 frames of 8 bits (colour index = frame), 4 steps 2, 0, 1, 2 at 5, 6, 7, 8
"""
import struct
import sys


def palette_colour(i):
    return (i, 255 - 16 * i, 16 * i)  # blue, green, red bytes


def dib(width, height, bits, pixel, masked, colours=0):
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, colours, 0)
    palette = b""
    if bits <= 8:
        count = colours or (1 << bits)
        palette = b"".join(bytes(palette_colour(i)) + b"\0" for i in range(count))
    rows = []
    for y in reversed(range(height)):  # bottom-up
        if bits == 32:
            row = b"".join(struct.pack("<I", pixel(x, y)) for x in range(width))
        else:
            value, row = 0, bytearray()
            for x in range(width):
                value = (value << bits) | pixel(x, y)
                if (x + 1) * bits % 8 == 0:
                    row.append(value)
                    value = 0
            row = bytes(row)
        rows.append(row + b"\0" * (-len(row) % 4))
    mask = b""
    if masked:
        stride = (width + 31) // 32 * 4
        for y in reversed(range(height)):
            bits_row = bytearray(stride)
            for x in range(width):
                if masked(x, y):
                    bits_row[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits_row)
    return header + palette + b"".join(rows) + mask


def cursor(width, height, hot, image):
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, hot[0], hot[1],
                                                      len(image), 22) + image


def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


kind, out = sys.argv[1], sys.argv[2]
if kind == "palette":
    data = cursor(32, 32, (5, 7), dib(32, 32, 4, lambda x, y: (x + y) % 16, lambda x, y: x < 4))
elif kind == "alpha":
    data = cursor(16, 8, (15, 0), dib(16, 8, 32, lambda x, y: (8 * x) << 24 | 0x102030 + y, None))
else:
    frames = [cursor(4, 4, (1, 2), dib(4, 4, 8, lambda x, y, f=f: f, lambda x, y: False, colours=3)) for f in range(3)]
    anih = struct.pack("<9I", 36, 3, 4, 0, 0, 0, 0, 10, 3)
    body = b"ACON" + chunk(b"LIST", b"INFO" + chunk(b"INAM", b"test\0"))
    body += chunk(b"anih", anih) + chunk(b"rate", struct.pack("<4I", 5, 6, 7, 8))
    body += chunk(b"seq ", struct.pack("<4I", 2, 0, 1, 2))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", f) for f in frames))
    data = b"RIFF" + struct.pack("<I", len(body)) + body
open(out, "wb").write(data)
