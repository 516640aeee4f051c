"""Writes stored player records, laid out independently of the game: name as 32 UTF-16LE units, last and
selected mission, 16 scores, all little-endian."""
import struct
import sys

PLAYERS = [
    ("Ann", 3, 1, [10, 20] + [0] * 14),
    ("B\u00f6rje \u263a", 7, 7, [500] + [0] * 15),
    ("Chi", 0, 0, [0] * 15 + [0xFFFFFFFF]),  # total -1 as a signed sum
    ("Dee", 1, 0, [250, 250] + [0] * 14),  # the same total as Börje, stored after
]

with open(sys.argv[1], "wb") as out:
    for name, last, selected, scores in PLAYERS:
        units = name.encode("utf-16-le")
        out.write(units + b"\0" * (64 - len(units)))
        out.write(struct.pack("<II16I", last, selected, *scores))
