"""Writes small LightWave objects, chunk by chunk, from the documented layouts: writer_lwo.py <folder>.

All numbers are big-endian. Top-level chunks have a u32 length, sub-chunks (inside ENVL, CLIP, SURF and BLOK) a u16
length; every body is padded to an even length.
"""
import math
import os
import struct
import sys


def pad(b):
    return b + b'\0' * (len(b) & 1)


def chunk(cid, *parts):
    body = b''.join(parts)
    return cid.encode() + struct.pack('>I', len(body)) + pad(body)


def sub(cid, *parts):
    body = b''.join(parts)
    return cid.encode() + struct.pack('>H', len(body)) + pad(body)


def form(*chunks):
    body = b'LWO2' + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body)) + body


def s0(s):
    return pad(s.encode('latin1') + b'\0')


def u2(*v):
    return struct.pack('>%dH' % len(v), *v)


def u4(*v):
    return struct.pack('>%dI' % len(v), *v)


def i2(*v):
    return struct.pack('>%dh' % len(v), *v)


def f4(*v):
    return struct.pack('>%df' % len(v), *v)


def vx(i):
    return u2(i) if i < 0xFF00 else u4(0xFF000000 | i)


def layr(number, name='', pivot=(0, 0, 0)):
    return chunk('LAYR', u2(number, 0), f4(*pivot), s0(name))


def pnts(points):
    return chunk('PNTS', b''.join(f4(*p) for p in points))


def pols(polygons, kind='FACE'):
    return chunk('POLS', kind.encode(), b''.join(u2(len(p)) + b''.join(vx(i) for i in p) for p in polygons))


def tags(*names):
    return chunk('TAGS', b''.join(s0(n) for n in names))


def ptag(kind, pairs):
    return chunk('PTAG', kind.encode(), b''.join(vx(p) + u2(t) for p, t in pairs))


def vmap(kind, dim, name, entries, discontinuous=False):
    cid = 'VMAD' if discontinuous else 'VMAP'
    body = b''
    for e in entries:
        body += vx(e[0]) + (vx(e[1]) if discontinuous else b'') + f4(*e[2 if discontinuous else 1:])
    return chunk(cid, kind.encode(), u2(dim), s0(name), body)


def surf(name, *subs, source=''):
    return chunk('SURF', s0(name), s0(source), *subs)


def clip(index, *subs):
    return chunk('CLIP', u4(index), *subs)


def still(name):
    return sub('STIL', s0(name))


def envl(index, *subs):
    return chunk('ENVL', u2(index), *subs)


def blok(kind, channel, *subs, enabled=1, opacity=0):
    header = sub(kind, s0('\x80'), sub('CHAN', channel.encode()), sub('OPAC', u2(opacity), f4(1.0), vx(0)),
                 sub('ENAB', u2(enabled)))
    return sub('BLOK', header, *subs)


def imap(channel, image, *subs, **kw):
    return blok('IMAP', channel, sub('IMAG', vx(image)), *subs, **kw)


CUBE = [(x, y, z) for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)]
QUADS = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]


def surfaced(*chunks_, name='Skin', polygons=((0, 1, 2),)):
    """One triangle tagged with surface `name`, then the given chunks."""
    return form(tags(name), layr(0), pnts(CUBE), pols(list(polygons)),
                ptag('SURF', [(i, 0) for i in range(len(polygons))]), *chunks_)


