# The delay of a building's first target scan after crt_srand(seed): the constructor of every game object draws
# three numbers, then the delay is RandomRange(1, 3) + 1, in single precision. Argument: the seed; prints the delay.
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


seed = int(sys.argv[1]) & 0xFFFFFFFF


def draw():
    global seed
    seed = (seed * 214013 + 2531011) & 0xFFFFFFFF
    return f32(f32(float((seed >> 16) & 0x7FFF)) * f32(1.0 / 32767.0))


for _ in range(3):
    draw()
print('%.6f' % f32(f32(f32(1.0) + f32(draw() * f32(2.0))) + f32(1.0)))
