"""Independent float32 model of the AI aircraft's flight with nothing to avoid: the seek steering, the turn cone,
the steering smoothing, the speed limits, the banked up vector and the flight direction averaged over a history of
twelve, with the Euler angles taken from it. Every operation is rounded to float32 in the engine's order; the
reciprocal square root is the engine's three-step approximation in double.
Arguments: x y z heading pitch tx ty tz max_speed min_speed max_acc factor exponent bank_factor bank_rate frames
Prints one line per frame: x y z vx vy vz heading pitch bank (repr of float32 values).
"""
import ctypes
import math
import struct
import sys

import numpy as np

F = np.float32
_m = ctypes.CDLL("libm.so.6")
for name in ("cosf", "sinf", "atan2f"):
    getattr(_m, name).restype = ctypes.c_float
_m.cosf.argtypes = _m.sinf.argtypes = [ctypes.c_float]
_m.atan2f.argtypes = [ctypes.c_float, ctypes.c_float]
_m.asin.restype = _m.acos.restype = ctypes.c_double
_m.asin.argtypes = _m.acos.argtypes = [ctypes.c_double]
FLT_EPSILON = F(1.1920929e-07)
FLT_MAX = 3.4028234663852886e38


def bits(f):
    return struct.unpack("<I", struct.pack("<f", float(f)))[0]


def from_bits(i):
    return struct.unpack("<f", struct.pack("<I", i & 0xFFFFFFFF))[0]


def fast_inv_sqrt(x):
    i = bits(x)
    y = float(from_bits(((0xBE6EB508 - i) & 0xFFFFFFFF) >> 1))
    h = float(from_bits((i - 0x00800000) & 0xFFFFFFFF))
    for _ in range(3):
        y = y * (1.5 - h * y * y)
    return y


def add(a, b):
    return (F(a[0] + b[0]), F(a[1] + b[1]), F(a[2] + b[2]))


def sub(a, b):
    return (F(a[0] - b[0]), F(a[1] - b[1]), F(a[2] - b[2]))


def mul(a, s):
    s = F(s)
    return (F(a[0] * s), F(a[1] * s), F(a[2] * s))


def dot(a, b):
    return F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2]))


def cross(a, b):
    return (F(a[1] * b[2] - a[2] * b[1]), F(a[2] * b[0] - a[0] * b[2]), F(a[0] * b[1] - a[1] * b[0]))


def length(a):
    return F(np.sqrt(dot(a, a)))


def normalize(a):
    """The member Normalize: the reciprocal kept in double."""
    r = fast_inv_sqrt(dot(a, a))
    if r > FLT_MAX:
        return a
    return (F(float(a[0]) * r), F(float(a[1]) * r), F(float(a[2]) * r))


def normalized(a):
    """The free Normalized: the reciprocal rounded to float first."""
    r = F(fast_inv_sqrt(dot(a, a)))
    if not float(r) <= FLT_MAX:
        return a
    return mul(a, r)


def normalize_tol(a, tol):
    return a if abs(F(dot(a, a) - F(1))) <= F(tol) else normalize(a)


def div(a, s):
    return mul(a, F(F(1) / F(s)))


def set_length(a, l):
    return mul(normalize(a), l)


def truncate(a, m):
    m = F(m)
    return a if F(m * m) >= dot(a, a) else set_length(a, m)


def all_below(a, eps):
    return abs(a[0]) < eps and abs(a[1]) < eps and abs(a[2]) < eps


def clamp_to_cone(v, c, basis):
    l = length(v)
    if l <= FLT_EPSILON:
        return v
    if dot(div(v, l), basis) >= F(c - FLT_EPSILON):
        return v
    p = sub(v, mul(basis, dot(v, basis)))
    if all_below(p, FLT_EPSILON):
        return (F(0), F(0), F(0))
    p = normalize(p)
    return mul(add(mul(basis, c), mul(p, F(np.sqrt(F(F(1) - F(c * c)))))), l)


def smooth(new, old, rate):
    rate = min(max(F(rate), F(0)), F(1))
    return add(old, mul(sub(new, old), rate))


