# The frames on which a weapon shoots when each frame runs its Process and then Fire, in single precision.
# Arguments: reload time, reload-time multiplier, base time, frame count, carry (1 or 0); prints the frames.
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


reload_time, multiplier, base = (f32(float(a)) for a in sys.argv[1:4])
frames, use_carry = int(sys.argv[4]), sys.argv[5] == '1'
state, carry, start, last = 0, 0.0, 0.0, 0.0
pause = f32(0.05)
shots = []
for k in range(1, frames + 1):
    t = f32(f32(float(k)) / f32(60.0))
    if base != 0.0:
        t = f32(base + t)
    if state == 2:
        elapsed, length = f32(t - start), f32(reload_time * multiplier)
        if elapsed >= length:
            carry = min(f32(elapsed - length), length) if use_carry else 0.0
            state = 1
    elif state == 4 and f32(t - last) >= pause:
        state = 1
    if state == 2:
        continue
    if state == 0:
        state, start = 2, f32(t - carry)
        continue
    last = t
    shots.append(k)
    state, start = 2, f32(t - carry)
print(' '.join(str(k) for k in shots))
