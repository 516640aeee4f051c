# The frame on which a gun firing from cold locks, for each seed of the run-time library's generator.
# Arguments: heat rate, frame time, lock level, then the seeds; prints one frame per seed (0: never in 1000 frames).
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def lock_frame(seed, rate, dt, lock):
    state = seed & 0xFFFFFFFF
    heat = 0.0
    for frame in range(1, 1001):
        heat = min(f32(heat + f32(rate * dt)), 1.0)
        if heat > lock:
            state = (state * 214013 + 2531011) & 0xFFFFFFFF
            r = f32(((state >> 16) & 0x7FFF) * f32(1.0 / 32767.0))
            if int(f32(r * 1000.0) + 0.5) > 800:
                return frame
    return 0


rate, dt, lock = (f32(float(a)) for a in sys.argv[1:4])
print(' '.join(str(lock_frame(int(s), rate, dt, lock)) for s in sys.argv[4:]))
