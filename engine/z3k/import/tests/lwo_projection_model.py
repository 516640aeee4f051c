#!/usr/bin/env python3
"""Independent model of the texture coordinates an LWO2 object's projected image block gives its triangles.

Usage: lwo_projection_model.py OBJECT IN OUT

OBJECT is the file whose first surface's first image block (TMAP centre, size and rotation, PROJ, AXIS, WRPW,
WRPH) casts the texture. IN holds the triangles, nine little-endian float32 corner values each, in the order the
mesh lists them. The mesh does not keep which corner came first, and the seam rule depends on it, so OUT holds for
each triangle and each of its three rotations the (u, v) of its corners in the mesh's order (18 float32 values).
The projection itself is the one of texture_mapping_model.py.
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests'))
import texture_mapping_model as model  # noqa: E402

F = np.float32


def sub_chunks(data, at, end):
    while at + 6 <= end:
        tag, size = data[at:at + 4], struct.unpack('>H', data[at + 4:at + 6])[0]
        yield tag, data[at + 6:at + 6 + size]
        at += 6 + size + (size & 1)


def block_values(path):
    data = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('>I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
        if tag != b'SURF':
            continue
        skip = 0
        for _ in range(2):  # name and source, each zero-ended and padded to even
            skip = body.index(b'\0', skip) + 1
            skip += skip & 1
        for sub, blok in sub_chunks(body, skip, len(body)):
            if sub != b'BLOK' or blok[:4] != b'IMAP':
                continue
            values = {'centre': (0, 0, 0), 'size': (1, 1, 1), 'rotation': (0, 0, 0), 'projection': 0, 'axis': 2,
                      'ww': 1, 'wh': 1}
            for tag2, piece in sub_chunks(blok, 0, len(blok)):
                if tag2 == b'TMAP':
                    for tag3, field in sub_chunks(piece, 0, len(piece)):
                        key = {b'CNTR': 'centre', b'SIZE': 'size', b'ROTA': 'rotation'}.get(tag3)
                        if key:
                            values[key] = struct.unpack('>3f', field[:12])
                elif tag2 == b'PROJ':
                    values['projection'] = struct.unpack('>H', piece[:2])[0] + 1
                elif tag2 == b'AXIS':
                    values['axis'] = struct.unpack('>H', piece[:2])[0]
                elif tag2 == b'WRPW':
                    values['ww'] = struct.unpack('>f', piece[:4])[0]
                elif tag2 == b'WRPH':
                    values['wh'] = struct.unpack('>f', piece[:4])[0]
            return values
    raise SystemExit('no image block in ' + path)


def main():
    values = block_values(sys.argv[1])
    corners = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, 3, 3).astype(F)
    n = len(corners)
    centre = np.tile(np.array(values['centre'], F), (n, 1))
    rotation = np.tile(np.array(values['rotation'], F), (n, 1))
    size = np.tile(np.array(values['size'], F), (n, 1))
    ww, wh = np.full(n, values['ww'], F), np.full(n, values['wh'], F)
    projection, axis = values['projection'], values['axis']
    out = np.zeros((n, 3, 3, 2), F)
    for r in range(3):
        order = [(r + k) % 3 for k in range(3)]
        p = corners[:, order]
        e1, e2 = (p[:, 1] - p[:, 0]).astype(F), (p[:, 2] - p[:, 0]).astype(F)
        cubic = model.dominant(np.cross(e1, e2).astype(F))
        uv = [model.project(projection, axis, centre, rotation, size, ww, wh, p[:, k], cubic) for k in range(3)]
        u, v = [uv[k][0] for k in range(3)], [uv[k][1] for k in range(3)]
        if projection in (2, 3):
            u[1] = model.seam(u[1], u[0], ww)
            u[2] = model.seam(u[2], u[1], ww)
            u[0] = model.seam(u[0], u[2], ww)
        for k in range(3):
            out[:, r, order[k], 0] = u[k]
            out[:, r, order[k], 1] = v[k]
    out.astype('<f4').tofile(sys.argv[3])


if __name__ == '__main__':
    main()
