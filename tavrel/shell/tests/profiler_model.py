"""An independent model of the profiler's report. Input: frames of blocks in opening order, one
"label<TAB>level<TAB>ticks" line each, frames separated by a line "--". Output: the report file."""
import sys

import numpy as np

f32 = np.float32


def percents(blocks):
    total = f32(0)
    for _, level, ticks in blocks:
        if level == 0:
            total = f32(total + f32(ticks))
    out = []
    for i, (_, level, ticks) in enumerate(blocks):
        p = f32(0)
        if level == 0:
            if total > 0:
                p = f32(f32(f32(ticks) / total) * f32(100))
        else:
            for j in range(i - 1, -1, -1):
                if blocks[j][1] == level - 1:
                    if blocks[j][2]:
                        p = f32(f32(f32(ticks) * f32(100)) / f32(blocks[j][2]))
                    break
        out.append(p)
    return out


def g(x):
    return "%g" % float(x)


def main(src, dst):
    frames, frame = [], []
    for line in open(src, encoding="utf-8").read().splitlines():
        if line == "--":
            frames.append(frame)
            frame = []
        elif line:
            label, level, ticks = line.split("\t")
            frame.append((label, int(level), int(ticks)))
    stats = []  # [id, label, level, min, max, avg, calls]
    for blocks in frames:
        for block_id, ((label, level, _), p) in enumerate(zip(blocks, percents(blocks))):
            line = next((s for s in stats if s[1] == label), None)
            if line is None:
                stats.append([block_id, label, level, p, p, p, 1])
            else:
                line[6] += 1
                n = line[6]
                line[3] = min(line[3], p)
                line[4] = max(line[4], p)
                line[5] = f32(f32(f32(line[5] * f32(n - 1)) + p) / f32(n))
    text = "                               Label | Level | Calls | Min %       | Max %       | Avg %\n"
    text += "-------------------------------------+-------+-------+-------------+-------------+-------------\n"
    ones = []
    for s in sorted(stats, key=lambda s: s[0]):
        text += "%36s | %5d | %5d | %10s%% | %10s%% | %10s%%\n" % (s[1], s[2], s[6], g(s[3]), g(s[4]), g(s[5]))
        if s[2] == 1:
            ones.append(s)
    text += "\n\n\nLevel 1 blocks sorted by average time taken.\n"
    text += "                               Label | Min %       | Max %       | Avg %\n"
    text += "-------------------------------------+-------------+-------------+-------------\n"
    for s in sorted(ones, key=lambda s: -s[5]):
        text += "%36s | %10s%% | %10s%% | %s%%\n" % (s[1], g(s[3]), g(s[4]), g(s[5]))
    open(dst, "w", encoding="utf-8", newline="").write(text)


main(sys.argv[1], sys.argv[2])
