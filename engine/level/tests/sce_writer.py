#!/usr/bin/env python3
"""An independent writer of level scene files (.sce), for golden bytes and malformed fixtures.

Chunks: a 4-byte id (short ids zero-filled), a u32 little-endian payload size back-patched on close, the payload.
Envelope payloads use typed writes aligned to 4 from the start of the file, so their padding depends on where
they land. Walk-path lengths and key times are computed here in float32, step by step.

  sce_writer.py golden <out.sce> <object.z3k>
  sce_writer.py padding <dir> <object.z3k>        two files whose first envelope has 0 and 2 padding bytes
  sce_writer.py fixtures <dir> <object.z3k> <empty.z3k>
  sce_writer.py entities <out.sce>                an emitter, an animated sprite, a sprite and a flare;
                                                  <out.sce>.nodef a flare without its definition
  sce_writer.py level <out.sce> <heights.png>     an emitter, an animated sprite, a flare, a sprite and a terrain;
                                                  <out.sce>.broken a flare whose definition block is cut short,
                                                  then a sprite
  sce_writer.py types <dir> <heights.png>         one file per entity type: emitter.sce, animsprite.sce, flare.sce,
                                                  sprite.sce, terrain.sce
"""
import math
import os
import struct
import sys

FLT_MAX = 3.4028234663852886e38
INT_MIN, INT_MAX = -2147483648, 2147483647


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def cid(text):
    raw = text.encode()[:4]
    return raw + b'\0' * (4 - len(raw))


class Writer:
    def __init__(self):
        self.b = bytearray()
        self.stack = []

    # Chunks.
    def open(self, name):
        self.b += cid(name)
        self.stack.append(len(self.b))
        self.b += b'\xff\xff\xff\xff'
        return self

    def close(self):
        start = self.stack.pop()
        struct.pack_into('<I', self.b, start, len(self.b) - start - 4)
        return self

    def data(self, name, payload):
        self.b += cid(name) + struct.pack('<I', len(payload)) + payload
        return self

    def string(self, name, text):
        return self.data(name, text.encode() + b'\0')

    def u32(self, name, v):
        return self.data(name, struct.pack('<I', v & 0xFFFFFFFF))

    def i32(self, name, v):
        return self.data(name, struct.pack('<i', v))

    def f32(self, name, v):
        return self.data(name, struct.pack('<f', v))

    def boolean(self, name, v):
        return self.data(name, bytes([1 if v else 0]))

    def vec3(self, name, v):
        return self.data(name, struct.pack('<3f', *v))

    # Typed stream writes inside a chunk, aligned from the file start.
    def align(self):
        while len(self.b) % 4:
            self.b.append(0)

    def w32(self, fmt, v):
        self.align()
        self.b += struct.pack('<' + fmt, v)

    def envelope(self, keys, pre=1, post=1):
        """keys: (value, time, shape). Returns the padding in front of the payload."""
        start = len(self.b)
        self.w32('I', 0)
        pad = len(self.b) - 4 - start
        self.w32('I', len(keys))
        for value, time, shape in keys:
            self.w32('f', value)
            self.w32('f', time)
            self.b.append(shape)
            for _ in range(7):
                self.w32('f', 0.0)
        self.b.append(pre)
        self.b.append(post)
        return pad


# Parameters: (type, name, value[, min, max]).
def parameter(w, p):
    kind, name, value = p[0], p[1], p[2]
    w.open('parm').u32('ptyp', kind).string('name', name)
    if kind == 1:
        w.f32('vale', value).f32('rMin', p[3]).f32('rMax', p[4])
    elif kind == 2:
        w.boolean('vale', value)
    elif kind in (3, 8):
        w.i32('vale', value).i32('rMin', p[3]).i32('rMax', p[4])
    elif kind in (4, 6):
        w.string('vale', value)
    elif kind in (5, 7):
        w.vec3('vale', value)
    w.close()


def parameter_list(w, params, count=None):
    w.u32('nuop', len(params) if count is None else count)
    for p in params:
        parameter(w, p)


def transform(w, name, posi=(0, 0, 0), rota=(0, 0, 0), scal=(1, 1, 1)):
    w.string('name', name).vec3('posi', posi).vec3('rota', rota).vec3('scal', scal)


