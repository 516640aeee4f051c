"""Writes Layer I frames from the bit-stream syntax: header, optional CRC, bit allocation, scale factors and
samples for 12 slots, padding to the frame length. Allocations cycle through 1 to 14 with some subbands empty;
(a wide range in the low subbands), scale factors and codes are random.
Usage: out rate_index bitrate_index mode mode_extension crc frames seed"""
import random
import sys

RATES = [44100, 48000, 32000]
BITRATES = [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def to_bytes(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8] + [0] * (8 - len(self.bits[i:i + 8]))
            out.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
        return bytes(out)


def crc16(bits):
    crc = 0xFFFF
    for b in bits:
        top = (crc >> 15) & 1
        crc = (crc << 1) & 0xFFFF
        if top ^ b:
            crc ^= 0x8005
    return crc


def frame(rng, rate_index, bitrate_index, mode, mode_extension, crc, padding, number):
    channels = 1 if mode == 3 else 2
    bound = mode_extension * 4 + 4 if mode == 1 else (0 if mode == 3 else 32)
    header = Bits()
    header.put(0xFFF, 12)
    header.put(1, 1)  # MPEG-1
    header.put(3, 2)  # Layer I
    header.put(0 if crc else 1, 1)
    header.put(bitrate_index, 4)
    header.put(rate_index, 2)
    header.put(padding, 1)
    header.put(0, 1)
    header.put(mode, 2)
    header.put(mode_extension, 2)
    header.put(0, 4)
    body = Bits()
    allocation = [[0] * 32 for _ in range(2)]
    for sb in range(32):
        for ch in range(channels if sb < bound else 1):
            if sb < 12:
                a = 0 if (sb * 5 + ch + number) % 7 == 0 else 1 + (sb + 3 * ch + number) % 14
            else:
                a = 1 + (sb + ch) % 3 if sb % 4 == 0 else 0
            body.put(a, 4)
            allocation[ch][sb] = a
        if sb >= bound:
            allocation[1][sb] = allocation[0][sb]
    allocation_bits = list(body.bits)
    for sb in range(32):
        for ch in range(channels):
            if allocation[ch][sb]:
                body.put(rng.randrange(14, 44), 6)
    for _ in range(12):
        for sb in range(32):
            for ch in range(channels if sb < bound else 1):
                a = allocation[ch][sb]
                if a:
                    body.put(rng.randrange(0, (1 << (a + 1)) - 1), a + 1)
    out = Bits()
    out.bits = list(header.bits)
    if crc:
        out.put(crc16(header.bits[16:32] + allocation_bits), 16)
    out.bits += body.bits
    length = (12 * BITRATES[bitrate_index] * 1000 // RATES[rate_index] + padding) * 4
    data = out.to_bytes()
    assert len(data) <= length, (len(data), length)
    return data + bytes(length - len(data))


def main():
    path = sys.argv[1]
    rate_index, bitrate_index, mode, mode_extension, crc, frames, seed = map(int, sys.argv[2:9])
    rng = random.Random(seed)
    rate = RATES[rate_index]
    rest = 0
    with open(path, 'wb') as f:
        for number in range(frames):
            # Padding as an encoder sets it: whenever the fractional slots add up to one.
            rest += (12 * BITRATES[bitrate_index] * 1000) % rate
            padding = 1 if rest >= rate else 0
            rest -= rate * padding
            f.write(frame(rng, rate_index, bitrate_index, mode, mode_extension, crc, padding, number))


if __name__ == '__main__':
    main()
