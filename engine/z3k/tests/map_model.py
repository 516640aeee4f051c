"""Writes the still-map, sequence-map and fog records of one fixed fixture, laid out from the record tables.

Usage: map_model.py OUTPUT. The file holds the STIL record, the SQNT record and the fog block, one after another.
"""
import sys

from scene_file_writer import Words


def texture_def(name, fmt, mipmaps):
    b = Words()
    b.string(name)
    b.u32(0)  # width
    b.u32(0)  # height
    b.u32(0)  # depth
    b.u8(fmt)
    b.u8(mipmaps)
    b.u8(0)  # cubic
    return b


def map_body(coordinate_set, rows, has_transform, wrap, filtered, mip_mapped, blend_mode):
    b = Words()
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

out = Words()

still = Words()
still.block(texture_def("maps/rock.png", 10, 1))
still.block(map_body(3, [[1, 0, 0], [0, 2, 0], [0, 0, 1], [0.5, 0.25, 0]], 1, 0, 1, 0, 258))
record(out, "STIL", 5, still)

sequence = Words()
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

fog = Words()
fog.u8(2)
for v in (0.5, 0.25, 0.125, 10.0, 200.0, 0.75):
    fog.f32(v)
out.block(fog)

with open(sys.argv[1], "wb") as f:
    f.write(out.data)
