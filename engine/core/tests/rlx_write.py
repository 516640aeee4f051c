#!/usr/bin/env python3
"""Writes an RLX4 content archive, independently of the engine's reader.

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
import struct
import sys
import zlib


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
        if mode in ("stored", "stored-overrun", "stored-huge"):
            payload = data
        elif mode in ("deflate", "deflate-overrun", "deflate-huge"):
            payload = zlib.compress(data, 9)
            if len(payload) == len(data):
                payload = data
        elif mode == "deflate-cut":
            full = zlib.compress(data, 9)
            payload = full[: len(full) // 2]
        else:
            raise SystemExit("unknown mode " + mode)
        entries.append((name.encode("latin-1"), mode, len(data), payload))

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
    with open(out, "wb") as f:
        f.write(header + bytes(directory) + bytes(blob))


if __name__ == "__main__":
    main(sys.argv)
