"""The word stream of the engine scene format, shared by the tests' independent record writers.

Every value is aligned to the smaller of its size and 4 from the start of its block; strings are a length and, when
not empty, the characters and a terminator; a block is its length and its bytes; a record is a tag, a version and a
body block.
"""
import struct


class Words:
    def __init__(self):
        self.data = bytearray()

    def align(self, size):
        a = min(size, 4)
        while len(self.data) % a:
            self.data.append(0)

    def _put(self, fmt, size, values):
        for v in values:
            self.align(size)
            self.data += struct.pack(fmt, v)
        return self

    def u8(self, *values):
        return self._put('<B', 1, values)

    def u32(self, *values):
        return self._put('<I', 4, values)

    def i32(self, *values):
        return self._put('<i', 4, values)

    def f32(self, *values):
        return self._put('<f', 4, values)

    def tag(self, text):
        assert len(text) == 4
        return self.u32(struct.unpack('<I', text.encode('ascii'))[0])

    def string(self, text):
        raw = text.encode('ascii')
        self.u32(len(raw))
        if raw:
            self.data += raw + b'\0'
        return self

    def block(self, inner):
        self.u32(len(inner.data))
        self.data += inner.data
        return self

    def record(self, tag, version, body):
        return self.tag(tag).u32(version).block(body)
