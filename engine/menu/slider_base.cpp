/*
 * Runs a slider along either axis. MouseMove and MouseDown only note the position and the button;
 * Process then does the work from that stored state. It computes the boxes, updates hover,
 * dragging and held arrows, and poses the bar scene from the resulting value. MouseUp ends a drag
 * and lets go of held arrows. The axis decides the arrow file names, the layout, the direction of
 * each arrow and whether SetState clamps.
 */
#include "menu/slider_base.h"

#include <algorithm>

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/scene.h"

namespace {

float Clamp01(float _value) { return std::min(1.0f, std::max(0.0f, _value)); }

}  // namespace

slider_base_c::slider_base_c(axis_e _axis, const char* _name, const char* _description, renderer_c* _renderer,
                             sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system), axis_(_axis) {
  // axis_ must already be set here, since the script's arrow commands depend on it, and the scenes
  // must be loaded before Disable plays clips on them. Both calls are virtual and run this class's
  // versions during construction, whatever a derived class overrides.
  ProcessScript();
  Disable(true);
}

slider_base_c::~slider_base_c() = default;

void slider_base_c::ProcessScript() {
  if (!description) return;
  static const char* const k_arrow_files[2][2] = {{"ArrowUpFile", "ArrowDownFile"},
                                                  {"ArrowRightFile", "ArrowLeftFile"}};
  static const char* const k_clip_names[4] = {"Arrow_Disabled", "Arrow_Enabled", "Arrow_MouseOver", "Arrow_Action"};
  // Runs parallel to k_clip_names: only the mouse-over and action commands also name a sound.
  std::unique_ptr<sound_source_c>* const clip_sounds[4] = {nullptr, nullptr, &mouse_over_sound, &action_sound};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is(k_arrow_files[axis_][k_first_arrow])) {
      arrows[k_first_arrow] = LoadScene(reader);
    } else if (is(k_arrow_files[axis_][k_second_arrow])) {
      arrows[k_second_arrow] = LoadScene(reader);
    } else if (is("BarFile")) {
      bar = LoadScene(reader);
    } else if (is("Bar_Disabled")) {
      ReadClip(reader, bar_clips[k_bar_disabled]);
    } else if (is("Bar_Action")) {
      ReadClip(reader, bar_clips[k_bar_action]);
    } else if (is("Speed")) {
      speed = reader.GetFloat(1u);
    } else {
      for (int i = 0; i < 4; ++i) {
        if (!is(k_clip_names[i])) continue;
        // Both arrows read the keys, so a missing one is reported as for either.
        ReadClip(reader, arrow_clips[k_first_arrow][i]);
        ReadClip(reader, arrow_clips[k_second_arrow][i]);
        if (clip_sounds[i]) *clip_sounds[i] = ReadSound(reader);
        break;
      }
    }
  }
}

