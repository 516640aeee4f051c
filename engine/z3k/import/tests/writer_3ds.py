"""Writes small 3D Studio files, chunk by chunk, from the documented layouts: writer_3ds.py <folder>.

Every chunk is a u16 id and a u32 length (header included), little-endian, then its payload and sub-chunks.
"""
import os
import struct
import sys


def chunk(cid, payload=b'', *subs):
    body = payload + b''.join(subs)
    return struct.pack('<HI', cid, 6 + len(body)) + body


def text(s):
    return s.encode('latin1') + b'\0'


def u16(*v):
    return struct.pack('<%dH' % len(v), *v)


def s16(v):
    return struct.pack('<h', v)


def f32(*v):
    return struct.pack('<%df' % len(v), *v)


def rgb24(r, g, b):
    return chunk(0x11, bytes([r, g, b]))


def rgbf(r, g, b):
    return chunk(0x10, f32(r, g, b))


def percent(v):
    return chunk(0x30, s16(v))


def points(pts):
    return chunk(0x4110, u16(len(pts)) + b''.join(f32(*p) for p in pts))


def faces(fs, *subs):
    """Faces as (a, b, c) or (a, b, c, flags)."""
    return chunk(0x4120, u16(len(fs)) + b''.join(u16(*(tuple(f) + (0,) * (4 - len(f)))) for f in fs), *subs)


def face_material(name, indices):
    return chunk(0x4130, text(name) + u16(len(indices), *indices))


def smoothing(groups):
    return chunk(0x4150, struct.pack('<%dI' % len(groups), *groups))


def uvs(pairs):
    return chunk(0x4140, u16(len(pairs)) + b''.join(f32(*p) for p in pairs))


def named(name, *subs):
    return chunk(0x4000, text(name), *subs)


def mesh(name, *subs):
    return named(name, chunk(0x4100, b'', *subs))


def material(name, *subs):
    return chunk(0xAFFF, b'', chunk(0xA000, text(name)), *subs)


def map_chunk(cid, *subs):
    return chunk(cid, b'', *subs)


def map_file(name):
    return chunk(0xA300, text(name))


def main_chunk(*editor, version=3):
    return chunk(0x4D4D, b'', chunk(0x0002, s16(version)), chunk(0x3D3D, b'', chunk(0x3D3E, s16(3)), *editor))


def quad_points():
    return points([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])


