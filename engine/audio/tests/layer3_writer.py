"""Writes Layer III frames from the bit-stream syntax with main_data_begin 0: header, side information, scale
factors and Huffman-coded lines of table 1 (big values of -1 to 1) (or another table and its codes) and count1 table A. Each granule is a dict:
  block_type, mixed, global_gain, scalefac_compress (MPEG-1 4 bits; MPEG-2 9, or 8 plus the intensity scale
  bit for the right channel of an intensity frame), scalefactors (list of (value, bits) in stream order),
  lines (the values in stream order: pairs up to 2 * big_values, then quadruples), big_values (pairs),
  subblock_gain, part3_extra (bits added to part2_3_length, may be negative).
Side information fields may be overridden: part2_3_length, big_values_field, tables, region0_count and
region1_count.
Usage: out case (a fixture of the tests, below)."""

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


def frame(version, sampling_index, bitrate_index, mode, mode_extension, granules, scfsi=None, main_data_begin=0):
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
    side.put(main_data_begin, 9 if version == 0 else 8)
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
            side.put(g.get('part2_3_length', len(bits) + g.get('part3_extra', 0)), 12)
            side.put(g.get('big_values_field', g['big_values']), 9)
            side.put(g['global_gain'], 8)
            side.put(g.get('scalefac_compress', 0), 4 if version == 0 else 9)
            block_type = g.get('block_type', 0)
            if block_type:
                side.put(1, 1)
                side.put(block_type, 2)
                side.put(g.get('mixed', 0), 1)
                for i in range(2):
                    side.put(g.get('tables', [g.get('table', 1)] * 3)[i], 5)
                for w in range(3):
                    side.put(g.get('subblock_gain', [0, 0, 0])[w], 3)
            else:
                side.put(0, 1)
                for i in range(3):
                    side.put(g.get('tables', [g.get('table', 1)] * 3)[i], 5)
                side.put(g.get('region0_count', 15), 4)
                side.put(g.get('region1_count', 7), 3)
            if version == 0:
                side.put(g.get('preflag', 0), 1)
            side.put(g.get('scalefac_scale', 0), 1)
            side.put(0, 1)  # count1 table A
    data = h.to_bytes() + side.to_bytes() + pack(main)
    assert len(data) <= size, (len(data), size)
    return data + bytes(size - len(data))


# The fixtures of the tests, by name. Lines are random values of -1, 0 and 1.

def random_lines(rng, count, density=0.6):
    return [rng.choice((-1, 1)) if rng.random() < density else 0 for _ in range(count)]


def long_granule(rng, pairs, gain=190, **extra):
    g = {'big_values': pairs, 'global_gain': gain, 'lines': random_lines(rng, 2 * pairs)}
    g.update(extra)
    return g


def intensity_frames(version, mode_extension, rng):
    """Right channel silent above line 48; its scale factors, 3 bits each, cycle through the positions 0 to 7."""
    frames = []
    for n in range(8):
        granules = []
        for gr in range(2 if version == 0 else 1):
            left = long_granule(rng, 200, gain=184)
            right = long_granule(rng, 24, gain=184)
            right['lines'] += [0] * (400 - 48)
            right['big_values'] = 200
            positions = [(n + b) % 8 for b in range(21)]
            if version == 0:
                left['scalefac_compress'] = 0
                right['scalefac_compress'] = 13  # slen1 = slen2 = 3
            else:
                left['scalefac_compress'] = 0
                right['scalefac_compress'] = 129 << 1 | (n & 1)  # slen 3, 3, 3 over 7, 7, 7 bands
            right['scalefactors'] = [(p, 3) for p in positions]
            granules.append([left, right])
        frames.append(frame(version, 0, 14, 1, mode_extension, granules))
    return frames


def mixed_frames(rng):
    frames = []
    for n in range(8):
        granules = [[long_granule(rng, 150, block_type=2, mixed=1) for ch in range(2)] for gr in range(2)]
        frames.append(frame(0, 0, 14, 0, 0, granules))
    return frames


def count1_frames(extra):
    """Silent granules but for one count1 quadruple at lines 100 to 103 of the first; extra bits of length."""
    frames = []
    for n in range(4):
        lines = [0] * 100 + [1, -1, 1, 1]
        first = {'big_values': 0, 'global_gain': 200, 'lines': lines, 'part3_extra': extra}
        silent = {'big_values': 0, 'global_gain': 0, 'lines': []}
        frames.append(frame(0, 0, 14, 3, 0, [[first], [silent]]))
    return frames


def high_lines_frames(rng):
    """Lines only from 144 on."""
    frames = []
    for n in range(4):
        g = long_granule(rng, 200)
        g['lines'][:144] = [0] * 144
        frames.append(frame(0, 0, 14, 3, 0, [[g], [dict(g)]]))
    return frames


def hostile_frames(rng):
    """Side information at and past its limits, each in a frame of its own between plain ones."""
    plain = lambda: long_granule(rng, 100)
    cases = [
        dict(big_values_field=511),
        dict(region0_count=15, region1_count=7, big_values_field=300),
        dict(part2_3_length=4095),
        dict(tables=[4, 14, 4]),
        dict(tables=[14, 4, 14], big_values_field=288),
        dict(big_values=287, lines=random_lines(rng, 574) + [1, 1, 1, 1]),
    ]
    frames = [frame(0, 0, 14, 1, 3, [[plain(), plain()] for gr in range(2)])]
    for case in cases:
        g = plain()
        g.update(case)
        frames.append(frame(0, 0, 14, 1, 3, [[g, plain()], [plain(), g]]))
    # Intensity position 9 from 4-bit scale factors.
    right = long_granule(rng, 10, scalefac_compress=15, scalefactors=[(9, 4)] * 11 + [(9, 3)] * 10)
    frames.append(frame(0, 0, 14, 1, 1, [[plain(), right], [plain(), dict(right)]]))
    # main_data_begin past the stored bytes.
    frames.append(frame(0, 0, 14, 1, 3, [[plain(), plain()] for gr in range(2)], main_data_begin=511))
    return frames


def hostile_mpeg25_frames(rng):
    """Mixed blocks in MPEG-2.5 at 8 kHz, with intensity stereo."""
    frames = []
    for n in range(6):
        g = long_granule(rng, 40 + 20 * n, block_type=2, mixed=1, scalefac_compress=n * 90)
        right = dict(g, scalefac_compress=(n * 40) << 1 | (n & 1))
        frames.append(frame(2, 2, 8, 1, 1 + 2 * (n & 1), [[g, right]]))
    return frames


def main():
    import random
    import sys
    path, case = sys.argv[1], sys.argv[2]
    rng = random.Random(11)
    frames = {
        'intensity1': lambda: intensity_frames(0, 1, rng),
        'intensity1_ms': lambda: intensity_frames(0, 3, rng),
        'intensity2': lambda: intensity_frames(1, 1, rng),
        'mixed': lambda: mixed_frames(rng),
        'count1_exact': lambda: count1_frames(0),
        'count1_over': lambda: count1_frames(-1),
        'high_lines': lambda: high_lines_frames(rng),
        'hostile': lambda: hostile_frames(rng),
        'hostile_mpeg25': lambda: hostile_mpeg25_frames(rng),
    }[case]()
    with open(path, 'wb') as out:
        out.write(b''.join(frames))


if __name__ == '__main__':
    main()
