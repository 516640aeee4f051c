#!/usr/bin/env python3
"""Plays the first mission to its win N times in one process, headless, and prints the process's resident memory at
the start of each play (after the previous one is torn down) and after the last: what a level leaves behind shows
as growth from play to play.

usage: memory_plays.py GAME [N] [--script FILE] [--wrap 'COMMAND ...']

GAME is the game folder examples/game/make_content.py writes (examples/out/game). The input script is made from
play_win.txt: its new player and Career, then its flight N times, each time from the career page, where the first
row of the mission list picks the first mission again before Start; then Exit and Yes. --script keeps it in FILE.
--wrap runs the game under a tool (e.g. 'heaptrack -o /tmp/plays'); the memory read is then the tool's process's.
Exit status 0 when the game ran all N plays and ended by itself.
"""
import argparse
import os
import pty
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check  # noqa: E402
import run_window  # noqa: E402

# Counts of play_win.txt: the click on Start, and the career page back after the mission's end.
START = 310
BACK = 890
# From one Start to the next, with the mission row picked on the way.
PERIOD = 600
MISSION_ROW = (250, 183)
STAGE_START = 'start'


def read_events(path):
    events = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith('#'):
                continue
            events.append((int(words[0]), ' '.join(words[1:])))
    return events


def make_script(plays):
    events = read_events(os.path.join(HERE, 'play_win.txt'))
    lines = ['%d %s' % e for e in events if e[0] < START]
    flight = [e for e in events if START <= e[0] <= BACK and not e[1].startswith('grab')]
    for k in range(plays):
        shift = k * PERIOD
        if k:
            lines += ['%d mouse_move %d %d' % (START - 8 + shift, *MISSION_ROW), '%d button_down' % (START - 6 + shift),
                      '%d button_up' % (START - 4 + shift)]
        lines += ['%d %s' % (count + shift, event) for count, event in flight]
    end = [e for e in events if e[0] > BACK]
    shift = (plays - 1) * PERIOD
    lines += ['%d %s' % (count + shift, event) for count, event in end if not event.startswith('grab')]
    return '\n'.join(lines) + '\n'


def resident_mb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument('game')
    parser.add_argument('plays', nargs='?', type=int, default=50)
    parser.add_argument('--script')
    parser.add_argument('--wrap', default='')
    args = parser.parse_args(argv[1:])
    config = tempfile.mkdtemp()
    script = args.script or os.path.join(config, 'plays.txt')
    with open(script, 'w') as f:
        f.write(make_script(args.plays))
    run_window.seed_config(config, check.WIDTH, check.HEIGHT)
    env = dict(os.environ, XDG_CONFIG_HOME=config, TAVREL_HEADLESS='1', TAVREL_INPUT_SCRIPT=script,
               TAVREL_AUDIO_WAV=os.devnull)
    # A terminal, so that the game writes each stage line when it has it.
    master, slave = pty.openpty()
    game = subprocess.Popen(args.wrap.split() + ['./tavrel'], cwd=args.game, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.DEVNULL)
    os.close(slave)
    samples = []
    wins = 0
    last = 0.0
    pending = b''
    with os.fdopen(master, 'rb', buffering=0) as terminal:
        while True:
            try:
                chunk = terminal.read(65536)
            except OSError:
                chunk = b''
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b'\n')
            for line in lines:
                found = check.STAGE_LINE.match(line.decode('utf-8', 'replace').strip())
                if found and found.group(1) == STAGE_START:
                    samples.append(resident_mb(game.pid))
                elif found and found.group(1) == 'achieved':
                    wins += 1
                    last = resident_mb(game.pid)
    status = game.wait()
    print('play  RSS at its start (MB)')
    for i, mb in enumerate(samples):
        print('%4d  %.1f' % (i + 1, mb))
    print(' end  %.1f  (after the last success; %d of %d plays won)' % (last, wins, len(samples)))
    if len(samples) > 2:
        print('growth after the second play: %.1f MB over %d plays' % (samples[-1] - samples[1], len(samples) - 2))
    return 0 if status == 0 and len(samples) == wins == args.plays else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
