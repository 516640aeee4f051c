#!/usr/bin/env python3
"""Bytes of the memory-file word stream for a fixed sequence of writes, made from the format's description:
little-endian values aligned to min(alignment, size) with zero padding; strings as a 32-bit count of the
characters before the first 0, then the characters and a 0 when the count is not 0; wide strings the same with
16-bit characters; blocks as a 32-bit byte count and the bytes. Prints the bytes as hex."""
import struct

out = bytearray()
alignment = 4


def value(fmt, v):
    global out
    size = struct.calcsize(fmt)
    a = min(alignment, size)
    while len(out) % a:
        out.append(0)
    out += struct.pack("<" + fmt, v)


def string8(text):
    data = text.encode("latin-1").split(b"\0")[0]
    value("I", len(data))
    if data:
        out.extend(data + b"\0")


def string16(text):
    units = text.encode("utf-16-le")
    n = 0
    while n * 2 < len(units) and units[2 * n:2 * n + 2] != b"\0\0":
        n += 1
    value("I", n)
    if n:
        out.extend(units[:2 * n] + b"\0\0")


def block(data):
    value("I", len(data))
    out.extend(data)


value("B", 0x11)
value("I", 0xDEADBEEF)
value("H", 0x1234)
value("b", -1)
string8("abc")
value("H", 7)
string8("")
string8("ab\0cd")
string16("h\u00e9\u20ac")
value("f", 1.5)
string16("")
block(bytes([1, 2, 3, 4, 5]))
value("h", -2)
value("4s", b"GEOM")  # a tag: a 4-byte value whose bytes are its characters in file order
value("B", 0)
block(b"")
value("i", -100)
alignment = 1
value("B", 9)
value("I", 0x01020304)
value("H", 0xABCD)
string8("x")
value("f", -0.25)
print(out.hex())
