#!/usr/bin/env python3
"""Independent float32 model of the lens-flare painter.

flare_model.py CASES OUT: CASES holds one image a line, "width height format reset" and the 38 values of a flare
definition (format 1 grayscale, 3 bgr, 4 bgra; reset 1 puts the streak state back to its first value first). OUT
receives the pixels of every image in turn, rows packed, one byte a pixel for grayscale and four (blue, green, red,
0) for the others.
"""
import sys

import numpy as np

f32 = np.float32
HALF_PI = f32(np.pi / 2)
EPS = f32(1.1920929e-07)
ONE = f32(1)
ZERO = f32(0)
SEED = 0x4A51

FIELDS = ("color3 brightness size glow_color3 glow_size glow_power dot_color3 dot_size dot_power ring_color3 "
          "ring_size ring_thickness disc_color3 disc_size disc_rim rotation primary_rays# primary_ray_size "
          "primary_ray_thickness primary_ray_brightness secondary_rays# secondary_ray_size secondary_ray_thickness "
          "secondary_ray_brightness streaks# streak_size streak_thickness streak_brightness").split()


def parse_definition(values):
    d, i = {}, 0
    for name in FIELDS:
        if name.endswith("3"):
            d[name[:-1]] = np.array([f32(float(v)) for v in values[i:i + 3]], dtype=np.float32)
            i += 3
        elif name.endswith("#"):
            d[name[:-1]] = int(values[i])
            i += 1
        else:
            d[name] = f32(float(values[i]))
            i += 1
    assert i == 38
    return d


def not_black(c):
    return bool(np.any(np.abs(c) >= EPS))


def rgb_to_hsv(c):
    r, g, b = c
    hi, lo = max(r, g, b), min(r, g, b)
    v = hi
    s = ZERO if hi == 0 else f32((hi - lo) / hi)
    if s == 0:
        return f32(-1), s, v
    delta = f32(hi - lo)
    if r == hi:
        h = f32(60) * f32((g - b) / delta)
    elif g == hi:
        h = f32(60) * f32(f32(2) + f32((b - r) / delta))
    else:
        h = f32(60) * f32(f32(4) + f32((r - g) / delta))
    if h < 0:
        h = f32(h + f32(360))
    return h, s, v


def hsv_to_rgb(h, s, v):
    """h a scalar, s and v arrays; returns three arrays (0 where a hue above 360 leaves them unset)."""
    grey = (s == 0) | (h < 0)
    out = [np.zeros_like(v) for _ in range(3)]
    if h == 360:
        h = ZERO
    sector = f32(h / f32(60))
    if h >= 0 and sector < 6:
        i = int(sector)
        frac = f32(sector - f32(i))
        p = v * (ONE - s)
        q = v * (ONE - s * frac)
        t = v * (ONE - s * (ONE - frac))
        out = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][i]
        out = [np.array(o, dtype=np.float32) for o in out]
    return [np.where(grey, v, o).astype(np.float32) for o in out]


class Canvas:
    def __init__(self, width, height, channels):
        self.hw, self.hh = width // 2, height // 2
        self.unit = f32(min(self.hw, self.hh) - 1)
        cols = np.arange(width, dtype=np.int64) - self.hw
        rows = np.arange(height, dtype=np.int64)
        self.x = np.broadcast_to(cols.astype(np.float32)[None, :], (height, width))
        self.y_round = np.broadcast_to((rows - self.hh).astype(np.float32)[:, None], (height, width))
        self.y_ray = np.broadcast_to((self.hh - 1 - rows).astype(np.float32)[:, None], (height, width))
        self.pixels = np.zeros((height, width, 3), dtype=np.int64)
        self.gray = channels == 1

    def rho(self, y):
        return np.sqrt(self.x * self.x + y * y)

    def add(self, mask, rgb):
        """rgb: three float32 arrays of weighted channel values, used where mask holds."""
        for ch in range(3):
            value = np.where(mask, rgb[ch], ZERO)
            add = np.trunc(np.nan_to_num(value)).astype(np.int64)
            self.pixels[:, :, ch] = np.clip(self.pixels[:, :, ch] + add, 0, 255)

    def add_weighted(self, mask, weight, color):
        self.add(mask, [weight * color[0], weight * color[1], weight * color[2]])

    def bytes(self):
        if self.gray:
            return self.pixels[:, :, 2].astype(np.uint8).tobytes()
        h, w, _ = self.pixels.shape
        out = np.zeros((h, w, 4), dtype=np.uint8)
        out[:, :, 0] = self.pixels[:, :, 2]
        out[:, :, 1] = self.pixels[:, :, 1]
        out[:, :, 2] = self.pixels[:, :, 0]
        return out.tobytes()


def falloff(cv, d, element):
    """Distance from the centre in the element's radii, where under 1, and its exponent (at least 1)."""
    scale = cv.unit * f32(d["size"] * d[element + "_size"])
    p = d[element + "_power"] if d[element + "_power"] > 1 else ONE
    dist = cv.rho(cv.y_round) / scale
    mask = dist < 1
    return mask, np.where(mask, dist, ZERO), p


