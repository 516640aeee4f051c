#!/usr/bin/env python3
"""Writes a default binding file ("actions.accfg") from the chunk table alone: nested chunks of a 4-byte id, a
little-endian u32 payload size and the payload; strings end in a 0 byte, GUIDs are u32, u16, u16, 8 bytes."""
import struct
import sys
import uuid


def chunk(tag, payload):
    return tag.encode() + struct.pack('<I', len(payload)) + payload


def guid(text):
    return uuid.UUID(text).bytes_le


KEYBOARD = '6F1D2B61-D5A0-11CF-BFC7-444553540000'
MOUSE = '6F1D2B60-D5A0-11CF-BFC7-444553540000'
ACTIONS = [  # name, device, object id, connected, centre time, max time
    ('left', KEYBOARD, 0x1E, 1, 0.25, 0.5),
    ('right', KEYBOARD, 0x1F, 0, 0.0, 0.0),
    ('turn', MOUSE, 0, 0, 0.0, 0.0),
]

body = chunk('musS', struct.pack('<f', 450.0)) + chunk('nuac', struct.pack('<I', len(ACTIONS)))
for name, device, ofs, conn, cent, mmxt in ACTIONS:
    body += chunk('name', name.encode() + b'\0')
    body += chunk('devg', guid(device))
    body += chunk('objn', struct.pack('<I', ofs))
    body += chunk('conn', bytes([conn]))
    body += chunk('cent', struct.pack('<f', cent))
    body += chunk('mmxt', struct.pack('<f', mmxt))
with open(sys.argv[1], 'wb') as out:
    out.write(chunk('acac', body))