def cases():
    out = {}
    # Layers: an empty name, polygons before any LAYR, a layer listed twice (the later name wins).
    out['layers.lwo'] = form(pnts(CUBE[:3]), pols([(0, 1, 2)]), layr(2, '', (1, 2, 3)), pnts(CUBE), pols([(0, 1)]),
                             layr(4, 'Four'), layr(4, 'Again'), layr(5, 'Points'), pnts(CUBE), layr(6, 'Polygons'),
                             pols([(0, 1, 2)]))
    # A quad and a pentagon fanned, tagged by their file numbers; a point, a line and a triangle.
    out['fans.lwo'] = form(
        tags('Quad', 'Penta', 'Small', 'quad'), layr(0, 'Fans'), pnts(CUBE),
        pols([(0, 1, 3, 2), (0, 1, 2, 3, 4), (5,), (5, 6), (5, 6, 7)]),
        ptag('SURF', [(0, 0), (1, 1), (2, 2), (3, 2), (4, 3), (5, 0), (0, 9)]),
        ptag('SMGP', [(1, 3)]),
        ptag('COLR', [(0, 0)]))
    # Maps: UVs (a VMAD naming the pentagon), weights, colours, displacements and wrong dimensions.
    out['maps.lwo'] = form(
        layr(0), pnts(CUBE), pols([(0, 1, 2), (0, 1, 2, 3, 4)]),
        vmap('TXUV', 2, 'uv', [(0, 0.25, 0.1), (0x12345, 0.5, 0.5)]),
        vmap('txuv', 2, 'ignored', [(0, 1, 1)]),
        vmap('TXUV', 2, 'UV', [(1, 1, 0.75, 0.0)], discontinuous=True),
        vmap('WGHT', 1, 'w', [(2, 0.5)]),
        vmap('RGB ', 3, 'c', [(3, 1, 0.5, 0.25)]),
        vmap('RGBA', 4, 'C', [(4, 0, 0, 1, 0.5)]),
        vmap('MORF', 3, 'smile', [(5, 0, 1, 0)]),
        vmap('SPOT', 3, 'smile', [(6, 1, 1, 1)]),
        vmap('TXUV', 3, 'bad', [(0, 1, 2, 3)]),
        vmap('MORF', 3, 'disc', [(0, 0, 1, 2, 3)], discontinuous=True),
        vmap('PICK', 1, 'pick', [(0, 1)]),
        pols([(0, 1, 2)], kind='PTCH'),
        vmap('TXUV', 2, 'uv', [(0, 0, 0.0, 0.0)], discontinuous=True),
        ptag('SURF', [(0, 0)]))

    # Surfaces. COLR (1, 0, 0), DIFF 0.5, LUMI 0, GLOS 0.4, then the same with a "Normal" colour image.
    shade = [sub('COLR', f4(1, 0, 0), vx(0)), sub('DIFF', f4(0.5), vx(0)), sub('LUMI', f4(0), vx(0)),
             sub('GLOS', f4(0.4), vx(0))]
    out['tint.lwo'] = surfaced(surf('Skin', *shade))
    out['imaged.lwo'] = surfaced(clip(1, still('D:Images/wood.png')), surf('Skin', *shade, imap('COLR', 1)))
    out['multiplied.lwo'] = surfaced(clip(1, still('wood.png')), surf('Skin', *shade, imap('COLR', 1, opacity=3)))
    # A surface before the tags that use it keeps its defaults.
    out['early.lwo'] = form(surf('Skin', sub('DIFF', f4(0.5), vx(0))), tags('Skin'), layr(0), pnts(CUBE),
                            pols([(0, 1, 2)]), ptag('SURF', [(0, 0)]))
    # Five colour blocks (one procedural, one disabled), two bump blocks, a reflection image.
    out['blocks.lwo'] = surfaced(
        clip(1, still('a.png')), clip(2, still('b.png')), clip(3, still('bump.png')), clip(4, still('refl.png')),
        surf('Skin',
             sub('RIMG', vx(4)), sub('RFOP', u2(2)), sub('BUMP', f4(0.5), vx(0)),
             blok('PROC', 'COLR'),
             imap('COLR', 1, sub('PROJ', u2(1)), sub('AXIS', u2(1)), sub('WRAP', u2(0, 3)), sub('WRPW', f4(2)),
                  sub('PIXB', u2(1)), sub('TMAP', sub('CNTR', f4(1, 2, 3)), sub('SIZE', f4(4, 5, 6)),
                                              sub('ROTA', f4(0.5, 0, 0)), sub('OREF', s0('(none)'))),
                  opacity=7),
             imap('COLR', 2, enabled=0),
             imap('COLR', 2, sub('PROJ', u2(5)), sub('VMAP', s0('uvmap')), sub('WRAP', u2(0, 1))),
             imap('COLR', 2),
             imap('BUMP', 3, sub('TAMP', f4(2.0), vx(0)), sub('PROJ', u2(3))),
             imap('BUMP', 1),
             sub('SIDE', u2(3)), sub('SMAN', f4(1.0)), sub('ADTR', f4(0.5), vx(0)), sub('TRAN', f4(0.25), vx(0)),
             sub('VCOL', f4(1.0), vx(0), b'RGBA', s0('paint'))))
    out['sequence.lwo'] = surfaced(
        clip(1, sub('ISEQ', bytes([3, 1]), i2(2), u2(0), i2(1, 3), s0('C:seq/img'), s0('.png'))),
        clip(2, sub('XREF', u4(1), s0('ref'))), clip(3, sub('XREF', u4(4))), clip(4, sub('XREF', u4(3))),
        clip(5, sub('FLAG', u2(0))),
        surf('Skin', imap('COLR', 1)))
    # One surface problem per file; in the last, the last problem is the chunk's one line.
    problems = {
        'lumi': [sub('LUMI', f4(0), vx(1))], 'diff': [sub('DIFF', f4(1), vx(1))],
        'spec': [sub('SPEC', f4(0), vx(1))], 'refl': [sub('REFL', f4(0), vx(1))],
        'glos': [sub('GLOS', f4(0), vx(1))], 'adtr': [sub('ADTR', f4(0), vx(1))],
        'clrh': [sub('CLRH', f4(0), vx(1))], 'vcol': [sub('VCOL', f4(0.25), vx(1))],
        'vcol_type': [sub('VCOL', f4(1), vx(0), b'PICK', s0('x'))], 'bump': [sub('BUMP', f4(1), vx(1))],
        'projection': [imap('COLR', 0, sub('PROJ', u2(4)))], 'axis': [imap('COLR', 0, sub('AXIS', u2(3)))],
        'tamp': [imap('COLR', 0, sub('TAMP', f4(1), vx(2)))],
        'last': [sub('LUMI', f4(0), vx(1)), imap('COLR', 0, sub('TAMP', f4(1), vx(2)), sub('PROJ', u2(6)),
                                                 sub('AXIS', u2(9))), sub('BUMP', f4(1), vx(1))],
    }
    for name, subs in problems.items():
        out['problem_%s.lwo' % name] = surfaced(surf('Skin', *subs))
    out['problem_source.lwo'] = surfaced(surf('Skin', source='Other'))
    # Envelopes: keys with every span, behaviours, a SPAN before any KEY, bound colour and transparency.
    out['envelopes.lwo'] = surfaced(
        envl(1, sub('SPAN', b'TCB ', f4(0, 0, 0)), sub('PRE ', u2(7)), sub('POST', u2(4)),
             sub('KEY ', f4(0, 1)), sub('SPAN', b'TCB ', f4(0.1, 0.2, 0.3)),
             sub('KEY ', f4(1, 2)), sub('SPAN', b'BEZ2', f4(1, 2)),
             sub('KEY ', f4(2, 3)), sub('SPAN', b'HERM', f4(1, 2, 3, 4, 5)),
             sub('KEY ', f4(3, 4)), sub('SPAN', b'STEP'), sub('KEY ', f4(4, 5)), sub('SPAN', b'ODD ')),
        envl(2, sub('KEY ', f4(0, 0.5))),
        envl(3, sub('KEY ', f4(0, 1)), sub('KEY ', f4(1, 0))),
        envl(9, sub('KEY ', f4(0, 0.5)), sub('KEY ', f4(1, 1))),
        surf('Skin', sub('COLR', f4(1, 1, 1), vx(1)), sub('DIFF', f4(0.5), vx(0)), sub('LUMI', f4(1), vx(0)),
             sub('TRAN', f4(0), vx(9))))
    # Comments run as scripts on the surface.
    for name, text in [('additive', 'additive(true)'), ('empty', ''), ('remark', '-- a note'),
                       ('print', 'print("x")'), ('prefixed', 'THIS:additive(true)'),
                       ('endless', 'additive(true) while true do end'),
                       ('hungry', 'additive(false) local s = "x" while true do s = s .. s end'),
                       ('maths', 'alpha_threshold(sqrt(16) / 10)')]:
        out['script_%s.lwo' % name] = surfaced(surf('Skin', sub('CMNT', s0(text)), sub('DIFF', f4(0.5), vx(0))))
    # Scripts whose instructions are slow: each copies half a megabyte, or compares two long strings.
    doubled = 'local s = "x" for i = 1, 19 do s = s .. s end '
    slow = {'copier': doubled + 'local i = 0 while true do i = i + 1 local t = s .. i end',
            'comparer': doubled + 'local u = s .. "y" while true do local b = s < u end'}
    out['script_copier.lwo'] = surfaced(surf('Skin', sub('CMNT', s0('additive(true) ' + slow['copier'])),
                                             sub('DIFF', f4(0.5), vx(0))))
    for name, text in slow.items():
        names = ['Skin%d' % i for i in range(20)]
        out['scripts_%s.lwo' % name] = form(
            tags(*names), layr(0), pnts(CUBE), pols([(0, 1, 2)] * 20), ptag('SURF', [(i, i) for i in range(20)]),
            *[surf(n, sub('CMNT', s0('additive(true) ' + text)), sub('DIFF', f4(0.5), vx(0))) for n in names])

    # Layer geometry. The cube of six quads, smoothed at 89.5 and 90 degrees.
    for angle in ('89.5', '90'):
        out['cube_%s.lwo' % angle] = form(tags('Cube'), layr(0, 'Cube'), pnts(CUBE), pols(QUADS),
                                          ptag('SURF', [(i, 0) for i in range(6)]),
                                          surf('Cube', sub('SMAN', f4(math.radians(float(angle))))))
    # Weights: one map at 1; three maps at 0.5, 0.3, 0.2; two maps at 0.6 (the second also through a VMAD).
    tri = [layr(0), pnts(CUBE[:3]), pols([(0, 1, 2)]), ptag('SURF', [(0, 0)])]
    out['weights.lwo'] = form(
        tags('Skin'), *tri, vmap('WGHT', 1, 'all', [(p, 1.0) for p in range(3)]),
        layr(1), pnts(CUBE[:3]), pols([(0, 1, 2)]), ptag('SURF', [(0, 0)]),
        vmap('WGHT', 1, 'a', [(p, 0.5) for p in range(3)]), vmap('WGHT', 1, 'b', [(p, 0.3) for p in range(3)]),
        vmap('WGHT', 1, 'c', [(p, 0.2) for p in range(3)]),
        layr(2), pnts(CUBE[:3]), pols([(0, 1, 2)]), ptag('SURF', [(0, 0)]),
        vmap('WGHT', 1, 'first', [(p, 0.6) for p in range(3)]), vmap('WGHT', 1, 'second', [(0, 0.1)]),
        vmap('WGHT', 1, 'second', [(p, 0, 0.6) for p in range(3)], discontinuous=True))
    out['shader.lwo'] = form(tags('<fx\\glow.fx>'), layr(0), pnts(CUBE[:3]), pols([(0, 1, 2)]),
                             ptag('SURF', [(0, 0)]))
    out['morph.lwo'] = form(tags('Skin'), layr(0, 'Face'), pnts(CUBE), pols(QUADS),
                            ptag('SURF', [(i, 0) for i in range(6)]),
                            vmap('MORF', 3, 'smile', [(0, 0, -1, 0), (7, 0, 2, 0)]))
    out['two_layers.lwo'] = form(tags('Skin'), layr(0, 'Zero'), pnts(CUBE[:3]), pols([(0, 1, 2)]),
                                 ptag('SURF', [(0, 0)]), layr(2, 'Two'), pnts(CUBE), pols(QUADS[:2]),
                                 ptag('SURF', [(0, 0), (1, 0)]))
    # Broken indices and a surface holding points, lines and triangles.
    out['broken.lwo'] = form(
        tags('Mixed', 'Uv', 'Paint'), layr(0), pnts(CUBE), pols([(0, 1, 2), (3,), (3, 4), (0, 1, 9), (4, 5, 6)]),
        ptag('SURF', [(0, 0), (1, 0), (2, 0), (3, 1), (4, 2)]),
        vmap('TXUV', 2, 'uv', [(0, 0.5, 0.5), (40, 0, 0)]),
        vmap('TXUV', 2, 'uv', [(0, 9, 0, 0)], discontinuous=True),
        vmap('RGB ', 3, 'paint', [(4, 1, 0, 0), (50, 0, 0, 0)]),
        vmap('MORF', 3, 'oops', [(60, 0, 0, 0)]),
        surf('Uv', imap('COLR', 0, sub('PROJ', u2(5)), sub('VMAP', s0('uv')))),
        surf('Paint', sub('VCOL', f4(1), vx(0), b'RGB ', s0('paint'))))
    # A surface naming a UV map and a colour map the layer does not have.
    out['missing_maps.lwo'] = form(
        tags('Skin'), *tri, surf('Skin', imap('COLR', 0, sub('PROJ', u2(5)), sub('VMAP', s0('absent'))),
                                 sub('VCOL', f4(1), vx(0), b'RGB ', s0('none'))))
    return out


if __name__ == '__main__':
    for name, data in cases().items():
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(data)
