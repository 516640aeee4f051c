#!/usr/bin/env python3
"""Writes an RLX4 content archive, independently of the engine's reader.

As a module: write_archive(path, entries) packs (name, data) pairs the way the game's content is packed.

Usage: rlx_write.py OUT [--magic XXXX] [--total-extra N] NAME MODE SOURCE [NAME MODE SOURCE ...]

Layout: a 16-byte header (magic "RLX4", total size, directory size, entry count; unsigned 32-bit little-endian),
the directory at offset 16 (one record per entry: record length, size, stored size, offset, zero-terminated name),
then the entries' bytes. Records are padded with zeros to a multiple of 8 bytes, so the reader must follow the
record length rather than the name's end.

MODE is one of
  stored          the bytes as they are (stored size = size)
  deflate         a zlib stream (stored size = stream length); stored plainly if it would be exactly the size
  deflate-cut     the first half of the zlib stream only, recorded as the stored size
  stored-overrun  stored, but the record's offset points so late that the bytes run past the end of the file
  deflate-overrun the same for a zlib stream
  stored-huge     stored, but size and stored size both claim 0xFFFFFFF0 bytes
  deflate-huge    a zlib stream whose record claims a size of 0xFFFFFFF0 bytes
"""
import os
import struct
import sys
import zlib

# Kinds the reader streams or decodes straight from the archive are stored; the rest is deflated.
STORED_SUFFIXES = ('.png', '.jpg', '.jpeg', '.bmp', '.psd', '.dds', '.tga', '.wav', '.mp3', '.ogg')
LIMIT = 0xFFFFFFFF


def write_archive(path, entries):
    """Writes the archive at path from (name, data) pairs: names take '\\' as separator and go in sorted order,
    images and sounds are stored, everything else deflated. The file is written beside path, then renamed."""
    packed = []
    for name, data in sorted((n.replace('/', '\\'), d) for n, d in entries):
        encoded = name.encode('latin-1')
        if len(encoded) + 17 > LIMIT or len(data) > LIMIT:
            raise ValueError('entry too large for the archive: ' + name)
        mode = 'stored' if name.lower().endswith(STORED_SUFFIXES) else 'deflate'
        packed.append((encoded, mode, len(data), _payload(mode, data)))
    image = _image(b'RLX4', 0, packed)
    if len(image) > LIMIT:
        raise ValueError('archive too large: ' + path)
    temp = path + '.part'
    with open(temp, 'wb') as f:
        f.write(image)
    os.replace(temp, path)


def _payload(mode, data):
    if mode in ('stored', 'stored-overrun', 'stored-huge'):
        return data
    if mode in ('deflate', 'deflate-overrun', 'deflate-huge'):
        payload = zlib.compress(data, 9)
        return data if len(payload) == len(data) else payload
    if mode == 'deflate-cut':
        full = zlib.compress(data, 9)
        return full[: len(full) // 2]
    raise SystemExit('unknown mode ' + mode)


def main(argv):
    out = argv[1]
    magic = b"RLX4"
    total_extra = 0
    args = argv[2:]
    while args and args[0].startswith("--"):
        if args[0] == "--magic":
            magic = args[1].encode("latin-1")[:4].ljust(4, b"\0")
        elif args[0] == "--total-extra":
            total_extra = int(args[1])
        else:
            raise SystemExit("unknown option " + args[0])
        args = args[2:]
    if len(args) % 3:
        raise SystemExit("entries come as NAME MODE SOURCE")

    entries = []
    for i in range(0, len(args), 3):
        name, mode, source = args[i], args[i + 1], args[i + 2]
        with open(source, "rb") as f:
            data = f.read()
        entries.append((name.encode("latin-1"), mode, len(data), _payload(mode, data)))
    with open(out, "wb") as f:
        f.write(_image(magic, total_extra, entries))


def _image(magic, total_extra, entries):
    records_len = []
    for name, _, _, _ in entries:
        n = 16 + len(name) + 1
        records_len.append((n + 7) // 8 * 8)
    dir_size = sum(records_len)

    offset = 16 + dir_size
    offsets = []
    blob = bytearray()
    for name, mode, size, payload in entries:
        offsets.append(offset)
        blob += payload
        offset += len(payload)
    file_len = 16 + dir_size + len(blob)

    directory = bytearray()
    for (name, mode, size, payload), rec_len, off in zip(entries, records_len, offsets):
        stored_size = len(payload)
        if mode.endswith("-overrun"):
            off = file_len - len(payload) // 2
        elif mode == "stored-huge":
            size = stored_size = 0xFFFFFFF0
        elif mode == "deflate-huge":
            size = 0xFFFFFFF0
        rec = struct.pack("<IIII", rec_len, size, stored_size, off) + name + b"\0"
        directory += rec.ljust(rec_len, b"\0")

    header = magic + struct.pack("<III", file_len + total_extra, dir_size, len(entries))
    return header + bytes(directory) + bytes(blob)


if __name__ == "__main__":
    main(sys.argv)
