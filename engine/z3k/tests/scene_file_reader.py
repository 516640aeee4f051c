#!/usr/bin/env python3
"""Independent reader of engine scene files (.z3k).

Decodes every record of a file (tag, version, body length) and, for the NULL, LGHT, AGGR, SCNE, CMRA, STIL and SQNT
records, every field of the body, with the entity body, the channel block, the map body, the fog block and the
aggregate's link records. Other records are shown as tag, version, length and their body bytes.

Usage: scene_file_reader.py FILE [--flat]
  prints the records as JSON, or with --flat one "path = value" line per decoded value.
The decoding is strict: a truncated block, a wrong version of a known tag or bytes left over after the last field of
a known body is an error (exit status 1).
"""

import json
import struct
import sys

VERSIONS = {
    "NULL": 5, "LGHT": 7, "AGGR": 6, "SCNE": 11, "CMRA": 4, "MESH": 6, "GEOM": 8, "MTRL": 10, "SHDR": 1,
    "STIL": 5, "SQNT": 4, "TERN": 7, "TRAL": 9, "EMIT": 11, "FLRE": 7, "ANIM": 6, "SPRT": 7, "BONE": 5,
    "ENVL": 4, "CALC": 4,
}


class DecodeError(Exception):
    pass


class Stream:
    """The aligned word stream over the bytes of one block: positions count from the block's start."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def size(self):
        return len(self.data)

    def _align(self, width):
        self.pos = (self.pos + width - 1) // width * width

    def _take(self, width, fmt):
        self._align(width)
        if self.pos + width > len(self.data):
            raise DecodeError("value of %d bytes past the end at %d of %d" % (width, self.pos, len(self.data)))
        value = struct.unpack_from(fmt, self.data, self.pos)[0]
        self.pos += width
        return value

    def u8(self):
        return self._take(1, "<B")

    def u32(self):
        return self._take(4, "<I")

    def i32(self):
        return self._take(4, "<i")

    def f32(self):
        return self._take(4, "<f")

    def floats(self, count):
        return [self.f32() for _ in range(count)]

    def tag(self):
        self._align(4)
        if self.pos + 4 > len(self.data):
            raise DecodeError("tag past the end")
        raw = self.data[self.pos:self.pos + 4]
        self.pos += 4
        return raw.decode("latin-1")

    def peek_tag(self):
        """The next aligned 4-byte value as text, or None when no whole value is left."""
        start = (self.pos + 3) // 4 * 4
        if start + 4 > len(self.data):
            return None
        return self.data[start:start + 4].decode("latin-1")

    def string(self):
        count = self.u32()
        if count == 0:
            return ""
        if self.pos + count + 1 > len(self.data):
            raise DecodeError("string of %d characters past the end" % count)
        text = self.data[self.pos:self.pos + count]
        if self.data[self.pos + count] != 0:
            raise DecodeError("string without its terminating 0")
        self.pos += count + 1
        return text.decode("latin-1")

    def block(self):
        count = self.u32()
        if self.pos + count > len(self.data):
            raise DecodeError("block of %d bytes past the end (%d left)" % (count, len(self.data) - self.pos))
        sub = Stream(self.data[self.pos:self.pos + count])
        self.pos += count
        return sub

    def has_items(self):
        return self.peek_tag() is not None

    def expect_end(self, what):
        if self.pos != len(self.data):
            raise DecodeError("%s: %d bytes left after the last field" % (what, len(self.data) - self.pos))


# Bodies.

def channel_block(s):
    b = s.block()
    out = {"length": b.size(), "time_offset": b.f32(), "controllers": []}
    while b.has_items():
        out["controllers"].append(record(b))
    b.expect_end("channel block")
    return out


def entity_body(s):
    b = s.block()
    out = {"length": b.size()}
    out["name"] = b.string()
    out["channels"] = channel_block(b)
    out["position"] = b.floats(3)
    out["rotation"] = b.floats(3)
    out["scale"] = b.floats(3)
    out["pivot_position"] = b.floats(3)
    out["pivot_rotation"] = b.floats(3)
    out["minimum_angles"] = b.floats(3)
    out["maximum_angles"] = b.floats(3)
    out["quaternion"] = b.floats(4)
    out["path_look_ahead"] = b.f32()
    out["flags"] = b.u32()
    # Whatever follows belongs to a motion controller.
    out["controller_bytes"] = b.size() - b.pos
    b.pos = b.size()
    return out


def null_body(s):
    b = s.block()
    out = {"length": b.size()}
    out["entity"] = entity_body(b)
    out["dissolve"] = b.f32()
    out["dissolve_start"] = b.f32()
    out["dissolve_end"] = b.f32()
    out["group_mask"] = b.u32()
    out["render_flags"] = b.u32()
    b.expect_end("NULL body")
    return out


def light_fields(b):
    out = {"entity": entity_body(b)}
    out["color"] = b.floats(3)
    out["intensity"] = b.f32()
    out["falloff_distance"] = b.f32()
    out["inner_cone"] = b.f32()
    out["outer_cone"] = b.f32()
    out["shadow_color"] = b.floats(3)
    out["shadow_intensity"] = b.f32()
    out["flags"] = b.u32()
    return out


def camera_fields(b):
    return {"entity": entity_body(b), "zoom": b.f32()}


def aggregate_body(s):
    """The AGGR body block: the NULL body, then child records and link records up to the end."""
    b = s.block()
    out = {"length": b.size(), "null": null_body(b), "items": []}
    while b.has_items():
        tag = b.peek_tag()
        if tag in ("prnt", "trgt"):
            b.tag()
            link = b.block()
            item = {"link": tag, "length": link.size(), "child": link.u32(), "other": link.u32()}
            link.expect_end("link record")
        elif tag in VERSIONS:
            item = record(b)
        else:
            b.tag()
            unknown = b.block()
            item = {"unknown_tag": tag, "length": unknown.size(), "bytes": unknown.data.hex()}
        out["items"].append(item)
    b.expect_end("AGGR body")
    return out


def map_body(s):
    b = s.block()
    out = {"length": b.size()}
    out["coordinate_set"] = b.u32()
    out["transform"] = b.floats(12)
    out["has_transform"] = b.u8()
    out["wrap"] = b.u8()
    out["filtered"] = b.u8()
    out["mip_mapped"] = b.u8()
    out["blend_mode"] = b.u8()
    b.expect_end("map body")
    return out


def texture_def(s):
    b = s.block()
    out = {"length": b.size()}
    out["name"] = b.string()
    out["width"] = b.u32()
    out["height"] = b.u32()
    out["depth"] = b.u32()
    out["format"] = b.u8()
    out["mipmaps"] = b.u8()
    out["cubic"] = b.u8()
    b.expect_end("texture definition")
    return out


def still_fields(b):
    return {"texture": texture_def(b), "map": map_body(b)}


def sequence_fields(b):
    count = b.u32()
    if count > b.size():
        raise DecodeError("frame count %d beyond the body" % count)
    out = {"frame_count": count, "frames": [texture_def(b) for _ in range(count)]}
    out["first_frame"] = b.i32()
    out["frame_rate"] = b.f32()
    out["loop"] = b.u8()
    out["ping_pong"] = b.u8()
    out["map"] = map_body(b)
    return out


def fog_block(s):
    b = s.block()
    out = {"length": b.size(), "type": b.u8()}
    out["color"] = b.floats(3)
    out["near"] = b.f32()
    out["far"] = b.f32()
    out["last"] = b.f32()
    b.expect_end("fog")
    return out


SCENE_MAP_TAGS = ("lumi", "refl", "back", "fore")


def scene_fields(b):
    out = {"aggregate": aggregate_body(b)}
    out["ambient_color"] = b.floats(3)
    out["ambient_intensity"] = b.f32()
    out["fog"] = fog_block(b)
    out["background_color"] = b.floats(3)
    for name in ("foreground_dissolve", "viewport_x", "viewport_y", "viewport_width", "viewport_height", "aspect",
                 "near_clip", "far_clip", "time_start", "time_end"):
        out[name] = b.f32()
    out["tagged"] = []
    out["processes"] = []
    while b.has_items():
        tag = b.peek_tag()
        if tag in SCENE_MAP_TAGS:
            b.tag()
            inner = b.block()
            item = {"tag": tag, "length": inner.size(), "map": record(inner)}
            inner.expect_end("scene map record")
            out["tagged"].append(item)
        elif tag == "cmra":
            b.tag()
            inner = b.block()
            item = {"tag": tag, "length": inner.size(), "camera": inner.u32()}
            inner.expect_end("current camera record")
            out["tagged"].append(item)
        else:
            out["processes"].append(record(b))
    return out


BODIES = {
    "NULL": None,  # the NULL body is the record's own block
    "AGGR": None,
    "LGHT": light_fields,
    "CMRA": camera_fields,
    "SCNE": scene_fields,
    "STIL": still_fields,
    "SQNT": sequence_fields,
}


def record(s):
    tag = s.tag()
    version = s.u32()
    # The body block: decoded in place so that its length is checked against what remains.
    start = s.pos
    length = s.u32()
    s.pos = start
    out = {"tag": tag, "version": version, "length": length}
    if tag in BODIES:
        if version != VERSIONS[tag]:
            raise DecodeError("%s version %d, expected %d" % (tag, version, VERSIONS[tag]))
        if tag == "NULL":
            out["body"] = null_body(s)
        elif tag == "AGGR":
            out["body"] = aggregate_body(s)
        else:
            b = s.block()
            out["body"] = BODIES[tag](b)
            b.expect_end(tag + " body")
    else:
        b = s.block()
        out["bytes"] = b.data.hex()
    return out


def decode(data):
    s = Stream(data)
    records = []
    while s.has_items():
        records.append(record(s))
    s.expect_end("file")
    return records


def flatten(value, path, lines):
    if isinstance(value, dict):
        for key, item in value.items():
            flatten(item, path + "." + key if path else key, lines)
    elif isinstance(value, list):
        lines.append("%s.count = %d" % (path, len(value)))
        for index, item in enumerate(value):
            flatten(item, "%s[%d]" % (path, index), lines)
    elif isinstance(value, float):
        lines.append("%s = %r" % (path, value))
    elif isinstance(value, str):
        lines.append("%s = %s" % (path, value))
    else:
        lines.append("%s = %d" % (path, value))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        records = decode(data)
    except DecodeError as error:
        sys.stderr.write("decode error: %s\n" % error)
        return 1
    if "--flat" in argv[2:]:
        lines = []
        flatten(records, "records", lines)
        sys.stdout.write("\n".join(lines) + "\n")
    else:
        json.dump(records, sys.stdout, indent=1)
        sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
