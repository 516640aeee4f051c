#!/usr/bin/env python3
"""Writes the game folder that the front end runs in: the program, its cursors, the force-feedback folder, the
default bindings, and the content archive "data.rlx" with the mission list, the texts, the menu set with its scenes,
the loading scenes, the career maps, the menu music and the briefings (with an archive the game reads every file
from it).

usage: make_content.py TAVREL QUILLMESH [OUT]     (OUT defaults to examples/out/game)
       make_content.py --keys                      (lists every text key the content makes the game look up, where
                                                   and its text; status 1 when the texts lack one)
       make_content.py --only PART DIR [QUILLMESH] (writes one part's files under DIR; PART: params, textures,
                                                   level, which takes QUILLMESH)

The scenes are made by quillmesh from flat-coloured quads written here as ASCII scene exports, a button's textured
with its label (LABELS); the layout of every page (control kinds, rectangles and colours) is the table PAGES below,
which the front end's test reads too.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CURSOR_WRITER = os.path.join(ROOT, 'platform', 'win32', 'tests', 'cursor_writer.py')
ACCFG_WRITER = os.path.join(ROOT, 'engine', 'input', 'tests', 'accfg_writer.py')
sys.path.insert(0, os.path.join(ROOT, 'engine', 'core', 'tools'))
from rlx_write import write_archive  # noqa: E402

# The menus' font. Its height is in points, on a screen the renderer takes to be 180 mm tall (a point is 0.3528 mm),
# so the text keeps its share of the screen at every display size: FONT_EM of the screen's height, its lines
# FONT_LINE apart (Liberation Sans: 1.149 em).
FONT_POINTS = 13
FONT = 'Charset name=Liberation Sans height=%g bold=0 italic=0 underline=0 strikeout=0\n' % FONT_POINTS
FONT_EM = FONT_POINTS * 0.3528 / 180
FONT_LINE = 1.149 * FONT_EM
# The text colours of the menus: rows, captions and the closed combo boxes' items in white, the selected row of a
# list and the item under the mouse in an open combo box's list in yellow, the text boxes' text in black.
INK = (1.0, 1.0, 1.0)
SELECTED_INK = (1.0, 1.0, 0.0)
BOX_INK = (0.0, 0.0, 0.0)

# The colour of each control kind's body, as red, green, blue fractions; "mark" is the bar the lists draw over their
# selected row (and the combo boxes over the item under the mouse): the Part draws the mark over the row's text, so
# the bar adds its colour to the row's, lighting the row's body and leaving its text as bright as it was.
COLOURS = {
    'button': (0.1, 0.3, 1.0),
    'list': (0.03, 0.3, 0.1),
    'mark': (0.08, 0.08, 0.06),
    'combo': (0.55, 0.1, 0.55),
    'box': (0.1, 0.9, 0.9),
    'slider': (1.0, 0.6, 0.15),
    'panel': (0.35, 0.35, 0.35),
    'map': (0.9, 0.15, 0.1),
    'background': (0.04, 0.04, 0.12),
}
# The lists: a description per column layout. Text starts LIST_MARGIN in from the list's left edge (the first
# column's offset, or the left margin of a single column) and ends LIST_RIGHT in from its right edge, inside the bar.
ROW = 0.04
LIST_MARGIN = 0.012
LIST_RIGHT = 0.045
# The mark's box by the list box's Part: left = mark x + left + left margin, width = (right - row height - left -
# left margin - right margin + the width of two spaces) x the width factor; the two spaces of the font (a space is
# 0.278 em) span TWO_SPACES of the 4:3 screen's width. The bar here runs from MARK_INSET in from the list's left
# edge to as far in from the left of the list's slider strip (a row height wide), over every column.
TWO_SPACES = 2 * 0.278 * FONT_EM * 3 / 4
MARK_INSET = 0.003
LIST_LAYOUTS = {  # description: columns, the offsets of the columns after the first
    'list.txt': (4, [0.05, 0.3, 0.4]),
    'list3.txt': (3, [0.22, 0.36]),
    'list1.txt': (1, []),
}
COMBO_MARGIN = 0.01


def list_description(name, scene, mark):
    """A list's description: its font and colours, its body and mark scenes, its columns and the mark's box."""
    columns, offsets = LIST_LAYOUTS[name]
    left_margin = LIST_MARGIN if columns == 1 else 0.0
    text = (FONT + 'DefaultCharsetColor "%g %g %g"\nSelectedCharsetColor "%g %g %g"\n' % (INK + SELECTED_INK) +
            'BorderFile %s\nMarkFile %s\nSliderFile data/menu/vslider.txt\nRowShift %g\nLeftMargin %g\n'
            'RightMargin %g\nColumnsNo %d\n' % (scene, mark, ROW, left_margin, LIST_RIGHT, columns))
    if columns > 1:
        text += 'SetColumnSpace 0 %g\n' % LIST_MARGIN
        text += ''.join('SetColumnSpace %d %g\n' % (i + 1, offset) for i, offset in enumerate(offsets))
    width = list_width(name)
    natural = width - ROW - left_margin - LIST_RIGHT + TWO_SPACES
    return text + 'MarkModify %g 0 %.4f 1\n' % (MARK_INSET - left_margin, (width - ROW - 2 * MARK_INSET) / natural)


def list_width(name):
    """The width of the lists that use the description; one width each, since the bar's width factor is made for
    it."""
    widths = {w for _, controls, _ in PAGES + INGAME_PAGES for kind, _, _, _, w, _ in controls
              if KINDS[kind][1] == name}
    if len(widths) != 1:
        raise ValueError('%s: lists of widths %s share one mark' % (name, sorted(widths)))
    return widths.pop()


LOADING = [(0.3, 0.1, 0.1), (0.1, 0.3, 0.1), (0.1, 0.1, 0.3)]
# The menu music's tone and the briefings' (Hz); the test finds the first in the captured sound.
MUSIC_TONE = 440
VOICES = {'data/voices/briefing1.ogg': 660, 'data/voices/briefing2.ogg': 880}
# Every other sound: file, tone (Hz), seconds, amplitude. Each has a tone of its own so that the checks can tell them
# apart in a capture; the explosion is the loudest, the engine a seamless loop (whole cycles in whole seconds).
SOUNDS = {
    'data/sounds/shot.wav': (1200, 0.15, 0.3),
    'data/sounds/rocket.wav': (300, 0.6, 0.3),
    'data/sounds/explosion.wav': (150, 1.5, 1.0),
    'data/sounds/engine.wav': (240, 1.0, 0.15),
    'data/msx/mission2.mp3': (550, 20, 0.4),
    'data/msx/mission1.ogg': (330, 30, 0.3),
    'data/voices/m01_talk.ogg': (770, 2, 0.5),
}

KINDS = {  # page keyword, description file (a button's is its label's), body colour (None: nothing to look for)
    'button': ('ButtonControl', None, 'button'),
    # A caption: a text box without a body that takes no input, its text the key named by the control.
    'caption': ('TextBoxControl', 'caption.txt', None),
    'list': ('ListBoxControl', 'list.txt', 'list'),
    'list3': ('ListBoxControl', 'list3.txt', 'list'),
    'list1': ('ListBoxControl', 'list1.txt', 'list'),
    'combo': ('ComboBoxControl', 'combo.txt', 'combo'),
    'box': ('TextBoxControl', 'box.txt', 'box'),
    'slider': ('SliderHorizontalControl', 'hslider.txt', 'slider'),
    'vslider': ('SliderControl', 'vslider.txt', 'slider'),
    'text': ('TextWindowControl', 'text.txt', 'panel'),
}

# Each button's body is a quad that shows its label, drawn by ImageMagick in Liberation Sans: white on the button's
# blue, and over the MouseOver range lit, yellow on a light blue. The label fills the button's rectangle; the checks
# find these colours there and the label's ink where the label has it.
LABELS = {
    'Players': 'Pilots', 'Career': 'Career', 'Options': 'Options', 'Credits': 'Credits', 'Exit': 'Exit',
    'play': 'Play', 'new_player': 'New pilot', 'remove': 'Remove', 'newgame': 'New game', 'Start': 'Start',
    'apply': 'Apply', 'Back': 'Back', 'back': 'Back', 'Yes': 'Yes', 'No': 'No', 'ok': 'OK', 'cancel': 'Cancel',
    'BackToGame': 'Back to game', 'BackToMenu': 'Main menu', 'ctrlreset': 'Reset controls', 'ToMenu': 'To the menu',
    'ToWindows': 'Quit the game',
}
LABEL_FONT = 'Liberation-Sans-Bold'
LABEL_POINTS = 36
LABEL_SIZE = (256, 64)
LABEL_BACKGROUND = COLOURS['button']
LABEL_INK = (1.0, 1.0, 1.0)
LABEL_LIT = (0.45, 0.7, 1.0)
LABEL_LIT_INK = (1.0, 0.95, 0.3)
# The body's time ranges: the label's frames follow one a second, the plain label from 0, the lit one from 1.
LABEL_RANGES = 'Enabled start=0 end=0.9 loop=1\nMouseOver start=1 end=1.9 loop=1\nAction start=1 end=1 loop=0\n'
# The default camera (zoom 3.2) at depth 10 on a 4:3 screen sees x within 10 / 3.2 * 4 / 3 and y within 10 / 3.2 of
# the middle, whatever the rectangle: the label's quad spans that.
LABEL_QUAD = (-10 / 3.2 * 4 / 3, -10 / 3.2, 10 / 3.2 * 4 / 3, 10 / 3.2)


def label_key(button):
    return re.sub(r'[^a-z0-9]+', '_', LABELS[button].lower()).strip('_')


def rgb(colour):
    return 'rgb(%d,%d,%d)' % tuple(round(255 * c) for c in colour)


def label_image(text, path, lit=False):
    """The label as a picture of LABEL_SIZE: the text at LABEL_POINTS, shrunk to fit when longer, in the middle."""
    background, ink = (LABEL_LIT, LABEL_LIT_INK) if lit else (LABEL_BACKGROUND, LABEL_INK)
    width, height = LABEL_SIZE
    run(['convert', '-background', rgb(background), '-fill', rgb(ink), '-font', LABEL_FONT, '-pointsize',
         str(LABEL_POINTS), 'label:' + text, '-resize', '%dx%d>' % (width - 16, height - 8), '-gravity', 'center',
         '-extent', '%dx%d' % (width, height), '-type', 'TrueColor', '-depth', '8', 'PNG24:' + path])


def bar():
    return [('button', name, 0.03, 0.08 + 0.1 * i, 0.17, 0.07)
            for i, name in enumerate(['Players', 'Career', 'Options', 'Credits', 'Exit'])]


def caption(key, x, y, w, h):
    """A caption control: named by its text's key, which CAPTION_TEXTS holds."""
    return ('caption', key, x, y, w, h)


