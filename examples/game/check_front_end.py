#!/usr/bin/env python3
"""Checks a headless run of the front end over the content of make_content.py with the input script
front_end.txt: every grab shows the colour of each control's body inside the rectangle the menu set gives it (and
the dialogs over their pages), each button its own label, lit where the script has left the mouse over it (by
check.check_label), the new player's row has ink that the list had not before, and the captured sound (the game's
WAV capture, TAVREL_AUDIO_WAV) is a valid WAV that carries the menu music's tone.

The grabs are read (OCR, Debian's tesseract-ocr; the inks of the menus told from their backgrounds and scaled up):
each grab must show, each in its own rectangle, every button's label, the player list's rows (the selected one too,
which the list's mark lies over: "Pilot", then the new "ANNA"), the first mission's name and its description, every
action's display name in its row of the Options page's bindings list, the detail level's items in its open list,
the dialogs' questions and the credits, every caption of the settings and of the career page (and every slider and
combo box of the options pages and the career's score boxes and map have one beside them), and no "ERR!" anywhere
(the texts' answer to a key they lack).

The README's table of the controls names, for each action of the bindings file the content writes
(GRAB_DIR/game/actions.accfg), the key or mouse object it is bound to and the action's name on the Options page, and
no action that the file lacks.

usage: check_front_end.py GRAB_DIR AUDIO_WAV [--size WxH] [--script FILE]
                                                 exit status 0 when all holds, else 1 with the failures listed; the
                                                 grabs are of WxH (1024x768), played by FILE (front_end.txt)
       check_front_end.py --ocr GRAB_DIR              only the reading of the grabs, with the words read
       check_front_end.py --controls GAME_DIR         only the README's table against GAME_DIR/actions.accfg
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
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
    'options_detail': ['Options'], 'credits': ['Credits'], 'exit': ['Credits', 'Dialog_Yes_no'],
}
# The combo boxes whose list is open in a grab: grab -> (page, control); the list covers the controls under it.
OPEN_LISTS = {'options_detail': ('Options', 'graphic_details')}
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
    covering = [open_list_rect(name)] if name in OPEN_LISTS else []
    for page in reversed(pages):
        for kind, control, x, y, w, h in table[page]:
            rect = (x, y, w, h)
            if any(overlaps(rect, other) for other in covering):
                continue
            if kind == 'button':
                # Under a dialog a page's buttons keep whatever look they had when it opened.
                check.check_label(name, image, control, rect, mouse if page == pages[-1] else None)
                continue
            if content.KINDS[kind][2] is None:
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
    """Text pixels in the rectangle, white or the selected row's yellow."""
    rows, columns = pixels(rect)
    return int(np.sum(np.all(image[rows, columns][:, :, :2] > 200, axis=2)))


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


# Reading the grabs. Each pixel's ink is how much nearer it lies to one of the menus' text colours than to any
# background: the content's bodies and every colour that covers much of the grab (a lit body, a list's row under its
# mark); the picture of that ink, dark on light and scaled up, goes to tesseract, which reports each word it reads
# with its box. A text is found when its words follow one another among the words read inside its rectangle.
TESSERACT = 'tesseract'
# Screen fractions: the list rows' height, an open combo box list's line, the margin by which a text may run out of
# its rectangle.
ROW = getattr(content, 'ROW', 0.04)
COMBO_LINE = getattr(content, 'FONT_LINE', 0.025)
SLACK = 0.012
# The text colours (the defaults are those of the content before it named them).
INKS = [getattr(content, 'INK', (1.0, 1.0, 1.0)), getattr(content, 'SELECTED_INK', (1.0, 1.0, 0.0)),
        getattr(content, 'BOX_INK', (0.0, 0.0, 0.0)), content.LABEL_INK, content.LABEL_LIT_INK]
# A colour that covers this share of a grab is a background.
BACKGROUND_SHARE = 0.003
# The scaled pictures' widths, about; tesseract reads text of 30 pixels or more best.
OCR_WIDTHS = (2000, 3200)
ERROR_TEXT = re.compile(r'ERR')


