"""Writes a DDS file from the published layout, with deterministic pixel bytes, and the pixels as a reader should
hold them in memory (packed rows, every level of every face in file order).

usage: dds_writer.py OUT.dds OUT.raw KIND WIDTH HEIGHT MIPMAPS(0|1) CUBE(0|1)
KIND: bgra, bgr24, bgr32, gray, bgr565, dxt1, dxt5
"""
import struct
import sys

# kind: (pixel-format flags, bit count, masks R G B A, four-character code, bytes per pixel in memory)
KINDS = {
    "bgra": (0x41, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), b"\0\0\0\0"),
    "bgr24": (0x40, 24, (0xFF0000, 0xFF00, 0xFF, 0), b"\0\0\0\0"),
    "bgr32": (0x40, 32, (0xFF0000, 0xFF00, 0xFF, 0), b"\0\0\0\0"),
    "gray": (0x20000, 8, (0xFF, 0, 0, 0), b"\0\0\0\0"),
    "bgr565": (0x40, 16, (0xF800, 0x7E0, 0x1F, 0), b"\0\0\0\0"),
    "dxt1": (0x4, 0, (0, 0, 0, 0), b"DXT1"),
    "dxt5": (0x4, 0, (0, 0, 0, 0), b"DXT5"),
}


class Noise:
    def __init__(self, seed):
        self.state = seed

    def byte(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) & 0xFF


def chain(width, height, mipmaps):
    sizes = [(width, height)]
    while mipmaps and (width > 1 or height > 1):
        width, height = max(1, width // 2), max(1, height // 2)
        sizes.append((width, height))
    return sizes


def level(kind, width, height, noise):
    """Returns (file bytes, memory bytes) of one level."""
    flags, bits, _, fourcc = KINDS[kind]
    if flags == 0x4:
        block = 8 if fourcc == b"DXT1" else 16
        data = bytes(noise.byte() for _ in range(block * max(1, width // 4) * max(1, height // 4)))
        return data, data
    row = width * bits // 8
    stride = (row + 3) // 4 * 4
    stored, memory = bytearray(), bytearray()
    for _ in range(height):
        pixels = bytes(noise.byte() for _ in range(row))
        stored += pixels + bytes(stride - row)
        if kind == "bgr24":
            for x in range(width):
                memory += pixels[3 * x:3 * x + 3] + b"\0"
        else:
            memory += pixels
    return bytes(stored), bytes(memory)


def main():
    out, raw, kind, width, height, mipmaps, cube = sys.argv[1:8]
    width, height, mipmaps, cube = int(width), int(height), mipmaps == "1", cube == "1"
    flags, bits, masks, fourcc = KINDS[kind]
    sizes = chain(width, height, mipmaps)
    header_flags = 0x1007 | (0x80000 if flags == 0x4 else 0x8) | (0x20000 if mipmaps else 0)
    caps1 = 0x1000 | (0x400008 if mipmaps else 0) | (0x8 if cube else 0)
    caps2 = 0xFE00 if cube else 0
    header = struct.pack("<7I", 124, header_flags, height, width, 0, 0, len(sizes) if mipmaps else 0)
    header += bytes(44)
    header += struct.pack("<2I4sI4I", 32, flags, fourcc, bits, *masks)
    header += struct.pack("<5I", caps1, caps2, 0, 0, 0)
    assert len(header) == 124
    stored, memory = bytearray(b"DDS " + header), bytearray()
    noise = Noise(width * 31 + height)
    for _ in range(6 if cube else 1):
        for w, h in sizes:
            s, m = level(kind, w, h, noise)
            stored += s
            memory += m
    open(out, "wb").write(stored)
    open(raw, "wb").write(memory)


main()