# Walk path: the length and times as the engine measures them, in float32.
def evaluate_linear(keys, t):
    """keys: (value, time); linear segments, inside the key range."""
    i = 0
    while i + 2 < len(keys) and t > keys[i + 1][1]:
        i += 1
    (v0, t0), (v1, t1) = keys[i], keys[i + 1]
    if t == t0:
        return v0
    if t == t1:
        return v1
    u = f32(f32(t - t0) / f32(t1 - t0))
    return f32(f32(v0 + f32(u * f32(v1 - v0))) + 0.0)


def measure(points, times):
    coords = [[(p[c], times[i]) for i, p in enumerate(points)] for c in range(3)]
    length = 0.0
    cumulative = [0.0]
    prev = points[0]
    step = f32(0.01)
    for i in range(len(points) - 1):
        start = times[i]
        dt = f32(times[i + 1] - start)
        segment = 0.0
        for j in range(100):
            t = f32(start + f32(f32(j * step) * dt))
            p = [evaluate_linear(coords[c], t) for c in range(3)]
            d = [f32(p[c] - prev[c]) for c in range(3)]
            sq = f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))
            segment = f32(segment + f32(math.sqrt(sq)))
            prev = p
        length = f32(length + segment)
        cumulative.append(length)
    return length, [f32(c / length) for c in cumulative]


def walk_path(w, name, points, shape=3, posi=(0, 0, 0), posi_raw=None):
    length, times = measure(points, [float(i + 1) for i in range(len(points))])
    w.open('obj').u32('type', 1)
    w.string('name', name)
    if posi_raw is not None:
        w.data('posi', posi_raw)
    else:
        w.vec3('posi', posi)
    w.vec3('rota', (0, 0, 0)).vec3('scal', (1, 1, 1))
    w.f32('vksL', 3.0).f32('vkss', 1.0).f32('paLe', length).boolean('sktg', False).u32('keIn', shape)
    for c in range(3):
        w.open('enve')
        w.envelope([(p[c], times[i], shape) for i, p in enumerate(points)])
        w.close()
    w.close()
    return length, times


TRANSFORM_SUFFIXES = 9


def base_envelopes(w, posi, rota, scal, first=None):
    """The nine transform envelopes of one key each; first replaces the keys of ".Position.X"."""
    pads = []
    values = list(posi) + list(rota) + list(scal)
    w.open('Envs')
    for k in range(TRANSFORM_SUFFIXES):
        w.open('env')
        keys = first if (k == 0 and first) else [(values[k], 0.0, 0)]
        pads.append(w.envelope(keys))
        w.close()
    w.close()
    return pads


def vob(w, name, path, posi=(0, 0, 0), rays=True, write_rays=True, first=None):
    w.open('obj').u32('type', 6)
    transform(w, name, posi)
    pads = base_envelopes(w, posi, (0, 0, 0), (1, 1, 1), first)
    w.open('prms')
    parameter_list(w, [])
    w.close()
    w.string('fnam', path)
    if write_rays:
        w.boolean('viRa', rays)
    w.close()
    return pads


def control_point(w, name, posi, rota, shape):
    w.open('obj').u32('type', 7)
    transform(w, name, posi, rota)
    w.i32('acOr', -1).u32('acTy', shape).f32('acSz', 1.0).i32('acCo', 1).f32('acSp', -1.0).f32('acAT', 0.0)
    w.i32('iden', 0).string('scrp', '')
    w.open('prms')
    parameter_list(w, [
        (8, 'Type', shape, 0, INT_MAX),
        (1, 'Size', 1.0, -FLT_MAX, FLT_MAX),
        (1, 'Activation speed', -1.0, -FLT_MAX, FLT_MAX),
        (3, 'Activation order', -1, INT_MIN, INT_MAX),
        (3, 'Activation counter', 1, INT_MIN, INT_MAX),
        (1, 'Activation angle tolerance', 0.0, -FLT_MAX, FLT_MAX),
        (3, 'ID', 0, INT_MIN, INT_MAX),
        (6, 'Script', ''),
    ])
    w.close()
    w.close()


