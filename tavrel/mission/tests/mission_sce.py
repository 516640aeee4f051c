#!/usr/bin/env python3
"""Writes a placed-object scene for the mission tests with the level's own scene writer.

  mission_sce.py <level tests folder> <out.sce> <scene.json>

scene.json: {"name": text, "objects": [...]}, each object one of
  {"vob": engine scene file, "params": [[type, name, value], ...]}   types 1 float, 2 truth, 4 text, 7 vector
  {"path": name, "points": [[x, y, z], ...]}
  {"control_point": name, "position": [x, y, z], "shape": n}
"""
import json
import sys

sys.path.insert(0, sys.argv[1])
import sce_writer as sw  # noqa: E402

FLT_MAX = sw.FLT_MAX


def vob(w, path, params):
    w.open('obj').u32('type', 6)
    sw.transform(w, 'instance')
    sw.base_envelopes(w, (0, 0, 0), (0, 0, 0), (1, 1, 1))
    w.open('prms')
    sw.parameter_list(w, [tuple(p) + ((-FLT_MAX, FLT_MAX) if p[0] == 1 else ()) for p in params])
    w.close()
    w.string('fnam', path)
    w.boolean('viRa', True)
    w.close()


def main():
    spec = json.load(open(sys.argv[3]))
    makers = []
    for o in spec['objects']:
        if 'vob' in o:
            makers.append(lambda w, o=o: vob(w, o['vob'], o.get('params', [])))
        elif 'path' in o:
            makers.append(lambda w, o=o: sw.walk_path(w, o['path'], [tuple(p) for p in o['points']]))
        else:
            makers.append(lambda w, o=o: sw.control_point(w, o['control_point'], tuple(o['position']), (0, 0, 0),
                                                         o.get('shape', 0)))
    w = sw.Writer()
    sw.scene(w, spec.get('name', 'level'), [], makers)
    open(sys.argv[2], 'wb').write(w.b)


main()
