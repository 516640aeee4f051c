"""Independent float32 model of the first AI pilot's flight step over a flat planet at y = 0.
Row vectors; X side, Y up, Z forward; Euler angles apply bank (Z), then pitch (X), then heading (Y).
The noise values and random draws of each frame come from the trace the pilot wrote, so the model checks the flight
equations, not the generator.
Arguments: the trace file. Its first line: scenario (0 go to, 1 trace, 2 bomb), x y z, vx vy vz, heading pitch bank,
curvable cruise_speed negated_stamina lead_bias trace_distance stamina min_speed max_speed, wx wy wz, smoothed_roll,
avoid pitch yaw roll, frames, dt, then the scenario's point (and for a trace the target's velocity). Each further line
holds one frame's traced values.
Prints one line per frame: x y z vx vy vz heading pitch bank smoothed_roll cruise_speed avoid(3) waypoint(3)
command_type bombing_event.
"""
import struct
import sys
import numpy as np

F = np.float32
NOP, GOTO, TRACE, FOLLOW, BOMB, DODGE, LANDING, TAKING_OFF, SPIN = range(9)


def v3(x, y, z):
    return [F(x), F(y), F(z)]


def add(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def mul(a, s):
    s = F(s)
    return [a[0] * s, a[1] * s, a[2] * s]


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def length(a):
    return np.sqrt(dot(a, a))


def fast_inv_sqrt(x):
    i = struct.unpack("<I", struct.pack("<f", float(x)))[0]
    y0 = struct.unpack("<f", struct.pack("<I", ((0xBE6EB508 - i) & 0xFFFFFFFF) >> 1))[0]
    h0 = struct.unpack("<f", struct.pack("<I", (i - 0x00800000) & 0xFFFFFFFF))[0]
    y, h = float(y0), float(h0)
    for _ in range(3):
        y = y * (1.5 - h * y * y)
    return y


def unit(a):
    r = fast_inv_sqrt(dot(a, a))
    if not r <= 3.4028234663852886e38:
        return list(a)
    return [F(float(c) * r) for c in a]


def clamp(v, lo, hi):
    return min(F(hi), max(F(lo), F(v)))


def limit(v, lim):
    return clamp(v, -lim, lim)


def rotate(v, axis, angle):
    if angle == 0:
        return list(v)
    s, c = F(np.sin(np.float64(angle))), F(np.cos(np.float64(angle)))
    x, y, z = v
    if axis == 0:
        return [x, c * y - s * z, s * y + c * z]
    if axis == 1:
        return [c * x + s * z, y, c * z - s * x]
    return [c * x - s * y, s * x + c * y, z]


def euler_frame(e):
    rows = []
    for axis in (v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)):
        r = rotate(axis, 2, e[2])
        r = rotate(r, 0, e[1])
        rows.append(rotate(r, 1, e[0]))
    return rows


def to_local(v, m):
    return [dot(v, m[0]), dot(v, m[1]), dot(v, m[2])]


def to_world(v, m):
    return add(add(mul(m[0], v[0]), mul(m[1], v[1])), mul(m[2], v[2]))


def matrix_to_euler(m):
    x, y, z = m
    heading = np.arctan2(z[0], z[2])
    pitch = np.arcsin(clamp(-z[1], -1, 1))
    s0 = unit(cross(v3(0, 1, 0), z))
    u0 = unit(cross(z, s0))
    u = to_local(y, [s0, u0, z])
    return [F(heading), F(pitch), F(np.arctan2(-u[0], u[1]))]