def sim_object(w, name, area_w, area_h, area, map_name='map.bmp', count=None):
    w.open('prms')
    transform(w, name, (0, 0, 0), (0, 0, 0), (100, 1, 100))
    w.string('scma', map_name).u32('areW', area_w).u32('areH', area_h)
    if area is not None:
        w.data('area', area)
    w.open('prms')
    parameter_list(w, [(4, 'SimCity map', map_name)])
    w.close()
    w.close()


def scene(w, name, sims, objects, sim_count=None, obj_count=None):
    w.open('scne').string('name', name)
    w.open('simO').u32('objN', len(sims) if sim_count is None else sim_count)
    for s in sims:
        s(w)
    w.close()
    w.open('parO').u32('objN', len(objects) if obj_count is None else obj_count)
    for o in objects:
        o(w)
    w.close()
    w.close()


def entity_object(w, kind, name, chunks, posi=(0, 0, 0), rota=(0, 0, 0), scal=(1, 1, 1), dissolve=0.0):
    """An entity object: the transform, ten one-key envelopes (the last ".Dissolve"), an empty "prms", then the
    type's chunks as (method, id, value) in order."""
    entity_head(w, kind, name, chunks, posi, rota, scal, [dissolve])
    w.close()


def entity_head(w, kind, name, chunks, posi, rota, scal, extra):
    """Opens the object's chunk and writes all but what follows the type's chunks; extra: the first key values of
    the envelopes after the nine transform ones."""
    w.open('obj').u32('type', kind)
    transform(w, name, posi, rota, scal)
    w.open('Envs')
    for v in list(posi) + list(rota) + list(scal) + extra:
        w.open('env')
        w.envelope([(v, 0.0, 0)])
        w.close()
    w.close()
    w.open('prms')
    parameter_list(w, [])
    w.close()
    for method, cid_, value in chunks:
        getattr(w, method)(cid_, value)


EMITTER = [('f32', 'paco', 2.5), ('boolean', 'expl', False), ('f32', 'erfr', 10.0), ('boolean', 'addi', True),
           ('f32', 'pasS', 1.0), ('f32', 'pasE', 3.0), ('vec3', 'pacS', (1.0, 0.5, 0.0)),
           ('vec3', 'pacE', (0.0, 0.0, 1.0)), ('f32', 'vemi', 1.0), ('f32', 'vemx', 2.0), ('f32', 'anmi', 0.0),
           ('f32', 'anmx', 0.5), ('f32', 'radi', 0.25), ('f32', 'limi', 0.5), ('f32', 'limx', 1.0),
           ('vec3', 'grav', (0.0, -9.8, 0.0)), ('string', 'txtr', ''), ('f32', 'diss', 0.0),
           ('boolean', 'dete', True), ('boolean', 'camf', True), ('boolean', 'cosy', False),
           ('boolean', 'seTa', False), ('vec3', 'paRo', (0.0, 0.0, 0.0)), ('vec3', 'miSp', (0.0, 0.0, 0.0)),
           ('vec3', 'maSp', (0.0, 0.0, 0.0)), ('f32', 'paTS', 0.0), ('f32', 'paTE', 1.0), ('i32', 'geTy', 7)]
ANIMSPRITE = [('string', 'txtr', 'a.png||b.png|'), ('boolean', 'filt', True), ('f32', 'diss', 0.25),
              ('boolean', 'dete', True), ('i32', 'offs', 2), ('f32', 'mfps', 12.0), ('boolean', 'loop', True),
              ('boolean', 'bidi', False), ('boolean', 'addi', False), ('boolean', 'camf', True),
              ('boolean', 'albl', True)]
SPRITE = [('boolean', 'addi', False), ('f32', 'alTh', 0.5), ('string', 'txtr', ''), ('boolean', 'dete', False),
          ('f32', 'diss', 0.0), ('boolean', 'camf', True), ('boolean', 'albl', True)]


FLARE = [('boolean', 'addi', False), ('f32', 'alTh', 0.0), ('boolean', 'afBF', True), ('string', 'txtr', ''),
         ('boolean', 'faOS', True), ('boolean', 'faWD', False), ('boolean', 'faIF', True), ('boolean', 'faBO', True),
         ('boolean', 'glBO', False), ('f32', 'noDi', 0.0), ('f32', 'diFa', 0.5), ('f32', 'inte', 0.75),
         ('f32', 'diss', 0.0), ('boolean', 'geTe', False), ('i32', 'teSi', 128), ('boolean', 'liWO', True),
         ('f32', 'seOF', -0.5), ('boolean', 'fiIL', True)]
