"""Independent float64 model of the game camera controller.

Usage: camera_model.py MATHS_RANDOM_DIR SCENARIO_FILE
The scenario file holds scenarios separated by lines "---"; each line is one command:
  target x y z h p b s      the target pose          script x y z h p b rate   the script pose
  mode m | zoom z | time t  controller mode, zoom, the level's mission time
  camera x y z h p b        the camera's own pose before the next step
  rotate fh fp fb th tp tb d | move fx fy fz tx ty tz d | shock d s
  plane x y z h p b speed max | noplane                  the player aircraft
  step dt                   one Process; prints "x y z h p b zoom vx vy vz speed"
Each scenario starts from a new controller just given its camera, and the global generator at seed 1.
"""
import math
import sys

sys.path.insert(0, sys.argv[1])
import maths_random  # noqa: E402

EPS_ANGLE = 1.1920929e-07
POLE = 1.1920928955078125e-7


def euler_matrix(h, p, b):
    sh, ch, sp, cp, sb, cb = math.sin(h), math.cos(h), math.sin(p), math.cos(p), math.sin(b), math.cos(b)
    return [[cb * ch + sb * sp * sh, sb * cp, sb * sp * ch - cb * sh],
            [cb * sp * sh - sb * ch, cb * cp, cb * sp * ch + sb * sh],
            [cp * sh, -sp, cp * ch]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def vec_mat(v, m):
    return [sum(v[k] * m[k][j] for k in range(3)) for j in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def unit(v):
    l2 = dot(v, v)
    return v if l2 == 0 else [c / math.sqrt(l2) for c in v]


def add(a, b, s=1.0):
    return [x + y * s for x, y in zip(a, b)]


def direction_angles(d):
    l = math.sqrt(dot(d, d))
    if l <= 1.1920929e-07:
        return 0.0, 0.0
    n = [c / l for c in d]
    pitch = math.asin(max(-1.0, min(1.0, -n[1])))
    if 1.0 - abs(n[1]) <= POLE:
        return 0.0, pitch
    heading = math.acos(max(-1.0, min(1.0, n[2] / math.cos(pitch))))
    return (-heading if n[0] < 0 else heading), pitch


class Controller:
    def __init__(self):
        self.mode, self.zoom = 0, 3.2
        self.target = [[0.0] * 3, [0.0] * 3, 1.0]
        self.script = [[0.0] * 3, [0.0] * 3, 1.0]
        self.cam_pos, self.cam_ang, self.cam_zoom = [0.0] * 3, [0.0] * 3, 3.2
        self.velocity, self.speed = [0.0] * 3, 0.0
        self.rot = None  # [from, to, duration, elapsed]
        self.mov = None
        self.snap = True
        self.shock = [0.0, -1.0, 1.0]
        self.now = 0.0
        self.plane = None
        self.rand = maths_random.Global(1)

    def random_range(self, a, b):
        return a + float(self.rand.random()) * (b - a)

    def running_shock(self):
        s, d, _ = self.shock
        return s <= self.now <= s + d

    def do_shock(self, d, s):
        if self.running_shock() and s < self.shock[2]:
            return
        self.shock = [self.now, d, s]

    @staticmethod
    def advance(track, dt):
        f, t, d, e = track
        value = [a + (b - a) * e / d for a, b in zip(f, t)]
        if e == d:
            return value, None
        track[3] = min(e + dt, d)
        return value, track

    def step(self, dt):
        rotating = self.rot is not None
        if rotating:
            if self.rot[3] == 0:
                self.snap = True
            self.script[1], self.rot = self.advance(self.rot, dt)
        if self.mov is not None:
            self.script[0], self.mov = self.advance(self.mov, dt)
        if self.mode == 1:
            self.cam_pos = list(self.target[0])
            self.cam_ang = list(self.script[1]) if rotating else add(self.target[1], self.script[1])
            self.cam_zoom = self.zoom
        elif self.mode == 2:
            if self.plane is not None:
                pos, ang, spd, mx = self.plane
                r = spd / mx if mx != 0 else 0.0
                a, b = 0.7 * r + 0.3, 0.3 * r + 0.1
                h, _ = direction_angles(add(self.target[0], self.cam_pos, -1))
                v = vec_mat(unit([0.0, 1 - b, -1.0]), euler_matrix(h, 0, 0))
                cam = add(pos, v, (2 - a) * 20)
                w = [c * 15 for c in vec_mat([0.0, b, 1.0], euler_matrix(*ang))]
                hh, pp = direction_angles(add(add(pos, w), cam, -1))
                self.cam_pos, self.cam_ang = cam, [hh, pp, 0.0]
            self.cam_zoom = self.zoom
        elif self.mode == 0:
            self.follow(dt)
        self.snap = False

    def follow(self, dt):
        t = euler_matrix(*self.target[1])
        if any(abs(c) >= EPS_ANGLE for c in self.script[1]):
            t = mul(euler_matrix(*self.script[1]), t)
        if self.snap:
            bm = [list(r) for r in t]
        else:
            bm = euler_matrix(*self.cam_ang)
            k = min(dt * self.script[2], 1.0)
            bm = [add(bm[i], add(t[i], bm[i], -1), k) for i in range(3)]
        fwd = bm[2]
        up = cross(fwd, bm[0])
        right = unit(cross(up, fwd))
        up, fwd = unit(up), unit(fwd)
        h, p = direction_angles(fwd)
        r0 = unit(cross([0.0, 1.0, 0.0], fwd))
        u0 = unit(cross(fwd, r0))
        bank = math.atan2(-dot(up, r0), dot(up, u0))
        off, s = self.script[0], self.target[2]
        pos = add(add(add(self.target[0], right, off[0] * s), up, off[1] * s), fwd, off[2] * s)
        ang = [h, p, bank]
        zoom = self.zoom
        if dt > 0 and self.running_shock():
            start, dur, strength = self.shock
            f = min(1.0, max(0.0, (self.now - start) / dur)) if dur > 0 else 1.0
            amp = (1 - f) ** 2 * strength * dt * 0.55
            r = [self.random_range(-1.0, 1.0) for _ in range(4)]
            ang = [a + r[i] * amp for i, a in enumerate(ang)]
            pos = [c + r[i] * amp * 3.0 for i, c in enumerate(pos)]
            zoom = self.zoom + r[3] * amp * 0.25
        if self.snap or dt == 0:
            self.velocity, self.speed = [0.0] * 3, 0.0
        else:
            self.velocity = [(a - b) / dt for a, b in zip(pos, self.cam_pos)]
            self.speed = math.sqrt(dot(self.velocity, self.velocity))
        self.cam_pos, self.cam_ang, self.cam_zoom = pos, ang, zoom


def run(lines):
    c = Controller()
    for line in lines:
        w = line.split()
        if not w:
            continue
        op, v = w[0], [float(x) for x in w[1:]]
        if op == 'target':
            c.target = [v[0:3], v[3:6], v[6]]
        elif op == 'script':
            c.script = [v[0:3], v[3:6], v[6]]
        elif op == 'mode':
            c.mode = int(v[0])
        elif op == 'zoom':
            c.zoom = v[0]
        elif op == 'time':
            c.now = v[0]
        elif op == 'camera':
            c.cam_pos, c.cam_ang = v[0:3], v[3:6]
        elif op == 'rotate':
            if v[6] > 0:
                c.rot = [v[0:3], v[3:6], v[6], 0.0]
            else:
                c.rot, c.script[1] = None, v[3:6]
        elif op == 'move':
            if v[6] > 0:
                c.mov = [v[0:3], v[3:6], v[6], 0.0]
            else:
                c.mov, c.script[0] = None, v[3:6]
        elif op == 'shock':
            c.do_shock(v[0], v[1])
        elif op == 'plane':
            c.plane = (v[0:3], v[3:6], v[6], v[7])
        elif op == 'noplane':
            c.plane = None
        elif op == 'step':
            c.step(v[0])
            out = c.cam_pos + c.cam_ang + [c.cam_zoom] + c.velocity + [c.speed]
            print(' '.join('%.9g' % x for x in out))
        else:
            raise SystemExit('unknown command ' + op)


def main():
    scenarios = [[]]
    with open(sys.argv[2]) as f:
        for line in f:
            if line.strip() == '---':
                scenarios.append([])
            else:
                scenarios[-1].append(line)
    for i, s in enumerate(scenarios):
        print('scenario', i)
        run(s)


main()