class Pilot:
    def __init__(self, h, draws):
        self.pos, self.vel, self.euler = h["pos"], h["vel"], h["euler"]
        self.c, self.cruise = h["curvable"], h["cruise"]
        self.negated_stamina, self.lead_bias, self.trace_distance = h["neg_stamina"], h["lead"], h["trace"]
        self.stamina, self.min_speed, self.max_speed = h["stamina"], h["min"], h["max"]
        self.waypoint, self.smoothed_roll, self.avoid = h["waypoint"], h["roll"], h["avoid"]
        self.stack, self.new_command, self.draws, self.events = [], 0, draws, []
        self.target_pos, self.target_vel = None, None

    def draw(self):
        return F(self.draws.pop(0))

    def speed(self):
        return length(self.vel)

    def keep_above(self, p, clearance):
        # The probe from 10000 meets the plane at 10000.
        g = F(10000) - F(10000) + F(clearance)
        if g >= p[1]:
            p = [p[0], g, p[2]]
        return p

    def path(self, a, b):
        """(clear, hit point); the point is written by any hit, even one beyond the end."""
        d = unit(sub(b, a))
        if not d[1] < 0:
            return True, None
        h = a[1] / -d[1]
        return length(sub(b, a)) < h, add(a, mul(d, h))

    def goto(self, p):
        self.stack.append([GOTO, self.keep_above(p, 50), None])
        self.new_command = 1

    def push_front_goto(self, p):
        self.stack.insert(0, [GOTO, self.keep_above(p, 50), None])

    def dodge(self, p):
        self.stack = [c for c in self.stack if c[0] != DODGE]
        if p[1] > 1000:
            p = [p[0], p[1] - F(100), p[2]]
        self.waypoint = list(p)
        self.stack.append([DODGE, list(p), None])
        self.new_command = 1

    def bomb(self, p):
        d = sub(p, self.pos)
        d = unit([d[0], F(0), d[2]])
        self.push_front_goto(add(p, v3(0, 50, 0)))
        self.stack.insert(0, [BOMB, list(p), None])
        self.push_front_goto(add(add(p, mul(d, 150)), v3(0, 150, 0)))

    def top(self):
        return list(self.stack[-1]) if self.stack else [NOP, v3(0, 0, 0), None]

    def pop(self):
        self.stack.pop()
        if not self.stack:
            self.events.append(3)

    def good_bombing(self, t):
        if abs(self.euler[1]) > 0.5:
            return False
        p, v = self.pos, self.vel
        fall = np.sqrt((p[1] - t[1]) * F(0.20387359))
        impact = [p[0] + v[0] * fall, t[1], p[2] + v[2] * fall]
        miss = sub(t, impact)
        return length(miss) < 100 and dot(miss, unit([v[0], F(0), v[2]])) < 0

    def done(self, cmd, frame):
        off = sub(cmd[1], self.pos)
        dist = length(off)
        t = cmd[0]
        if t == GOTO:
            if dist < 16:
                return True
            if dist >= 10000:
                return False
            return dot(unit(off), frame[1]) > F(0.8)
        if t == TRACE:
            return False
        if t == BOMB:
            return length([off[0], F(0), off[2]]) < 50 and dot(off, frame[2]) < 0
        if t == DODGE:
            return dist < 30
        return t == NOP

    def update(self, dt):
        dt = min(F(dt), F(1))
        cmd = self.top()
        if cmd[0] == NOP:
            self.events.append(3)
            return
        m = euler_frame(self.euler)
        pos = list(self.pos)
        speed = self.speed()
        c = self.c
        height = pos[1]
        if self.new_command:
            n = add(pos, mul(m[2], 100))
            q = add(pos, mul(unit(sub(cmd[1], pos)), 100))
            clear_n, hit_n = self.path(pos, n)
            clear_q, hit_q = self.path(pos, q)
            hit = hit_q if hit_q is not None else hit_n
            if not clear_n or not clear_q:
                self.dodge(add(hit, v3(0, 50, 0)))
                cmd = self.top()
            self.new_command = 0
        s = self.cruise
        d = unit(sub(cmd[1], pos))
        still = False
        if m[2][1] > F(0.75) and speed < F(0.4) * self.max_speed + F(2) and dot(d, m[2]) > F(0.965):
            l = length(sub(pos, cmd[1]))
            up, side = self.draw(), self.draw()
            detour = add(add(mul(add(pos, cmd[1]), 0.5), mul(m[1], up)), mul(m[0], side))
            if self.path(pos, detour)[0] and self.path(detour, cmd[1])[0]:
                if cmd[0] == DODGE:
                    self.stack[-1][1] = detour
                else:
                    self.dodge(detour)
                self.new_command = 0
                cmd = self.top()
        if cmd[0] not in (TRACE, FOLLOW, LANDING):
            d = unit(sub(self.waypoint, pos))
            e = sub(cmd[1], self.waypoint)
            gap = length(e)
            if gap > 1000:
                self.waypoint = list(cmd[1])
            else:
                if gap > 100:
                    e = mul(unit(e), 100)
                self.waypoint = add(self.waypoint, mul(e, dt))
        if cmd[0] in (GOTO, DODGE, SPIN):
            s = self.max_speed
        elif cmd[0] == BOMB:
            d = unit(sub(add(self.waypoint, v3(0, 50, 0)), pos))
        elif cmd[0] == TRACE:
            tp, tv = self.target_pos, self.target_vel
            r = length(sub(tp, pos))
            self.waypoint = add(tp, mul(tv, r * F(0.0033333334) + self.lead_bias))
            d = unit(sub(self.waypoint, pos))
            ts = length(tv)
            overflown = False
            if dot(d, m[2]) > 0:
                v = ts if ts > self.min_speed else self.min_speed
                if v <= F(0.4) * self.cruise:
                    s = self.cruise
                else:
                    s = clamp(((r - self.trace_distance) * F(0.04) + F(1)) * v, F(0.4) * self.cruise, self.cruise)
            elif F(0.4) * self.cruise > ts and r < 100:
                self.goto(add(pos, mul(unit([m[2][0], F(0), m[2][2]]), 200)))
                cmd = self.top()
                overflown = True
            if not overflown:
                self.stack[-1][1] = list(tp)
                still = r < 20
        dl = to_local(d, m)
        ul = to_local(v3(0, 1, 0), m)
        abeam = dl[0] * dl[0] + dl[1] * dl[1]
        q = abeam if dl[2] >= 0 else F(2) - abeam
        bank_gain, share, yaw_gain = F(0.4), q, F(0.9)
        if height < 50:
            share = q * F(0.02) * height
            bank_gain = F(10) - F(0.2) * height
            if cmd[0] == BOMB:
                yaw_gain = F(2)
        pitch = dl[1] * c * F(1.2)
        roll = (ul[0] * bank_gain + dl[0]) * c * F(4)
        yaw = yaw_gain * c * dl[0]
        noise_gain = F(0.5) + share
        roll_gain = share
        if cmd[0] in (TRACE, DODGE, GOTO):
            roll_gain = F(30) if self.negated_stamina <= F(-0.95) else F(8)
        roll = roll * roll_gain
        if F(0.02) < abs(roll) < F(0.2):
            roll = F(0.2) if roll >= 0 else F(-0.2)
        roll = limit(roll, F(3) * c)
        pitch = limit(pitch, F(2) * c)
        if still:
            yaw = pitch = roll = F(0)
        n = self.draw()
        pitch = pitch + F(0.6) * n * noise_gain
        yaw = yaw + F(0.3) * n * noise_gain
        roll = roll + n * noise_gain
        self.smoothed_roll = self.smoothed_roll + (roll - self.smoothed_roll) * (F(1) - np.exp2(F(-8) * dt))
        x, y, z = v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)
        z = add(z, mul(x, (limit(self.avoid[1], c) + yaw - F(0.2) * ul[0]) * dt * F(0.8)))
        fine = cmd[0] in (GOTO, TRACE) and dot(dl, z) > F(0.999)
        aim = self.stamina * F(5) * dt
        if fine:
            z = add(z, mul(x, dl[0] * aim))
        x = cross(y, z)
        y = sub(y, mul(z, (limit(self.avoid[0], c) + F(0.25) * abs(dot(ul, x)) + pitch) * dt))
        if fine:
            y = sub(y, mul(z, dl[1] * aim))
        z = cross(x, y)
        y = add(y, mul(x, (limit(self.avoid[2], c) + self.smoothed_roll) * dt))
        x = cross(y, z)
        x, y, z = unit(x), unit(y), unit(z)
        turned = [to_world(x, m), to_world(y, m), to_world(z, m)]
        e = clamp((F(0.7) - F(0.4) * turned[2][1]) * self.max_speed - self.cruise, -1, 1)
        self.cruise = clamp(self.cruise + e * dt, 0, self.max_speed)
        v = min(speed + (s - speed) * dt, self.max_speed)
        v = max(v, self.min_speed)
        self.cruise = max(self.cruise, self.min_speed)
        lift = mul(v3(0, 7, 0), abs(dot(ul, turned[0])))
        self.pos = add(pos, mul(add(mul(turned[2], v), lift), dt))
        self.vel = mul(turned[2], v)
        self.euler = matrix_to_euler(turned)
        decay = np.exp2(F(-5) * dt)
        self.avoid = [a * decay for a in self.avoid]
        if self.done(cmd, turned):
            self.pop()
            self.new_command = 1
            return
        if cmd[0] == BOMB and self.good_bombing(self.waypoint):
            self.events.append(5)


