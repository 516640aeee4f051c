"""Writes Layer III frames from the bit-stream syntax with main_data_begin 0: header, side information, scale
factors and Huffman-coded lines of table 1 (big values of -1 to 1) (or another table and its codes) and count1 table A. Each granule is a dict:
  block_type, mixed, global_gain, scalefac_compress (MPEG-1 4 bits; MPEG-2 9, or 8 plus the intensity scale
  bit for the right channel of an intensity frame), scalefactors (list of (value, bits) in stream order),
  lines (the values in stream order: pairs up to 2 * big_values, then quadruples), big_values (pairs),
  subblock_gain, part3_extra (bits added to part2_3_length, may be negative).
Usage as a module: frame(...) returns bytes."""

# Table 1 by (x, y) magnitudes and count1 table A by v w x y: (length, code).
TABLE1 = {(0, 0): (1, 1), (0, 1): (3, 1), (1, 0): (2, 1), (1, 1): (3, 0)}
TABLE_A = [(1, 1), (4, 5), (4, 4), (5, 5), (4, 6), (6, 5), (5, 4), (6, 4),
           (4, 7), (5, 3), (5, 6), (6, 0), (5, 7), (6, 2), (6, 3), (6, 1)]
from layer1_writer import Bits

BITRATES = {0: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            1: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
RATES = [44100, 48000, 32000]


def pack(bits):
    b = Bits()
    b.bits = list(bits)
    return b.to_bytes()


def part2_3(g):
    """Scale factors, then the lines: big values with table 1, the rest as count1 quadruples of table A."""
    b = Bits()
    for value, bits in g.get('scalefactors', []):
        b.put(value, bits)
    lines = g['lines']
    big = 2 * g['big_values']
    codes, linbits = g.get('codes', TABLE1), g.get('linbits', 0)
    for i in range(0, big, 2):
        x, y = lines[i], lines[i + 1]
        ax, ay = min(abs(x), 15 if linbits else 99), min(abs(y), 15 if linbits else 99)
        length, code = codes[(ax, ay)]
        b.put(code, length)
        for v, a in ((x, ax), (y, ay)):
            if linbits and a == 15:
                b.put(abs(v) - 15, linbits)
            if v:
                b.put(1 if v < 0 else 0, 1)
    for i in range(big, len(lines), 4):
        quad = (lines[i:i + 4] + [0, 0, 0])[:4]
        index = sum((1 if v else 0) << (3 - k) for k, v in enumerate(quad))
        length, code = TABLE_A[index]
        b.put(code, length)
        for v in quad:
            if v:
                b.put(1 if v < 0 else 0, 1)
    return b.bits


def frame(version, sampling_index, bitrate_index, mode, mode_extension, granules, scfsi=None):
    """granules: [granule][channel] dicts; MPEG-1 two granules, otherwise one."""
    channels = 1 if mode == 3 else 2
    rate = RATES[sampling_index] >> version
    kbps = BITRATES[0 if version == 0 else 1][bitrate_index]
    size = (144 if version == 0 else 72) * kbps * 1000 // rate
    h = Bits()
    h.put(0x7FF, 11)
    h.put({0: 3, 1: 2, 2: 0}[version], 2)
    h.put(1, 2)  # Layer III
    h.put(1, 1)  # no CRC
    h.put(bitrate_index, 4)
    h.put(sampling_index, 2)
    h.put(0, 1)
    h.put(0, 1)
    h.put(mode, 2)
    h.put(mode_extension, 2)
    h.put(0, 4)
    side = Bits()
    side.put(0, 9 if version == 0 else 8)
    side.put(0, (5 if channels == 1 else 3) if version == 0 else (1 if channels == 1 else 2))
    if version == 0:
        for ch in range(channels):
            for i in range(4):
                side.put(scfsi[ch][i] if scfsi else 0, 1)
    main = []
    for gr in granules:
        for ch in range(channels):
            g = gr[ch]
            bits = part2_3(g)
            main += bits
            side.put(len(bits) + g.get('part3_extra', 0), 12)
            side.put(g['big_values'], 9)
            side.put(g['global_gain'], 8)
            side.put(g.get('scalefac_compress', 0), 4 if version == 0 else 9)
            block_type = g.get('block_type', 0)
            if block_type:
                side.put(1, 1)
                side.put(block_type, 2)
                side.put(g.get('mixed', 0), 1)
                side.put(g.get('table', 1), 5)
                side.put(g.get('table', 1), 5)
                for w in range(3):
                    side.put(g.get('subblock_gain', [0, 0, 0])[w], 3)
            else:
                side.put(0, 1)
                for i in range(3):
                    side.put(g.get('table', 1), 5)
                side.put(15, 4)
                side.put(7, 3)
            if version == 0:
                side.put(g.get('preflag', 0), 1)
            side.put(g.get('scalefac_scale', 0), 1)
            side.put(0, 1)  # count1 table A
    data = h.to_bytes() + side.to_bytes() + pack(main)
    assert len(data) <= size, (len(data), size)
    return data + bytes(size - len(data))
