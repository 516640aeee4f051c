#!/usr/bin/env python3
"""Plays the front end headless over a game folder at one display size or more, and checks each run with
check_front_end.py (the pages' bodies and labels, the reading of the grabs, the sound), and the settings it stored:
the gamma the script set and the two players.

usage: front_end.py GAME_DIR OUT [--size WxH]... [--timeout S]

Each size (by default 1024x768 and 640x480) plays in OUT/WxH/: a linked copy of GAME_DIR (game/), a settings store
seeded with the first start's values and that display size (config/), the input script front_end.txt with its mouse
positions scaled to the size (front_end.txt), the captured sound (audio.wav), the game's output (output.txt) and the
grabs. Exit status 0 when every run and check passed.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import end_signal  # noqa: E402
import run_window  # noqa: E402

SCRIPT = os.path.join(HERE, 'front_end.txt')
# The size the script's mouse positions are given for.
SCRIPT_SIZE = (1024, 768)
GAMMA, GAMMA_TOLERANCE = 0.75, 0.05
PLAYERS = 2


def scaled_script(path, width, height):
    """The input script with each "mouse_move x y" scaled from SCRIPT_SIZE to the size."""
    with open(SCRIPT) as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        fields = line.split()
        if len(fields) == 4 and fields[1] == 'mouse_move':
            fields[2] = str(round(int(fields[2]) * width / SCRIPT_SIZE[0]))
            fields[3] = str(round(int(fields[3]) * height / SCRIPT_SIZE[1]))
            line = ' '.join(fields)
        out.append(line)
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


def stored(config, name):
    """A dword of the game's settings key in the store, or None."""
    path = os.path.join(config, 'tavrel', 'registry.txt')
    if not os.path.exists(path):
        return None
    with open(path, encoding='utf-8', errors='replace') as f:
        found = re.search(r'^"%s"=dword:([0-9a-fA-F]{8})$' % re.escape(name), f.read(), re.M)
    return int(found.group(1), 16) if found else None


def play(game, out, width, height, timeout):
    """One run; the failures."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    copy = os.path.join(out, 'game')
    end_signal.link_copy(game, copy)
    config = os.path.join(out, 'config')
    run_window.seed_config(config, width, height)
    script = os.path.join(out, 'front_end.txt')
    scaled_script(script, width, height)
    audio = os.path.join(out, 'audio.wav')
    env = dict(os.environ, XDG_CONFIG_HOME=config, TAVREL_HEADLESS='1', TAVREL_INPUT_SCRIPT=script,
               TAVREL_AUDIO_WAV=audio)
    failures = []
    with open(os.path.join(out, 'output.txt'), 'wb') as output:
        try:
            status = subprocess.run(['./tavrel', 'skipmovies'], cwd=copy, env=env, stdin=subprocess.DEVNULL,
                                    stdout=output, stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            status = 'timeout'
    if status != 0:
        failures.append('the game ended with status %s (see %s)' % (status, os.path.join(out, 'output.txt')))
    gamma = stored(config, 'gamma')
    gamma = struct.unpack('<f', struct.pack('<I', gamma))[0] if gamma is not None else None
    if gamma is None or abs(gamma - GAMMA) > GAMMA_TOLERANCE:
        failures.append('the stored gamma is %s, not about %g' % (gamma, GAMMA))
    if stored(config, 'players cnt') != PLAYERS:
        failures.append('%s players stored, not %d' % (stored(config, 'players cnt'), PLAYERS))
    checked = subprocess.run([sys.executable, os.path.join(HERE, 'check_front_end.py'), out, audio, '--size',
                              '%dx%d' % (width, height), '--script', script], stdout=subprocess.PIPE, text=True)
    failures += [line for line in checked.stdout.splitlines() if not line.startswith('ocr ')]
    print(''.join('%dx%d %s\n' % (width, height, line) for line in checked.stdout.splitlines()
                  if line.startswith('ocr ')), end='')
    if checked.returncode and not failures:
        failures.append('check_front_end.py failed with status %d' % checked.returncode)
    return failures


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('game')
    parser.add_argument('out')
    parser.add_argument('--size', action='append')
    parser.add_argument('--timeout', type=float, default=600)
    args = parser.parse_args(argv[1:])
    failures = []
    for size in args.size or ['1024x768', '640x480']:
        width, height = (int(v) for v in size.split('x'))
        out = os.path.join(os.path.abspath(args.out), '%dx%d' % (width, height))
        failures += ['%s: %s' % (size, line) for line in play(os.path.abspath(args.game), out, width, height,
                                                               args.timeout)]
        print('%s: grabs in %s' % (size, out))
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
