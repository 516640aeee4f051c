#!/usr/bin/env python3
"""Checks the runs of the game over the content of make_content.py that play.py makes, each run in a folder of its
own under RESULTS:

  win/     play_win.txt headless: the grabs, stdout.txt (the mission log), stderr.txt, status.txt, audio.wav,
           profiler.txt and profiler_times.txt, registry.txt (the settings store after the run)
  lose/    play_lose.txt headless on a fresh store: the same files
  window/  play_win.txt in a real window: the same files, and the screen at each stage line as screen_<stage>.png
           and at each of the script's grabs as screen_grab_<grab>.png
  m02/     the second mission started directly, flown from the cockpit (grabs cockpit_1 and cockpit_2); bad/  the same
           with a script that does not compile
  menus/   the first mission started directly, the in-game menus opened (grab "ingame") and left by "Exit"

usage: check.py RESULTS              checks every run folder that exists; status 0 when all holds, else 1
       check.py --grabs DIR NAME...  only the picture checks that need no level, on DIR/NAME.png

Each check is a function of the files it reads, so that it can be tried on other runs (the front end's grabs).

Where the HUD draws is the content's: make_content.HUD_LAYOUT names the HUD camera and, in its space, each part's
centre, half size and flat colour; the pixel boxes come from the HUD's own model (tavrel/hud/tests/hud_layout.py):
  {'zoom': 10 / 3, 'aspect': 1.0, 'curtain': 0.1 (the bars' height, a fraction of the screen),
   'sight': {'centre': (x, y, z), 'half': (hx, hy), 'travel': (12, 9), 'colour': (r, g, b)},
   'energy': {'centre': ..., 'half': ..., 'colour': ...},
   'icon': {'centre': ..., 'half': ..., 'layer': (x, y) of the icon layer, 'gradient': (top, bottom) colours of its
            image, 'number': whether the icon counts its objects},
   'panel': {'rect': (x, y, w, h) of the message panel on the screen, 'colour': ...},
   'layers': [{'name': ..., 'centre': ..., 'half': ..., 'colour': as drawn}, ...] the further gauge layers,
   'hidden': [the same for a layer that must not show], 'marker': the target markers' colour}
Without it the HUD boxes are not checked, and the run says so.
"""
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HUD_LAYOUT_MODEL = os.path.join(ROOT, 'tavrel', 'hud', 'tests', 'hud_layout.py')
sys.path.insert(0, HERE)
import make_content as content  # noqa: E402

WIDTH, HEIGHT = 640, 480
WIN_GRABS = ['menu', 'career', 'loading', 'briefing', 'cutscene', 'flight_1', 'flight_2', 'target', 'destroyed',
             'rocket', 'menu_after']
LOSE_GRABS = ['timeout', 'menu_lose']
# The grabs of the menus and the page each shows, whose buttons must show their labels; the input script each run
# plays, which says where the mouse is at each grab.
MENU_GRABS = {'menu': 'main', 'career': 'Career', 'menu_after': 'Career', 'menu_lose': 'Career'}
RUN_SCRIPTS = {'win': 'play_win.txt', 'window': 'play_win.txt', 'lose': 'play_lose.txt',
               'menus': 'ingame_menus.txt'}
WIN_STAGES = ['start', 'briefing', 'cutscene', 'flight', 'target', 'destroyed', 'achieved']
LOSE_STAGES = ['start', 'timeout']
# The grabs of the level itself; the others show the menus and loading screens, flat colours.
LEVEL_GRABS = ['cutscene', 'flight_1', 'flight_2', 'target', 'destroyed', 'rocket', 'timeout']
# The second mission's grabs from the cockpit: as the view model comes in, and once its sway has settled.
M02_GRABS = ['cockpit_1', 'cockpit_2']
# The win's grabs before its rocket is launched, and the one that shows the rocket and its exhaust.
BEFORE_ROCKET, ROCKET = ['flight_1', 'flight_2', 'target', 'destroyed'], 'rocket'
# The frame's blocks that every level run reports.
PROFILER_LABELS = ['state_game_c::Tick()', 'Scheduler', 'Collisions', 'Camera', 'Sound system', 'Z3K processing',
                   'Z3K rendering', 'gom_c::Process()']
# The blocks of the speed budget (mission step, HUD, grass, cut scene), where the systems' frame entry points open
# them, and the frame's block whose calls count the level's frames; grass only where a mission grows it.
PROFILER_FRAME = 'state_game_c::Tick()'
SPEED_BLOCKS = [('mission', ['mission_script_c::Process()']), ('HUD', ['hud_c::Process()', 'hud_c::Render()']),
                ('grass', ['grass_c::Update()']), ('cut scene', ['cut_scene_c::Process()'])]
PROFILER_OPTIONAL = ['grass_c::Update()']
WIN_BLOCKS = ['mission_script_c::Process()', 'hud_c::Process()', 'hud_c::Render()', 'cut_scene_c::Process()']
# Every input script's manual clock: "0 frame_ms 20".
SCRIPT_FRAME = 0.02
# The game's settings key in the store, and the player record's layout.
GAME_KEY = 'Software\\Vellorin\\Pelmar'
RECORD_SIZE, MISSION_SLOTS = 136, 16
STAGE_LINE = re.compile(r'^stage (\S+) (\S+)\s*$')
SCRIPT_ERROR = re.compile(r'\.lua:\d+:|OnClean: ')

FAILURES = []


def fail(text):
    FAILURES.append(text)


def load(path):
    if not os.path.exists(path):
        fail('%s: missing' % path)
        return None
    return np.asarray(Image.open(path).convert('RGB'))


def read_text(path):
    if not os.path.exists(path):
        fail('%s: missing' % path)
        return ''
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


# Pictures


