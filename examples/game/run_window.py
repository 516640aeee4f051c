#!/usr/bin/env python3
"""Plays an input script in a real window: a virtual X server (Xvfb), SDL's X11 video driver and Mesa's GL. At each
stage line of the mission log ("stage <name> <time>" on standard output) the game is held while ImageMagick takes
the whole screen as OUT/screen_<name>.png, at the game's display size; likewise at each of the script's grabs (the
line "grab <file>"), as OUT/screen_grab_<file's name>.png.

usage: run_window.py GAME_DIR SCRIPT OUT [--size WxH] [--screen WxH] [--config DIR] [--wav FILE] [--timeout S]
                     [--arg ARG]...

--size is the game's display mode (640x480); --screen the X server's, by default the stand-in desktop's 1024x768,
at which the game's SDL window is made. The game window itself follows the display mode it switches to, in both
modes, and the frames are scaled to the SDL window, so an input script's mouse positions (in the game window) mean
the same headless and here.

GAME_DIR holds the program; each ARG goes to it. OUT receives stdout.txt,
stderr.txt and status.txt; the script's own grabs go where the script names them. Without --config a scratch
settings folder is seeded with the screen size. The exit status is the game's.
"""
import argparse
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STAGE_LINE = re.compile(rb'^stage (\S+) \S+\s*$')
GRAB_LINE = re.compile(rb'^grab (\S+)\s*$')
# The X11 video driver brings the session bus library, which keeps a block for the life of the process; with the
# GL driver's own (as the test programs list them) it is no leak of the game's.
LEAKS_OUTSIDE = ['libdbus-1.so', 'swrast_dri.so', 'libgallium', 'libLLVM', 'libglapi.so']


# The game's settings as a first start writes them (a store without "version" is not read at all, and a value
# missing from a read one counts as 0: silent music and sounds).
SETTINGS = [('version', 4), ('always_on_top', 1), ('glow', 0), ('blur', 0), ('texture_quality', 1), ('lod_quality', 1),
            ('sec_cam', 1), ('gamma', 0x3eaaaaab), ('music_volume', 0x3f800000), ('sound_volume', 0x3f800000),
            ('mouse_sensitivity', 0x3f000000), ('invert_x_axis', 0), ('invert_y_axis', 0), ('sound_system', 1),
            ('frequency', 44100), ('bits', 16), ('software_mixing', 0), ('refresh frequency', 10),
            ('show_planes_info', 0), ('tips_unlocked', 0)]


def seed_config(config, width, height):
    """A settings store with the first start's values and the renderer's display size."""
    path = os.path.join(config, 'tavrel', 'registry.txt')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    key = 'Software\\Vellorin\\Pelmar'
    lines = ['[Software]', '', '[Software\\Vellorin]', '', '[%s]' % key]
    lines += ['"%s"=dword:%08x' % value for value in SETTINGS]
    lines += ['', '[%s\\Z3K Direct3D Renderer]' % key, '"Width"=dword:%08x' % width, '"Height"=dword:%08x' % height, '']
    with open(path, 'w') as f:
        f.write('\n'.join(lines))


def free_display():
    for number in range(91, 200):
        if not os.path.exists('/tmp/.X11-unix/X%d' % number) and not os.path.exists('/tmp/.X%d-lock' % number):
            return number
    raise RuntimeError('no free X display number')