def ink_picture(image):
    """The grab's text as dark ink on white."""
    packed = (image[:, :, 0].astype(np.int32) << 16 | image[:, :, 1].astype(np.int32) << 8 | image[:, :, 2]).ravel()
    keys, index, counts = np.unique(packed, return_inverse=True, return_counts=True)
    colours = np.stack([keys >> 16, keys >> 8 & 255, keys & 255], axis=1).astype(float)
    inks = np.array(INKS) * 255.0
    d_ink = np.min(np.linalg.norm(colours[:, None] - inks[None], axis=2), axis=1)
    frequent = colours[(counts >= BACKGROUND_SHARE * len(packed)) & (d_ink > 30)]
    bodies = np.array([c for k, c in content.COLOURS.items() if k != 'mark'] + [content.LABEL_LIT]) * 255.0
    backgrounds = np.concatenate([bodies, frequent])
    d_background = np.min(np.linalg.norm(colours[:, None] - backgrounds[None], axis=2), axis=1)
    level = d_background / (d_background + d_ink + 1e-6)
    return (255 * (1 - level[index])).astype(np.uint8).reshape(image.shape[:2])


def read_words(image, scale):
    """The words tesseract reads in the grab scaled up by the factor: (text, x, y, w, h) in screen fractions."""
    height, width = image.shape[:2]
    picture = Image.fromarray(ink_picture(image))
    picture = picture.resize((width * scale, height * scale), Image.BICUBIC)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, 'grab.png')
        picture.save(path)
        # Sparse text: the menus' words stand apart, in columns and boxes, not in paragraphs.
        out = subprocess.run([TESSERACT, path, 'stdout', '--psm', '11', 'tsv'], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, check=True,
                             env=dict(os.environ, OMP_THREAD_LIMIT='1')).stdout
    words = []
    for line in out.splitlines()[1:]:
        fields = line.split('\t')
        if len(fields) == 12 and fields[11].strip() and float(fields[10]) >= 0:
            x, y, w, h = (int(v) / scale for v in fields[6:10])
            words.append((fields[11].strip(), x / width, y / height, w / width, h / height))
    return words


def scales(width):
    """The factors of the two readings of a grab: tesseract misreads a word now and then at one size and not at
    another, so a text counts as read when one of the readings has it."""
    return sorted({max(1, round(size / width)) for size in OCR_WIDTHS})


def tokens(text):
    return [t for t in (re.sub(r'[^0-9a-z]', '', word.lower()) for word in text.split()) if t]


def found_in(words, text, rect):
    """Whether the text's words follow one another among the words read whose middle lies in the rectangle, taken
    line by line from the top and each line from the left."""
    x, y, w, h = rect
    inside = [(wy + wh / 2, wx, wh, word) for word, wx, wy, ww, wh in words
              if x - SLACK <= wx + ww / 2 <= x + w + SLACK and y - SLACK <= wy + wh / 2 <= y + h + SLACK]
    lines = []
    for middle, left, tall, word in sorted(inside):
        if lines and middle - lines[-1][0] < tall / 2:
            lines[-1][1].append((left, word))
        else:
            lines.append((middle, [(left, word)]))
    read = [t for _, line in lines for _, word in sorted(line) for t in tokens(word)]
    wanted = tokens(text)
    return any(read[i:i + len(wanted)] == wanted for i in range(len(read) - len(wanted) + 1))


def texts():
    return dict(content.TEXTS)


def control(page, name):
    """The control of that name (as written: the credits page has a button "Credits" and a box "credits")."""
    for kind, control_name, x, y, w, h in {p: c for p, c, _ in content.PAGES}[page]:
        if control_name == name:
            return kind, (x, y, w, h)
    return None, None


def row_rect(page, name, row):
    _, (x, y, w, _) = control(page, name)
    return (x, y + ROW * row, w - ROW, ROW)


def open_list_rect(grab):
    page, name = OPEN_LISTS[grab]
    _, (x, y, w, h) = control(page, name)
    items = [line.split()[2] for p, _, extra in content.PAGES if p == page for line in extra.splitlines()
             if line.split()[:2] == ['AddItem', name]]
    return (x, y + h, w, COMBO_LINE * max(len(items), 1))


def action_names(game):
    """The display names of the bindings' actions, in their order: None where the texts have none."""
    path = os.path.join(game, 'actions.accfg')
    return [(name, texts().get('action_' + name)) for name, _, _ in bindings(path)] if os.path.exists(path) else []


def beside(caption, rect):
    """A caption lies beside a control: on its left on the same line, or just above it."""
    cx, cy, cw, ch = caption
    x, y, w, h = rect
    left = cx < x and x - (cx + cw) < 0.05 and abs((cy + ch / 2) - (y + h / 2)) < h / 2
    above = cy < y and y - (cy + ch) < 0.08 and cx < x + w and x < cx + cw
    return left or above