# The definition's defaults with red 1 and 6 primary rays, each value aligned to 4 from the file start.
FLARE_DEF = [1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 6.0, 0.0, 0.0, 0.0, 1.0, 2.0, 0.0, 0.0, 0.0, 0.22, 0.02,
             0.0, 0.0, 0.0, 0.97, 0.06, 1.5707964, 6, 1.0, 0.07, 0.18, 0, 0.5, 0.07, 0.1, 0, 1.0, 1.0 / 60.0, 0.03]


def flare(w, name, definition=True):
    def block(w):
        w.open('flDe')
        for i, v in enumerate(FLARE_DEF):
            w.w32('i' if i in (26, 30, 34) else 'f', v)
        w.close()
    # The object's chunks, then the block inside the object's chunk.
    entity_head(w, 4, name, FLARE, (0, 0, 0), (0, 0, 0), (1, 1, 1), [0.75, 0.0])
    if definition:
        block(w)
    w.close()


TERRAIN = [('vec3', 'exte', (200.0, 30.0, 100.0)), ('string', 'heiM', ''), ('f32', 'accu', 1.0),
           ('f32', 'deSX', 1.0), ('f32', 'deSY', 2.0), ('f32', 'deSZ', 1.0), ('string', 'coTe', 'a|b|c|d'),
           ('string', 'deTX', 'dx.png'), ('string', 'deTY', ''), ('string', 'deTZ', ''), ('f32', 'dSiX', 25.0),
           ('f32', 'dSiY', 50.0), ('f32', 'dSiZ', 50.0)]


def terrain(w, name, heights, posi):
    """Nine transform envelopes and no more: the terrain animates nothing of its own."""
    chunks = [(m, c, heights if c == 'heiM' else v) for m, c, v in TERRAIN]
    entity_head(w, 9, name, chunks, posi, (0, 0, 0), (1, 1, 1), [])
    w.close()


def level(out, heights):
    w = Writer()
    scene(w, 'level', [], [
        lambda w: entity_object(w, 2, 'smoke', EMITTER, posi=(1.0, 2.0, 3.0)),
        lambda w: entity_object(w, 5, 'flame', ANIMSPRITE, scal=(3.0, 1.0, 1.0), dissolve=0.25),
        lambda w: flare(w, 'sun'),
        lambda w: entity_object(w, 3, 'glint', SPRITE, posi=(0.0, 5.0, 0.0), scal=(4.0, 4.0, 4.0)),
        lambda w: terrain(w, 'ground', heights, (10.0, 0.0, -5.0)),
    ])
    open(out, 'wb').write(w.b)

    def cut(w):
        chunks = [(m, c, True if c == 'geTe' else v) for m, c, v in FLARE]
        entity_head(w, 4, 'cut', chunks, (0, 0, 0), (0, 0, 0), (1, 1, 1), [0.75, 0.0])
        w.open('flDe')
        w.w32('f', 0.5)
        w.w32('f', 0.25)
        w.close()
        w.close()
    w = Writer()
    scene(w, 'broken', [], [cut, lambda w: entity_object(w, 3, 'after', SPRITE, posi=(7.0, 8.0, 9.0))])
    open(out + '.broken', 'wb').write(w.b)


def types(folder, heights):
    for name, write in (('emitter', lambda w: entity_object(w, 2, 'smoke', EMITTER, posi=(1.0, 2.0, 3.0))),
                        ('animsprite', lambda w: entity_object(w, 5, 'flame', ANIMSPRITE, dissolve=0.25)),
                        ('flare', lambda w: flare(w, 'sun')),
                        ('sprite', lambda w: entity_object(w, 3, 'glint', SPRITE)),
                        ('terrain', lambda w: terrain(w, 'ground', heights, (10.0, 0.0, -5.0)))):
        w = Writer()
        scene(w, name, [], [write])
        open(os.path.join(folder, name + '.sce'), 'wb').write(w.b)