class Frame:
    def __init__(self):
        self.forward, self.side, self.up = (F(0), F(0), F(1)), (F(1), F(0), F(0)), (F(0), F(1), F(0))

    def copy(self):
        f = Frame()
        f.forward, f.side, f.up = self.forward, self.side, self.up
        return f

    def orthonormalize(self):
        d = sub(self.up, self.forward)
        if all_below(d, FLT_EPSILON):
            raise RuntimeError("up equals forward")
        self.side = normalize(cross(self.up, self.forward))

    def set_forward(self, f):
        self.forward = f
        self.orthonormalize()
        self.up = cross(self.forward, self.side)

    def to_local(self, v):
        return (dot(v, self.side), dot(v, self.up), dot(v, self.forward))


def level_frame(forward):
    f = Frame()
    f.up = normalize_tol((F(0), F(1), F(0)), 1e-5)
    f.forward = normalize_tol(forward, 1e-5)
    f.orthonormalize()
    f.up = cross(f.forward, f.side)
    return f


def euler_of(d):
    l = length(d)
    if l <= FLT_EPSILON:
        return F(0), F(0)
    n = div(d, l)
    pitch = F(_m.asin(min(1.0, max(-1.0, -float(n[1])))))
    if 1.0 - abs(float(n[1])) <= 1.1920928955078125e-7:
        return F(0), pitch
    heading = F(_m.acos(min(1.0, max(-1.0, float(F(n[2] / F(_m.cosf(float(pitch)))))))))
    return (-heading if n[0] < 0 else heading), pitch


def main():
    a = [float(v) for v in sys.argv[1:]]
    pos = tuple(F(v) for v in a[0:3])
    heading, pitch = F(a[3]), F(a[4])
    point = tuple(F(v) for v in a[5:8])
    max_speed, min_speed, max_acc, factor, exponent, bank_factor, bank_rate = (F(v) for v in a[8:15])
    frames = int(a[15])
    sh, ch = F(_m.sinf(float(heading))), F(_m.cosf(float(heading)))
    sp, cp = F(_m.sinf(float(pitch))), F(_m.cosf(float(pitch)))
    d = (F(sh * cp), F(-sp), F(ch * cp))
    history = [d] * 12
    frame = Frame()
    frame.set_forward(d)
    vel = mul(frame.forward, F(max_speed * F(0.25)))
    steering = (F(0), F(0), F(0))
    last = F(0)
    for n in range(1, frames + 1):
        t = F(F(n) / F(60))
        dt = min(F(t - last), F(0.2))
        last = t
        f = sub(truncate(sub(point, pos), max_speed), vel)
        cosine = F(0.5)
        slow = F(max_speed * factor)
        speed_now = length(vel)
        if slow > 0 and speed_now <= slow and not all_below(f, FLT_EPSILON):
            cosine = F(F(1) + F(F(0.5) - F(1)) * F(np.power(F(speed_now / slow), exponent)))
        f = clamp_to_cone(f, cosine, frame.forward)
        f = truncate(f, max_acc)
        rate = min(max(F(F(9) * dt), F(0.15)), F(0.8))
        steering = smooth(f, steering, rate)
        v = truncate(add(vel, mul(steering, dt)), max_speed)
        speed = length(v)
        if speed < min_speed:
            speed = min_speed
        v = set_length(v, speed)
        pos = add(pos, mul(v, dt))
        desired = add((F(0), F(1), F(0)), mul(steering, bank_factor))
        up = smooth(desired, frame.up, min(F(dt * bank_rate), F(1)))
        frame.up = up if abs(F(dot(up, up) - F(1))) <= F(0.0001) else normalize(up)
        direction = div(v, speed)
        frame.set_forward(direction)
        avg = frame.forward
        count = 0
        for e in history:
            if not all_below(e, FLT_EPSILON):
                avg = add(avg, e)
                count += 1
        if count > 0:
            avg = div(avg, F(count + 1))
        avg = normalized(avg)
        turned = frame.copy()
        turned.set_forward(avg)
        u = level_frame(avg).to_local(turned.up)
        bank = F(0) if u[1] == 0 else F(-_m.atan2f(float(u[0]), float(u[1])))
        heading, pitch = euler_of(avg)
        history = [direction] + history[:-1]
        vel = mul(frame.forward, speed)
        print(" ".join(repr(float(x)) for x in [*pos, *vel, heading, pitch, bank]))


if __name__ == "__main__":
    main()
