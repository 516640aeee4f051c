"""Model of a mission timer Timer("F", a, b) registered at time 0 on a random_c of the given seed.

Usage: timer_model.py CORE_TEST_DIR seed a b step steps
Prints, for each step time k * step (k = 1 .. steps), the number of calls that step makes.
"""
import sys

sys.path.insert(0, sys.argv[1])
import maths_random as m  # noqa: E402

f32 = m.f32
seed, a, b, step, steps = int(sys.argv[2]), f32(float(sys.argv[3])), f32(float(sys.argv[4])), float(sys.argv[5]), int(sys.argv[6])
o = m.Object.__new__(m.Object)
o.seed = seed & 0x7FFFFFFF


def random_range(lo, hi):
    if not lo < hi:
        return lo
    return f32(lo + f32(o.random() * f32(hi - lo)))


next_time = f32(f32(0.0) + random_range(a, b))
for k in range(1, steps + 1):
    t = f32(k * step)
    calls = 0
    while not next_time > t:
        next_time = f32(next_time + random_range(a, b))
        calls += 1
    print(calls)