def glow(cv, d, b):
    mask, dist, p = falloff(cv, d, "glow")
    f = np.power(ONE - dist, p).astype(np.float32)
    if not not_black(d["color"]):
        cv.add_weighted(mask, b * f, d["glow_color"])
        return
    hm, sm, _ = rgb_to_hsv(d["color"])
    hg, _, _ = rgb_to_hsv(d["glow_color"])
    s = (ONE - f) * sm
    inner = hsv_to_rgb(hm, s, f)
    outer = hsv_to_rgb(hg, s, f)
    cv.add(mask, [b * ((ONE - dist) * inner[i] + dist * outer[i]) for i in range(3)])


def dot(cv, d, b):
    mask, dist, p = falloff(cv, d, "dot")
    cv.add_weighted(mask, b * np.power(np.cos(dist * HALF_PI), p), d["dot_color"])


def disc(cv, d, b):
    q = f32(d["size"] * d["disc_size"])
    w = d["disc_rim"] if d["disc_rim"] > 0 else ZERO
    edge = f32(q - w / f32(2)) * cv.unit
    rim = cv.unit * w
    inside = cv.rho(cv.y_round) - edge
    if rim > 0:
        t = inside / rim
        full = t <= 0
        soft = (t > 0) & (t < 1)
        c = np.cos(np.where(soft, t, ZERO) * HALF_PI)
        weight = np.where(full, b, b * (c * c)).astype(np.float32)
        cv.add_weighted(full | soft, weight, d["disc_color"])
    else:
        cv.add_weighted(inside < 0, np.full(inside.shape, b, dtype=np.float32), d["disc_color"])


def ring(cv, d, b):
    radius = f32(d["size"] * d["ring_size"]) * cv.unit
    width = cv.unit * d["ring_thickness"]
    t = np.abs(cv.rho(cv.y_round) - radius) * f32(2) / width
    mask = t < 1
    c = np.cos(np.where(mask, t, ZERO) * HALF_PI)
    cv.add_weighted(mask, b * (c * c), d["ring_color"])


def ray(cv, color, angle, length, thickness, brightness):
    ca, sa = np.cos(f32(angle)), np.sin(f32(angle))
    reach = f32(length) * cv.unit
    width = cv.unit * f32(thickness)
    b = f32(255) * f32(brightness)
    x, y = cv.x, cv.y_ray
    front = (x * ca + y * sa) >= 0
    u = np.abs(y * ca - x * sa) * f32(2) / width
    dist = cv.rho(y) / reach
    mask = front & (u < 1) & (dist < 1)
    c = np.cos(np.where(mask, u, ZERO) * HALF_PI)
    cv.add_weighted(mask, b * (ONE - dist) * (c * c), color)


class Streaks:
    def __init__(self):
        self.state = SEED

    def next_angle(self):
        self.state = (self.state * 20021 + 1) % 65536
        return f32(self.state * 2 * np.pi / 65536)


def drawn(count, size, thickness, brightness):
    return count != 0 and size > 0 and thickness > 0 and brightness > 0


def make_flare(width, height, channels, d, streaks):
    cv = Canvas(width, height, channels)
    if not (d["size"] > 0 and d["brightness"] > 0) or cv.unit <= 0:
        return cv.bytes()
    b = f32(255) * d["brightness"]
    if not_black(d["glow_color"]) and d["glow_size"] > 0:
        glow(cv, d, b)
    if not_black(d["dot_color"]) and d["dot_size"] > 0:
        dot(cv, d, b)
    if not_black(d["disc_color"]) and d["disc_size"] > 0:
        disc(cv, d, b)
    if not_black(d["ring_color"]) and d["ring_size"] > 0 and d["ring_thickness"] > 0:
        ring(cv, d, b)
    if not not_black(d["color"]):
        return cv.bytes()
    size, bright, rot = d["size"], d["brightness"], d["rotation"]
    for kind, first in (("primary", ZERO), ("secondary", None)):
        n = d[kind + "_rays"]
        fields = [d[kind + "_ray_" + k] for k in ("size", "thickness", "brightness")]
        if not drawn(n, *fields):
            continue
        step = f32(2 * np.pi / n)
        angle = rot if first is not None else f32(rot + f32(np.pi / n))
        for _ in range(n):
            ray(cv, d["color"], angle, size * fields[0], fields[1], bright * fields[2])
            angle = f32(angle + step)
    n = d["streaks"]
    fields = [d["streak_" + k] for k in ("size", "thickness", "brightness")]
    if drawn(n, *fields):
        for _ in range(n):
            ray(cv, d["color"], streaks.next_angle(), size * fields[0], fields[1], bright * fields[2])
    return cv.bytes()


def main():
    cases, out_path = sys.argv[1], sys.argv[2]
    streaks = Streaks()
    with open(cases) as src, open(out_path, "wb") as out:
        for line in src:
            tokens = line.split()
            if not tokens:
                continue
            width, height, fmt, reset = (int(t) for t in tokens[:4])
            if reset:
                streaks.state = SEED
            out.write(make_flare(width, height, 1 if fmt == 1 else 4, parse_definition(tokens[4:]), streaks))


if __name__ == "__main__":
    np.seterr(all="ignore")
    main()