def check_not_black(name, image, colours_needed=32):
    """A tenth of the pixels brighter than 16 in some channel, and (for the level's frames) at least 32 colours; the
    menus are flat colours by design."""
    lit = float(np.mean(np.max(image, axis=2) > 16))
    colours = len(np.unique(image.reshape(-1, 3), axis=0))
    if lit < 0.1 or colours < colours_needed:
        fail('%s: black (%.1f%% of the pixels lit, %d colours)' % (name, 100 * lit, colours))


def check_size(name, image):
    if image.shape[:2] != (HEIGHT, WIDTH):
        fail('%s: %d x %d instead of %d x %d' % (name, image.shape[1], image.shape[0], WIDTH, HEIGHT))
        return False
    return True


def check_differ(name_a, a, name_b, b):
    """Two frames a second apart: the world moved."""
    changed = float(np.mean(np.max(np.abs(a.astype(int) - b.astype(int)), axis=2) > 16))
    if changed < 0.001:
        fail('%s and %s: the same picture (%.2f%% of the pixels changed)' % (name_a, name_b, 100 * changed))


def model(kind, *args):
    out = subprocess.run([sys.executable, HUD_LAYOUT_MODEL, kind] + [str(a) for a in args], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return [float(v) for v in out.split()]


def hud_box(layout, centre, half):
    """The pixel box (x0, y0, x1, y1) of a square of the HUD camera's space, by the HUD's own model."""
    x, y, z = centre
    a = model('pixel', WIDTH, HEIGHT, layout['zoom'], layout['aspect'], x - half[0], y + half[1], z)
    b = model('pixel', WIDTH, HEIGHT, layout['zoom'], layout['aspect'], x + half[0], y - half[1], z)
    return a[0], a[1], b[0], b[1]


def colour_share(image, box, colour, tolerance=40):
    x0, y0, x1, y1 = [int(round(v)) for v in box]
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, image.shape[1]), min(y1, image.shape[0])
    if x1 <= x0 or y1 <= y0:
        return 0.0
    region = image[y0:y1, x0:x1].astype(int)
    target = np.array([round(255 * c) for c in colour])
    return float(np.mean(np.all(np.abs(region - target) <= tolerance, axis=2)))


def hud_parts(layout):
    """(part, pixel box, colour, share it must cover) for the sight, the energy gauge, the target's icon and the
    message panel; the sight's box spans its whole travel with the steering."""
    parts = []
    sight = layout['sight']
    travel = sight.get('travel', (0.0, 0.0))
    parts.append(('sight', hud_box(layout, sight['centre'], (sight['half'][0] + travel[0],
                                                             sight['half'][1] + travel[1])),
                  sight['colour'], sight.get('share', 0.002)))
    if layout.get('energy'):
        part = layout['energy']
        parts.append(('energy', hud_box(layout, part['centre'], part['half']), part['colour'], part.get('share', 0.3)))
    for layer in layout.get('layers', []):
        parts.append(('layer ' + layer['name'], hud_box(layout, layer['centre'], layer['half']), layer['colour'],
                      0.3))
    if layout.get('panel'):
        x, y, w, h = layout['panel']['rect']
        parts.append(('panel', (x * WIDTH, y * HEIGHT, (x + w) * WIDTH, (y + h) * HEIGHT), layout['panel']['colour'],
                      layout['panel'].get('share', 0.02)))
    return parts


def check_hud(name, image, layout, parts=('sight', 'energy', 'icon', 'panel', 'layers')):
    missing = [part for part in parts if not layout.get(part)]
    if missing:
        fail('%s: the content\'s HUD has no %s' % (name, ', '.join(missing)))
    for part, box, colour, share in hud_parts(layout):
        if ('layers' if part.startswith('layer ') else part) not in parts:
            continue
        found = colour_share(image, box, colour)
        if found < share:
            fail('%s: the %s shows its colour on %.1f%% of (%.0f, %.0f)-(%.0f, %.0f), not %.1f%%' %
                 ((name, part, 100 * found) + tuple(box) + (100 * share,)))
    if 'layers' in parts:
        for layer in layout.get('hidden', []):
            box = hud_box(layout, layer['centre'], layer['half'])
            if colour_share(image, box, layer['colour'], 20) > 0.02:
                fail('%s: the hidden layer %s shows' % (name, layer['name']))
    if 'icon' in parts and layout.get('icon'):
        check_icon(name, image, layout)


def check_icon(name, image, layout):
    """The target's icon shows its image in its box, row by row the image's gradient at some brightness (a flat
    square fails), and, when it counts its objects, a white number where the HUD writes it, inside the box."""
    icon = layout['icon']
    box = hud_box(layout, icon['centre'], icon['half'])
    x0, y0, x1, y1 = int(round(box[0])) + 2, int(round(box[1])) + 2, int(round(box[2])) - 2, int(round(box[3])) - 2
    if x1 - x0 < 4 or y1 - y0 < 4 or x0 < 0 or y0 < 0 or x1 > WIDTH or y1 > HEIGHT:
        return fail('%s: the icon\'s box (%d, %d)-(%d, %d) is not on the screen' % (name, x0, y0, x1, y1))
    # Row medians leave the number out; the expected rows run from the image's top colour to its bottom one.
    rows = np.median(image[y0:y1, x0:x1].astype(float), axis=1)
    top, bottom = (np.array(c, dtype=float) for c in icon['gradient'])
    t = (np.arange(y0, y1) + 0.5 - box[1]) / (box[3] - box[1])
    expected = top + np.outer(t, bottom - top)
    k = float(np.sum(rows * expected) / np.sum(expected * expected))
    error = float(np.sqrt(np.mean((rows - k * expected) ** 2)))
    if k < 0.2 or error > 12:
        fail('%s: the icon in (%d, %d)-(%d, %d) does not show its image (brightness %.2f, off by %.0f)' %
             (name, x0, y0, x1, y1, k, error))
    if not icon.get('number'):
        return print('%s: the mission\'s icon does not count its objects; no number to check' % name)
    nx, ny = model('number', icon['layer'][0], icon['layer'][1])
    if not (box[0] <= nx * WIDTH <= box[2] and box[1] <= ny * HEIGHT <= box[3]):
        fail('%s: the icon\'s number at (%.3f, %.3f) lies outside its box' % (name, nx, ny))
    number = (nx * WIDTH - 2, ny * HEIGHT - 2, nx * WIDTH + 14, ny * HEIGHT + 16)
    if colour_share(image, number, (1.0, 1.0, 1.0), 55) < 0.03:
        fail('%s: no number at (%.3f, %.3f) on the icon' % (name, nx, ny))


