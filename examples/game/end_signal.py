#!/usr/bin/env python3
"""Ends idle runs of the game with a signal, as kill, timeout and Ctrl+C do: each run must end within 2 s with
status 0 the way the game's own quit does, its settings saved and the profiler's report written. Headless with
SIGTERM and SIGINT, then with SIGTERM in a window on a virtual X server (Xvfb).

usage: end_signal.py GAME_DIR [--no-window]

GAME_DIR is a game folder as make_content.py writes it; the runs play in a linked copy of it. Exit status 0 when
every run passed.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_window  # noqa: E402

# The clock steps 20 ms a frame; the grab tells that the menu has drawn its frames and waits for input.
IDLE_SCRIPT = '0 frame_ms 20\n5 grab ready.png\n'
START_TIMEOUT = 120  # the sanitizer build starts slowly
END_TIMEOUT = 2


def link_copy(source, target):
    def link(src, dst):
        try:
            os.link(src, dst)
        except OSError:
            shutil.copy2(src, dst)
    shutil.copytree(source, target, copy_function=link)


def play(game, name, signal_number, display, scratch):
    """One run: a list of what went wrong, and the seconds from the signal to the end."""
    config = os.path.join(scratch, 'config_' + name)
    run_window.seed_config(config, 640, 480)
    store = os.path.join(config, 'tavrel', 'registry.txt')
    script = os.path.join(scratch, 'idle.txt')
    with open(script, 'w') as f:
        f.write(IDLE_SCRIPT)
    for leftover in ('ready.png', 'profiler.txt'):
        if os.path.exists(os.path.join(game, leftover)):
            os.remove(os.path.join(game, leftover))
    if display:
        env = run_window.window_env(display, config, script, scratch)
    else:
        env = dict(os.environ, XDG_CONFIG_HOME=config, TAVREL_HEADLESS='1', TAVREL_INPUT_SCRIPT=script)
    with open(os.path.join(scratch, name + '_stdout.txt'), 'wb') as out, \
            open(os.path.join(scratch, name + '_stderr.txt'), 'wb') as errors:
        process = subprocess.Popen(['./tavrel', 'skipmovies'], cwd=game, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=errors)
        problems = []
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(os.path.join(game, 'ready.png')) and process.poll() is None:
            if time.monotonic() > deadline:
                problems.append('no grab within %d s' % START_TIMEOUT)
                break
            time.sleep(0.05)
        if process.poll() is not None:
            problems.append('ended by itself with status %s' % process.returncode)
        if problems:
            run_window.end(process)
            return problems, None
        time.sleep(0.2)  # the grab's file is complete
        stored = os.stat(store).st_mtime_ns
        sent = time.time_ns()
        process.send_signal(signal_number)
        try:
            status = process.wait(END_TIMEOUT)
        except subprocess.TimeoutExpired:
            run_window.end(process)
            return ['still running %d s after %s' % (END_TIMEOUT, signal.Signals(signal_number).name)], None
        took = (time.time_ns() - sent) / 1e9
    if status != 0:
        problems.append('status %d' % status)
    if os.stat(store).st_mtime_ns <= stored:
        problems.append('the settings were not saved')
    # Removed before the run, and written only at its end.
    if not os.path.exists(os.path.join(game, 'profiler.txt')):
        problems.append('no profiler report')
    return problems, took


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('game_dir')
    parser.add_argument('--no-window', action='store_true')
    args = parser.parse_args(argv[1:])
    scratch = tempfile.mkdtemp()
    failed = 0
    try:
        game = os.path.join(scratch, 'game')
        link_copy(os.path.abspath(args.game_dir), game)
        runs = [('headless_SIGTERM', signal.SIGTERM, False), ('headless_SIGINT', signal.SIGINT, False)]
        if not args.no_window:
            runs.append(('window_SIGTERM', signal.SIGTERM, True))
        for name, signal_number, windowed in runs:
            server = display = None
            if windowed:
                server, display = run_window.start_server(1024, 768)
            try:
                problems, took = play(game, name, signal_number, display, scratch)
            finally:
                if server:
                    run_window.end(server)
            print('%s: %s%s' % (name, '; '.join(problems) if problems else 'ok',
                                '' if took is None else ', ended %.2f s after the signal' % took))
            if problems:
                failed += 1
                with open(os.path.join(scratch, name + '_stderr.txt'), 'rb') as f:
                    sys.stdout.write(f.read()[-3000:].decode('utf-8', 'replace'))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