def main():
    with open(sys.argv[1]) as f:
        lines = f.read().splitlines()
    a = [float(t) for t in lines[0].split()]
    scenario = int(a[0])
    h = {"pos": v3(*a[1:4]), "vel": v3(*a[4:7]), "euler": v3(*a[7:10]), "curvable": F(a[10]), "cruise": F(a[11]),
         "neg_stamina": F(a[12]), "lead": F(a[13]), "trace": F(a[14]), "stamina": F(a[15]), "min": F(a[16]),
         "max": F(a[17]), "waypoint": v3(*a[18:21]), "roll": F(a[21]), "avoid": v3(*a[22:25])}
    frames, dt = int(a[25]), F(a[26])
    point = v3(*a[27:30])
    draws = [float(t) for line in lines[1:] for t in line.split()]
    p = Pilot(h, draws)
    if scenario == 0:
        p.goto(point)
    elif scenario == 1:
        p.target_pos, p.target_vel = point, v3(*a[30:33])
        p.stack.append([TRACE, v3(0, 0, 0), 1])
    else:
        p.bomb(point)
    for _ in range(frames):
        if scenario == 1:
            p.target_pos = add(p.target_pos, mul(p.target_vel, dt))
        p.events = []
        p.update(dt)
        values = p.pos + p.vel + p.euler + [p.smoothed_roll, p.cruise] + p.avoid + p.waypoint
        print(" ".join(repr(float(v)) for v in values), p.top()[0], 1 if 5 in p.events else 0)


if __name__ == "__main__":
    main()