# The captions' texts: the settings' and the career page's.
CAPTION_TEXTS = {
    'caption_resolution': 'Resolution', 'caption_detail': 'Detail', 'caption_glow': 'Glow', 'caption_blur': 'Blur',
    'caption_invert_mouse': 'Invert mouse', 'caption_weapon_camera': 'Weapon camera',
    'caption_invert_x': 'Invert mouse X', 'caption_invert_y': 'Invert mouse Y', 'caption_gamma': 'Gamma',
    'caption_music': 'Music', 'caption_sound': 'Sound', 'caption_mouse_speed': 'Mouse speed',
    'caption_missions': 'Missions', 'caption_scores': 'Scores', 'caption_map': 'Map',
}


def career():
    controls = bar() + [('text', 'Desc', 0.3, 0.08, 0.33, 0.22), ('vslider', 'Desc_scroll', 0.64, 0.11, 0.02, 0.16),
                        caption('caption_missions', 0.3, 0.31, 0.2, 0.04),
                        ('list1', 'miss_list', 0.3, 0.36, 0.36, 0.2), ('button', 'newgame', 0.72, 0.36, 0.14, 0.07),
                        ('button', 'Start', 0.72, 0.46, 0.14, 0.07), caption('caption_scores', 0.3, 0.575, 0.2, 0.04)]
    for i in range(16):
        controls.append(('box', 'ms%02d' % (i + 1), 0.3 + 0.2 * (i % 2), 0.62 + 0.045 * (i // 2), 0.16, 0.035))
    # Over the board's map, which shows at the bottom right (MAP_ON_SCREEN).
    return controls + [caption('caption_map', 0.74, 0.775, 0.2, 0.04)]


def settings_page(list_name, switches, sliders):
    """The settings of an options page: the bindings list at the top; under it the sliders on the left and the
    switches (combo boxes) on the right, each with its caption on its left. switches, sliders: (control, caption's
    key)."""
    controls = [('list3', list_name, 0.26, 0.06, 0.5, 0.3)]
    for i, (name, key) in enumerate(sliders):
        y = 0.44 + 0.07 * i
        controls += [caption(key, 0.26, y, 0.13, 0.04), ('slider', name, 0.4, y, 0.19, 0.04)]
    for i, (name, key) in enumerate(switches):
        y = 0.44 + 0.07 * i
        controls += [caption(key, 0.61, y, 0.13, 0.05), ('combo', name, 0.75, y, 0.22, 0.05)]
    return controls


def options():
    controls = bar() + settings_page(
        'Controls', [('Resolution', 'caption_resolution'), ('graphic_details', 'caption_detail'),
                     ('Glow', 'caption_glow'), ('Blur', 'caption_blur'), ('InvertY', 'caption_invert_mouse')],
        [('Gamma', 'caption_gamma'), ('music_volume', 'caption_music'), ('sound_volume', 'caption_sound'),
         ('mouse_speed', 'caption_mouse_speed')])
    controls += [('button', 'apply', 0.26, 0.84, 0.15, 0.07), ('button', 'Back', 0.46, 0.84, 0.15, 0.07)]
    return controls


# Pages and dialogs in the set's order: name, controls (kind, name, x, y, w, h), extra description lines.
PAGES = [
    ('main', bar(), ''),
    ('Players', bar() + [('list', 'player_list', 0.3, 0.08, 0.6, 0.4), ('button', 'play', 0.3, 0.54, 0.15, 0.07),
                         ('button', 'new_player', 0.5, 0.54, 0.15, 0.07),
                         ('button', 'remove', 0.7, 0.54, 0.15, 0.07)], ''),
    ('Career', career(), 'BoardControl Map data/menu/board.txt\n'),
    ('Options', options(),
     ''.join('AddItem %s %s\n' % (name, key) for name in ['Glow', 'Blur', 'InvertY'] for key in ['off', 'on']) +
     ''.join('AddItem graphic_details %s\n' % key for key in ['low', 'medium', 'high'])),
    ('Credits', bar() + [('box', 'credits', 0.3, 0.3, 0.5, 0.05)], ''),
    ('Dialog_Yes_no', [('text', 'Text', 0.3, 0.32, 0.4, 0.12), ('button', 'Yes', 0.32, 0.48, 0.16, 0.07),
                       ('button', 'No', 0.52, 0.48, 0.16, 0.07)], ''),
    ('Dialog_New_Player', [('text', 'Text', 0.3, 0.32, 0.4, 0.12), ('box', 'name', 0.32, 0.46, 0.36, 0.05),
                           ('button', 'ok', 0.32, 0.54, 0.16, 0.07), ('button', 'cancel', 0.52, 0.54, 0.16, 0.07)],
     ''),
    ('Dialog', [('text', 'Text', 0.3, 0.32, 0.4, 0.12)], ''),
]

MISSIONS = [  # script, map colour, voice, film played after the mission
    ('data/missions/m01.lua', (0.9, 0.15, 0.1), 'data/voices/briefing1.ogg', 'movies/m01_end.avi'),
    ('data/missions/m02.lua', (0.9, 0.5, 0.1), 'data/voices/briefing2.ogg', None),
]

# Where the board shows the career map's quad (it draws its scene over the whole screen): x, y, w, h.
MAP_ON_SCREEN = (0.8, 0.88, 0.15, 0.1)

# The actions' display names on the options pages ("action_" and the action's name; the bindings are BINDINGS).
ACTION_TEXTS = {'left': 'Turn left', 'right': 'Turn right', 'up': 'Climb', 'fire': 'Fire guns',
                'fire_secondary': 'Fire rocket', 'pause': 'Pause', 'objective': 'Objectives'}
TEXTS = [
    ('player', 'Pilot'), ('ask_exit_game', 'Leave the game?'), ('ask_new_player', 'Name of the new pilot:'),
    ('ask_remove_player', 'Remove this pilot?'), ('ask_new_game', 'Start the career again?'),
    ('ask_input_controls', 'Press a key or move a control'), ('credits', 'Made by the Vellorin developers'),
    ('off', 'Off'), ('on', 'On'), ('low', 'Low'), ('medium', 'Medium'), ('high', 'High'),
] + [('action_' + name, text) for name, text in ACTION_TEXTS.items()] + sorted(CAPTION_TEXTS.items()) + [
    ('mission_%02d' % (i + 1), 'Mission %d' % (i + 1)) for i in range(len(MISSIONS))] + [
    ('mission_01_desc', 'Bring down the raiders\' radio tower at the mouth of the valley.'),
    ('mission_02_desc', 'Fly through the valley and reach the gate of the pass.'),
]
# The keys that the program itself looks up: the first player's name, the dialogs' questions, and per mission its
# name and description ("mission_%02d", "mission_%02d_desc"); per action of the bindings its display name
# ("action_%s").
PROGRAM_KEYS = ['player', 'ask_exit_game', 'ask_new_player', 'ask_remove_player', 'ask_new_game',
                'ask_input_controls']
MISSION_MESSAGE = re.compile(r'ShowMessage\(\s*"([^"]*)"')


def looked_up_keys():
    """Every text key that the content makes the game look up, each with where: the program's own, each mission's
    name and description, each action's display name, the menu sets' "AddItem" and "text=" keys and the missions'
    messages (ShowMessage)."""
    keys = [(key, 'the program') for key in PROGRAM_KEYS]
    keys += [(pattern % (i + 1), 'the mission list') for i in range(len(MISSIONS))
             for pattern in ('mission_%02d', 'mission_%02d_desc')]
    keys += [('action_' + name, 'the bindings') for name, *_ in BINDINGS]
    for title, controls, extra in PAGES + INGAME_PAGES:
        keys += [(tail_key(name), 'page ' + title) for kind, name, *_ in controls if tail_key(name)]
        keys += [(line.split()[2], 'page ' + title) for line in extra.splitlines()
                 if line.startswith('AddItem ') and len(line.split()) == 3]
    for name in MISSION_FILES:
        with open(os.path.join(HERE, name)) as f:
            keys += [(key, name) for key in MISSION_MESSAGE.findall(f.read())]
    out = []
    for entry in keys:
        if entry not in out:
            out.append(entry)
    return out


def check_texts():
    """The keys looked up that the texts lack, as lines of a complaint (none when all are there)."""
    texts = dict(TEXTS)
    return ['the texts lack "%s" (%s)' % (key, where) for key, where in looked_up_keys() if key not in texts]


def tail_key(name):
    """The text key of a control's page line ("text="): the credits' box and the captions."""
    return name if name == 'credits' or name in CAPTION_TEXTS else None


def run(args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def quad_ase(name, colour, x0=-50.0, y0=-50.0, x1=50.0, y1=50.0, uv=False):
    """A quad at depth 10 in front of a default camera, both windings; ASCII exports store (x, z, y). With uv the
    whole image spreads over it, its top row at the top."""
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    lines = ['*3DSMAX_ASCIIEXPORT\t200', '*MATERIAL_LIST {', '\t*MATERIAL_COUNT 1', '\t*MATERIAL 0 {',
             '\t\t*MATERIAL_NAME "Paint"', '\t\t*MATERIAL_DIFFUSE %.4f %.4f %.4f' % colour, '\t}', '}',
             '*GEOMOBJECT {', '\t*NODE_NAME "%s"' % name, '\t*MESH {', '\t\t*MESH_NUMVERTEX 4',
             '\t\t*MESH_NUMFACES 4', '\t\t*MESH_VERTEX_LIST {']
    lines += ['\t\t\t*MESH_VERTEX %d\t%.4f\t%.4f\t%.4f' % (i, x, 10.0, y) for i, (x, y) in enumerate(corners)]
    lines += ['\t\t}', '\t\t*MESH_FACE_LIST {']
    faces = [(0, 1, 2), (0, 2, 3), (2, 1, 0), (3, 2, 0)]
    lines += ['\t\t\t*MESH_FACE %d: A: %d B: %d C: %d AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0' % ((i,) + f)
              for i, f in enumerate(faces)]
    lines += ['\t\t}']
    if uv:
        lines += tex_vertices_ase([(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)], faces)
    lines += ['\t}', '\t*MATERIAL_REF 0', '}']
    return '\n'.join(lines) + '\n'


SCENE_LUA = '''-- One flat-coloured scene per line of scenes.txt: ASCII export, output, time range end, colour, the
-- list of its texture's frames (one a second) or "-", and 1 when it adds its colour to what lies under it, else 0.
for line in io.lines("scenes.txt") do
  local source, target, length, r, g, b, frames, additive =
    line:match("(%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+)")
  local scene = z3k.import_ase(source)
  local quad = scene:object(0)
  local surface = quad:surface(0)
  surface:luminosity({tonumber(r), tonumber(g), tonumber(b)})
  surface:double_sided(true)
  if additive == "1" then surface:additive(true) end
  if frames ~= "-" then surface:color_map(0, frames, 1, 0, false) end
  scene:add_camera(z3k.new("camera", "eye"))
  scene:current_camera(scene:camera(0))
  scene:time_range(0, tonumber(length))
  z3k.save(scene, target)
  z3k.delete(scene)
end
'''


def make_scenes(quillmesh, out, scenes):
    """scenes: (path under out, colour, rectangle or None, length[, the texture's frames: content paths, or None[,
    additive: whether it adds its colour to what lies under it]])."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'scenes.txt'), 'w') as listing:
            for i, (path, colour, rect, length, *rest) in enumerate(scenes):
                frames = rest[0] if rest else None
                additive = rest[1] if len(rest) > 1 else False
                source = os.path.join(work, 'q%d.ase' % i)
                with open(source, 'w') as f:
                    f.write(quad_ase('Quad', colour, *(rect or ()), uv=bool(frames)))
                frame_list = '-'
                if frames:
                    frame_list = os.path.join(work, 'frames%d.txt' % i)
                    write(frame_list, ''.join(frame + '\n' for frame in frames))
                target = os.path.join(out, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                listing.write('%s %s %g %g %g %g %s %d\n' % ((source, target, length) + colour +
                                                              (frame_list, additive)))
        with open(os.path.join(work, 'scenes.lua'), 'w') as f:
            f.write(SCENE_LUA)
        run([quillmesh, 'scenes.lua', work], cwd=work, stdout=subprocess.DEVNULL)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', newline='') as f:
        f.write(text)


def page_file(controls, extra):
    lines = []
    for kind, name, x, y, w, h in controls:
        keyword, description, _ = KINDS[kind]
        description = description or 'button_%s.txt' % label_key(name)
        tail = ' text=%s' % tail_key(name) if tail_key(name) else ''
        lines.append('%s %s data/menu/%s x=%g y=%g w=%g h=%g%s' % (keyword, name, description, x, y, w, h, tail))
    return '\n'.join(lines) + '\n' + extra


def menu_set(out):
    scene = {kind: 'data/menu/gfx/%s.z3k' % kind for kind in COLOURS}
    arrows = 'ArrowUpFile %s\nArrowDownFile %s\nArrowLeftFile %s\nArrowRightFile %s\nBarFile %s\nSpeed 0.5\n' % (
        (scene['slider'],) * 5)
    descriptions = {
        'board.txt': 'BodyFile %s\nEnabled start=0 end=1 loop=1\n' % scene['map'],
        'hslider.txt': arrows,
        'vslider.txt': arrows,
        # One description per column layout: the players' four columns, the controls' three, the missions' one.
        **{name: list_description(name, scene['list'], scene['mark']) for name in LIST_LAYOUTS},
        'combo.txt': FONT + 'DefaultCharsetColor "%g %g %g"\nSelectedCharsetColor "%g %g %g"\n' % (
                         INK + SELECTED_INK) +
                     'MainBorderFile %s\nSelectBorderFile %s\nMarkFile %s\nButtonDownFile %s\n'
                     'SliderFile data/menu/vslider.txt\nMaxItems 4\nLeftMargin %g\n'
                     % (scene['combo'], scene['combo'], scene['mark'], scene['button'], COMBO_MARGIN),
        # A caption: white text on the page's background, no body, no input, so never hovered nor edited.
        'caption.txt': FONT + 'CharsetColor "%g %g %g"\n' % INK +
                       'InputMode AllowNumbers=0 AllowLetters=0 AllowOther=0 AllowSpace=0\nLeftMargin 0\n',
        'box.txt': FONT + 'CharsetColor "%g %g %g"\n' % BOX_INK + 'BodyFile %s\nEnabled start=0 end=1 loop=1\n'
                   'InputMode AllowNumbers=1 AllowLetters=1 AllowOther=0 AllowSpace=1\nInputLenght 31\n'
                   'Cursor char=| color=0,0,0\nLeftMargin 0.01\n' % scene['box'],
        'text.txt': FONT + 'CharsetColor "1 1 1"\nBodyFile %s\nLeftMargin 0.01\nUpMargin 0.01\n'
                    'RightMargin 0.01\n' % scene['panel'],
    }
    for name, text in descriptions.items():
        write(os.path.join(out, 'data', 'menu', name), text)
    listing = 'BackgroundScene %s\n' % scene['background']
    for name, controls, extra in PAGES:
        write(os.path.join(out, 'data', 'menu', name + '.txt'), page_file(controls, extra))
        listing += 'AddMenu %s data/menu/%s.txt\n' % (name, name)
    write(os.path.join(out, 'data', 'menu', 'all_menus.txt'), listing)
    # The mark adds its colour to the row under it.
    scenes = [(path, COLOURS[kind], None, 1.0, None, kind == 'mark') for kind, path in scene.items()]
    scenes += label_scenes(out)
    scenes += [('data/menu/gfx/loading%d.z3k' % (i + 1), colour, None, 4.0) for i, colour in enumerate(LOADING)]
    # The career map sits on the right of the screen, under the career's buttons.
    scenes += [('data/maps/map%d.z3k' % (i + 1), colour, (2.0, -8.0, 9.0, -2.0), 1.0)
               for i, (_, colour, _, _) in enumerate(MISSIONS)]
    return scenes


def label_scenes(out):
    """Every button's label (of the front end's and the in-game pages), its two pictures, its description and its
    body: one of each per label text, shared by the buttons that carry it."""
    labels = {label_key(name): LABELS[name] for _, controls, _ in PAGES + INGAME_PAGES
              for kind, name, *_ in controls if kind == 'button'}
    gfx = os.path.join(out, 'data', 'menu', 'gfx')
    os.makedirs(gfx, exist_ok=True)
    scenes = []
    for key, text in sorted(labels.items()):
        label_image(text, os.path.join(gfx, 'label_%s.png' % key))
        label_image(text, os.path.join(gfx, 'label_%s_lit.png' % key), lit=True)
        body = 'data/menu/gfx/button_%s.z3k' % key
        write(os.path.join(out, 'data', 'menu', 'button_%s.txt' % key), 'BodyFile %s\n' % body + LABEL_RANGES)
        frames = ['data\\menu\\gfx\\label_%s%s.png' % (key, lit) for lit in ('', '_lit')]
        scenes.append((body, (1.0, 1.0, 1.0), LABEL_QUAD, 2.0, frames))
    return scenes


def ingame_options():
    controls = settings_page('controls', list(zip(INGAME_FLAGS, INGAME_FLAG_CAPTIONS)),
                             [('Gamma', 'caption_gamma'), ('MusVol', 'caption_music'), ('SouVol', 'caption_sound'),
                              ('MouSen', 'caption_mouse_speed')])
    return controls + [('button', 'ctrlreset', 0.26, 0.84, 0.2, 0.07), ('button', 'Back', 0.5, 0.84, 0.15, 0.07)]


# The settings the in-game options switch: combo boxes of "off" and "on", whose index the page reads.
INGAME_FLAGS = ['WeapCam', 'Glow', 'Blur', 'InvXAxis', 'InvYAxis']
INGAME_FLAG_CAPTIONS = ['caption_weapon_camera', 'caption_glow', 'caption_blur', 'caption_invert_x',
                        'caption_invert_y']
# The in-game pages over the frozen game, in the same form as PAGES; they use the front end's control descriptions
# and scenes.
INGAME_PAGES = [
    ('Ingame_Main', [('button', name, 0.4, 0.3 + 0.1 * i, 0.2, 0.07)
                     for i, name in enumerate(['BackToGame', 'BackToMenu', 'Exit'])], ''),
    ('Ingame_Options', ingame_options(),
     ''.join('AddItem %s %s\n' % (name, key) for name in INGAME_FLAGS for key in ['off', 'on'])),
    ('Dialog', [('text', 'Text', 0.3, 0.32, 0.4, 0.12)], ''),
    ('Ingame_Exit', [('button', name, 0.4, 0.3 + 0.1 * i, 0.2, 0.07)
                     for i, name in enumerate(['ToMenu', 'ToWindows', 'back'])], ''),
]


def ingame_menu_set(out):
    """The playing state's menu set "all_ingame_menus.txt": no background, the game shows through."""
    listing = ''
    for name, controls, extra in INGAME_PAGES:
        write(os.path.join(out, 'data', 'menu', name + '_ingame.txt'), page_file(controls, extra))
        listing += 'AddMenu %s data/menu/%s_ingame.txt\n' % (name, name)
    write(os.path.join(out, 'data', 'menu', 'all_ingame_menus.txt'), listing)


def texts_file(out):
    """The texts as UTF-16 with a byte-order mark, converted by iconv."""
    path = os.path.join(out, 'data', 'common', 'game_strings.txt')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    source = ''.join('%s "%s"\r\n' % entry for entry in TEXTS).encode('utf-8')
    converted = subprocess.run(['iconv', '-f', 'UTF-8', '-t', 'UTF-16LE'], input=source, check=True,
                               stdout=subprocess.PIPE).stdout
    with open(path, 'wb') as f:
        f.write(b'\xff\xfe' + converted)


def sounds(out):
    """The tones by sox; WAV kept as it is, MP3 by lame, Ogg by oggenc."""
    table = [('data/msx/menu.ogg', MUSIC_TONE, 20, 0.5)] + [(p, t, 3, 0.5) for p, t in VOICES.items()]
    table += [(path,) + entry for path, entry in SOUNDS.items()]
    with tempfile.TemporaryDirectory() as work:
        for path, tone, seconds, amplitude in table:
            target = os.path.join(out, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            wav = target if path.endswith('.wav') else os.path.join(work, 'tone.wav')
            channels, rate = ('1', '22050') if path.endswith('.wav') else ('2', '44100')
            run(['sox', '-n', '-r', rate, '-c', channels, '-b', '16', wav, 'synth', str(seconds), 'sine', str(tone),
                 'vol', str(amplitude)])
            if path.endswith('.mp3'):
                run(['lame', '--quiet', '-b', '128', wav, target])
            elif path.endswith('.ogg'):
                run(['oggenc', '-Q', '-q', '3', '-o', target, wav])


def missions(data):
    listing = ''
    for i, (script, _, voice, film) in enumerate(MISSIONS):
        listing += 'add_mission script="%s" map="data/maps/map%d.z3k"%s%s\n' % (
            script, i + 1, ' voice="%s"' % voice if voice else '', ' postmovie="%s"' % film if film else '')
        write(os.path.join(data, script), '-- mission %d\n' % (i + 1))
    write(os.path.join(data, 'data', 'menu', 'missions.txt'), listing)


# The level's textures, one of every kind the image library reads: file, ImageMagick options.
TEXTURES = [
    ('data/textures/ground.png', []),
    ('data/textures/rock.jpg', ['-quality', '90']),
    ('data/textures/wall.bmp', []),
    ('data/textures/roof.psd', []),
    ('data/textures/metal.dds', ['-define', 'dds:compression=dxt1', '-define', 'dds:mipmaps=0']),
]


TEXTURE_SIZE = 64


def texture_gradient(name):
    """The top and bottom colours of a texture's vertical gradient (0-255)."""
    i = [path for path, _ in TEXTURES].index(name)
    return (60 + 40 * i, 90, 40), (40, 90, 220 - 40 * i)


def textures(data):
    """A 64 x 64 colour gradient per texture, so that a wrongly decoded file shows."""
    for name, options in TEXTURES:
        path = os.path.join(data, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        run(['convert', '-size', '%dx%d' % (TEXTURE_SIZE, TEXTURE_SIZE),
             'gradient:rgb(%d,%d,%d)-rgb(%d,%d,%d)' % sum(texture_gradient(name), ()), '-type', 'TrueColor', '-depth',
             '8'] + options + [path])


# The playing state's tuning values as the content sets them; the content test reads them back.
LEVEL_PARAMS = {'restitution_coeff': 0.6, 'max_destruction': 40.0, 'glow_intensity': 2.5, 'max_simultaneous_sounds': 12}


def params(data):
    """The parameter files: the playing state's tuning values, the weapons' parameter types it loads at every level
    start (split over an "#include"), and a further type file that the first mission registers itself."""
    common = os.path.join(data, 'data', 'common')
    write(os.path.join(common, 'common_params.txt'),
          '// tuning values of the playing state\n'
          '; values outside their range are clamped\n'
          'restitution_coeff %g   ; bounce\n'
          'max_destruction \\\n'
          '    %g\n'
          'glow_intensity "%g" // quoted\n'
          'max_simultaneous_sounds %d\n' % tuple(LEVEL_PARAMS.values()))
    write(os.path.join(common, 'weapon_params.txt'),
          '// the player\'s and the units\' weapons\n'
          'type bull\n'
          'param_defaults\n'
          'float sped 300\n'
          'param bul1           ; the cannon\'s shell\n'
          'float sped 450\n'
          'float dmg 12.5\n'
          'string name "cannon shell" // quoted, with a space\n'
          'color trcl \\\n'
          '   "255 200 64"\n'
          '#include data\\common\\rocket_params.txt\n')
    write(os.path.join(common, 'rocket_params.txt'),
          'type rock\n'
          'param roc1\n'
          'float sped 120\n'
          'float dmg 80\n'
          'int ammo 8\n'
          'vector offs "0 -1.5 2"\n')
    write(os.path.join(common, 'mission_types.txt'),
          '// registered by the first mission\n'
          'type buil\n'
          'param towr\n'
          'float mass 5000\n'
          'string name "radio tower"\n')


def archive(data, out):
    """Every file under data/ goes into the content archive beside the program, which then serves them all."""
    entries = []
    for folder, _, names in os.walk(data):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                entries.append((os.path.relpath(path, data), f.read()))
    write_archive(os.path.join(out, 'data.rlx'), entries)



def frame_boxes(half_x, half_y, width, depth, centre_y=0.0):
    """The four bars of a flat frame round (0, centre_y) at the depth: outer half sizes, bar width."""
    x0, x1, y0, y1, w = -half_x, half_x, centre_y - half_y, centre_y + half_y, width
    return [((x0, y0, depth), (x1, y0 + w, depth)), ((x0, y1 - w, depth), (x1, y1, depth)),
            ((x0, y0 + w, depth), (x0 + w, y1 - w, depth)), ((x1 - w, y0 + w, depth), (x1, y1 - w, depth))]


SCE_WRITER = os.path.join(ROOT, 'engine', 'level', 'tests')
# The level: the player starts at PLAYER heading +z, aimed at the tower standing at TOWER.
PLAYER = (0.0, 30.0, 0.0)
TOWER = (0.0, 0.0, 260.0)
# Boxes as ASCII exports (x, z, y stored): path, node name, colour, (min, max) corners.
MODELS = [
    ('data/models/plane.z3k', 'Plane', (0.8, 0.8, 0.9), ((-3.0, -0.6, -4.0), (3.0, 0.6, 4.0))),
    ('data/models/tower.z3k', 'Tower', (0.8, 0.5, 0.2), ((-8.0, 0.0, -8.0), (8.0, 50.0, 8.0))),
    # The destroyed tower: three pieces, one object each, which break apart and fall.
    ('data/models/rubble.z3k', 'Rubble', (0.6, 0.35, 0.15), ([((-8.0, 0.0, -8.0), (8.0, 16.0, 8.0))],
                                                            [((-8.0, 17.0, -8.0), (8.0, 33.0, 8.0))],
                                                            [((-8.0, 34.0, -8.0), (8.0, 50.0, 8.0))])),
    ('data/models/crate.z3k', 'Crate', (0.4, 0.6, 0.3), ((-3.0, 0.0, -3.0), (3.0, 6.0, 3.0))),
    # The walk path's key marker, which the level takes from the folder the game runs in.
    ('kulka.z3k', 'Key', (1.0, 0.2, 0.2), ((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))),
    # The sky: a box around the sky camera, which the valley's light and ambient come with.
    ('data/level/ambient.z3k', 'Sky', (0.45, 0.6, 0.85), ((-50.0, -50.0, -50.0), (50.0, 50.0, 50.0))),
    # The intro cut scene (its camera and two seconds) and the bars it shows at the top and bottom of the screen.
    ('data/fx/intro.z3k', 'Marker', (1.0, 0.3, 0.2), ((-1.0, 60.0, 499.0), (1.0, 62.0, 501.0))),
    ('data/fx/cutscenki/cutscenki_kurtyny_lws.vob', 'Curtains', (0.0, 0.0, 0.0),
     [((-60.0, 2.5, 10.0), (60.0, 50.0, 10.0)), ((-60.0, -50.0, 10.0), (60.0, -2.5, 10.0))]),
    # The HUD, in the HUD camera's space, where the screen spans x -12 to 12 and y -9 to 9 at depth 30: the gauge
    # layer (a scene with the HUD camera) and the further layers its definition names, each a flat box of its own
    # colour; the target icons' prototype and border at depth 10, where the icon column sits.
    ('data/hud/gauges.z3k', 'gauge', (0.2, 1.0, 0.3), ((-9.0, 5.0, 30.0), (-7.0, 7.0, 30.0))),
] + [('data/hud/%s.z3k' % name, name, colour, ((x0, y0, 30.0), (x1, y1, 30.0)))
     for name, colour, (x0, y0, x1, y1) in [
         ('shield', (0.2, 0.6, 1.0), (-6.0, 6.0, -5.0, 7.0)), ('speed', (1.0, 0.6, 0.1), (-4.0, 6.0, -3.0, 7.0)),
         ('altitude', (0.6, 0.3, 1.0), (3.0, 6.0, 4.0, 7.0)), ('boost', (1.0, 0.3, 0.6), (5.0, 6.0, 6.0, 7.0)),
         ('ammo', (0.5, 1.0, 1.0), (7.0, 6.0, 8.0, 7.0)), ('heat', (1.0, 0.2, 0.1), (9.0, 6.0, 10.0, 7.0)),
         ('charging', (0.9, 0.5, 0.9), (-11.0, -8.0, -10.0, -7.0)),
         ('weapon', (0.7, 0.7, 0.2), (-9.5, -8.0, -8.0, -7.0)),
         ('weapon_charge', (1.0, 0.8, 0.6), (-7.5, -8.0, -6.5, -7.0)),
         ('compass', (0.4, 0.9, 0.9), (-0.5, 7.5, 0.5, 8.5)),
         # Shown only while the playing state renders its secondary view.
         ('second_view', (0.9, 0.9, 0.5), (7.0, -8.0, 11.0, -5.0))]] + [
    ('data/hud/ikonki/icon_proto.z3k', 'icon_proto:Layer1', (1.0, 1.0, 1.0), ((-8.0, -8.0, 10.0), (8.0, 8.0, 10.0))),
    # A frame round the icon: the HUD scales it by (0.4, 0.3), the icon of a 64-pixel image by (0.056, 0.042).
    ('data/hud/ikonki/border.z3k', 'border', (1.0, 0.9, 0.2), frame_boxes(1.4, 1.4, 0.2, 10.0)),
    ('data/hud/sight.z3k', 'sight', (1.0, 1.0, 1.0), ((-0.5, -0.5, 0.0), (0.5, 0.5, 0.0))),
    # The marker round a target on the screen, in the level and scaled by 0.06 times its distance, so that it frames
    # the tower from its foot; the arrow at the HUD's edge towards one off the screen; the lock-on frame, at depth 9
    # in front of the HUD camera's plane at 1, where the HUD puts it on an enemy.
    ('data/hud/marker.z3k', 'marker', (1.0, 0.2, 0.2), frame_boxes(0.8, 1.9, 0.12, 0.0, 1.6)),
    ('data/hud/arrow.z3k', 'arrow', (1.0, 0.2, 0.2), ((-0.3, -0.6, 0.0), (0.3, 0.6, 0.0))),
    ('data/hud/lock.z3k', 'lock', (1.0, 0.2, 1.0), frame_boxes(0.5, 0.5, 0.08, 9.0)),
    # The talking head, drawn in a viewport of its own: its name gives it a HUD camera as content.lua does for the
    # gauges. A view, which the HUD loads and keeps hidden.
    ('data/hud/gauges_head.z3k', 'head', (0.9, 0.7, 0.5), ((-6.0, -8.0, 30.0), (6.0, 8.0, 30.0))),
    ('data/hud/view.z3k', 'view', (0.5, 0.5, 0.5), ((-1.0, -1.0, 30.0), (1.0, 1.0, 30.0))),
    ('data/models/bolt.z3k', 'Bolt', (1.0, 0.9, 0.3), ((-0.2, -0.2, -1.0), (0.2, 0.2, 1.0))),
    # The enemies: a raider aircraft, a robot on the road and a gun tower, whose mesh is its weapon slot.
    ('data/models/raider.z3k', 'Raider', (0.9, 0.2, 0.2), ((-3.0, -0.6, -4.0), (3.0, 0.6, 4.0))),
    ('data/models/robot.z3k', 'Robot', (0.3, 0.3, 0.9), ((-1.5, 0.0, -1.5), (1.5, 5.0, 1.5))),
    ('data/models/gun_tower.z3k', 'Gun', (0.5, 0.5, 0.5), ((-4.0, 0.0, -4.0), (4.0, 20.0, 4.0))),
    ('data/models/rocket.z3k', 'Rocket', (1.0, 0.5, 0.1), ((-0.3, -0.3, -1.5), (0.3, 0.3, 1.5))),
    # The cockpit the second mission's aircraft is flown from, in its camera's space (zoom 10/3 like the HUD's: the
    # screen spans x -0.4 z to 0.4 z and y -0.3 z to 0.3 z at depth z): the dash across the bottom, whose far top
    # edge is the line the checks follow, the two pillars at the sides and the bar over the canopy.
    ('data/models/cockpit.z3k', 'Cockpit', (0.55, 0.42, 0.3), [
        ((-6.0, -4.0, 9.0), (6.0, -2.0, 12.0)), ((-3.8, -2.0, 9.0), (-3.2, 3.0, 9.6)),
        ((3.2, -2.0, 9.0), (3.8, 3.0, 9.6)), ((-3.8, 2.3, 9.0), (3.8, 3.0, 9.6))]),
]
# The mission scripts the content carries.
MISSION_FILES = ['m01.lua', 'm02.lua', 'common.lua']
# The nodes whose boxes get texture coordinates: the icon layer, which the HUD gives the mission's image.
UV_MAPPED = {'icon_proto:Layer1'}
# The actions the aircraft reads after the two turning keys: name, keyboard scan code.
FLIGHT_ACTIONS = [('up', 0x11), ('fire', 0x39), ('fire_secondary', 0x2D), ('pause', 0x01), ('objective', 0x18)]
KEYBOARD = uuid.UUID('6F1D2B61-D5A0-11CF-BFC7-444553540000').bytes_le
# The default bindings, each an action the game reads: name, device GUID, object id, connected to the next (the
# pair "left" and "right"), centring, ramp. Every action has its display name in ACTION_TEXTS.
BINDINGS = [('left', KEYBOARD, 0x1E, 1, 0.25, 0.5), ('right', KEYBOARD, 0x1F, 0, 0.0, 0.0)] + [
    (name, KEYBOARD, key, 0, 0.0, 0.0) for name, key in FLIGHT_ACTIONS]


def box_ase(name, colour, corners, uv=None):
    """One mesh of boxes: corners is a (min, max) pair or a list of them. With uv (by default for the nodes named in
    UV_MAPPED) each box gets texture vertices that spread the whole image over its x-y extent, top row at the top."""
    points, faces, uvs = [], [], []
    for (x0, y0, z0), (x1, y1, z1) in ([corners] if isinstance(corners[0][0], float) else corners):
        base = len(points)
        points += [(x, y, z) for y in (y0, y1) for z in (z0, z1) for x in (x0, x1)]
        uvs += [(u, v) for v in (0.0, 1.0) for _ in (z0, z1) for u in (0.0, 1.0)]
        quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
        faces += [tuple(base + i for i in f) for a, b, c, d in quads for f in ((a, b, c), (a, c, d))]
    lines = ['*3DSMAX_ASCIIEXPORT\t200', '*MATERIAL_LIST {', '\t*MATERIAL_COUNT 1', '\t*MATERIAL 0 {',
             '\t\t*MATERIAL_NAME "Paint"', '\t\t*MATERIAL_DIFFUSE %.4f %.4f %.4f' % colour, '\t}', '}',
             '*GEOMOBJECT {', '\t*NODE_NAME "%s"' % name, '\t*MESH {', '\t\t*MESH_NUMVERTEX %d' % len(points),
             '\t\t*MESH_NUMFACES %d' % len(faces), '\t\t*MESH_VERTEX_LIST {']
    lines += ['\t\t\t*MESH_VERTEX %d\t%.4f\t%.4f\t%.4f' % (i, x, z, y) for i, (x, y, z) in enumerate(points)]
    lines += ['\t\t}', '\t\t*MESH_FACE_LIST {']
    lines += ['\t\t\t*MESH_FACE %d: A: %d B: %d C: %d AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0' % ((i,) + f)
              for i, f in enumerate(faces)]
    lines += ['\t\t}']
    textured = name in UV_MAPPED if uv is None else uv
    if textured:
        lines += tex_vertices_ase(uvs, faces)
    lines += ['\t}', '\t*MATERIAL_REF 0', '}']
    return '\n'.join(lines) + '\n'


def tex_vertices_ase(uvs, faces):
    """The texture vertex and face lists of a mesh: one texture vertex per vertex, so the faces index both alike."""
    lines = ['\t\t*MESH_NUMTVERTEX %d' % len(uvs), '\t\t*MESH_TVERTLIST {']
    lines += ['\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000' % (i, u, v) for i, (u, v) in enumerate(uvs)]
    lines += ['\t\t}', '\t\t*MESH_NUMTVFACES %d' % len(faces), '\t\t*MESH_TFACELIST {']
    lines += ['\t\t\t*MESH_TFACE %d\t%d\t%d\t%d' % ((i,) + f) for i, f in enumerate(faces)]
    return lines + ['\t\t}']


def pieces_ase(name, colour, pieces):
    """One object per piece, each a list of boxes, named name1, name2 ..."""
    parts = [box_ase('%s%d' % (name, i + 1), colour, boxes) for i, boxes in enumerate(pieces)]
    head = parts[0][:parts[0].index('*GEOMOBJECT {')]
    return head + ''.join(part[part.index('*GEOMOBJECT {'):] for part in parts)


def accfg(path):
    """The default bindings (BINDINGS)."""
    def chunk(tag, payload):
        return tag.encode() + struct.pack('<I', len(payload)) + payload
    actions = BINDINGS
    body = chunk('musS', struct.pack('<f', 450.0)) + chunk('nuac', struct.pack('<I', len(actions)))
    for name, device, ofs, conn, cent, mmxt in actions:
        body += chunk('name', name.encode() + b'\0') + chunk('devg', device) + chunk('objn', struct.pack('<I', ofs))
        body += chunk('conn', bytes([conn])) + chunk('cent', struct.pack('<f', cent))
        body += chunk('mmxt', struct.pack('<f', mmxt))
    with open(path, 'wb') as f:
        f.write(chunk('acac', body))


LEVEL_TYPES = {  # class, parameter set, object script
    ('usrp', 'usr1'): 'data/objects/plane_script.txt',
    ('buil', 'twr1'): 'data/objects/tower_script.txt',
    ('buil', '____'): 'data/objects/crate_script.txt',
    ('lsrg', 'las1'): 'data/objects/laser_script.txt',
    ('lsrg', 'las2'): 'data/objects/tower_laser_script.txt',
    ('bull', 'bol1'): 'data/objects/bolt_script.txt',
    ('aipl', 'rai1'): 'data/objects/raider_script.txt',
    ('robo', 'rob1'): 'data/objects/robot_script.txt',
    ('buil', 'gun1'): 'data/objects/gun_tower_script.txt',
    ('rlau', 'rla1'): 'data/objects/launcher_script.txt',
    ('rckt', 'rkt1'): 'data/objects/rocket_script.txt',
    ('usrp', 'usr2'): 'data/objects/cockpit_plane_script.txt',
}
# What a class reads from its parameter set itself, beside the script: (kind, id, value) lines. A rocket takes its
# power, model and scale from there.
TYPE_VALUES = {
    ('rckt', 'rkt1'): [('float', 'powr', '40'), ('string', 'geom', 'data/models/rocket.z3k'),
                       ('vector', 'scal', '1 1 1')],
}
OBJECT_SCRIPTS = {
    'plane_script.txt': 'geometry_model data\\models\\plane.z3k\nmass 1000\nmin_speed 30\nmax_speed 60\n'
                        'min_altitude 5\nmax_altitude 400\nenergy 100\ncamera_offset "0 6 -28"\nweapon_slot 1 gun\n'
                        'add_weapon lsrg las1\nweapon_slot 2 rockets\nadd_weapon rlau rla1\n',
    'tower_script.txt': 'geometry_model data\\models\\tower.z3k\ndestroyed_model data\\models\\rubble.z3k\n'
                        'energy 5\nphysics_object type=box mass=2000\npunktacja mission 1000\n'
                        'explosion_snd file=data\\sounds\\explosion.wav volume=1 is_3d=0\n',
    # The imported LightWave crate: the script of the default building set and the body of the crate's description.
    'crate_script.txt': 'geometry_model data\\models\\imported\\crate.z3k\nenergy 50\n',
    'laser_script.txt': 'charging_stage 0 bol1\nrange 1000\nfield_of_fire_angle 30\nslot_type 1\n',
    # The gun tower cannot turn: its laser fires wide of the way it faces.
    'tower_laser_script.txt': 'charging_stage 0 bol1\nrange 300\nfield_of_fire_angle 90\nslot_type 1\n',
    'bolt_script.txt': 'geometry_model data\\models\\bolt.z3k\nspeed 450\nlife 3\npower 20\n',
    'raider_script.txt': 'geometry_model data\\models\\raider.z3k\nmass 800\nmin_speed 25\nmax_speed 45\n'
                         'min_altitude 20\nmax_altitude 300\nenergy 40\nstamina 1\nweapon_slot 1 gun\n'
                         'add_weapon lsrg las1\n',
    'robot_script.txt': 'geometry_model data\\models\\robot.z3k\nmax_speed 4\nacceleration 2\n'
                        'scanning_radius 150\nenergy 30\nweapon_slot 1 Robot\nadd_weapon lsrg las1\n',
    'gun_tower_script.txt': 'geometry_model data\\models\\gun_tower.z3k\nenergy 200\nweapon_slot 1 Gun\n'
                            'add_weapon lsrg las2\nscanning_radius 250\nrotation_speed 2\n',
    'launcher_script.txt': 'charging_stage 0 rkt1\nrange 800\nfield_of_fire_angle 40\nslot_type 2\nmax_ammo 8\n'
                           'projectile_characteristics 120 3 150 1 1 1 0\nprojectile_lifetime 4\n'
                           'num_rockets_per_charging_stage 1\n',
    'rocket_script.txt': 'deviation_dist 50\n',
}
# The second mission's aircraft: the first one's, flown from its cockpit. The view model's camera sways between
# mov_min and mov_max as the controls lean and follows them at mov_float a second; the HUD's centred, avenger-style
# sight keeps the stick at the middle across and a quarter up, where it settles.
COCKPIT = {'file': 'data\\models\\cockpit.z3k', 'mov_min': (0.0, -0.25, 0.0), 'mov_max': (0.0, 0.25, 0.0),
           'mov_float': (2.0, 2.0)}
OBJECT_SCRIPTS['cockpit_plane_script.txt'] = OBJECT_SCRIPTS['plane_script.txt'] + (
    'cockpit %s mov_min="%g %g %g" mov_max="%g %g %g" mov_float="%g %g"\n' %
    ((COCKPIT['file'],) + COCKPIT['mov_min'] + COCKPIT['mov_max'] + COCKPIT['mov_float']))

# The rocket's exhaust, a trail behind its tail: scene, trail name, segment count, width, lifetime, measurement,
# colour map, position in the model. The tool and the game both run at detail level 1, which divides the count by 3
# and triples the measurement each time it is set, loaded or copied: set by the tool, loaded into the pool and copied
# for each rocket, the 540 segments of 1/9 here fly as 20 of 3 units (60 units of smoke, the last half second).
EXHAUST = 'data\\textures\\exhaust.png'
TRAILS = [('data/models/rocket.z3k', 'exhaust', 540, 1.5, 0.8, 1.0 / 9, EXHAUST, (0.0, 0.0, -1.5))]
# The exhaust's colour; its alpha falls off towards the ribbon's edges.
EXHAUST_COLOUR = (255, 225, 150)


# The HUD definition: every keyword its reader takes but "hide_cursor", which would hide the sight. The layers come
# first, then the lists that name them; the sight stays at the centre of its travel (avenger control lifts it by
# half its reach), the frames mark the targets, and the lock-on frame the enemy nearest the sight. One keyword is in
# capitals: the reader ignores their case.
HUD_GAUGES = ['gauges', 'shield', 'speed', 'altitude', 'boost', 'ammo', 'heat', 'charging', 'weapon_charge']
HUD_LAYERS = HUD_GAUGES + ['weapon', 'compass', 'second_view']
HUD = ('// the valley\'s HUD\n'
       'add_hud_view name=map file=data\\hud\\view.z3k\n' +
       ''.join('add_hud_layer data\\hud\\%s.z3k\n' % name for name in HUD_LAYERS) +
       'add_2dcam_layer second_view\n'
       'add_energy_anim_layer gauge 0 1\nadd_shield_anim_layer shield 0 1\nadd_altitude_anim_layer altitude 0 1\n'
       'add_speed_anim_layer speed 0 1\nadd_boost_anim_layer boost 0 1\nADD_AMMO_ANIM_LAYER ammo 0 1\n'
       'add_charging_anim_layer charging 1 0\nadd_overheat_layer heat 1 0\nadd_compass_anim_layer compass\n'
       'add_weapon_layer weapon weapon_charge 1 0\nadd_weapon_sound 0 0.25 4 data\\sounds\\shot.wav\n'
       'add_talking_head data\\hud\\gauges_head.z3k 0.3 0.7 0.18 0.24\n'
       'add_sight data\\hud\\sight.z3k\n'
       'add_frame data\\hud\\marker.z3k 2 1\nadd_frame data\\hud\\arrow.z3k 2 0\nshow_frames\n'
       'add_light "1 1 1" 0.3 1 0 "0 0 1"\n'
       'add_font "Liberation Sans" 16 1 0\nadd_panel "0.55 0.8"\n'
       'center_cursor\navenger_control\nalways_locked\n'
       'lock_on_target_frame data\\hud\\lock.z3k data\\sounds\\shot.wav data\\sounds\\rocket.wav\n')


# The gauges' animation: each gauge layer's scene scales its bar along x about the bar's left end, whole at time 0 and
# a fifth at time 1; the definition's "from" and "to" make a full charge or heat the whole bar.
GAUGE_KEYS = [(0.0, 1.0), (1.0, 0.2)]
SCALE_X_CHANNEL, LINEAR_KEY, PIVOT_FLAG = 24, 3, 0x0001


def animate_gauges(data):
    """Gives each gauge layer's saved scene its animation. quillmesh saves no keys, so the envelope is put into the
    scene's own channel block and every block that holds it grows by its size; the scene's position and pivot go to
    the bar's left end."""
    sys.path.insert(0, os.path.join(ROOT, 'engine', 'z3k', 'tests'))
    from scene_file_writer import Words
    models = {path: (name, corners) for path, name, _, corners in MODELS}
    for layer in HUD_GAUGES:
        path = os.path.join(data, 'data', 'hud', layer + '.z3k')
        name, ((x0, y0, z0), (_, y1, _)) = models['data/hud/%s.z3k' % layer]
        with open(path, 'rb') as f:
            scene = bytearray(f.read())
        # SCNE record: tag, version, length; then the aggregate's block, its null body's block, the entity's block
        # with the name and the channel block (its time offset, then its controllers).
        u32 = lambda at: struct.unpack_from('<I', scene, at)[0]
        if scene[:4] != b'SCNE' or scene[28:28 + u32(24)].decode('latin-1') != name:
            raise ValueError('%s: not the scene of one layer "%s"' % (path, name))
        channels = 28 + (u32(24) + 4) // 4 * 4
        body = Words()
        body.block(Words().string(name).u32(SCALE_X_CHANNEL))
        body.u32(len(GAUGE_KEYS))
        for time, value in GAUGE_KEYS:
            body.f32(value, time).u8(LINEAR_KEY).f32(*[0.0] * 7)
        body.u8(1).u8(1)  # constant before and after
        envelope = bytes(Words().record('ENVL', 4, body).data)
        padding = b'\0' * (-len(envelope) % 4)
        after = channels + 4 + u32(channels)
        scene[after:after] = envelope + padding
        struct.pack_into('<I', scene, channels, u32(channels) + len(envelope))
        for at in (8, 12, 16, 20):
            struct.pack_into('<I', scene, at, u32(at) + len(envelope) + len(padding))
        fields = after + len(envelope) + len(padding)
        pivot = struct.pack('<3f', x0, (y0 + y1) / 2, z0)
        scene[fields:fields + 12] = pivot  # position
        scene[fields + 36:fields + 48] = pivot  # pivot position
        flags = fields + 4 * (3 * 7 + 4 + 1)
        struct.pack_into('<I', scene, flags, u32(flags) | PIVOT_FLAG)
        with open(path, 'wb') as f:
            f.write(scene)


def level(data, quillmesh):
    """The first mission's level: the models (saved by quillmesh through content.lua), the placed-object scene, the
    object descriptions with their parameter types, the bindings the flight needs and the mission scripts."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'models.txt'), 'w') as listing:
            for i, (path, name, colour, corners) in enumerate(MODELS):
                source = os.path.join(work, 'm%d.ase' % i)
                write(source, pieces_ase(name, colour, corners) if isinstance(corners, tuple) and
                      isinstance(corners[0], list) else box_ase(name, colour, corners))
                target = os.path.join(data, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                listing.write('%s %s %g %g %g\n' % ((source, target) + colour))
        imported_models(data, work)
        with open(os.path.join(work, 'trails.txt'), 'w') as listing:
            for path, name, count, size, lifetime, measurement, texture, position in TRAILS:
                listing.write('%s %s %d %r %r %r %s %r %r %r\n' % ((os.path.join(data, path), name, count, size,
                                                                    lifetime, measurement, texture) + position))
        shutil.copy2(os.path.join(HERE, 'content.lua'), work)
        run([quillmesh, 'content.lua', work], cwd=work, stdout=subprocess.DEVNULL)
    heights = os.path.join(data, 'data', 'level', 'heights.png')
    os.makedirs(os.path.dirname(heights), exist_ok=True)
    run(['convert', '-size', '33x33', 'radial-gradient:gray(40)-gray(0)', '-type', 'Grayscale', '-depth', '8',
         heights])
    sce(os.path.join(data, 'data', 'level', 'level.sce'))
    grass(data, heights)
    exhaust(data)
    objects = os.path.join(data, 'data', 'objects')
    for name, text in OBJECT_SCRIPTS.items():
        write(os.path.join(objects, name), text)
    write(os.path.join(objects, 'plane.txt'), 'class usrp\nsubtype usr1\n')
    write(os.path.join(objects, 'cockpit_plane.txt'), 'class usrp\nsubtype usr2\n')
    write(os.path.join(data, 'data', 'hud', 'hud.txt'), HUD)
    # The intro: its scene, and a crate named "decoy" that the mission places and the cut scene destroys.
    write(os.path.join(data, 'data', 'fx', 'intro.txt'), 'scene data\\fx\\intro.z3k\ncommand die 1 2 decoy\n')
    # A building reads its own description file, so a building's description holds its script too.
    for name, (kind, subtype) in {'tower': ('buil', 'twr1'), 'raider': ('aipl', 'rai1'), 'robot': ('robo', 'rob1'),
                                  'gun_tower': ('buil', 'gun1')}.items():
        body = OBJECT_SCRIPTS[name + '_script.txt'] if kind == 'buil' else ''
        write(os.path.join(objects, name + '.txt'), 'class %s\nsubtype %s\n%s' % (kind, subtype, body))
    write(os.path.join(data, 'data', 'models', 'crate.txt'), 'class buil\n' + OBJECT_SCRIPTS['crate_script.txt'])
    write(os.path.join(data, 'data', 'common', 'level_types.txt'),
          ''.join('type %s\nparam %s\nstring scr "%s"\n' % (c, p, s.replace('/', '\\\\')) +
                  ''.join('%s %s "%s"\n' % (kind, key, value.replace('/', '\\'))
                          for kind, key, value in TYPE_VALUES.get((c, p), []))
                  for (c, p), s in LEVEL_TYPES.items()))
    accfg(os.path.join(data, 'actions.accfg'))
    # The level needs an in-game menu set; an empty one stands in until the real set is written.
    ingame = os.path.join(data, 'data', 'menu', 'all_ingame_menus.txt')
    if not os.path.exists(ingame):
        write(ingame, '')
    missions = os.path.join(data, 'data', 'missions')
    os.makedirs(missions, exist_ok=True)
    for name in MISSION_FILES:
        shutil.copy2(os.path.join(HERE, name), os.path.join(missions, name))
    # A copy of the second mission that does not compile: a call left open on the line that shows the flight.
    with open(os.path.join(HERE, 'm02.lua')) as f:
        text = f.read()
    write(os.path.join(missions, 'bad.lua'), text.replace('Stage("flight")', 'Stage("flight"', 1))


# The grass's effect: the blades' colour by kind (the third of the texture space across), darker at the root and
# turning to the ground's colour between the two distances the grass field sets, where it ends.
GRASS_FX = '''float4x4 wvp : WORLDVIEWPROJECTION;
float4 eye : CAMERAPOSITION;
float dissolve_start = 80;
float dissolve_end = 160;
struct blade_t { float4 p : POSITION; float2 t : TEXCOORD0; float d : TEXCOORD1; };
blade_t vs(float4 p : POSITION, float2 t : TEXCOORD0) {
  blade_t o;
  o.p = mul(p, wvp);
  o.t = t;
  o.d = distance(p.xyz, eye.xyz);
  return o;
}
float4 ps(float2 t : TEXCOORD0, float d : TEXCOORD1) : COLOR {
  float kind = floor(t.x * 3);
  float3 tip = kind < 0.5 ? float3(0.55, 0.8, 0.2) : kind < 1.5 ? float3(0.3, 0.65, 0.15) : float3(0.75, 0.7, 0.3);
  float fade = saturate((d - dissolve_start) / max(dissolve_end - dissolve_start, 0.001));
  return float4(lerp(lerp(tip, tip * 0.4, t.y), float3(0.2, 0.33, 0.3), fade), 1);
}
technique grass {
  pass p0 {
    CullMode = None;
    AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 vs();
    PixelShader = compile ps_2_0 ps();
  }
}
'''


def grass(data, heights):
    """The grass the first mission grows: its effect, a density map (blue, green and red: three kinds, one pixel a
    cell) in patches, and a height map that spans the terrain's measured heights, its own spread over 0 to 255."""
    level_dir = os.path.join(data, 'data', 'level')
    write(os.path.join(data, 'data', 'fx', 'grass.fx'), GRASS_FX)
    run(['convert', '-size', '32x32', '-seed', '7', 'plasma:fractal', '-blur', '0x1', '-channel', 'RGB',
         '-level', '30%,100%', '-type', 'TrueColor', '-depth', '8', os.path.join(level_dir, 'grass_density.png')])
    run(['convert', heights, '-auto-level', '-type', 'Grayscale', '-depth', '8',
         os.path.join(level_dir, 'grass_heights.png')])


def exhaust(data):
    """The trails' texture: the exhaust's colour, opaque along the middle of the ribbon and clear at its edges."""
    path = os.path.join(data, *EXHAUST.split('\\'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    run(['convert', '-size', '16x4', 'xc:rgb(%d,%d,%d)' % EXHAUST_COLOUR, '-alpha', 'set', '-channel', 'A', '-fx',
         '1-(2*i/(w-1)-1)^2', '+channel', '-depth', '8', 'PNG32:' + path])


# The example models, one of each format the tool imports, which the level places beside the tower and off the line
# of fire: file in examples/models/, the scene's name (its file is the model's name with ".z3k"), where it stands and
# its size.
IMPORTED = 'data/models/imported'
IMPORTS = [
    ('crate.lwo', 'crate_lwo', (55.0, 0.0, 420.0), 10.0),
    ('tower.3ds', 'tower_3ds', (-65.0, 0.0, 450.0), 8.0),
    ('table.ase', 'table_ase', (70.0, 0.0, 500.0), 10.0),
    ('yard.lws', 'yard_lws', (-55.0, 0.0, 390.0), 10.0),
]
IMPORT_TEXTURES = ['wood.png', 'stone.png']


def imported_scene(source):
    """The imported scene's file in the content, as the level names it."""
    return '\\'.join(IMPORTED.split('/') + [os.path.splitext(source)[0] + '.z3k'])


def imported_models(data, work):
    """The example models (with the files they reference) go to the work folder, listed in imports.txt for
    content.lua; their textures and the scenes' object descriptions go into the content beside the scenes."""
    models = os.path.join(ROOT, 'examples', 'models')
    folder = os.path.join(data, IMPORTED)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(models):
        shutil.copy2(os.path.join(models, name), work)
    for name in IMPORT_TEXTURES:
        shutil.copy2(os.path.join(models, name), folder)
    with open(os.path.join(work, 'imports.txt'), 'w') as listing:
        for source, name, position, size in IMPORTS:
            target = os.path.join(data, imported_scene(source).replace('\\', '/'))
            listing.write('%s %s %s %s %g %g %g %g\n' % ((source, target, IMPORTED.replace('/', '\\'), name) +
                                                        position + (size,)))
            # The object description names the scene as the building's model too.
            write(os.path.splitext(target)[0] + '.txt', 'class buil\ngeometry_model %s\nenergy 50\n' %
                  imported_scene(source))


def sce(out):
    sys.path.insert(0, SCE_WRITER)
    import sce_writer as sw
    terrain = [(m, c, 'data\\level\\heights.png' if c == 'heiM' else (2000.0, 40.0, 2000.0) if c == 'exte' else
                'data\\textures\\ground.png' if c in ('coTe', 'deTX') else v) for m, c, v in sw.TERRAIN]

    def ground(w):
        sw.entity_head(w, 9, 'ground', terrain, (0.0, 0.0, 0.0), (0, 0, 0), (1, 1, 1), [])
        w.close()

    flame = [(m, c, 'data\\textures\\ground.png|data\\textures\\wall.bmp' if c == 'txtr' else v)
             for m, c, v in sw.ANIMSPRITE]

    def crate(w):
        sw.vob(w, 'crate', 'data\\models\\crate.z3k', posi=(60.0, 0.0, 200.0))

    w = sw.Writer()
    sw.scene(w, 'valley', [], [
        ground,
        lambda w: sw.walk_path(w, 'road', [(-40.0, 0.0, 150.0), (-40.0, 0.0, 250.0), (40.0, 0.0, 250.0)]),
        lambda w: sw.control_point(w, 'gate', (0.0, 30.0, 600.0), (0, 0, 0), 0),
        crate,
        lambda w: sw.entity_object(w, 2, 'smoke', sw.EMITTER, posi=(60.0, 8.0, 200.0)),
        lambda w: sw.entity_object(w, 3, 'glint', sw.SPRITE, posi=(-60.0, 20.0, 300.0), scal=(4.0, 4.0, 4.0)),
        lambda w: sw.flare(w, 'sun'),
        lambda w: sw.entity_object(w, 5, 'flame', flame, posi=(20.0, 5.0, 220.0)),
    ] + [lambda w, s=source, n=name, p=position: sw.vob(w, n, imported_scene(s), posi=p)
         for source, name, position, _ in IMPORTS])
    with open(out, 'wb') as f:
        f.write(w.b)


PARTS = {'params': params, 'textures': textures, 'level': level}


def main(argv):
    if argv[1:] == ['--keys']:
        texts = dict(TEXTS)
        for key, where in looked_up_keys():
            print('%-24s %-22s %s' % (key, where, texts.get(key, '(missing)')))
        return 1 if check_texts() else 0
    # Every text the content makes the game look up is in its texts, or no content is made.
    missing = check_texts()
    if missing:
        sys.exit('\n'.join(missing))
    # The level part takes quillmesh after the folder.
    if len(argv) in (4, 5) and argv[1] == '--only' and argv[2] in PARTS:
        PARTS[argv[2]](os.path.abspath(argv[3]), *[os.path.abspath(a) for a in argv[4:]])
        return
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    tavrel, quillmesh = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    out = os.path.abspath(argv[3] if len(argv) == 4 else os.path.join(ROOT, 'examples', 'out', 'game'))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, 'FFEffects'))
    shutil.copy2(tavrel, os.path.join(out, 'tavrel'))
    os.makedirs(os.path.join(out, 'movies'))
    for name, kind in [('select.cur', 'palette'), ('wait.ani', 'animated'), ('move.ani', 'animated'),
                       ('attack.ani', 'animated')]:
        run([sys.executable, CURSOR_WRITER, kind, os.path.join(out, 'movies', name)])
    run([sys.executable, ACCFG_WRITER, os.path.join(out, 'actions.accfg')])
    with tempfile.TemporaryDirectory() as data:
        missions(data)
        params(data)
        textures(data)
        texts_file(data)
        make_scenes(quillmesh, data, menu_set(data))
        ingame_menu_set(data)
        sounds(data)
        shutil.copy2(os.path.join(out, 'actions.accfg'), data)
        level(data, quillmesh)
        animate_gauges(data)
        shutil.copy2(os.path.join(data, 'actions.accfg'), out)
        archive(data, out)

if __name__ == '__main__':
    sys.exit(main(sys.argv))
