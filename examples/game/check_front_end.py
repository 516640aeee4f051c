#!/usr/bin/env python3
"""Checks a headless run of the front end over the content of make_content.py with the input script
front_end.txt: every grab shows the colour of each control's body inside the rectangle the menu set gives it (and
the dialogs over their pages), each button its own label, lit where the script has left the mouse over it (by
check.check_label), the new player's row has ink that the list had not before, and the captured sound (the game's
WAV capture, TAVREL_AUDIO_WAV) is a valid WAV that carries the menu music's tone.

usage: check_front_end.py GRAB_DIR AUDIO_WAV      exit status 0 when all holds, else 1 with the failures listed
"""
import os
import sys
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


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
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