def cases():
    out = {}
    # (1, 2, 3) becomes (1, 3, 2); the face (0, 1, 2) is drawn 2, 1, 0; no face material gives "Default".
    out['axes.3ds'] = main_chunk(mesh('Tri', points([(1, 2, 3), (4, 5, 6), (7, 9, 8)]), faces([(0, 1, 2)])))

    # Two faces of a smoothing material share the edge 0-2; groups (1, 1) smooth it, (1, 3) do not.
    for name, groups in (('smooth11.3ds', [1, 1]), ('smooth13.3ds', [1, 3])):
        out[name] = main_chunk(
            material('Soft', chunk(0xA100, s16(3))),
            mesh('Fold', points([(0, 0, 0), (1, 0, 0), (0, 0, 1), (-1, 1, 0)]),
                 faces([(0, 1, 2), (0, 2, 3)], face_material('Soft', [0, 1]), smoothing(groups))))

    # Wood is defined before Metal; the first faces use Metal.
    out['wood_metal.3ds'] = main_chunk(
        material('Wood'), material('Metal'),
        mesh('Box', quad_points(), faces([(0, 1, 2), (0, 2, 3), (2, 1, 0)],
                                         face_material('metal', [0, 1]), face_material('Wood', [2]))))

    # Ten points, eight texture coordinates; the second face wraps around the u seam, the third is the same
    # face without the wrap flag.
    ten = [(i, i % 3, i % 5) for i in range(10)]
    out['uv.3ds'] = main_chunk(mesh('Strip', points(ten), faces([(7, 8, 9), (0, 7, 1, 8), (0, 7, 1)]),
                                    uvs([(0.1 * i, 0.25) for i in range(7)] + [(0.95, 0.5)])))

    light_off = named('Lamp', chunk(0x4600, f32(1, 2, 3), rgb24(255, 128, 0), chunk(0x4620),
                                    chunk(0x465B, f32(2.0))))
    spot = named('Spot', chunk(0x4600, f32(0, 0, 0), rgbf(0.5, 0.25, 1.0),
                               chunk(0x4610, f32(10, 0, 0, 30, 45), chunk(0x4656, f32(10)))))
    camera = named('Cam', chunk(0x4700, f32(0, 0, 0, 10, 10, 0, 15, 48)))
    both = named('Both', chunk(0x4600, f32(5, 6, 7)), chunk(0x4100, b'', quad_points(), faces([(0, 1, 2)])))
    out['lights.3ds'] = main_chunk(light_off, spot, camera, both,
                                   chunk(0x2100, rgbf(0.1, 0.2, 0.3)), chunk(0x1201), chunk(0x1200, rgb24(0, 0, 255)))

    out['version2.3ds'] = main_chunk(mesh('Tri', quad_points(), faces([(0, 1, 2)])), version=2)
    whole = main_chunk(mesh('Tri', quad_points(), faces([(0, 1, 2)])))
    out['long_main.3ds'] = whole[:2] + struct.pack('<I', len(whole) + 1) + whole[6:]
    out['bad_index.3ds'] = main_chunk(mesh('Tri', quad_points(), faces([(0, 1, 2), (0, 4, 2), (0, 2, 3)])))

    mats = [
        material('Plain'),
        material('Textured', chunk(0xA020, rgb24(255, 0, 0)), map_chunk(0xA200, map_file('TEX.PNG'))),
        material('Shiny', chunk(0xA030, rgbf(1, 1, 1)), chunk(0xA040, percent(30)), chunk(0xA041, percent(50))),
        material('Glass', chunk(0xA050, percent(40)), chunk(0xA083)),
        material('Veil', chunk(0xA050, percent(40))),
        material('AddOnly', chunk(0xA083)),
        material('Flat', chunk(0xA100, s16(1))),
        material('Phong', chunk(0xA100, s16(3)), chunk(0xA081)),
        material('Bumpy', map_chunk(0xA230, map_file('bump.png'))),
        material('Zero', map_chunk(0xA200, percent(0), map_file('zero.png'))),
        material('Mirror', map_chunk(0xA220, map_file('env.png')), chunk(0xA310)),
        material('Chrome', map_chunk(0xA220, map_file('env.png'))),
        material('Tiled', map_chunk(0xA200, map_file('tile.png'), chunk(0xA354, f32(2.0)))),
        material('Identity', map_chunk(0xA200, map_file('same.png'), chunk(0xA354, f32(1.0)),
                                       chunk(0xA358, f32(0.0)), chunk(0xA35C, f32(0.0)))),
        material('Second', chunk(0xA010, rgb24(0, 255, 0)), map_chunk(0xA33A, map_file('detail.png'))),
        material('Lit', chunk(0xA010, rgbf(0.5, 0.5, 0.5)), chunk(0xA084, percent(50))),
        # A second chunk of a known name (in other letters) updates that material, maps cleared first.
        material('Again', map_chunk(0xA200, map_file('first.png'))),
        material('AGAIN', chunk(0xA020, rgbf(0.25, 0.5, 0.75))),
        # A name without its zero, then a face list naming no material: each is one line and is skipped.
        chunk(0xAFFF, b'', chunk(0xA000, b'Cut')),
    ]
    names = ['Plain', 'Textured', 'Shiny', 'Glass', 'Veil', 'AddOnly', 'Flat', 'Phong', 'Bumpy', 'Zero', 'Mirror',
             'Chrome', 'Tiled', 'Identity', 'Second', 'Lit', 'Again']
    tri = [(0, 1, 2)] * len(names)
    out['materials.3ds'] = main_chunk(
        *mats, mesh('Swatches', quad_points(), faces(tri, *[face_material(n, [i]) for i, n in enumerate(names)],
                                                     face_material('Cut', [0]))))
    return out


if __name__ == '__main__':
    for name, data in cases().items():
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(data)
