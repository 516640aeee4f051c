# The unit tracker's fixed steps in double precision. Arguments: maximum speed, maximum thrust, start speed along
# +z, step count, then the behaviour: "constant x y z", or "pursuit T px py pz vx vy vz h p" (maximum look-ahead T, a
# target at p moving at v each step, heading h and pitch p). Prints after each step the position, the velocity and
# the heading, pitch and bank.
import math
import sys

EPS = 1.1920928955078125e-07
DT = 0.05000000074505806


def add(a, b): return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]
def sub(a, b): return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]
def mul(a, s): return [a[0] * s, a[1] * s, a[2] * s]
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def length(a): return math.sqrt(dot(a, a))


def normalized(a):
    n = length(a)
    return mul(a, 1.0 / n) if n > 0.0 else a


def normalized_unless_unit(a, tolerance):
    return a if abs(dot(a, a) - 1.0) <= tolerance else normalized(a)


def clamp_to_cone(v, cosine, basis):
    n = length(v)
    if n <= EPS:
        return v
    if dot(mul(v, 1.0 / n), basis) >= cosine - EPS:
        return v
    p = sub(v, mul(basis, dot(v, basis)))
    if all(abs(c) < EPS for c in p):
        return [0.0, 0.0, 0.0]
    return mul(add(mul(basis, cosine), mul(normalized(p), math.sqrt(1.0 - cosine * cosine))), n)


def truncate(v, limit):
    return v if limit * limit >= dot(v, v) else mul(normalized(v), limit)


def frame_around(up, forward):
    side = normalized(cross(up, forward))
    return side, cross(forward, side), forward


FACTORS = [[2.0, 2.0, 0.5], [4.0, 0.8, 1.0], [0.85, 1.8, 4.0]]


def classify(c):
    return 0 if c < -0.707 else 2 if c > 0.707 else 1


def pursuit(target, target_velocity, heading, pitch, look_ahead):
    speed = length(velocity)
    if speed < 0.0001:
        return mul(forward, max_speed)
    offset = sub(target, pos)
    distance = length(offset)
    time = distance / speed
    if look_ahead < time * 0.5:
        time = look_ahead
    else:
        direction = mul(offset, 1.0 / distance) if distance > 0.0 else [0.0, 0.0, 0.0]
        facing = normalized([math.sin(heading) * math.cos(pitch), -math.sin(pitch), math.cos(heading) * math.cos(pitch)])
        time *= FACTORS[classify(dot(direction, forward))][classify(dot(facing, forward))]
        time = min(time, look_ahead)
    predicted = add(target, mul(target_velocity, time))
    return sub(truncate(sub(predicted, pos), max_speed), velocity)


max_speed, thrust, start_speed = (float(a) for a in sys.argv[1:4])
steps = int(sys.argv[4])
kind = sys.argv[5]
args = [float(a) for a in sys.argv[6:]]
forward, up, pos = [0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [0.0, 0.0, 0.0]
velocity = mul(forward, start_speed)
history = [[0.0, 0.0, 1.0], [0.0, 0.0, 1.0]]
smoothed = [0.0, 0.0, 0.0]
angles = [0.0, 0.0, 0.0]
target = args[1:4] if kind == 'pursuit' else None
for _ in range(steps):
    if kind == 'pursuit':
        behaviour = pursuit(target, args[4:7], args[7], args[8], args[0])
    else:
        behaviour = args[0:3]
    force = truncate(clamp_to_cone(behaviour, -0.05, forward), thrust)
    smoothed = add(smoothed, mul(sub(force, smoothed), 0.6))
    a = smoothed
    nxt = truncate(add(velocity, mul(a, DT)), max_speed)
    pos = add(add(pos, mul(velocity, DT)), mul(a, 0.5 * DT * DT))
    velocity = nxt
    banked = add(mul(a, 0.07), [0.0, 1.0, 0.0])
    up = normalized(add(up, mul(sub(banked, up), min(max(DT, 0.0), 1.0))))
    if dot(velocity, velocity) >= 0.01:
        forward = normalized_unless_unit(velocity, 0.0001)
        side, up, forward = frame_around(up, forward)
        average = mul(add(add(forward, history[0]), history[1]), 1.0 / 3.0)
        ls, lu, lf = frame_around([0.0, 1.0, 0.0], normalized(average))
        u = [dot(up, ls), dot(up, lu), dot(up, lf)]
        bank = 0.0 if u[1] == 0.0 else -math.atan2(u[0], u[1])
        n = normalized(average)
        pitch = math.asin(max(-1.0, min(1.0, -n[1])))
        heading = math.acos(max(-1.0, min(1.0, n[2] / math.cos(pitch))))
        if n[0] < 0.0:
            heading = -heading
        angles = [heading, pitch, bank]
        history = [forward, history[0]]
    if target is not None:
        target = add(target, mul(args[4:7], DT))
    print(' '.join('%.17g' % x for x in pos + velocity + angles))