void slider_base_c::SetVolume(float _decibels) {
  SetGain(action_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

// The flag means enable: true puts both arrows and the bar into their working state. Both arrow
// states are overwritten, so an arrow that was held is dropped.
void slider_base_c::Disable(bool _enable) {
  const int arrow = _enable ? k_arrow_enabled : k_arrow_disabled;
  arrow_state[k_first_arrow] = arrow_state[k_second_arrow] = arrow;
  state = _enable ? k_menu_enabled : k_menu_disabled;
  PlayArrow(k_first_arrow, _enable ? k_clip_enabled : k_clip_disabled);
  PlayArrow(k_second_arrow, _enable ? k_clip_enabled : k_clip_disabled);
  bar_clips[_enable ? k_bar_action : k_bar_disabled].Play(bar.get(), 0.0f);
}

// True while the slider is switched on, in line with the flag of Disable.
bool slider_base_c::IsDisabled() { return state != k_menu_disabled; }

void slider_base_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.value = value;
}

void slider_base_c::SetState(menu_ret_c* _ret) {
  // The list box computes its rows from the vertical slider's position and needs it within [0, 1].
  value = axis_ == k_vertical ? Clamp01(_ret->value) : _ret->value;
}

void slider_base_c::MouseMove(float _x, float _y, int, int) { mouse = vector2_c(_x, _y); }

void slider_base_c::MouseDown() {
  // The arguments are ignored: IsInside tests the position stored by the last MouseMove, which
  // therefore has to come before the press. A press elsewhere leaves the button state as it was.
  if (IsInside(0.0f, 0.0f)) button = k_button_down;
}

void slider_base_c::MouseUp() {
  button = k_button_up;
  dragging = false;
  // Process lets go of a held second arrow when the mouse leaves it, but never of the first, so
  // without this loop the first would stay held after the button is up.
  for (int a = 0; a < 2; ++a) {
    if (arrow_state[a] != k_arrow_held) continue;
    const bool inside = Inside(arrow_box[a], mouse);
    arrow_state[a] = inside ? k_arrow_mouse_over : k_arrow_enabled;
    PlayArrow(a, inside ? k_clip_mouse_over : k_clip_enabled);
  }
}

bool slider_base_c::IsInside(float, float) {
  return left <= mouse.x && mouse.x <= right && top <= mouse.y && mouse.y <= bottom;
}

// _box is x, y, width, height, not two corners. Points on the edges count as inside.
bool slider_base_c::Inside(const float* _box, const vector2_c& _point) {
  return _box[0] <= _point.x && _point.x <= _box[0] + _box[2] && _box[1] <= _point.y && _point.y <= _box[1] + _box[3];
}

void slider_base_c::PlayArrow(int _arrow, int _clip) { arrow_clips[_arrow][_clip].Play(arrows[_arrow].get(), 0.0f); }

// Moves by the time since the previous Process: with speed 0.5, a frame of 0.1 changes the value
// by 0.05. It has to run before Process stores the new last_time, or the move would be zero.
void slider_base_c::Step(float _sign, float _time) { value = Clamp01(value + _sign * (_time - last_time) * speed); }

void slider_base_c::Layout() {
  const float w = right - left, h = bottom - top;
  float* first = arrow_box[k_first_arrow];
  float* second = arrow_box[k_second_arrow];
  auto set = [](float* _box, float _x, float _y, float _w, float _h) {
    _box[0] = _x, _box[1] = _y, _box[2] = _w, _box[3] = _h;
  };
  // Vertically the bar fills the whole rectangle and the arrows, as wide as the slider, lie beyond
  // its ends. Horizontally the arrows are cut out of the rectangle: 1.0 wide and 0.1 high gives a
  // bar 0.8 wide that starts 0.1 from the left.
  if (axis_ == k_vertical) {
    set(bar_box, left, top, w, h);
    set(first, left, top - w, w, w);
    // The down arrow is hit a little below the square it is drawn in.
    set(second, left, bottom + 0.1f * w, w, 1.1f * w);
    PlaceScene(arrows[k_second_arrow].get(), left, bottom + 0.1f * w, w, w);
  } else {
    set(bar_box, left + h, top, w - 2.0f * h, h);
    set(first, right - h, top, h, h);
    set(second, left, top, h, h);
    PlaceScene(arrows[k_second_arrow].get(), second[0], second[1], second[2], second[3]);
  }
  PlaceScene(arrows[k_first_arrow].get(), first[0], first[1], first[2], first[3]);
  PlaceScene(bar.get(), bar_box[0], bar_box[1], bar_box[2], bar_box[3]);
  for (scene_c* scene : {arrows[k_first_arrow].get(), arrows[k_second_arrow].get(), bar.get()})
    if (scene) scene->SetDissolve(transition);
}

void slider_base_c::Process(float _time) {
  Layout();
  if (state != k_menu_disabled) {
    const bool inside = IsInside(0.0f, 0.0f);
    // hover_start is written only on entering, so it keeps the time at which the hover began.
    if (inside && state != k_menu_mouse_over) {
      state = k_menu_mouse_over;
      hover_start = _time;
    } else if (!inside) {
      state = k_menu_enabled;
    }
  }
  for (int a = 0; a < 2; ++a) {
    int& arrow = arrow_state[a];
    if (arrow == k_arrow_disabled) continue;
    if (Inside(arrow_box[a], mouse)) {
      // Only an enabled arrow becomes mouse-over, so the sound plays once per entry and a held
      // arrow keeps its action clip.
      if (arrow == k_arrow_enabled) {
        Play(mouse_over_sound.get());
        PlayArrow(a, k_clip_mouse_over);
        arrow = k_arrow_mouse_over;
      }
    } else if (arrow == k_arrow_mouse_over || (a == k_second_arrow && arrow == k_arrow_held)) {
      PlayArrow(a, k_clip_enabled);
      arrow = k_arrow_enabled;
    }
  }
  const bool pressed = button == k_button_down;
  // A drag must begin inside the bar but then follows the mouse anywhere until MouseUp. Checking
  // one arrow is enough, since Disable is what disables them and it sets both. With the bar
  // starting at 0.2 and 0.5 long, a mouse at 0.3 gives the value 0.2.
  if (arrow_state[k_first_arrow] != k_arrow_disabled && pressed && (dragging || Inside(bar_box, mouse))) {
    dragging = true;
    const int along = axis_ == k_vertical ? 1 : 0;
    // Index 2 or 3 of the box: the width or the height, to match the x or y chosen by along.
    const float extent = bar_box[along + 2];
    // A bar without length keeps its value.
    if (extent > 0.0f) value = Clamp01(((axis_ == k_vertical ? mouse.y : mouse.x) - bar_box[along]) / extent);
  }
  // The second arrow moves down or left, the first up or right; each starts to move one frame after it is held.
  const float second_sign = axis_ == k_vertical ? 1.0f : -1.0f;
  const float signs[2] = {-second_sign, second_sign};
  for (int a : {k_second_arrow, k_first_arrow}) {
    int& arrow = arrow_state[a];
    if (!pressed) continue;
    // This test must stay ahead of the next one, which sets the held state; swapped, the arrow
    // would already move the value in the frame it is taken.
    if (arrow == k_arrow_held && (a == k_second_arrow || Inside(arrow_box[a], mouse))) Step(signs[a], _time);
    if (arrow == k_arrow_mouse_over) {
      Play(action_sound.get());
      PlayArrow(a, k_clip_action);
      arrow = k_arrow_held;
    }
  }
  if (bar) {
    // The bar's clip was started at time 0, so the time passed here is a pose: a length of 2 and a
    // value of 0.5 show it as at time 1.
    bar->Process(bar_clips[k_bar_action].Length() * value, true);
    bar->Prepare();
  }
  AdvanceScene(arrows[k_first_arrow].get(), _time);
  AdvanceScene(arrows[k_second_arrow].get(), _time);
  last_time = _time;
}

void slider_base_c::Render() {
  for (scene_c* scene : {bar.get(), arrows[k_first_arrow].get(), arrows[k_second_arrow].get()})
    if (scene) scene->Render();
}