# Button labels: each button shows its label (make_content.label_image) over its rectangle, plain or, while the mouse
# is over it, lit. A button passes when the label's background covers LABEL_SHARE of the rectangle and its ink
# (pixels nearer the label's ink colour than its background) overlaps the label's own, drawn again here and scaled
# to the rectangle, by at least LABEL_MATCH of the two together, and better than any other label's.
LABEL_SHARE = 0.4
LABEL_MATCH = 0.5
LABEL_STATES = {False: (content.LABEL_BACKGROUND, content.LABEL_INK), True: (content.LABEL_LIT, content.LABEL_LIT_INK)}
_LABEL_PICTURES = {}


def label_picture(text, lit):
    """The label's picture as the content draws it, as an array."""
    if (text, lit) not in _LABEL_PICTURES:
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, 'label.png')
            content.label_image(text, path, lit)
            _LABEL_PICTURES[(text, lit)] = Image.open(path).convert('RGB')
    return _LABEL_PICTURES[(text, lit)]


def ink_mask(pixels, lit):
    """Pixels nearer the state's ink colour than its background."""
    background, ink = (np.array([255.0 * c for c in colour]) for colour in LABEL_STATES[lit])
    along = (pixels.astype(float) - background) @ (ink - background) / float((ink - background) @ (ink - background))
    return along > 0.5


def label_overlap(mask, text, lit, size, inset):
    """How far a mask of the rectangle (less the inset at each edge) matches the label scaled to the rectangle:
    shared ink over ink of either."""
    picture = np.asarray(label_picture(text, lit).resize(size, Image.BILINEAR))
    expected = ink_mask(picture[inset:size[1] - inset, inset:size[0] - inset], lit)
    either = int(np.sum(mask | expected))
    return float(np.sum(mask & expected)) / either if either else 0.0


def check_label(name, image, button, rect, mouse=None):
    """The button's label in its rectangle (x, y, w, h, fractions of the screen, placed as the renderer places a
    viewport), lit exactly when the mouse (pixels; None: not known) is over it."""
    height, width = image.shape[:2]
    x0, y0 = int(rect[0] * width), int(rect[1] * height)
    size = (int(rect[2] * width), int(rect[3] * height))
    inset = 2
    region = image[y0 + inset:y0 + size[1] - inset, x0 + inset:x0 + size[0] - inset]
    shares = {lit: colour_share(region, (0, 0, region.shape[1], region.shape[0]), LABEL_STATES[lit][0])
              for lit in (False, True)}
    lit = shares[True] > shares[False]
    text = content.LABELS[button]
    state = 'lit' if lit else 'plain'
    if shares[lit] < LABEL_SHARE:
        return fail('%s: "%s" shows its label\'s background on %.0f%% of its rectangle %s' %
                    (name, button, 100 * shares[lit], rect))
    if mouse is not None:
        over = x0 <= mouse[0] <= x0 + size[0] and y0 <= mouse[1] <= y0 + size[1]
        if over != lit:
            fail('%s: "%s" is %s with the mouse %s it' % (name, button, state, 'over' if over else 'off'))
    mask = ink_mask(region, lit)
    own = label_overlap(mask, text, lit, size, inset)
    others = {other: label_overlap(mask, other, lit, size, inset) for other in set(content.LABELS.values())
              if other != text}
    rival = max(others, key=others.get)
    if own < LABEL_MATCH or others[rival] >= own:
        fail('%s: "%s" does not read "%s" (%s): its ink matches it by %.2f, "%s" by %.2f' %
             (name, button, text, state, own, rival, others[rival]))


