# A meteor's motion frame by frame at times k / 60, in single precision.
# drift VX: starts with velocity (VX, 0, 0) at time 0; prints the frame it stops on and the damped speed it drops.
# tumble H P FRAMES: a countdown of 0.3 s begun at time 0 with the heading and pitch rates; prints heading, pitch
# and bank after each of the frames.
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def t(k):
    return f32(f32(float(k)) / f32(60.0))


def drift(vx):
    v, last = f32(vx), 0.0
    for k in range(1, 10000):
        dt = f32(t(k) - last)
        last = t(k)
        if f32(v * v) > f32(0.1):
            v = f32(v - f32(f32(v * f32(0.5)) * dt))
        if f32(v * v) <= f32(0.1):
            print(k, '%.9g' % abs(v))
            return


def tumble(h_rate, p_rate, frames):
    h_rate, p_rate = f32(h_rate), f32(p_rate)
    h = p = b = 0.0
    running, start, length, last = True, -1.0, f32(0.3), 0.0
    out = []
    for k in range(1, frames + 1):
        now = t(k)
        dt = f32(now - last)
        last = now
        if running:
            if start < 0.0:
                start = now
            elif f32(start + length) < now:
                running = False
        if running:
            left = f32(f32(start + length) - now)
            progress = f32(1.0 - f32(min(max(left, 0.0), length) / length))
            kk = f32(f32(1.0 - progress) * dt)
            h = f32(h + f32(kk * h_rate))
            p = f32(p + f32(kk * p_rate))
            b = f32(b - f32(kk * h_rate))
        out.append('%.9g %.9g %.9g' % (h, p, b))
    print('\n'.join(out))


if sys.argv[1] == 'drift':
    drift(float(sys.argv[2]))
else:
    tumble(float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]))
