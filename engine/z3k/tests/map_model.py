"""Writes the still-map, sequence-map and fog records of one fixed fixture, laid out from the record tables.

Usage: map_model.py OUTPUT. The file holds the STIL record, the SQNT record and the fog block, one after another.
"""
import struct
import sys


class Block:
    """Aligned word stream: every value aligned to min(4, its size) from the start of its block."""

    def __init__(self):
        self.data = bytearray()

    def align(self, size):
        a = min(4, size)
        while len(self.data) % a:
            self.data.append(0)

    def u8(self, v):
        self.data += struct.pack("<B", v)

    def u32(self, v):
        self.align(4)
        self.data += struct.pack("<I", v)

    def i32(self, v):
        self.align(4)
        self.data += struct.pack("<i", v)

    def f32(self, v):
        self.align(4)
        self.data += struct.pack("<f", v)

    def string(self, s):
        raw = s.encode()
        self.u32(len(raw))
        if raw:
            self.data += raw + b"\0"

    def block(self, b):
        self.u32(len(b.data))
        self.data += b.data

    def tag(self, t):
        self.u32(struct.unpack("<I", t.encode())[0])


def texture_def(name, fmt, mipmaps):
    b = Block()
    b.string(name)
    b.u32(0)  # width
    b.u32(0)  # height
    b.u32(0)  # depth
    b.u8(fmt)
    b.u8(mipmaps)
    b.u8(0)  # cubic
    return b


def map_body(coordinate_set, rows, has_transform, wrap, filtered, mip_mapped, blend_mode):
    b = Block()
    b.u32(coordinate_set)
    for row in rows:
        for v in row:
            b.f32(v)
    for flag in (has_transform, wrap, filtered, mip_mapped):
        b.u8(flag)
    b.u8(blend_mode & 0xFF)
    return b


def record(out, tag, version, body):
    out.tag(tag)
    out.u32(version)
    out.block(body)


IDENTITY = [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]

out = Block()

still = Block()
still.block(texture_def("maps/rock.png", 10, 1))
still.block(map_body(3, [[1, 0, 0], [0, 2, 0], [0, 0, 1], [0.5, 0.25, 0]], 1, 0, 1, 0, 258))
record(out, "STIL", 5, still)

sequence = Block()
frames = ["seq/f000.png", "seq/f001.png", "seq/f002.png"]
sequence.u32(len(frames))
for name in frames:
    sequence.block(texture_def(name, 0, 0))
sequence.i32(10)  # first frame
sequence.f32(25.0)  # frame rate
sequence.u8(1)  # loop
sequence.u8(1)  # ping-pong
sequence.block(map_body(0, IDENTITY, 0, 1, 1, 1, 0))
record(out, "SQNT", 4, sequence)

fog = Block()
fog.u8(2)
for v in (0.5, 0.25, 0.125, 10.0, 200.0, 0.75):
    fog.f32(v)
out.block(fog)

with open(sys.argv[1], "wb") as f:
    f.write(out.data)
