#!/usr/bin/env python3
"""Checks a headless run of the front end over the content of make_content.py with the input script
front_end.txt: every grab shows the colour of each control's body inside the rectangle the menu set gives it (and
the dialogs over their pages), each button its own label, lit where the script has left the mouse over it (by
check.check_label), the new player's row has ink that the list had not before, and the captured sound (the game's
WAV capture, TAVREL_AUDIO_WAV) is a valid WAV that carries the menu music's tone.

The README's table of the controls names, for each action of the bindings file the content writes
(GRAB_DIR/game/actions.accfg), the key or mouse object it is bound to, and no action that the file lacks.

usage: check_front_end.py GRAB_DIR AUDIO_WAV      exit status 0 when all holds, else 1 with the failures listed
       check_front_end.py --controls GAME_DIR     only the README's table against GAME_DIR/actions.accfg
"""
import os
import struct
import sys
import uuid
import wave

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check  # noqa: E402
import make_content as content  # noqa: E402

WIDTH, HEIGHT = 1024, 768
TOLERANCE = 40
# Share of a rectangle's pixels that must show the body's colour: captions, marks and arrows cover the rest.
SHARE = 0.4
# What each grab shows: pages and dialogs, in drawing order (a dialog's controls are checked, the page's only
# where no dialog control lies over them).
GRABS = {
    'main': ['main'], 'players': ['Players'], 'new_player': ['Players', 'Dialog_New_Player'],
    'players_anna': ['Players'], 'career': ['Career'], 'options': ['Options'], 'options_gamma': ['Options'],
    'credits': ['Credits'], 'exit': ['Credits', 'Dialog_Yes_no'],
}
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'front_end.txt')
FAILURES = check.FAILURES


def fail(text):
    FAILURES.append(text)


def pixels(rect):
    x, y, w, h = rect
    return slice(int(y * HEIGHT) + 2, int((y + h) * HEIGHT) - 2), slice(int(x * WIDTH) + 2, int((x + w) * WIDTH) - 2)


def share_of(image, rect, colour):
    rows, columns = pixels(rect)
    return check.colour_share(image, (columns.start, rows.start, columns.stop, rows.stop), colour, TOLERANCE)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def check_grab(directory, name, pages, mouse=None):
    path = os.path.join(directory, name + '.png')
    if not os.path.exists(path):
        return fail('%s: no grab' % name)
    image = np.asarray(Image.open(path).convert('RGB'))
    if image.shape[:2] != (HEIGHT, WIDTH):
        return fail('%s: %s instead of %d x %d' % (name, image.shape, WIDTH, HEIGHT))
    table = {page: controls for page, controls, _ in content.PAGES}
    covering = []
    for page in reversed(pages):
        for kind, control, x, y, w, h in table[page]:
            rect = (x, y, w, h)
            if any(overlaps(rect, other) for other in covering):
                continue
            if kind == 'button':
                # Under a dialog a page's buttons keep whatever look they had when it opened.
                check.check_label(name, image, control, rect, mouse if page == pages[-1] else None)
                continue
            colour = content.COLOURS[content.KINDS[kind][2]]
            share = share_of(image, rect, colour)
            if share < SHARE:
                fail('%s: %s "%s" shows its colour on %.0f%% of %s' % (name, page, control, 100 * share, rect))
        covering += [(x, y, w, h) for _, _, x, y, w, h in table[page]]
    corner = share_of(image, (0.0, 0.92, 0.05, 0.08), content.COLOURS['background'])
    if corner < 0.9:
        fail('%s: the background shows on %.0f%% of the corner' % (name, 100 * corner))
    if 'Career' in pages and share_of(image, content.MAP_ON_SCREEN, content.MISSIONS[0][1]) < 0.9:
        fail('%s: the first mission\'s map is not on the board' % name)
    return image


def ink(image, rect):
    """White text pixels in the rectangle."""
    rows, columns = pixels(rect)
    return int(np.sum(np.all(image[rows, columns] > 200, axis=2)))


