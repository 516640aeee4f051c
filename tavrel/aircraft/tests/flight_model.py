"""Independent float32 model of the player's flight step.
Conventions as maths_rotation.py: row vectors, p' = p M; X side, Y up, Z forward; Euler angles apply bank (Z), then
pitch (X), then heading (Y). R(axis, a) is the row-vector rotation about a unit axis: +Z goes toward +X about +Y.
Arguments: x y z heading pitch bank min_speed max_speed minx miny minz maxx maxy maxz mode frames frame_dt
           up up_frames left left_frames
Prints one line per frame: x y z speed heading pitch bank vx vy vz (repr of float32 values).
"""
import ctypes
import sys
import numpy as np

# The C library's single-precision cosine: the heading's arccosine near 1 magnifies a last-bit difference.
_libm = ctypes.CDLL("libm.so.6")
_libm.cosf.restype = ctypes.c_float
_libm.cosf.argtypes = [ctypes.c_float]

F = np.float32


def rot(axis, a):
    c, s = np.cos(F(a)), np.sin(F(a))
    m = np.zeros((3, 3), dtype=F)
    i, j = (axis + 1) % 3, (axis + 2) % 3
    m[axis, axis] = 1
    m[i, i], m[i, j], m[j, i], m[j, j] = c, s, -s, c
    return m


def euler_matrix(h, p, b):
    return rot(2, b) @ rot(0, p) @ rot(1, h)


def axis_angle(n, a):
    n = (n / np.sqrt(np.dot(n, n))).astype(F)
    c, s = np.cos(F(a)), np.sin(F(a))
    k = np.array([[0, -n[2], n[1]], [n[2], 0, -n[0]], [-n[1], n[0], 0]], dtype=F)
    # The column-vector rotation transposed, for row vectors.
    return (c * np.eye(3, dtype=F) + (F(1) - c) * np.outer(n, n) - s * k).astype(F)


def unit(v):
    n = np.sqrt(np.dot(v, v))
    return (v / n).astype(F) if n > 0 else v


def direction_angles(d):
    """Heading and pitch of a direction as the engine's Euler angles take them: pitch by arcsine, heading by the
    arccosine of z over the cosine of the pitch, signed by x."""
    n = (d / np.sqrt(np.dot(d, d))).astype(F)
    pitch = F(np.arcsin(np.clip(-np.float64(n[1]), -1, 1)))
    if 1.0 - abs(np.float64(n[1])) <= 1.1920928955078125e-7:
        return F(0), pitch
    heading = F(np.arccos(np.clip(np.float64(n[2] / F(_libm.cosf(float(pitch)))), -1, 1)))
    return (-heading if n[0] < 0 else heading), pitch


FACES = [((-1, 0, 0), 0, False, (0, 1, 0)), ((1, 0, 0), 0, True, (0, 1, 0)), ((0, 0, -1), 2, False, (0, 1, 0)),
         ((0, 0, 1), 2, True, (0, 1, 0)), ((0, -1, 0), 1, False, (0, 0, 1)), ((0, 1, 0), 1, True, (0, 0, 1))]


def main():
    a = [float(v) for v in sys.argv[1:]]
    pos = np.array(a[0:3], dtype=F)
    hpb = [F(v) for v in a[3:6]]
    min_speed, max_speed = F(a[6]), F(a[7])
    lo, hi = np.array(a[8:11], dtype=F), np.array(a[11:14], dtype=F)
    mode, frames, frame_dt = int(a[14]), int(a[15]), F(a[16])
    up, up_frames, left, left_frames = F(a[17]), int(a[18]), F(a[19]), int(a[20])
    m = euler_matrix(*hpb)
    speed = F(0)
    last = F(0)
    for n in range(1, frames + 1):
        t = F(n) * frame_dt
        dt = min(F(t - last), F(0.2))
        last = t
        u = up if n <= up_frames else F(0)
        l = left if n <= left_frames else F(0)
        half = (max_speed - min_speed) * F(0.5)
        mid = min_speed + half
        if pos[1] > F(600):
            mid = mid - (pos[1] - F(600)) * half * F(0.001)
        nose = np.array([0, 0, 1], dtype=F) @ euler_matrix(*hpb)
        target = mid - nose[1] * half
        k = F(2) ** (F(-0.54) * dt)
        speed = speed + (target - speed) * (F(1) - k)
        mult = F(10) if mode == 1 else F(0) if mode == 2 else F(1)
        new_pos = (pos + unit(nose) * (mult * speed) * dt).astype(F)
        for normal, axis, high, turn in FACES:
            normal = np.array(normal, dtype=F)
            f = m[2]
            if not np.dot(f, normal) >= F(0.1):
                continue
            wc = (hi if high else lo)[axis]
            point = np.zeros(3, dtype=F)
            point[axis] = wc
            p = np.dot(point, normal)
            d = abs(np.dot(new_pos, normal) - p)
            w = F(0.2) * abs(wc)
            if d <= w:
                m = (m @ axis_angle(np.array(turn, dtype=F), F(3.1415927) * F(0.005) * p * (F(1) - d / w) * dt))
        m = m @ axis_angle(m[0].copy(), F(1.5) * u * dt)
        m = m @ axis_angle(m[1].copy(), F(0.5) * l * dt)
        m = m @ axis_angle(m[2].copy(), F(-3.6) * l * dt)
        f = m[2]
        s = unit(np.array([f[2], 0, -f[0]], dtype=F))
        v = unit(np.cross(f, s).astype(F))
        r = m[1] @ np.linalg.inv(np.stack([s, v, f]).astype(np.float64)).astype(F)
        hpb = [*direction_angles(f), F(np.arctan2(-r[0], r[1]))]
        pos = new_pos
        vel = (f * speed).astype(F)
        print(" ".join(repr(float(x)) for x in [*pos, speed, *hpb, *vel]))


if __name__ == "__main__":
    main()
