#!/usr/bin/env python3
"""Plays the game end to end over the example content: makes the game folder, plays the first mission to its win
and to its loss headless, starts the second mission directly, starts a copy of it that does not compile, opens the
in-game menus over the first mission and quits through them, plays the win again in a real window, then checks
everything with check.py.

usage: play.py TAVREL QUILLMESH [OUT] [--no-content] [--no-window] [--timeout S]

OUT (default examples/out) receives the game folder game/ and one folder per run under e2e/ (see check.py).
--no-content plays an existing OUT/game. A run whose input script is not there yet is left out and said so.
Exit status 0 when every run and check passed.
"""
import argparse
import glob
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import check  # noqa: E402
import run_window  # noqa: E402

# name, input script, arguments.
RUNS = [
    ('win', 'play_win.txt', []),
    ('lose', 'play_lose.txt', ['skipmovies']),
    ('m02', 'play_m02.txt', ['mission', 'data/missions/m02.lua']),
    ('bad', 'play_m02.txt', ['mission', 'data/missions/bad.lua']),
    ('menus', 'ingame_menus.txt', ['mission', 'data/missions/m01.lua']),
]


def collect(out, game, directory, since):
    """The grabs the run made (its script writes them beside the game folder) and the profiler's reports."""
    for folder in (out, game):
        for path in glob.glob(os.path.join(folder, '*.png')):
            if os.path.getmtime(path) >= since:
                shutil.move(path, os.path.join(directory, os.path.basename(path)))
    for name in ('profiler.txt', 'profiler_times.txt'):
        report = os.path.join(game, name)
        if os.path.exists(report):
            shutil.move(report, os.path.join(directory, name))


def headless(out, game, name, script, arguments, timeout):
    since = time.time()
    directory = os.path.join(out, 'e2e', name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    config = tempfile.mkdtemp()
    try:
        run_window.seed_config(config, check.WIDTH, check.HEIGHT)
        env = dict(os.environ, XDG_CONFIG_HOME=config, TAVREL_HEADLESS='1', TAVREL_INPUT_SCRIPT=script,
                   TAVREL_AUDIO_WAV=os.path.join(directory, 'audio.wav'))
        started = time.monotonic()
        with open(os.path.join(directory, 'stdout.txt'), 'wb') as stdout, \
                open(os.path.join(directory, 'stderr.txt'), 'wb') as stderr, \
                open(os.path.join(directory, 'stage_clock.txt'), 'w') as clock:
            # A terminal, so that the game writes each line when it has it: the wall clock at each stage line gives
            # the real frame time.
            master, slave = pty.openpty()
            game_process = subprocess.Popen(['./tavrel'] + arguments, cwd=game, env=env, stdin=subprocess.DEVNULL,
                                            stdout=slave, stderr=stderr)
            os.close(slave)
            timed_out = threading.Event()

            def stop():
                timed_out.set()
                run_window.end(game_process)
            watchdog = threading.Timer(timeout, stop)
            watchdog.start()
            with os.fdopen(master, 'rb', buffering=0) as terminal:
                pending = b''
                while True:
                    try:
                        chunk = terminal.read(65536)
                    except OSError:  # the game closed its side
                        chunk = b''
                    if not chunk:
                        break
                    stdout.write(chunk.replace(b'\r\n', b'\n'))
                    lines = (pending + chunk).split(b'\n')
                    pending = lines.pop()
                    for line in lines:
                        found = check.STAGE_LINE.match(line.decode('utf-8', 'replace'))
                        if found:
                            clock.write('%s %s %.4f\n' % (found.group(1), found.group(2),
                                                           time.monotonic() - started))
            status = game_process.wait()
            watchdog.cancel()
            if timed_out.is_set():
                status = 'timeout'
                watchdog.join()
        print('%s: status %s in %.0f s' % (name, status, time.monotonic() - started))
        with open(os.path.join(directory, 'status.txt'), 'w') as f:
            f.write('%s\n' % status)
        with open(os.path.join(directory, 'arguments.txt'), 'w') as f:
            f.write(' '.join(arguments) + '\n')
        shutil.copy2(os.path.join(config, 'tavrel', 'registry.txt'), os.path.join(directory, 'registry.txt'))
    finally:
        shutil.rmtree(config, ignore_errors=True)
    collect(out, game, directory, since)


def window(out, game, script, timeout):
    since = time.time()
    directory = os.path.join(out, 'e2e', 'window')
    shutil.rmtree(directory, ignore_errors=True)
    started = time.monotonic()
    status = run_window.main(['run_window.py', game, script, directory, '--size', '%dx%d' % (check.WIDTH, check.HEIGHT),
                              '--timeout', str(timeout), '--wav', os.path.join(directory, 'audio.wav')])
    print('window: status %s in %.0f s' % (status, time.monotonic() - started))
    with open(os.path.join(directory, 'arguments.txt'), 'w') as f:
        f.write('\n')
    collect(out, game, directory, since)


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('tavrel')
    parser.add_argument('quillmesh')
    parser.add_argument('out', nargs='?', default=os.path.join(ROOT, 'examples', 'out'))
    parser.add_argument('--no-content', action='store_true')
    parser.add_argument('--no-window', action='store_true')
    parser.add_argument('--timeout', type=float, default=600)
    args = parser.parse_args(argv[1:])
    out = os.path.abspath(args.out)
    game = os.path.join(out, 'game')
    if not args.no_content:
        subprocess.run([sys.executable, os.path.join(HERE, 'make_content.py'), os.path.abspath(args.tavrel),
                        os.path.abspath(args.quillmesh), game], check=True)
    for path in glob.glob(os.path.join(out, 'e2e', '*')):
        shutil.rmtree(path, ignore_errors=True)
    played = 0
    for name, script, arguments in RUNS:
        path = os.path.join(HERE, script)
        if not os.path.exists(path):
            print('%s: left out, %s is not written yet' % (name, script))
            continue
        headless(out, game, name, path, arguments, args.timeout)
        played += 1
    if not args.no_window and os.path.exists(os.path.join(HERE, RUNS[0][1])):
        window(out, game, os.path.join(HERE, RUNS[0][1]), args.timeout)
    if not played:
        print('no input script of the level yet: nothing played')
        return 0
    return check.main(['check.py', os.path.join(out, 'e2e')])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
