#!/usr/bin/env python3
"""Writes the engine scene (.z3k) of a 10-second cut scene, independently of the engine's writer.

usage: cut_scene_writer.py MATHS_DIR OUTPUT

One SCNE record, time range 0 to 10: the camera "cut_camera" moving from (0, 5, -20) to (0, 5, 20) with its heading
turning from 0 to 0.5 (linear keys), then the objects "aipl_wingman01" (moving from (10, 2, 0) to (110, 12, 0) while
its heading turns from 0 to 1), "plane", "dummy01" and "dummy02", still; the camera is current.
"""
import math
import sys

sys.path.insert(0, sys.argv[1])
from scene_file_writer import Words  # noqa: E402

CHANNEL_POSITION_X = 18
CHANNEL_HEADING = 21
LINEAR = 3


def envelope(name, channel, keys):
    body = Words()
    body.block(Words().string(name).u32(channel))
    body.u32(len(keys))
    for time, value in keys:
        body.f32(value, time).u8(LINEAR).f32(0, 0, 0, 0, 0, 0, 0)
    body.u8(1).u8(1)  # constant before and after
    return Words().record('ENVL', 4, body)


def entity_body(name, position, heading, tracks):
    channels = Words().f32(0.0)
    for channel, keys in tracks:
        channels.align(4)
        channels.data += envelope(name, channel, keys).data
    e = Words()
    e.string(name)
    e.block(channels)
    e.f32(*position)
    e.f32(heading, 0.0, 0.0)
    e.f32(1.0, 1.0, 1.0)
    e.f32(0.0, 0.0, 0.0)
    e.f32(0.0, 0.0, 0.0)
    e.f32(-math.pi, -math.pi / 2, -math.pi)
    e.f32(math.pi, math.pi / 2, math.pi)
    e.f32(1.0, 0.0, 0.0, 0.0)
    e.f32(0.0)
    e.u32(0x6000)  # unit and uniform scale, no target alignment
    return e


def null_body(name, position=(0.0, 0.0, 0.0), heading=0.0, tracks=()):
    n = Words()
    n.block(entity_body(name, position, heading, tracks))
    n.f32(0.0).f32(100.0, 200.0).u32(0xFFFFFFFF).u32(0x17)
    return n


def moving(start, end, channel_base):
    return [(channel_base + i, [(0.0, start[i]), (10.0, end[i])]) for i in range(3)]


def scene():
    aggregate = Words()
    aggregate.block(null_body('cut_scene'))
    camera = Words()
    camera.block(entity_body('cut_camera', (0.0, 5.0, -20.0), 0.0,
                             moving((0.0, 5.0, -20.0), (0.0, 5.0, 20.0), CHANNEL_POSITION_X) +
                             [(CHANNEL_HEADING, [(0.0, 0.0), (10.0, 0.5)])]))
    camera.f32(3.2)
    aggregate.record('CMRA', 4, camera)
    wingman = null_body('aipl_wingman01', (10.0, 2.0, 0.0), 0.0,
                        moving((10.0, 2.0, 0.0), (110.0, 12.0, 0.0), CHANNEL_POSITION_X) +
                        [(CHANNEL_HEADING, [(0.0, 0.0), (10.0, 1.0)])])
    aggregate.tag('NULL').u32(5).block(wingman)
    for name in ('plane', 'dummy01', 'dummy02'):
        aggregate.tag('NULL').u32(5).block(null_body(name, (1.0, 2.0, 3.0)))
    body = Words()
    body.block(aggregate)
    body.f32(1.0, 1.0, 1.0, 0.5)  # ambient
    body.block(Words().u8(0).f32(0.0, 0.0, 0.0).f32(10.0, 100.0, 100.0))  # fog
    body.f32(0.0, 0.0, 0.0)  # background
    body.f32(0.0, 0.0, 0.0, 1.0, 1.0, 1.333, 0.1, 1000.0, 0.0, 10.0)
    body.tag('cmra').block(Words().u32(0x30000000))
    return Words().record('SCNE', 11, body)


def main():
    with open(sys.argv[2], 'wb') as f:
        f.write(scene().data)


if __name__ == '__main__':
    main()