def start_server(width, height):
    number = free_display()
    server = subprocess.Popen(['Xvfb', ':%d' % number, '-screen', '0', '%dx%dx24' % (width, height), '-nolisten',
                               'tcp'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists('/tmp/.X11-unix/X%d' % number):
            return server, ':%d' % number
        if server.poll() is not None:
            break
        time.sleep(0.05)
    server.kill()
    server.wait()
    raise RuntimeError('Xvfb did not start on :%d' % number)


def screenshot(display, path, game, size):
    """The screen while the game is held, so that the frame shown is the one of the stage line."""
    os.kill(game.pid, signal.SIGSTOP)
    try:
        subprocess.run(['import', '-display', display, '-window', 'root', '-resize', size + '!', path], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.kill(game.pid, signal.SIGCONT)


def end(process, grace=10):
    """Ends a process as kill and timeout do, with SIGTERM; SIGKILL only when it has not ended after the grace."""
    if process.poll() is not None:
        return process.returncode
    process.terminate()
    try:
        return process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def window_env(display, config, script, out):
    """The game's environment in a window on the display; the leak checker's suppressions go into OUT."""
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER='x11', XDG_CONFIG_HOME=config,
               TAVREL_INPUT_SCRIPT=os.path.abspath(script), LIBGL_ALWAYS_SOFTWARE='1')
    env.pop('TAVREL_HEADLESS', None)
    suppressions = os.path.join(out, 'lsan_suppressions.txt')
    with open(suppressions, 'w') as f:
        f.write(''.join('leak:%s\n' % library for library in LEAKS_OUTSIDE))
    env['LSAN_OPTIONS'] = ':'.join(filter(None, [env.get('LSAN_OPTIONS'), 'suppressions=' + suppressions]))
    return env


def play(args, display, config):
    env = window_env(display, config, args.script, args.out)
    if args.wav:
        env['TAVREL_AUDIO_WAV'] = os.path.abspath(args.wav)
    # A terminal for standard output, so that the mission log comes line by line.
    master, slave = pty.openpty()
    with open(os.path.join(args.out, 'stderr.txt'), 'wb') as errors:
        game = subprocess.Popen(['./tavrel'] + args.arguments, cwd=args.game_dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=errors)
    os.close(slave)
    deadline = time.monotonic() + args.timeout
    log, pending = bytearray(), b''
    while True:
        ready, _, _ = select.select([master], [], [], 0.5)
        chunk = b''
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the game closed its side
                chunk = b''
            if not chunk and game.poll() is not None:
                break
        log += chunk
        pending += chunk
        *lines, pending = pending.replace(b'\r\n', b'\n').split(b'\n')
        for line in lines:
            found, grab = STAGE_LINE.match(line), GRAB_LINE.match(line)
            name = found.group(1).decode() if found else grab and 'grab_' + os.path.splitext(
                os.path.basename(grab.group(1).decode()))[0]
            if name and game.poll() is None:
                screenshot(display, os.path.join(args.out, 'screen_%s.png' % name), game, args.size)
        if time.monotonic() > deadline:
            end(game)
            print('run_window: the game ran longer than %g s' % args.timeout, file=sys.stderr)
            break
        if not ready and game.poll() is not None:
            break
    status = game.wait()
    os.close(master)
    with open(os.path.join(args.out, 'stdout.txt'), 'wb') as f:
        f.write(bytes(log).replace(b'\r\n', b'\n'))
    with open(os.path.join(args.out, 'status.txt'), 'w') as f:
        f.write('%d\n' % status)
    return status


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('game_dir')
    parser.add_argument('script')
    parser.add_argument('out')
    parser.add_argument('--size', default='640x480')
    parser.add_argument('--screen', default='1024x768')
    parser.add_argument('--config')
    parser.add_argument('--wav')
    parser.add_argument('--timeout', type=float, default=600)
    parser.add_argument('--arg', action='append', default=[], dest='arguments')
    args = parser.parse_args(argv[1:])
    width, height = (int(v) for v in args.size.split('x'))
    os.makedirs(args.out, exist_ok=True)
    scratch = None if args.config else tempfile.mkdtemp()
    config = args.config or scratch
    if scratch:
        seed_config(config, width, height)
    server, display = start_server(*(int(v) for v in args.screen.split('x')))
    try:
        status = play(args, display, config)
    finally:
        end(server)
        if scratch:
            shutil.copy2(os.path.join(config, 'tavrel', 'registry.txt'), os.path.join(args.out, 'registry.txt'))
            shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == '__main__':
    sys.exit(main(sys.argv))