def check_sound(path):
    try:
        rate, mono = check.read_wav(path)
    except (OSError, EOFError, ValueError, wave.Error) as error:
        return fail('sound: %s is no 16-bit WAV: %s' % (path, error or type(error).__name__))
    if len(mono) < rate:
        return fail('sound: %d frames captured' % len(mono))
    piece = mono[len(mono) // 4:len(mono) // 4 + 32768]
    if np.sqrt(np.mean(piece * piece)) < 100:
        return fail('sound: silent where the music plays')
    peak = check.dominant(piece, rate)
    if abs(peak - content.MUSIC_TONE) > 3:
        fail('sound: the loudest frequency is %.1f Hz, not the music\'s %d Hz' % (peak, content.MUSIC_TONE))


README = os.path.join(check.ROOT, 'README.md')
KEYBOARD = uuid.UUID('6F1D2B61-D5A0-11CF-BFC7-444553540000').bytes_le
MOUSE = uuid.UUID('6F1D2B60-D5A0-11CF-BFC7-444553540000').bytes_le
# The README's names of the bound objects: the keyboard's by DirectInput scan code, the system mouse's by object id.
OBJECT_NAMES = {(KEYBOARD, 0x01): 'Escape', (KEYBOARD, 0x0E): 'Backspace', (KEYBOARD, 0x0F): 'Tab',
                (KEYBOARD, 0x1C): 'Enter', (KEYBOARD, 0x39): 'Space', (MOUSE, 0): 'mouse, left and right',
                (MOUSE, 4): 'mouse, up and down', (MOUSE, 8): 'mouse wheel'}
for first, keys in ((0x02, '1234567890'), (0x10, 'QWERTYUIOP'), (0x1E, 'ASDFGHJKL'), (0x2C, 'ZXCVBNM')):
    OBJECT_NAMES.update({(KEYBOARD, first + i): key for i, key in enumerate(keys)})
CONTROLS_HEADER = '| key or mouse | action in `actions.accfg` |'


def bindings(path):
    """The actions of a binding file in order: (name, device GUID, object id)."""
    with open(path, 'rb') as f:
        data = f.read()

    def chunks(body):
        at = 0
        while at + 8 <= len(body):
            size = struct.unpack_from('<I', body, at + 4)[0]
            yield body[at:at + 4].decode('latin-1'), body[at + 8:at + 8 + size]
            at += 8 + size

    out = []
    for tag, body in chunks(data):
        if tag != 'acac':
            continue
        for field, value in chunks(body):
            if field == 'name':
                out.append([value.split(b'\0')[0].decode('latin-1'), None, None])
            elif field == 'devg' and out:
                out[-1][1] = value
            elif field == 'objn' and out:
                out[-1][2] = struct.unpack('<I', value)[0]
    return [tuple(action) for action in out]


def readme_controls(text):
    """The README's table of the controls: action -> the key or mouse object its row names."""
    rows, inside = {}, False
    for line in text.splitlines():
        if line.startswith(CONTROLS_HEADER):
            inside = True
            continue
        if inside and not line.startswith('|'):
            break
        cells = [cell.strip() for cell in line.strip('|').split('|')]
        if inside and len(cells) >= 2 and cells[1].strip('`-'):
            rows[cells[1].strip('`')] = cells[0]
    return rows


def check_controls(accfg):
    if not os.path.exists(accfg):
        return fail('controls: no bindings file %s' % accfg)
    with open(README, encoding='utf-8') as f:
        table = readme_controls(f.read())
    if not table:
        return fail('controls: the README has no table of the controls ("%s")' % CONTROLS_HEADER)
    bound = bindings(accfg)
    for name, device, object_id in bound:
        key = OBJECT_NAMES.get((device, object_id), 'object %d of device %s' % (object_id, uuid.UUID(bytes_le=device)))
        if name not in table:
            fail('controls: the README does not list the action "%s" (%s)' % (name, key))
        elif table[name] != key:
            fail('controls: the README binds "%s" to "%s", the bindings to "%s"' % (name, table[name], key))
    for name in sorted(set(table) - {name for name, _, _ in bound}):
        fail('controls: the README lists "%s", which the bindings lack' % name)


def main(argv):
    if len(argv) == 3 and argv[1] == '--controls':
        check_controls(os.path.join(argv[2], 'actions.accfg'))
        for line in FAILURES:
            print(line)
        return 1 if FAILURES else 0
    if len(argv) != 3:
        sys.exit(__doc__)
    check_controls(os.path.join(argv[1], 'game', 'actions.accfg'))
    mouse = check.script_mouse(SCRIPT)
    images = {name: check_grab(argv[1], name, pages, mouse.get(name)) for name, pages in GRABS.items()}
    # The second row of the player list: empty before the new player, written after.
    row = (0.3, 0.08 + 0.04, 0.6, 0.04)
    if images['players'] is not None and images['players_anna'] is not None:
        if ink(images['players'], row) != 0 or ink(images['players_anna'], row) < 50:
            fail('players: the new player\'s row has %d ink pixels (before: %d)' %
                 (ink(images['players_anna'], row), ink(images['players'], row)))
    check_sound(argv[2])
    for line in FAILURES:
        print(line)
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
