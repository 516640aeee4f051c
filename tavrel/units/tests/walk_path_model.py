# A robot riding a walk path of TCB keys (tension, continuity and bias 0) in double precision. Arguments: speed,
# frame time, frame count, then the keys as x y z triples. The keys start at times 1, 2, 3, ...; the path length is
# measured at those times, 100 samples a segment, then the keys are retimed to their share of it. Frame n rides at
# the parameter (n - 1) x frame time x speed / length, held at 1 past the end. Prints after every frame its position.
import math
import sys


def out_tangent(keys, i):
    (t0, v0), (t1, v1) = keys[i], keys[i + 1]
    d = v1 - v0
    if i == 0:
        return d
    tp, vp = keys[i - 1]
    return (t1 - t0) / (t1 - tp) * ((v0 - vp) + d)


def in_tangent(keys, i):
    (t0, v0), (t1, v1) = keys[i], keys[i + 1]
    d = v1 - v0
    if i + 2 >= len(keys):
        return d
    tn, vn = keys[i + 2]
    return (t1 - t0) / (tn - t0) * ((vn - v1) + d)


def evaluate(keys, time):
    if time <= keys[0][0]:
        return keys[0][1]
    if time >= keys[-1][0]:
        return keys[-1][1]
    i = 0
    while i + 2 < len(keys) and time > keys[i + 1][0]:
        i += 1
    (t0, v0), (t1, v1) = keys[i], keys[i + 1]
    t = (time - t0) / (t1 - t0)
    h2 = 3 * t * t - 2 * t ** 3
    h1 = 1 - h2
    h3 = t ** 3 - 2 * t * t + t
    h4 = t ** 3 - t * t
    return h1 * v0 + h2 * v1 + h3 * out_tangent(keys, i) + h4 * in_tangent(keys, i)


def position(channels, time):
    return [evaluate(c, time) for c in channels]


def main():
    speed, dt, frames = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    values = [float(v) for v in sys.argv[4:]]
    points = [values[k:k + 3] for k in range(0, len(values), 3)]
    times = [float(i + 1) for i in range(len(points))]
    channels = [[(times[i], p[c]) for i, p in enumerate(points)] for c in range(3)]

    length, cumulative, previous = 0.0, [0.0], points[0]
    for i in range(len(points) - 1):
        for j in range(100):
            p = position(channels, times[i] + j * 0.01 * (times[i + 1] - times[i]))
            length += math.dist(p, previous)
            previous = p
        cumulative.append(length)
    channels = [[(cumulative[i] / length, v) for i, (_, v) in enumerate(c)] for c in channels]

    for n in range(1, frames + 1):
        t = min((n - 1) * dt * speed / length, 1.0)
        print(" ".join("%.9f" % v for v in position(channels, t)))


main()
