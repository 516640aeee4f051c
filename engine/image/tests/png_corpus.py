"""PNG files for the reader tests, written by Pillow and by hand with zlib, and a Pillow check of written files.

  png_corpus.py write FOLDER             writes the corpus files into FOLDER
  png_corpus.py check FILE RAW MODE      exits 0 when Pillow decodes FILE (as MODE: L, RGB or RGBA) to RAW's bytes
"""
import struct
import sys
import zlib

from PIL import Image


def pattern(width, height, channels, seed):
    out = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                out.append((x * 37 + y * 91 + c * 53 + seed * 17 + (x * y) % 13) & 255)
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def raw_png(path, width, height, depth, color_type, rows, extra=b""):
    data = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write(folder):
    w, h = 19, 7
    Image.frombytes("L", (w, h), pattern(w, h, 1, 1)).save(folder + "/grey8.png")
    Image.frombytes("LA", (w, h), pattern(w, h, 2, 2)).save(folder + "/grey_alpha.png")
    Image.frombytes("RGB", (w, h), pattern(w, h, 3, 3)).save(folder + "/rgb8.png")
    Image.frombytes("RGBA", (w, h), pattern(w, h, 4, 4)).save(folder + "/rgba8.png")
    palette = Image.frombytes("P", (w, h), bytes(b % 6 for b in pattern(w, h, 1, 5)))
    palette.putpalette([10, 20, 30, 200, 100, 0, 0, 255, 7, 90, 91, 92, 255, 255, 255, 1, 2, 3])
    palette.save(folder + "/palette.png")
    palette.save(folder + "/palette_trns.png", transparency=bytes([0, 128, 255, 17, 200, 64]))
    bits = Image.frombytes("L", (w, h), bytes(255 if b & 1 else 0 for b in pattern(w, h, 1, 6))).convert("1")
    bits.save(folder + "/grey1.png")
    # 16-bit grey: Pillow's I;16 is little-endian in memory, PNG stores it big-endian.
    Image.frombytes("I;16", (w, h), pattern(w, h, 2, 7)).save(folder + "/grey16.png")
    # 1-bit grey with a transparent colour (value 1).
    rows = [bytes([0b10110010, 0b01000000]) for _ in range(3)]
    raw_png(folder + "/grey1_trns.png", 10, 3, 1, 0, rows, chunk(b"tRNS", struct.pack(">H", 1)))


def check(path, raw_path, mode):
    with open(raw_path, "rb") as f:
        expected = f.read()
    image = Image.open(path)
    image.load()
    got = image.convert(mode).tobytes()
    if got != expected:
        print("pixels differ: mode %s size %s" % (image.mode, image.size))
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4]))