def check_captions():
    """Every slider and combo box of the options pages, and the career's score boxes and map, have a caption beside
    them whose text the texts hold."""
    pages = {p: c for p, c, _ in content.PAGES + content.INGAME_PAGES}
    needed = [(page, name, (x, y, w, h)) for page in ('Options', 'Ingame_Options') if page in pages
              for kind, name, x, y, w, h in pages[page] if kind in ('slider', 'combo')]
    boxes = [(x, y, w, h) for kind, name, x, y, w, h in pages['Career'] if re.match(r'ms\d\d$', name)]
    needed.append(('Career', 'the score boxes', boxes[0]))
    needed.append(('Career', 'the map', content.MAP_ON_SCREEN))
    known = texts()
    for page, name, rect in needed:
        own = [c for c in page_captions(pages[page]) if beside(c[2], rect)]
        if not own:
            fail('%s: %s has no caption beside it' % (page, '"%s"' % name if 'the ' not in name else name))
        for key, _, _ in own:
            if key not in known:
                fail('%s: the caption of %s names "%s", which the texts lack' % (page, name, key))


def page_captions(controls):
    """The captions among the controls: (text key, control, rectangle); a caption is a control of a kind without a
    body, named by its text's key."""
    return [(name, name, (x, y, w, h)) for kind, name, x, y, w, h in controls
            if kind in content.KINDS and content.KINDS[kind][2] is None and kind != 'button']


def expected_texts(grab, pages, game):
    """What the grab must show: (what, text, rectangle). A key the texts lack is a failure here (the grab shows the
    texts' error text for it)."""
    known = texts()
    table = {p: c for p, c, _ in content.PAGES}
    out = []

    def want(what, key, rect):
        if key in known:
            out.append((what, known[key], rect))
        else:
            fail('%s: the texts lack "%s" (%s)' % (grab, key, what))

    covering = [open_list_rect(grab)] if grab in OPEN_LISTS else []
    for page in reversed(pages):
        for kind, name, x, y, w, h in table[page]:
            rect = (x, y, w, h)
            if kind == 'button' and not any(overlaps(rect, other) for other in covering):
                out.append(('the button "%s"' % name, content.LABELS[name], rect))
        for key, name, rect in page_captions(table[page]):
            if not any(overlaps(rect, other) for other in covering):
                want('the caption "%s"' % name, key, rect)
        covering += [(x, y, w, h) for _, _, x, y, w, h in table[page]]
    if grab in ('players', 'new_player'):
        want('the first player\'s row, selected', 'player', row_rect('Players', 'player_list', 0))
    if grab == 'players_anna':
        want('the first player\'s row', 'player', row_rect('Players', 'player_list', 0))
        out.append(('the new player\'s row, selected', 'ANNA', row_rect('Players', 'player_list', 1)))
    if grab == 'new_player':
        out.append(('the new player\'s name', 'ANNA', control('Dialog_New_Player', 'name')[1]))
        want('the question', 'ask_new_player', control('Dialog_New_Player', 'Text')[1])
    if grab == 'career':
        want('the first mission\'s row, selected', 'mission_01', row_rect('Career', 'miss_list', 0))
        want('the first mission\'s description', 'mission_01_desc', control('Career', 'Desc')[1])
    if grab.startswith('options'):
        for row, (name, _) in enumerate(action_names(game)):
            want('the action "%s"' % name, 'action_' + name, row_rect('Options', 'Controls', row))
    if grab in OPEN_LISTS:
        page, name = OPEN_LISTS[grab]
        items = [line.split()[2] for p, _, extra in content.PAGES if p == page for line in extra.splitlines()
                 if line.split()[:2] == ['AddItem', name]]
        if all(key in known for key in items):
            out.append(('the open list of "%s"' % name, ' '.join(known[key] for key in items), open_list_rect(grab)))
        else:
            fail('%s: the texts lack items of "%s" (%s)' % (grab, name, ' '.join(k for k in items if k not in known)))
    if grab == 'credits':
        want('the credits', 'credits', control('Credits', 'credits')[1])
    if grab == 'exit':
        want('the question', 'ask_exit_game', control('Dialog_Yes_no', 'Text')[1])
    return out