def script_mouse(path):
    """Where an input script has left the mouse at each of its grabs: grab name -> (x, y); None before any move and
    after a click until the next move, since a click may bring a page whose buttons have not seen the mouse."""
    mouse, out = None, {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4 and fields[1] == 'mouse_move':
                mouse = (int(fields[2]), int(fields[3]))
            elif len(fields) >= 2 and fields[1] in ('button_down', 'button_up'):
                mouse = None
            elif len(fields) >= 3 and fields[1] == 'grab':
                out[os.path.splitext(os.path.basename(fields[2]))[0]] = mouse
    return out


def check_labels(name, image, page, mouse=None, pages=None):
    """Every button of one page (of make_content's PAGES, else INGAME_PAGES) shows its label."""
    table = {title: controls for title, controls, _ in pages or content.PAGES + content.INGAME_PAGES}
    for kind, control, x, y, w, h in table[page]:
        if kind == 'button':
            check_label(name, image, control, (x, y, w, h), mouse)


def check_cutscene(name, image, layout):
    """The curtains: dark bars over the top and the bottom of the screen, a picture between, and no sight."""
    bar = layout.get('curtain', 0.1) if layout else 0.1
    rows = int(bar * HEIGHT) - 2
    for edge, band in (('top', image[:rows]), ('bottom', image[HEIGHT - rows:])):
        dark = float(np.mean(np.max(band, axis=2) <= 24))
        if dark < 0.95:
            fail('%s: no curtain bar at the %s (%.0f%% dark)' % (name, edge, 100 * dark))
    middle = image[rows + 4:HEIGHT - rows - 4]
    if float(np.mean(np.max(middle, axis=2) > 16)) < 0.1:
        fail('%s: nothing between the curtains' % name)
    if layout:
        for part, box, colour, _ in hud_parts(layout):
            if part == 'sight' and colour_share(image, box, colour, 20) > 0.0005:
                fail('%s: the sight shows under the curtains' % name)


def shade_of(image, colour, tolerance=18, least=0.35, most=1.6):
    """Per pixel: whether it is the flat colour at some brightness (lit or in shade), and that brightness."""
    c = np.array([255.0 * v for v in colour])
    pixels = image.astype(float)
    k = pixels @ c / (c @ c)
    residual = np.linalg.norm(pixels - k[..., None] * c, axis=2)
    return (residual <= tolerance) & (k >= least) & (k <= most), k


def check_trail(prefix, images):
    """The rocket's exhaust: its colour, where the ribbon is young and opaque, on a streak of the rocket grab at least
    80 pixels long, and nowhere in the grabs before the launch."""
    colour = np.array(content.EXHAUST_COLOUR)

    def exhaust(image):
        return np.all(np.abs(image.astype(int) - colour) <= 40, axis=2)

    for name in BEFORE_ROCKET:
        if images.get(name) is not None and int(np.sum(exhaust(images[name]))) > 20:
            fail('%s%s: the exhaust\'s colour shows before a rocket flies (%d pixels)' %
                 (prefix, name, int(np.sum(exhaust(images[name])))))
    image = images.get(ROCKET)
    if image is None:
        return
    ys, xs = np.nonzero(exhaust(image))
    if len(xs) < 300 or max(xs.max() - xs.min(), ys.max() - ys.min()) < 80:
        fail('%s%s: no exhaust trail (%d pixels of its colour%s)' %
             ((prefix, ROCKET, len(xs)) + ((', spanning %d x %d' % (xs.max() - xs.min(), ys.max() - ys.min()),)
                                           if len(xs) else ('',))))


def cockpit_layout():
    """The cockpit as the HUD's camera shows it once its sway has settled, by the HUD's own models: the colour, the
    pixel box of each box's front face, and the row of the dash's far top edge (the first box's top at its far side)
    from the camera where the sway starts and where it settles. The HUD's centred, avenger-style sight holds the
    controls at across 0 and up -0.5; the camera's zoom is the one content.lua gives it."""
    models = {path: (colour, corners) for path, _, colour, corners in content.MODELS}
    path = content.COCKPIT['file'].replace('\\', '/')
    if path not in models or 'center_cursor' not in content.HUD:
        return None
    colour, boxes = models[path]
    up = -0.5 if 'avenger_control' in content.HUD else 0.0
    zero, zoom = (0.0, 0.0, 0.0), 10 / 3
    sway = model('sway', 400, SCRIPT_FRAME, 0, 0.0, up, *(zero + zero + (0.0, 0.0) + content.COCKPIT['mov_min'] +
                                                          content.COCKPIT['mov_max'] + content.COCKPIT['mov_float'] +
                                                          (0.0, -1.0, 1.0, 1)))
    settled = sway[-2]

    def pixel(x, y, z):
        return model('pixel', WIDTH, HEIGHT, zoom, 1.0, x, y - settled, z)

    faces = []
    for (x0, y0, z0), (x1, y1, _) in boxes:
        a, b = pixel(x0, y1, z0), pixel(x1, y0, z0)
        faces.append(tuple(int(round(v)) for v in (max(a[0], 0) + 3, max(a[1], 0) + 3, min(b[0], WIDTH) - 3,
                                                    min(b[1], HEIGHT) - 3)))
    (_, _, _), (_, top, far) = boxes[0]
    return {'colour': colour, 'faces': faces, 'settled': pixel(0.0, top, far)[1],
            'start': model('pixel', WIDTH, HEIGHT, zoom, 1.0, 0.0, top, far)[1]}


def dash_top(image, colour):
    """The first row from the middle of the screen down where the dash's colour starts, median over columns across
    the screen's middle (clear of the HUD's boxes and the pillars)."""
    match, _ = shade_of(image, colour)
    rows = []
    for column in range(WIDTH // 4, 3 * WIDTH // 4, 16):
        found = np.nonzero(match[HEIGHT // 2:, column])[0]
        if len(found):
            rows.append(HEIGHT // 2 + int(found[0]))
    return float(np.median(rows)) if rows else None


def check_cockpit(run, images):
    """The second mission from the cockpit: every box of the view model shows its colour over its front face, some
    of it brighter than the model's own half light (the level's light copied into the view model); the aircraft's
    own model is hidden; the dash's top edge stands where the settled sway puts it in the late grab, and in the early
    one lower, on its way there."""
    layout = cockpit_layout()
    if layout is None:
        return print('%s: the content has no cockpit with a centred sight; the view model is not checked' % run)
    plane = next(colour for path, _, colour, _ in content.MODELS if path == 'data/models/plane.z3k')
    for name in M02_GRABS:
        image = images.get(name)
        if image is None or not check_size('%s/%s' % (run, name), image):
            continue
        match, brightness = shade_of(image, layout['colour'])
        for i, (x0, y0, x1, y1) in enumerate(layout['faces']):
            share = float(np.mean(match[y0:y1, x0:x1])) if x1 > x0 and y1 > y0 else 0.0
            if share < 0.7:
                fail('%s/%s: the cockpit\'s box %d shows its colour on %.0f%% of (%d, %d)-(%d, %d)' %
                     (run, name, i, 100 * share, x0, y0, x1, y1))
        if int(np.sum(match & (brightness > 0.7))) < 500:
            fail('%s/%s: no face of the cockpit is lit beyond its own light' % (run, name))
        hidden, _ = shade_of(image, plane)
        if float(np.mean(hidden)) > 0.05:
            fail('%s/%s: the aircraft\'s own model shows from the cockpit (%.0f%% of the screen)' %
                 (run, name, 100 * float(np.mean(hidden))))
    early, late = [dash_top(images[name], layout['colour']) if images.get(name) is not None and
                   images[name].shape[:2] == (HEIGHT, WIDTH) else None for name in M02_GRABS]
    if late is not None and abs(late - layout['settled']) > 1.5:
        fail('%s/%s: the dash\'s top at row %s, not at the settled %.1f' % (run, M02_GRABS[1], late,
                                                                            layout['settled']))
    if early is not None and not layout['settled'] + 3 <= early <= layout['start'] + 1.5:
        fail('%s/%s: the dash\'s top at row %s, not on its way from %.1f to %.1f' %
             (run, M02_GRABS[0], early, layout['start'], layout['settled']))


def check_pictures(prefix, images, layout):
    """The win run's grabs (or the window run's screens by the same names)."""
    for name, image in images.items():
        if image is not None:
            check_not_black(prefix + name, image, 32 if name in LEVEL_GRABS else 1)
            check_size(prefix + name, image)
    a, b = images.get('flight_1'), images.get('flight_2')
    if a is not None and b is not None:
        check_differ(prefix + 'flight_1', a, prefix + 'flight_2', b)
    check_trail(prefix, images)
    if layout is None:
        print('%s: the content gives no HUD layout; the HUD boxes are not checked' % prefix.rstrip('/'))
        return
    target_parts = ('sight', 'energy', 'panel', 'layers') + (('icon',) if layout.get('icon') else ())
    if not layout.get('icon'):
        print('%starget: the content gives no icon layout; the icon and its number are not checked' % prefix)
    for name, parts in (('flight_1', ('sight', 'energy', 'layers')), ('target', target_parts)):
        if images.get(name) is not None and images[name].shape[:2] == (HEIGHT, WIDTH):
            check_hud(prefix + name, images[name], layout, parts)
    if images.get('target') is not None and layout.get('marker'):
        check_marker(prefix + 'target', images['target'], layout['marker'])
    if images.get('cutscene') is not None and images['cutscene'].shape[:2] == (HEIGHT, WIDTH):
        check_cutscene(prefix + 'cutscene', images['cutscene'], layout)


def check_marker(name, image, colour):
    """The targets' markers (frames round them in the level, arrows at the edge for those off the screen) in their
    colour on at least half a percent of the screen."""
    share = colour_share(image, (0, 0, WIDTH, HEIGHT), colour)
    if share < 0.005:
        fail('%s: the target markers\' colour covers %.2f%% of the screen' % (name, 100 * share))


# The program's outputs


def check_status(run, directory, expected=0):
    text = read_text(os.path.join(directory, 'status.txt')).strip()
    if text != str(expected):
        # The end of its standard error says why (a sanitizer's report, an exception).
        tail = read_text(os.path.join(directory, 'stderr.txt')).splitlines()[-40:]
        fail('%s: exit status %s, not %d%s' % (run, text or '?', expected,
                                                ''.join('\n    ' + line for line in tail)))


def check_clean_errors(run, text):
    for line in text.splitlines():
        if 'Exception' in line or SCRIPT_ERROR.search(line):
            fail('%s: standard error: %s' % (run, line.strip()))


def stages(text):
    """The mission log: (name, time) of each stage line in order."""
    out = []
    for line in text.splitlines():
        found = STAGE_LINE.match(line)
        if found:
            out.append((found.group(1), float(found.group(2))))
    return out


def check_stages(run, log, expected):
    """The stages in order; a lost mission may pass those before the end but never the win's last two."""
    names = [name for name, _ in log]
    if expected == LOSE_STAGES:
        if names[:1] != ['start'] or names[-1:] != ['timeout'] or {'destroyed', 'achieved'} & set(names):
            fail('%s: stages %s, not start ... timeout without destroyed and achieved' % (run, names))
    elif names != expected:
        fail('%s: stages %s, not %s' % (run, names, expected))
    times = [time for _, time in log]
    if times != sorted(times):
        fail('%s: the stage times go back: %s' % (run, times))


def check_same_times(runs):
    """Every run of one input script logs its stages at the same mission times (the manual clock)."""
    logged = [(run, log) for run, log in runs if log]
    for run, log in logged[1:]:
        if log != logged[0][1]:
            fail('%s: stages %s differ from %s: %s' % (run, log, logged[0][0], logged[0][1]))


def profiler_lines(text):
    """The first table of profiler.txt: label -> (level, calls, average percent of the parent)."""
    lines = {}
    for line in text.split('\n\n\n')[0].splitlines()[2:]:
        cells = [cell.strip() for cell in line.split('|')]
        if len(cells) == 6:
            lines[cells[0]] = (int(cells[1]), int(cells[2]), float(cells[5].rstrip('%')))
    return lines


def check_profiler(run, text, blocks=()):
    lines = profiler_lines(text)
    missing = [label for label in PROFILER_LABELS + list(blocks) if label not in lines]
    if missing:
        fail('%s: profiler.txt lacks %s' % (run, missing))
    for label in PROFILER_OPTIONAL:
        if label not in lines:
            print('%s: profiler.txt has no "%s" (the content grows no grass)' % (run, label))
    return lines


def mean_frame(clock_text, first='flight', last='achieved'):
    """The mean wall time of a frame in seconds, from the stage lines' wall clock (play.py's stage_clock.txt): the
    frames between two stages are their mission time apart over the scripts' manual frame."""
    stamps = {}
    for line in clock_text.splitlines():
        name, mission_time, wall = line.split()
        stamps[name] = (float(mission_time), float(wall))
    if first not in stamps or last not in stamps or stamps[last][0] <= stamps[first][0]:
        return None
    frames = (stamps[last][0] - stamps[first][0]) / SCRIPT_FRAME
    return (stamps[last][1] - stamps[first][1]) / frames


def profiler_times(text):
    """profiler_times.txt: (counter ticks a millisecond, label -> (calls, ticks over the run, ticks of the first
    block))."""
    lines = text.splitlines()
    if not lines or not lines[0].startswith('Ticks a millisecond:'):
        return None, {}
    times = {}
    for line in lines[3:]:
        cells = [cell.strip() for cell in line.split('|')]
        if len(cells) == 5:
            times[cells[0]] = (int(cells[2]), int(cells[3]), int(cells[4]))
    return float(lines[0].split(':')[1]), times


def speed_row(run, clock_text, times_text):
    """The four blocks of the speed budget in ms a frame, from the blocks' own times over the level's frames (the
    frame's own wall time, which also waits for the rasteriser in the present and holds the script's grabs, is told
    beside them). The tick leaves out the level's first frame, which loads it."""
    rate, times = profiler_times(times_text)
    if not rate or PROFILER_FRAME not in times:
        print('%s: no speed row (no profiler times or no frame block)' % run)
        return None
    frames, frame_ticks, load_ticks = times[PROFILER_FRAME]
    row = [('tick', (frame_ticks - load_ticks) / rate / (frames - 1) if frames > 1 else None)]
    for name, labels in SPEED_BLOCKS:
        found = [label for label in labels if label in times]
        row.append((name, sum(times[label][1] for label in found) / rate / frames if found else None))
    together = sum(ms for _, ms in row[1:] if ms is not None)
    frame = mean_frame(clock_text) if clock_text else None
    tick = row[0][1]
    print('%s: speed: %s; the four %.3f ms (budget 2 ms); the tick %s of a frame of %s' %
          (run, ', '.join('%s %s' % (name, '%.3f ms' % ms if ms is not None else 'none') for name, ms in row[1:]),
           together, '%.2f ms' % tick if tick is not None else 'unknown', '%.2f ms' % (frame * 1000.0) if frame
           else 'unknown length'))
    return row


def registry_values(text, key):
    """The values of one key of the settings store: name -> int (dword) or bytes (hex)."""
    values, inside = {}, False
    for line in text.splitlines():
        if line.startswith('['):
            inside = line.strip() == '[%s]' % key
            continue
        found = re.match(r'^"([^"]+)"=(dword|hex):(.*)$', line.strip()) if inside else None
        if found:
            name, kind, data = found.groups()
            values[name] = int(data, 16) if kind == 'dword' else bytes(int(v, 16) for v in data.split(',') if v)
    return values


def players(text):
    """The stored player records: (name, last mission, selected mission, scores)."""
    values = registry_values(text, GAME_KEY)
    data = values.get('players data', b'')
    out = []
    for i in range(values.get('players cnt', 0)):
        record = data[i * RECORD_SIZE:(i + 1) * RECORD_SIZE]
        if len(record) < RECORD_SIZE:
            break
        name = record[:64].decode('utf-16-le').split('\0')[0]
        numbers = np.frombuffer(record[64:], dtype='<u4')
        out.append((name, int(numbers[0]), int(numbers[1]), [int(v) for v in numbers[2:2 + MISSION_SLOTS]]))
    return out


def check_career_won(run, registry, stderr, skipped_films=False):
    """The player who won the first mission has the second selected and a score for the first; its film was
    handed to the film player."""
    won = [p for p in players(registry) if p[2] == 1 and p[3][0] > 0]
    if not won:
        fail('%s: no player with selected mission 1 and a score for mission 0: %s' % (run, players(registry)))
    film = content.MISSIONS[0][3]
    if skipped_films:
        print('%s: films skipped ("skipmovies"): the closing film\'s hand-over is not checked' % run)
    elif not any(line.startswith('film:') and os.path.basename(film) in line.replace('\\', '/')
               for line in stderr.splitlines()):
        fail('%s: the film "%s" was not handed to the film player' % (run, film))


def check_career_unmoved(run, registry, stderr, skipped_films=False):
    """A lost mission records nothing and plays no film."""
    for name, last, selected, scores in players(registry):
        if last != 0 or selected != 0 or any(scores):
            fail('%s: the career of "%s" moved: last %d, selected %d, scores %s' % (run, name, last, selected,
                                                                                   scores))
    if any(line.startswith('film:') and os.path.basename(content.MISSIONS[0][3]) in line.replace('\\', '/')
           for line in stderr.splitlines()):
        fail('%s: the film after a lost mission was played' % run)


def read_wav(path):
    with wave.open(path, 'rb') as f:
        rate, channels, width = f.getframerate(), f.getnchannels(), f.getsampwidth()
        raw = f.readframes(f.getnframes())
    if width != 2:
        raise ValueError('%d-byte samples' % width)
    return rate, np.frombuffer(raw, dtype='<i2').reshape(-1, channels).astype(float).mean(axis=1)


def dominant(samples, rate):
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    return np.fft.rfftfreq(len(samples), 1.0 / rate)[1 + int(np.argmax(spectrum[1:]))]


def check_sound(run, path, music=content.SOUNDS['data/msx/mission1.ogg'][0],
                loudest=content.SOUNDS['data/sounds/explosion.wav'][0]):
    """From the mission's music on no half second is silent up to the loudest stretch, which is the explosion (or, with
    no loudest given, up to the last sound)."""
    try:
        rate, mono = read_wav(path)
    except (OSError, EOFError, ValueError, wave.Error) as error:
        return fail('%s: the capture %s is no WAV: %s' % (run, path, error))
    window = rate // 2
    pieces = [mono[i:i + window] for i in range(0, len(mono) - window + 1, window)]
    if not pieces:
        return fail('%s: the capture holds %d samples' % (run, len(mono)))
    levels = np.array([np.sqrt(np.mean(p * p)) for p in pieces])
    tones = [dominant(p, rate) if level > 30 else 0.0 for p, level in zip(pieces, levels)]
    starts = [i for i, tone in enumerate(tones) if abs(tone - music) < 6]
    if not starts:
        fail('%s: the mission music (%d Hz) is not in the capture' % (run, music))
    else:
        # Without an explosion, up to the last sound: the program ends its music when it closes.
        end = int(np.argmax(levels)) if loudest else int(np.nonzero(levels > 30)[0][-1])
        silent = [i for i in range(starts[0], max(end, starts[0]) + 1) if levels[i] <= 30]
        if silent:
            fail('%s: silent from %.1f s on, after the music began at %.1f s' % (run, silent[0] * 0.5,
                                                                                 starts[0] * 0.5))
    peak = int(np.argmax(levels))
    if loudest and abs(tones[peak] - loudest) > 6:
        fail('%s: the loudest half second (at %.1f s) carries %.0f Hz, not the explosion\'s %d Hz' %
             (run, peak * 0.5, tones[peak], loudest))


def hud_layout():
    """The content's HUD_LAYOUT, else one read from its HUD models (the gauge layer and the sight, both flat quads
    in the HUD camera's space, zoom 10/3) and its definition's panel."""
    given = getattr(content, 'HUD_LAYOUT', None)
    if given:
        return given
    models = {path: (colour, corners) for path, _, colour, corners in getattr(content, 'MODELS', [])}
    gauges, sight = 'data/hud/gauges.z3k', 'data/hud/sight.z3k'
    if gauges not in models or sight not in models:
        return None

    def part(path, centre=None):
        colour, (a, b) = models[path]
        middle = tuple((p + q) / 2 for p, q in zip(a, b))
        return {'centre': centre or middle, 'half': ((b[0] - a[0]) / 2, (b[1] - a[1]) / 2), 'colour': colour}

    layout = {'zoom': 10 / 3, 'aspect': 1.0, 'energy': part(gauges),
              'sight': dict(part(sight, (0.0, 0.0, 30.0)), travel=(12.0, 9.0))}
    found = re.search(r'add_panel "(\S+) (\S+)"', getattr(content, 'HUD', ''))
    if found:
        x, y = float(found.group(1)), float(found.group(2))
        layout['panel'] = {'rect': (x, y, 0.98 - x, 0.08), 'colour': (1.0, 1.0, 1.0)}
    layout.update(layer_layout(models))
    if 'data/hud/marker.z3k' in models and 'show_frames' in getattr(content, 'HUD', ''):
        layout['marker'] = models['data/hud/marker.z3k'][0]
    icon = icon_layout(models.get('data/hud/ikonki/icon_proto.z3k'))
    if icon:
        layout['icon'] = icon
    return layout


def layer_layout(models):
    """The definition's further layers, flat boxes at their colour lit by themselves at half strength and by the
    HUD's light (of a gauge the part it always shows); the one kept for the secondary view is hidden, and the
    compass turns with the heading."""
    found = re.search(r'add_light "[^"]*" (\S+) 1 ', getattr(content, 'HUD', ''))
    light = float(found.group(1)) if found else 0.0
    secondary = re.search(r'add_2dcam_layer (\S+)', getattr(content, 'HUD', ''))
    out = {'layers': [], 'hidden': []}
    for name in getattr(content, 'HUD_LAYERS', []):
        path = 'data/hud/%s.z3k' % name
        if name in ('gauges', 'compass') or path not in models:
            continue
        colour, (a, b) = models[path]
        hidden = bool(secondary) and secondary.group(1) == name
        if name in getattr(content, 'HUD_GAUGES', []):
            # A gauge's bar shrinks towards its left end as far as its animation's smallest scale.
            b = (a[0] + 0.9 * min(v for _, v in content.GAUGE_KEYS) * (b[0] - a[0]),) + tuple(b[1:])
        out['hidden' if hidden else 'layers'].append(
            {'name': name, 'centre': tuple((p + q) / 2 for p, q in zip(a, b)),
             'half': ((b[0] - a[0]) / 2, (b[1] - a[1]) / 2),
             'colour': colour if hidden else tuple(min(c * (0.5 + light), 1.0) for c in colour)})
    return out


ICON_CALL = re.compile(r'AddMissionTargetIcon\(\s*(-?\d+)\s*,\s*"([^"]+)"\s*,\s*(\d+)')


def icon_layout(prototype):
    """The first mission's first target icon, laid out by the HUD's model among the icons its script adds (kind,
    image, flags of each call in order): the prototype's quad scaled and placed as the icon layer."""
    if not prototype:
        return None
    calls = ICON_CALL.findall(read_text(os.path.join(HERE, 'm01.lua')))
    images = [image.replace('\\\\', '/') for _, image, _ in calls]
    if not calls or any(image not in dict(content.TEXTURES) for image in images):
        return None
    size = content.TEXTURE_SIZE
    placed = model('icons', *[v for kind, _, _ in calls for v in (kind, size, size)])
    x, y, sx, sy = placed[:4]
    _, (a, b) = prototype
    return {'centre': (x + sx * (a[0] + b[0]) / 2, y + sy * (a[1] + b[1]) / 2, (a[2] + b[2]) / 2),
            'half': (sx * (b[0] - a[0]) / 2, sy * (b[1] - a[1]) / 2), 'layer': (x, y),
            'gradient': content.texture_gradient(images[0]), 'number': bool(int(calls[0][2]) & 2)}


def check_level_run(run, directory, grabs, expected_stages, won):
    stderr = read_text(os.path.join(directory, 'stderr.txt'))
    registry = read_text(os.path.join(directory, 'registry.txt'))
    check_status(run, directory)
    check_clean_errors(run, stderr)
    log = stages(read_text(os.path.join(directory, 'stdout.txt')))
    check_stages(run, log, expected_stages)
    lines = check_profiler(run, read_text(os.path.join(directory, 'profiler.txt')), WIN_BLOCKS if won else ())
    clock = os.path.join(directory, 'stage_clock.txt')
    times = os.path.join(directory, 'profiler_times.txt')
    if won and os.path.exists(times):
        speed_row(run, read_text(clock) if os.path.exists(clock) else None, read_text(times))
    arguments = os.path.join(directory, 'arguments.txt')
    skipped = os.path.exists(arguments) and 'skipmovies' in read_text(arguments).split()
    (check_career_won if won else check_career_unmoved)(run, registry, stderr, skipped)
    images = {name: load(os.path.join(directory, name + '.png')) for name in grabs}
    check_pictures(run + '/', images, hud_layout())
    check_menu_labels(run, directory, images)
    return log


def check_menu_labels(run, directory, images):
    """The labels of the menus' grabs and, in a window, of the screen at each of them."""
    mouse = script_mouse(os.path.join(HERE, RUN_SCRIPTS[run]))
    for name, page in MENU_GRABS.items():
        pictures = [(name, images.get(name))]
        screen = os.path.join(directory, 'screen_grab_%s.png' % name)
        if run == 'window' and name in images:
            pictures.append(('screen_grab_' + name, load(screen)))
        for picture, image in pictures:
            if image is not None and check_size('%s/%s' % (run, picture), image):
                check_labels('%s/%s' % (run, picture), image, page, mouse.get(name))


def check_results(results):
    logs = []
    if os.path.isdir(os.path.join(results, 'win')):
        directory = os.path.join(results, 'win')
        logs.append(('win', check_level_run('win', directory, WIN_GRABS, WIN_STAGES, True)))
        check_sound('win', os.path.join(directory, 'audio.wav'))
        check_enemies('win', directory)
    if os.path.isdir(os.path.join(results, 'window')):
        directory = os.path.join(results, 'window')
        logs.append(('window', check_level_run('window', directory, WIN_GRABS, WIN_STAGES, True)))
        screens = {stage: load(os.path.join(directory, 'screen_%s.png' % stage)) for stage in WIN_STAGES}
        for stage, image in screens.items():
            # The start line comes while the mission loads, before the window shows its first frame.
            if stage != 'start' and image is not None and check_size('window/screen_' + stage, image):
                check_not_black('window/screen_' + stage, image, 1)
    check_same_times(logs)
    if os.path.isdir(os.path.join(results, 'lose')):
        check_level_run('lose', os.path.join(results, 'lose'), LOSE_GRABS, LOSE_STAGES, False)
    if os.path.isdir(os.path.join(results, 'm02')):
        directory = os.path.join(results, 'm02')
        check_status('m02', directory)
        check_clean_errors('m02', read_text(os.path.join(directory, 'stderr.txt')))
        # The second mission's music is an MP3 stream.
        check_sound('m02', os.path.join(directory, 'audio.wav'), content.SOUNDS['data/msx/mission2.mp3'][0], None)
        images = {name: load(os.path.join(directory, name + '.png')) for name in M02_GRABS}
        for name, image in images.items():
            if image is not None:
                check_not_black('m02/' + name, image)
        check_cockpit('m02', images)
    if os.path.isdir(os.path.join(results, 'bad')):
        directory = os.path.join(results, 'bad')
        check_status('bad', directory, 1)
        errors = [line for line in read_text(os.path.join(directory, 'stderr.txt')).splitlines()
                  if 'Exception' in line]
        if len(errors) != 1 or not re.search(r'bad\.lua:\d+:', errors[0] if errors else ''):
            fail('bad: "Exception" lines %s, not one naming "bad.lua:<line>:"' % errors)
    if os.path.isdir(os.path.join(results, 'menus')):
        check_ingame_menus('menus', os.path.join(results, 'menus'))


def check_ingame_menus(run, directory):
    """The main in-game page's buttons over the frozen game, each with its label in its rectangle, and the quit
    through it."""
    check_status(run, directory)
    check_clean_errors(run, read_text(os.path.join(directory, 'stderr.txt')))
    image = load(os.path.join(directory, 'ingame.png'))
    if image is None or not check_size(run + '/ingame', image):
        return
    check_labels(run + '/ingame', image, content.INGAME_PAGES[0][0],
                 script_mouse(os.path.join(HERE, RUN_SCRIPTS[run])).get('ingame'), content.INGAME_PAGES)


# The first mission's enemies and the flight grabs that must show each: the raider coming for the player, the robot
# on the road, the gun tower beside the line of flight.
ENEMIES = [('raider', ['flight_1', 'flight_2']), ('robot', ['flight_1']), ('gun_tower', ['flight_1', 'flight_2'])]


def check_enemies(run, directory, least=50):
    """Each enemy's own colour (its model's, lit half by itself as content.lua saves it) on at least 50 pixels of
    one of its grabs."""
    colours = {os.path.basename(path)[:-4]: colour for path, _, colour, _ in content.MODELS}
    for enemy, grabs in ENEMIES:
        counts = []
        for name in grabs:
            image = load(os.path.join(directory, name + '.png'))
            if image is None:
                continue
            target = np.array([round(127.5 * c) for c in colours[enemy]])
            counts.append(int(np.sum(np.all(np.abs(image.astype(int) - target) <= 10, axis=2))))
        if not counts or max(counts) < least:
            fail('%s: the %s is not seen in %s (%s pixels of its colour)' % (run, enemy, ' or '.join(grabs), counts))


def main(argv):
    if len(argv) >= 3 and argv[1] == '--grabs':
        for name in argv[3:]:
            image = load(os.path.join(argv[2], name + '.png'))
            if image is not None:
                check_not_black(name, image)
    elif len(argv) == 2:
        check_results(argv[1])
    else:
        sys.exit(__doc__)
    for line in FAILURES:
        print(line)
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
