# A straight-chase rocket's flight in single precision: launched at 10 along +z from the origin towards a box whose
# near face is at z = face; one Process per frame at 10 + k/rate. Arguments: rate, radius, face, frames. Prints the
# frames whose Process ran a segment test, then "hit k" for the test that reached the face (or nothing).
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


rate, radius, face = f32(float(sys.argv[1])), f32(float(sys.argv[2])), f32(float(sys.argv[3]))
frames = int(sys.argv[4])
interval = f32(1.0 / 15.0)
z = 0.0
last_process = f32(10.0)
last_test_time, last_test_z = 0.0, 0.0
tests, hit = [], None
for k in range(1, frames + 1):
    t = f32(f32(10.0) + f32(f32(float(k)) / rate))
    if last_test_time == 0.0:
        last_test_time = f32(t - interval)
    dt = min(f32(t - last_process), f32(0.2))
    last_process = t
    z = f32(z + f32(f32(dt) * f32(300.0)))
    if f32(last_test_time + interval) <= t:
        tests.append(k)
        # The ray runs from one radius behind the last test position to one radius beyond the position.
        if f32(last_test_z - radius) <= face <= f32(z + radius):
            hit = k
            break
        last_test_time, last_test_z = t, z
print(' '.join(str(k) for k in tests))
if hit is not None:
    print('hit', hit)
