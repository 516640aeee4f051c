"""Writes the demo's small models into examples/models/: make_models.py [folder].

crate.lwo   a LightWave object: a box ("Crate") and a flat lid ("Lid") on two layers, the box in "Wood" (a colour
            image), the lid in "Paint"
tower.3ds   a 3D Studio file: a square tower in "Stone" (a colour image) with a lamp and a camera
table.ase   an ASCII export: a table top in "Wood" with an omni light and a camera
yard.lws    a LightWave scene (LWSC 3) that places both layers of crate.lwo, with a light and a camera
wood.png, stone.png   the images the models name

The chunk writers are those of the importer tests.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine', 'z3k', 'import', 'tests'))
import writer_3ds as w3  # noqa: E402
import writer_lwo as lw  # noqa: E402


def box(x0, y0, z0, x1, y1, z1):
    """The eight corners and twelve triangles (two per side, counter-clockwise seen from outside) of an
    axis-aligned box. The engine takes triangles only."""
    points = [(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    return points, [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]


def crate_lwo():
    body, body_triangles = box(-0.5, 0, -0.5, 0.5, 1, 0.5)
    lid = [(-0.6, 1.05, -0.6), (0.6, 1.05, -0.6), (0.6, 1.05, 0.6), (-0.6, 1.05, 0.6)]
    wood = lw.surf('Wood', lw.sub('COLR', lw.f4(0.8, 0.6, 0.4), lw.vx(0)), lw.sub('DIFF', lw.f4(0.9), lw.vx(0)),
                   lw.imap('COLR', 1))
    paint = lw.surf('Paint', lw.sub('COLR', lw.f4(0.2, 0.4, 0.9), lw.vx(0)), lw.sub('DIFF', lw.f4(0.8), lw.vx(0)),
                    lw.sub('SPEC', lw.f4(0.5), lw.vx(0)))
    return lw.form(
        lw.tags('Wood', 'Paint'), lw.clip(1, lw.still('wood.png')),
        lw.layr(0, 'Crate'), lw.pnts(body), lw.pols(body_triangles),
        lw.ptag('SURF', [(i, 0) for i in range(12)]),
        lw.layr(1, 'Lid'), lw.pnts(lid), lw.pols([(3, 2, 1), (3, 1, 0)]), lw.ptag('SURF', [(0, 1), (1, 1)]),
        wood, paint)


def tower_3ds():
    points, triangles = box(-1, 0, -1, 1, 6, 1)
    # 3D Studio files store z up.
    points = [(x, z, y) for x, y, z in points]
    stone = w3.material('Stone', w3.chunk(0xA020, b'', w3.rgb24(160, 150, 140)),
                        w3.map_chunk(0xA200, w3.percent(100), w3.map_file('stone.png')))
    lamp = w3.named('Lamp', w3.chunk(0x4600, w3.f32(4, -4, 8), w3.rgb24(255, 240, 200)))
    camera = w3.named('View', w3.chunk(0x4700, w3.f32(12, -12, 5, 0, 0, 3, 0, 40)))
    uv = [(x * 0.5 + 0.5, z / 6.0) for x, _, z in points]
    return w3.main_chunk(stone, w3.mesh('Tower', w3.points(points), w3.faces(triangles, w3.face_material(
        'Stone', list(range(len(triangles))))), w3.uvs(uv)), lamp, camera)


def table_ase():
    top, faces = box(-1, 0.7, -0.5, 1, 0.75, 0.5)
    lines = ['*3DSMAX_ASCIIEXPORT\t200', '*COMMENT "a table top, written by make_models.py"',
             '*MATERIAL_LIST {', '\t*MATERIAL_COUNT 1', '\t*MATERIAL 0 {', '\t\t*MATERIAL_NAME "Wood"',
             '\t\t*MATERIAL_DIFFUSE 0.8000 0.6000 0.4000', '\t\t*MATERIAL_SHINE 0.2500',
             '\t\t*MAP_DIFFUSE {', '\t\t\t*BITMAP "wood.png"', '\t\t\t*UVW_U_TILING 2.0000', '\t\t}', '\t}', '}',
             '*GEOMOBJECT {', '\t*NODE_NAME "Top"', '\t*MESH {', '\t\t*MESH_NUMVERTEX %d' % len(top),
             '\t\t*MESH_NUMFACES %d' % len(faces), '\t\t*MESH_VERTEX_LIST {']
    lines += ['\t\t\t*MESH_VERTEX %d\t%.4f\t%.4f\t%.4f' % (i, x, z, y) for i, (x, y, z) in enumerate(top)]
    lines += ['\t\t}', '\t\t*MESH_FACE_LIST {']
    lines += ['\t\t\t*MESH_FACE %d: A: %d B: %d C: %d AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0' % ((i,) + f)
              for i, f in enumerate(faces)]
    lines += ['\t\t}', '\t}', '\t*MATERIAL_REF 0', '}',
              '*LIGHTOBJECT {', '\t*NODE_NAME "Bulb"', '\t*LIGHT_TYPE Omni', '\t*NODE_TM {',
              '\t\t*TM_POS 0.0000 0.0000 3.0000', '\t}',
              '\t*LIGHT_SETTINGS {', '\t\t*LIGHT_COLOR 1.0000 0.9000 0.7000',
              '\t\t*LIGHT_INTENS 1.5000', '\t}', '}',
              '*CAMERAOBJECT {', '\t*NODE_NAME "Eye"', '\t*CAMERA_TYPE Free', '\t*NODE_TM {',
              '\t\t*TM_POS 0.0000 -4.0000 1.5000', '\t}', '\t*CAMERA_SETTINGS {', '\t\t*CAMERA_FOV 0.8000', '\t}', '}']
    return ('\n'.join(lines) + '\n').encode()


def yard_lws():
    return '\n'.join([
        'LWSC', '3', '',
        'FirstFrame 1', 'LastFrame 30', 'FrameStep 1', 'FramesPerSecond 30', '',
        'LoadObjectLayer 1 crate.lwo', '',
        'LoadObjectLayer 2 crate.lwo', '',
        'AmbientColor 0.2 0.2 0.25', 'AmbientIntensity 0.5', '',
        'AddLight', 'LightName Sun', 'LightColor 255 240 220', 'LightIntensity 1.2', 'LightType 0', '',
        'AddCamera', 'CameraName Watcher', 'ZoomFactor 3.2', '',
    ]).encode()


def png(width, height, pixel):
    """An 8-bit RGB PNG whose pixels pixel(x, y) gives, stored uncompressed so that any zlib writes the same
    bytes."""
    def block(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + block(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            block(b'IDAT', zlib.compress(rows, 0)) + block(b'IEND', b''))


def images():
    wood = png(32, 32, lambda x, y: (150 + (x * 7 + y) % 40, 100 + (x * 3) % 30, 60))
    stone = png(32, 32, lambda x, y: (120 + ((x // 8 + y // 8) % 2) * 40,) * 3)
    return [('wood.png', wood), ('stone.png', stone)]


if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'models')
    os.makedirs(folder, exist_ok=True)
    for name, data in [('crate.lwo', crate_lwo()), ('tower.3ds', tower_3ds()), ('table.ase', table_ase()),
                       ('yard.lws', yard_lws())] + images():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
