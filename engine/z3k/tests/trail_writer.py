#!/usr/bin/env python3
"""Writes one TRAL record (version 9) of the engine scene format, independently of the engine's writer.

usage: trail_writer.py OUTPUT [--color-map]

The record is what a trail read at detail level 2 saves again: the render flags already carry the rebuild mark the
reader sets, and the segment count is at least 2. With --color-map the body ends with a "colr" chunk holding a
still map (STIL version 5).
"""
import math
import sys

from scene_file_writer import Words


def entity_body(name):
    e = Words()
    e.string(name)
    channels = Words().f32(0.25)  # time offset, no controllers
    e.block(channels)
    e.f32(1.0, 2.0, 3.0)  # position
    e.f32(0.1, -0.2, 0.3)  # heading, pitch, bank
    e.f32(1.0, 1.0, 1.0)  # scale
    e.f32(0.0, 0.0, 0.0)  # pivot position
    e.f32(0.0, 0.0, 0.0)  # pivot rotation
    e.f32(-math.pi, -math.pi / 2, -math.pi)  # minimum angles
    e.f32(math.pi, math.pi / 2, math.pi)  # maximum angles
    e.f32(1.0, 0.0, 0.0, 0.0)  # quaternion w, x, y, z
    e.f32(0.0)  # path look-ahead
    e.u32(0x600C)  # entity flags
    return e


def null_body(name, dissolve, dissolve_range, group_mask, flags):
    n = Words()
    n.block(entity_body(name))
    n.f32(dissolve)
    n.f32(*dissolve_range)  # distance dissolve start, end
    n.u32(group_mask)
    n.u32(flags)
    return n


def still_map_record():
    texture = Words()
    texture.string('smoke.png')
    texture.u32(0).u32(0).u32(0)  # width, height, depth
    texture.u8(0).u8(1).u8(0)  # format, mip maps, cubic
    part = Words()
    part.u32(0)  # uv set
    part.f32(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)  # transform rows
    part.u8(0)  # transform not used
    part.u8(0).u8(1).u8(1)  # wrap off, filtering, mip mapping
    part.u8(0)  # blend mode
    body = Words()
    body.block(texture)
    body.block(part)
    record = Words()
    record.tag('STIL').u32(5).block(body)
    return record


def trail_record(color_map):
    body = Words()
    flags = 21 | 0x1000 | 0x10000  # drawn, depth test, fog; additive; rebuild
    body.block(null_body('smoke trail', 0.125, (100.0, 200.0), 3, flags))
    e = 16 * 2.5 + 0.5 * 1.5
    body.f32(-e, -e, -e, e, e, e)  # bounding box
    body.u32(16)  # segment count
    body.f32(1.5, 2.0, 2.5)  # segment size, lifetime, measurement
    if color_map:
        body.tag('colr').block(still_map_record())
    record = Words()
    record.tag('TRAL').u32(9).block(body)
    return record


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], 'wb') as f:
        f.write(trail_record('--color-map' in sys.argv[2:]).data)


if __name__ == '__main__':
    main()
