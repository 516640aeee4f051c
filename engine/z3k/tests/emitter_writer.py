#!/usr/bin/env python3
"""Writes one EMIT record (version 11) of the engine scene format, independently of the engine's writer.

usage: emitter_writer.py OUTPUT [--color-map]

The record is what an emitter read at detail level 2 saves again: the render flags already carry the rebuild mark
the reader sets, one mode, one shape and one coordinate system. With --color-map the body ends with a "colr" chunk
holding a still map (STIL version 5). The entity body and still map come from the trail writer.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scene_file_writer import Words  # noqa: E402
from trail_writer import null_body, still_map_record  # noqa: E402

# drawn, depth test, fog; additive, explosion, sphere, align to path, local; rebuild
FLAGS = 0x15 | 0x1000 | 0x4000 | 0x20000 | 0x200000 | 0x800000 | 0x8000000


def emitter_record(color_map):
    body = Words()
    body.block(null_body('sparks', 0.0, (50.0, 80.0), 5, FLAGS))
    body.f32(-7.5, -7.5, -7.5, 7.5, 7.5, 7.5)  # bounding box
    body.u32(24)  # particle count
    body.f32(0.0, 0.0, 0.5)  # particle rotation
    body.f32(0.25, 1.5)  # size start, end
    body.f32(1.0, 0.75, 0.5, 0.25, 0.25, 0.25)  # colour start, end
    body.f32(0.125, 1.0)  # transparency start, end
    body.f32(1.0, 3.0)  # velocity min, max
    body.f32(-1.0, 0.0, -0.5, 1.0, 0.5, 0.5)  # spin min, max
    body.f32(0.0, math.pi / 2)  # angle min, max
    body.f32(0.5, 2.0)  # lifetime min, max
    body.f32(0.0, -9.81, 0.0)  # gravity
    body.f32(0.75)  # emission radius
    body.f32(0.05)  # eruption period
    if color_map:
        body.tag('colr').block(still_map_record())
    record = Words()
    record.tag('EMIT').u32(11).block(body)
    return record


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], 'wb') as f:
        f.write(emitter_record('--color-map' in sys.argv[2:]).data)


if __name__ == '__main__':
    main()
