/*
 * Supplies what the kinds of menu control share: fallbacks for the virtual calls, and helpers that
 * read clips, sounds, fonts and scenes from a description. Calls a control has to answer itself,
 * such as drawing or reporting its state, raise a message box here, while mouse and key events and
 * volume are silently dropped. The helpers meet in the state field: HoverStep moves it between
 * enabled and mouse over, and ReportPress takes it out of active once a press is delivered.
 * PlaceBody and FitScene depend on the transition stored by SetTransition.
 */
#include "menu/any_menu_control.h"

#include <algorithm>
#include <limits>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/ifs_file.h"
#include "core/script_loader.h"
#include "win32/window_api.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// A body shrunk by "FadeSize" keeps at least this size.
constexpr float k_min_fade_size = 0.0051f;

// Misuse of the base is shown and the program goes on.
void Complain(const char* _text) { MessageBoxA(nullptr, _text, nullptr, MB_OK); }

}  // namespace

any_menu_control_c::any_menu_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                       sound_system_c* _sound_system)
    : name(_name), renderer(_renderer), sound_system(_sound_system) {
  if (_description) description = std::make_unique<script_loader_c>(_description);
}

any_menu_control_c::~any_menu_control_c() { Unlink(); }

// Joins the two neighbours and clears both links, so a second call finds nulls and changes
// nothing. When the control is alone in a page's ring, both neighbours are the list head, which is
// left pointing at itself: the empty list.
void any_menu_control_c::Unlink() {
  if (previous) previous->next = next;
  if (next) next->previous = previous;
  previous = next = nullptr;
}

void any_menu_control_c::Render() { Complain("void any_menu_control_c::Render() -  Virtual!"); }
void any_menu_control_c::Process(float) { Complain("void any_menu_control_c::Process(float Time) - Virtal!"); }
void any_menu_control_c::ProcessScript() { Complain("void any_menu_control_c::ProcessScript() - Virtal!"); }
void any_menu_control_c::AddItem(const char16_t*) {
  Complain("void any_menu_control_c::AddItem(char *ItemName)- Nieprawidlowa nazwa kontrolki w additem ??");
}
void any_menu_control_c::RemoveItem(const char16_t*) {
  Complain("void any_menu_control_c::RemoveItem(char *ItemName)- Nieprawidlowa nazwa kontrolki??");
}
void any_menu_control_c::SetVolume(float) {}
void any_menu_control_c::Disable(bool) { Complain("void any_menu_control_c::Disable(bool Dis = true) -  virtual!"); }
bool any_menu_control_c::IsDisabled() {
  Complain("bool any_menu_control_c::IsDisabled() - virtual!");
  return false;
}
void any_menu_control_c::GetState(menu_ret_c&) {
  Complain("void any_menu_control_c::GetState(menu_ret_c &Ret) - virtual!");
}
void any_menu_control_c::SetState(menu_ret_c*) {
  Complain("void any_menu_control_c::SetState(menu_ret_c *Ret) - virtual!");
}
float any_menu_control_c::GetGoOutTime() { return 0.0f; }
float any_menu_control_c::GetGoInTime() { return 0.0f; }
// The virtual MouseMove takes the pointer to (-1, -1), so a control that stores its pointer
// position does not carry an old hover across the page change.
void any_menu_control_c::GoOut() {
  MouseMove(-1.0f, -1.0f, 0, 0);
  hover_start = now;
}
// The qualified call keeps a derived GoOut from running. The board's GoIn comes through here, and
// a virtual call would first start its go-out clip.
void any_menu_control_c::GoIn() { any_menu_control_c::GoOut(); }
void any_menu_control_c::SetTransition(float _transition) { transition = _transition; }
void any_menu_control_c::MouseMove(float, float, int, int) {}
void any_menu_control_c::MouseDown() {}
void any_menu_control_c::MouseUp() {}
void any_menu_control_c::MouseClick() {}
void any_menu_control_c::KeyDown(int) {}
void any_menu_control_c::KeyUp(int) {}
void any_menu_control_c::KeyChar(int) {}
bool any_menu_control_c::IsInside(float, float) {
  Complain("any_menu_control_c::IsInside(float x, float y)");
  return false;
}

std::unique_ptr<scene_c> any_menu_control_c::LoadScene(const script_command_c& _command) const {
  ifs_file_c file(_command.GetParameter(1u));
  std::unique_ptr<scene_c> scene(scene_c::Load(file, renderer));
  if (scene) {
    scene->SetClipPlanes(1.0f, 1000.0f);
    scene->SetFlag(4, false);
  }
  return scene;
}

