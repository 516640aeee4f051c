# A bullet's flight in single precision: fired at time 10, one Process per frame at 10 + k/60.
# Arguments: speed, life, gravity (1 or 0), wall z (0 for none), direction x y z, frames.
# Prints per frame "k x y z tested" (tested: 1 when a segment test ran), then "hit k distance" or "dead k".
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def norm(v):
    length = math.sqrt(f32(f32(f32(v[0] * v[0]) + f32(v[1] * v[1])) + f32(v[2] * v[2])))
    if length == 0.0:
        return v
    r = 1.0 / length
    return [f32(c * r) for c in v]


def length(v):
    return f32(math.sqrt(f32(f32(f32(v[0] * v[0]) + f32(v[1] * v[1])) + f32(v[2] * v[2]))))


speed, life = f32(float(sys.argv[1])), f32(float(sys.argv[2]))
gravity, wall = sys.argv[3] == '1', f32(float(sys.argv[4]))
direction = norm([f32(float(a)) for a in sys.argv[5:8]])
frames = int(sys.argv[8])
limit = speed
pos = [0.0, 0.0, 0.0]
last_process = 0.0
last_test_time, last_test_pos, end = 0.0, list(pos), 0.0
for k in range(1, frames + 1):
    t = f32(f32(10.0) + f32(f32(float(k)) / f32(60.0)))
    if last_process == 0.0:
        last_process, last_test_time, end = t, f32(t - f32(1.0 / 15.0)), f32(t + life)
    dt = min(f32(t - last_process), f32(0.2))
    last_process = t
    if end < t:
        print('dead', k)
        break
    v = [f32(c * speed) for c in direction]
    if gravity:
        v[1] = f32(v[1] + f32(f32(-9.81) * dt))
    s = min(length(v), limit)
    direction = norm(v)
    pos = [f32(p + f32(f32(d * s) * dt)) for p, d in zip(pos, direction)]
    speed = s
    tested = 0
    if f32(last_test_time + f32(0.02)) <= t:
        tested = 1
        seg = [f32(a - b) for a, b in zip(pos, last_test_pos)]
        reach = f32(length(seg) * f32(1.1))
        if reach >= f32(0.05) and wall != 0.0 and direction[2] > 0.0:
            distance = f32(f32(wall - last_test_pos[2]) / direction[2])
            if 0.0 <= distance <= reach:
                print('%d %.6f %.6f %.6f %d' % (k, pos[0], pos[1], pos[2], tested))
                print('hit', k, '%.6f' % f32(last_test_pos[2] + f32(direction[2] * distance)))
                break
        last_test_time, last_test_pos = t, list(pos)
    print('%d %.6f %.6f %.6f %d' % (k, pos[0], pos[1], pos[2], tested))