def check_reading(directory, images, verbose=False):
    """Reads every grab; each expected text in its rectangle, no error text anywhere. With verbose, each grab's
    words as read."""
    if not shutil.which(TESSERACT):
        return fail('ocr: no %s (scripts/deps installs tesseract-ocr)' % TESSERACT)
    check_captions()
    game = os.path.join(directory, 'game')
    # The readings side by side, one tesseract on one thread each.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        read = {grab: [pool.submit(read_words, image, scale) for scale in scales(image.shape[1])]
                for grab, image in images.items() if image is not None}
    for grab, futures in read.items():
        readings = [future.result() for future in futures]
        expected = expected_texts(grab, GRABS[grab], game)
        found = [text for _, text, rect in expected if any(found_in(words, text, rect) for words in readings)]
        for what, text, rect in expected:
            if text not in found:
                fail('%s: %s does not read "%s" in (%.3f, %.3f, %.3f, %.3f)' % ((grab, what, text) + tuple(rect)))
        errors = sorted({word for words in readings for word, *_ in words if ERROR_TEXT.search(word)})
        if errors:
            fail('%s: the error text shows (%s)' % (grab, ' '.join(errors)))
        print('ocr %s: %d of %d texts found%s' % (grab, len(found), len(expected),
                                                  ': ' + ' | '.join(found) if verbose else ''))
        if verbose:
            for scale, words in zip(scales(images[grab].shape[1]), readings):
                print('ocr %s: read at %dx: %s' % (grab, scale, ' '.join(word for word, *_ in words)))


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
        text = f.read()
    table = readme_controls(text)
    if not table:
        return fail('controls: the README has no table of the controls ("%s")' % CONTROLS_HEADER)
    bound = bindings(accfg)
    lines = {row: line for line in text.splitlines() for row in re.findall(r'^\|[^|]*\| `([^`]+)` \|', line)}
    for name, device, object_id in bound:
        key = OBJECT_NAMES.get((device, object_id), 'object %d of device %s' % (object_id, uuid.UUID(bytes_le=device)))
        shown = texts().get('action_' + name)
        if name not in table:
            fail('controls: the README does not list the action "%s" (%s)' % (name, key))
        elif table[name] != key:
            fail('controls: the README binds "%s" to "%s", the bindings to "%s"' % (name, table[name], key))
        elif shown and '"%s"' % shown not in lines.get(name, ''):
            fail('controls: the README\'s row of "%s" does not give its name on the Options page, "%s"' % (name, shown))
    for name in sorted(set(table) - {name for name, _, _ in bound}):
        fail('controls: the README lists "%s", which the bindings lack' % name)


def main(argv):
    global WIDTH, HEIGHT
    if len(argv) == 3 and argv[1] == '--controls':
        check_controls(os.path.join(argv[2], 'actions.accfg'))
        for line in FAILURES:
            print(line)
        return 1 if FAILURES else 0
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument('--ocr', action='store_true')
    parser.add_argument('--size', default='%dx%d' % (WIDTH, HEIGHT))
    parser.add_argument('--script', default=SCRIPT)
    parser.add_argument('grabs')
    parser.add_argument('audio', nargs='?')
    args = parser.parse_args(argv[1:])
    if not args.ocr and not args.audio:
        sys.exit(__doc__)
    WIDTH, HEIGHT = (int(v) for v in args.size.split('x'))
    if args.ocr:
        images = {}
        for name in GRABS:
            path = os.path.join(args.grabs, name + '.png')
            images[name] = np.asarray(Image.open(path).convert('RGB')) if os.path.exists(path) else None
            if images[name] is None:
                fail('%s: no grab' % name)
        check_reading(args.grabs, images, verbose=True)
    else:
        check_controls(os.path.join(args.grabs, 'game', 'actions.accfg'))
        mouse = check.script_mouse(args.script)
        images = {name: check_grab(args.grabs, name, pages, mouse.get(name)) for name, pages in GRABS.items()}
        # The second row of the player list: empty before the new player, written after.
        row = (0.3, 0.08 + 0.04, 0.6, 0.04)
        if images['players'] is not None and images['players_anna'] is not None:
            if ink(images['players'], row) != 0 or ink(images['players_anna'], row) < 50:
                fail('players: the new player\'s row has %d ink pixels (before: %d)' %
                     (ink(images['players_anna'], row), ink(images['players'], row)))
        check_sound(args.audio)
        check_reading(args.grabs, images)
    for line in FAILURES:
        print(line)
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