void any_menu_control_c::PlaceBody(scene_c* _body, float _left, float _top, float _right, float _bottom,
                                   bool _fade_size) const {
  if (!_body) return;
  const float width = _right - _left, height = _bottom - _top;
  if (!_fade_size) {
    _body->SetDissolve(transition);
    _body->SetViewport(_left, _top, width, height);
    _body->SetAspect(height / width);
    return;
  }
  // The lost size is split evenly between opposite sides: with _left 0.2, width 0.4 and transition
  // 0.5, w is 0.2 and the viewport starts at 0.2 + 0.4 * 0.5 * 0.5 = 0.3, so the centre stays at
  // 0.4.
  const float f = transition;
  float w = width * (1.0f - f), h = height * (1.0f - f);
  // At transition 1 both sizes come to 0; the floor keeps the viewport from becoming empty.
  if (w <= k_min_fade_size) w = k_min_fade_size;
  if (h <= k_min_fade_size) h = k_min_fade_size;
  _body->SetViewport(_left + width * f * 0.5f, _top + height * f * 0.5f, w, h);
  // Taken from the full rectangle, so neither the shrinking nor the floor alters it.
  _body->SetAspect(height * 3.0f / (width * 4.0f));
}

void any_menu_control_c::FitScene(scene_c* _scene, float _x, float _y, float _width, float _height) const {
  if (!_scene) return;
  _scene->SetDissolve(transition);
  _scene->SetViewport(_x, _y, _width, _height);
  _scene->SetAspect(std::max(_height / _width, std::numeric_limits<float>::epsilon()));
}

// Acts only on states 1 and 2: a disabled, pressed or moving control keeps its state and clip
// wherever the pointer is.
int any_menu_control_c::HoverStep(bool _inside, float _time, scene_c* _scene, menu_anim_t& _mouse_over,
                                  menu_anim_t& _enabled, sound_source_c* _sound, float _origin) {
  if (_inside && state == k_menu_enabled) {
    Play(_sound);
    _mouse_over.Play(_scene, _origin);
    state = k_menu_mouse_over;
    hover_start = _time;
    return 1;
  }
  if (!_inside && state == k_menu_mouse_over) {
    _enabled.Play(_scene, _origin);
    state = k_menu_enabled;
    return -1;
  }
  return 0;
}

bool any_menu_control_c::ReadClipCommand(const char* _command, const char* const* _names, int _count,
                                         menu_anim_t* _clips, std::unique_ptr<sound_source_c>* const* _sounds) {
  for (int i = 0; i < _count; ++i) {
    if (CompareNoCase(_command, _names[i]) != 0) continue;
    ReadClip(*description, _clips[i]);
    // The assignment also runs when the command names no sound, so repeating a clip command
    // without one drops the sound read earlier.
    if (_sounds && _sounds[i]) *_sounds[i] = ReadSound(*description);
    return true;
  }
  return false;
}

// The values are all fetched before Set runs, so a command that raises on a missing one leaves the
// clip as it was.
void any_menu_control_c::ReadClip(const script_command_c& _command, menu_anim_t& _clip) {
  const float start = _command.GetFloat("start");
  const float end = _command.GetFloat("end");
  _clip.Set(start, end, _command.GetInt("loop"));
}

std::unique_ptr<sound_source_c> any_menu_control_c::ReadSound(const script_command_c& _command) const {
  const char* file = _command.FindValue("sound");
  if (!file || !sound_system) return nullptr;
  return std::unique_ptr<sound_source_c>(sound_system->CreateStaticSource(file, 0));
}

std::unique_ptr<font_c> any_menu_control_c::ReadFont(const script_command_c& _command) const {
  font_def_c def(_command.GetValue("name"), _command.GetFloat("height"));
  def.bold = _command.GetInt("bold") != 0;
  def.italic = _command.GetInt("italic") != 0;
  def.underline = _command.GetInt("underline") != 0;
  def.strikeout = _command.GetInt("strikeout") != 0;
  def.outline = 0;
  def.shadow = 0;
  def.antialias = 1;
  return std::make_unique<font_c>(def, renderer);
}

void any_menu_control_c::ReportPress(menu_ret_c& _ret, int& _pending, scene_c* _scene, menu_anim_t& _mouse_over,
                                     menu_anim_t& _enabled) {
  // Reading consumes the press: with _pending at 1 this call answers 2 and clears it, and an
  // immediate second call answers 0, since the state is no longer active.
  if (_pending != 1) {
    _ret.index = state == k_menu_active ? 1 : 0;
    return;
  }
  _ret.index = 2;
  _pending = 0;
  // The button's override ignores these arguments and tests its stored pointer, so the zeros are
  // not a position there.
  if (IsInside(0.0f, 0.0f)) {
    state = k_menu_mouse_over;
    _mouse_over.Play(_scene, 0.0f);
  } else {
    state = k_menu_enabled;
    _enabled.Play(_scene, 0.0f);
  }
}

void any_menu_control_c::Play(sound_source_c* _sound) {
  if (_sound) _sound->Play();
}

void any_menu_control_c::SetGain(sound_source_c* _sound, float _decibels) {
  if (_sound) _sound->SetGain(static_cast<float>(DecibelToGain(_decibels)));
}