def entities(out):
    w = Writer()
    scene(w, 'ents', [], [
        lambda w: entity_object(w, 2, 'smoke', EMITTER, posi=(1.0, 2.0, 3.0)),
        lambda w: entity_object(w, 5, 'flame', ANIMSPRITE, scal=(3.0, 1.0, 1.0), dissolve=0.25),
        lambda w: entity_object(w, 3, 'glint', SPRITE, posi=(0.0, 5.0, 0.0), scal=(4.0, 4.0, 4.0)),
        lambda w: flare(w, 'sun'),
    ])
    open(out, 'wb').write(w.b)
    w = Writer()
    scene(w, 'nodef', [], [lambda w: flare(w, 'moon', definition=False)])
    open(out + '.nodef', 'wb').write(w.b)


ROUTE = [(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (10.0, 0.0, 10.0)]


def golden(out, z3k):
    w = Writer()
    scene(w, 'lvl', [lambda w: sim_object(w, 'city', 2, 1, struct.pack('<2f', 1.5, 2.5))], [
        lambda w: walk_path(w, 'route', ROUTE),
        lambda w: control_point(w, 'gate', (5.0, 0.0, 0.0), (0.5, 0.0, 0.0), 2),
        lambda w: vob(w, 'crate', z3k),
    ])
    open(out, 'wb').write(w.b)


def padding(folder, z3k):
    """Files whose first envelope starts after 0 and after 2 padding bytes, with equal keys."""
    keys = [(1.0, 0.0, 3), (4.0, 2.0, 3)]
    found = {}
    for length in range(1, 9):
        w = Writer()
        pads = []
        scene(w, 'pad', [], [lambda w: pads.extend(vob(w, 'v' * length, z3k, first=keys))])
        if pads[0] not in found:
            found[pads[0]] = w.b
    for pad in (0, 2):
        open(os.path.join(folder, 'pad%d.sce' % pad), 'wb').write(found[pad])


def fixtures(folder, z3k, empty):
    def save(name, w):
        open(os.path.join(folder, name), 'wb').write(w.b)

    w = Writer()
    w.open('junk').string('name', 'x').close()
    save('no_scne.sce', w)

    w = Writer()
    w.open('scne').string('name', 'only').close()
    save('name_only.sce', w)

    w = Writer()
    scene(w, 'three', [], [lambda w: walk_path(w, 'one', ROUTE)], obj_count=3)
    save('objn3.sce', w)

    def unknown(w):
        w.open('obj').u32('type', 8)
        transform(w, 'mystery')
        w.close()
    w = Writer()
    scene(w, 'mixed', [], [lambda w: walk_path(w, 'first', ROUTE), unknown,
                           lambda w: walk_path(w, 'second', ROUTE)])
    save('unknown_type.sce', w)

    w = Writer()
    scene(w, 'big', [lambda w: sim_object(w, 'huge', 65536, 65536, bytes(8))], [])
    save('area_overflow.sce', w)

    w = Writer()
    scene(w, 'short', [], [lambda w: walk_path(w, 'p', ROUTE, posi_raw=struct.pack('<f', 7.0) + b'\x00\x00')])
    save('short_posi.sce', w)

    w = Writer()
    scene(w, 'long', [], [lambda w: walk_path(w, 'p', ROUTE, posi_raw=struct.pack('<4f', 1.0, 2.0, 3.0, 4.0))])
    save('long_posi.sce', w)

    w = Writer()
    scene(w, 'lost', [], [lambda w: walk_path(w, 'p', ROUTE), lambda w: vob(w, 'v', os.path.join(folder, 'gone.z3k'))])
    save('vob_missing.sce', w)

    w = Writer()
    scene(w, 'hollow', [], [lambda w: vob(w, 'v', empty)])
    save('vob_empty.sce', w)

    w = Writer()
    scene(w, 'rays', [], [lambda w: vob(w, 'v', z3k, rays=False)])
    save('vob_rays0.sce', w)

    w = Writer()
    scene(w, 'norays', [], [lambda w: vob(w, 'v', z3k, write_rays=False)])
    save('vob_norays.sce', w)


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'golden':
        golden(sys.argv[2], sys.argv[3])
    elif command == 'padding':
        padding(sys.argv[2], sys.argv[3])
    elif command == 'fixtures':
        fixtures(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == 'entities':
        entities(sys.argv[2])
    elif command == 'level':
        level(sys.argv[2], sys.argv[3])
    elif command == 'types':
        types(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + command)
