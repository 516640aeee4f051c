# The impulses of debris pieces from the run-time library's generator: for each local centre, the unit vector times
# (RandomRange(0.4, 1), RandomRange(0.2, 3), RandomRange(0.4, 1)), times 80 for a still object, plus its velocity.
# Arguments: the seed, the velocity as x,y,z, then one centre x,y,z per piece; prints one impulse per line.
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


class generator:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def range(self, a, b):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        r = f32(((self.state >> 16) & 0x7FFF) * f32(1.0 / 32767.0))
        return f32(a + f32(r * f32(b - a)))


def vector(text):
    return [f32(float(v)) for v in text.split(',')]


g = generator(int(sys.argv[1]))
velocity = vector(sys.argv[2])
still = math.sqrt(sum(v * v for v in velocity)) < 0.1
for text in sys.argv[3:]:
    c = vector(text)
    length = math.sqrt(sum(v * v for v in c))
    n = [v / length for v in c] if length > 0 else c
    factors = [g.range(f32(0.4), 1.0), g.range(f32(0.2), 3.0), g.range(f32(0.4), 1.0)]
    impulse = [f * v * (80.0 if still else 1.0) + w for f, v, w in zip(factors, n, velocity)]
    print(' '.join('%.6f' % v for v in impulse))
