#!/usr/bin/env python3
"""Writes one SPRT (version 7), ANIM (version 6) or FLRE (version 7) record of the engine scene format,
independently of the engine's writer.

usage: sprite_writer.py sprt|anim|flre OUTPUT

Each record is what the engine saves again after reading it: the render flags are those the object's constructor
sets (the readers keep the stored ones), and every map is stored with its wrap flag off. The flare holds a colour
map and then two secondary flares, each a complete FLRE record at channel time offset 0.
"""
import sys

from scene_file_writer import Words


DRAWN, DEPTH_TEST = 0x1, 0x4
ADDITIVE, ALPHA_BLENDING, FACE_CAMERA = 0x1000, 0x2000, 0x4000
FILTERING = 0x10000
FADE_OFF_SCREEN, FADE_WITH_DISTANCE = 0x10000, 0x20000


def entity_body(name, time_offset, position, bank):
    e = Words()
    e.string(name)
    e.block(Words().f32(time_offset))  # channel block: time offset, no controllers
    e.f32(*position)
    e.f32(0.0, 0.0, bank)  # heading, pitch, bank
    e.f32(2.0, 1.0, 1.0)  # scale
    e.f32(0.0, 0.0, 0.0)  # pivot position
    e.f32(0.0, 0.0, 0.0)  # pivot rotation
    e.f32(-3.0, -1.5, -3.0)  # minimum angles
    e.f32(3.0, 1.5, 3.0)  # maximum angles
    e.f32(1.0, 0.0, 0.0, 0.0)  # quaternion w, x, y, z
    e.f32(0.0)  # path look-ahead
    e.u32(0x600C)  # entity flags
    return e


def null_body(name, flags, time_offset=0.5, position=(1.0, 2.0, 30.0), bank=0.25):
    n = Words()
    n.block(entity_body(name, time_offset, position, bank))
    n.f32(0.0)  # dissolve
    n.f32(50.0, 150.0)  # distance dissolve start, end
    n.u32(5)  # group mask
    n.u32(flags)
    return n


def texture_definition(name, image_format):
    t = Words()
    t.string(name)
    t.u32(0, 0, 0)  # width, height, depth
    t.u8(image_format, 1, 0)  # format, mip maps, cube
    return t


def map_part():
    m = Words()
    m.u32(0)  # uv set
    m.f32(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)  # transform
    m.u8(0)  # transform not used
    m.u8(0, 1, 1)  # wrap off, bilinear filtering, mip mapping
    m.u8(0)  # layer blend mode
    return m


def still_map(name, image_format):
    body = Words().block(texture_definition(name, image_format)).block(map_part())
    return Words().record('STIL', 5, body)


def sequence_map(names):
    body = Words().u32(len(names))
    for name in names:
        body.block(texture_definition(name, 0))
    body.i32(2)  # first frame
    body.f32(1.0)  # frame rate: the sprite's frame is the sequence's time
    body.u8(1, 0)  # loop, ping-pong
    body.block(map_part())
    return Words().record('SQNT', 4, body)


def sprite_body(name, flags, threshold, color_map=None, **entity):
    body = Words()
    body.block(null_body(name, flags, **entity))
    body.f32(threshold)
    if color_map is not None:
        body.tag('colr').block(color_map)
    return body


def sprite_record():
    body = sprite_body('glow', DRAWN | DEPTH_TEST | FACE_CAMERA | ALPHA_BLENDING, 0.375, still_map('glow.png', 0))
    return Words().record('SPRT', 7, body)


def anim_record():
    body = Words()
    body.block(sprite_body('flash', DRAWN | DEPTH_TEST | FACE_CAMERA | FILTERING, 0.0))
    body.f32(12.0)  # rate
    body.tag('colr').block(sequence_map(['flash0.png', 'flash1.png', 'flash2.png']))
    return Words().record('ANIM', 6, body)


def flare_record(name, flags, floats, color_map, secondaries, **entity):
    body = Words()
    body.block(sprite_body(name, flags, 0.0, **entity))
    body.f32(*floats)  # intensity, nominal distance, distortion factor, offset
    if color_map is not None:
        body.tag('colr').block(color_map)
    for s in secondaries:  # each a whole record, starting aligned like any 32-bit value
        body.align(4)
        body.data += s.data
    return Words().record('FLRE', 7, body)


def flare_with_secondaries():
    flags = DRAWN | FACE_CAMERA | ADDITIVE
    ghosts = [
        flare_record('ghost a', flags, (0.75, 4.0, 1.0, 0.5), still_map('ghost.png', 3), [], time_offset=0.0),
        flare_record('ghost b', flags | FADE_WITH_DISTANCE, (1.0, 2.0, 1.5, -1.0), None, [], time_offset=0.0),
    ]
    return flare_record('sun', flags | FADE_OFF_SCREEN, (1.0, 20.0, 2.0, 0.0), still_map('sun.png', 3), ghosts)


def main():
    writers = {'sprt': sprite_record, 'anim': anim_record, 'flre': flare_with_secondaries}
    if len(sys.argv) != 3 or sys.argv[1] not in writers:
        sys.exit(__doc__)
    with open(sys.argv[2], 'wb') as f:
        f.write(writers[sys.argv[1]]().data)


if __name__ == '__main__':
    main()
