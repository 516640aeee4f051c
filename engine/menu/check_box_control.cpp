/*
 * Runs a two-state switch made of a border scene and a check-mark scene. The constructor reads the
 * description and then starts the enabled look. MouseMove only stores the pointer; Process tests
 * it against the box and drives the hover state, and MouseClick acts on that state, so a click has
 * no effect until a Process call has found the pointer inside. Clips start at the shared time now,
 * which nothing here advances, so the owner has to keep it current.
 */
#include "menu/check_box_control.h"

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/font.h"
#include "z3k/scene.h"

check_box_control_c::check_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                         sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The script must come first: Disable plays clips on the scenes that it loads.
  ProcessScript();
  Disable(true);
}

check_box_control_c::~check_box_control_c() = default;

const char* const check_box_control_c::k_clip_names[6] = {"Border_Disabled", "Border_Enabled", "Border_MouseOver",
                                                          "Check_Disabled",  "Check_ON",       "Check_OFF"};

void check_box_control_c::ProcessScript() {
  if (!description) return;
  // Parallel to k_clip_names: the slot at each index receives the sound of that clip's command,
  // and null marks a clip without one. Reordering clip_e means reordering both tables.
  std::unique_ptr<sound_source_c>* const clip_sounds[6] = {nullptr, nullptr,         &mouse_over_sound,
                                                           nullptr, &check_on_sound, &check_off_sound};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BorderFile")) {
      border = LoadScene(reader);
    } else if (is("CheckFile")) {
      check_mark = LoadScene(reader);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("CharsetColor")) {
      label_color = reader.GetColor(1u);
    } else if (is("Size")) {
      size = vector2_c(reader.GetFloat("x"), reader.GetFloat("y"));
    } else if (is("DeltaTextPos")) {
      label_offset = vector2_c(reader.GetFloat("x"), reader.GetFloat("y"));
      // An explicit offset also takes the label out of the clickable area, because IsInside adds
      // the text width only for placement 0.
      label_placement = 1;
    } else if (is("InverseRenderOrder")) {
      inverse_render_order = true;
    } else {
      ReadClipCommand(command, k_clip_names, 6, clips, clip_sounds);
    }
  }
}

void check_box_control_c::SetVolume(float _decibels) {
  SetGain(check_on_sound.get(), _decibels);
  SetGain(check_off_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

void check_box_control_c::PlayLook(menu_anim_t (&_clips)[6], scene_c* _border, scene_c* _check_mark, bool _enabled,
                                   bool _on, float _time) {
  _clips[_enabled ? k_border_enabled : k_border_disabled].Play(_border, _time);
  // Disabled wins over _on, so a disabled box shows the same mark whether it is on or off.
  _clips[!_enabled ? k_check_disabled : _on ? k_check_on : k_check_off].Play(_check_mark, _time);
}

// True enables and false disables. The on/off value is left alone, so enabling again brings back
// the mark that matches it.
void check_box_control_c::Disable(bool _enable) {
  state = _enable ? k_menu_enabled : k_menu_disabled;
  PlayLook(clips, border.get(), check_mark.get(), _enable, value, now);
}

bool check_box_control_c::IsDisabled() { return state != k_menu_disabled; }

void check_box_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.flag = value;
}

void check_box_control_c::SetState(menu_ret_c* _ret) {
  value = _ret->flag;
  clips[value && state != k_menu_disabled ? k_check_on : k_check_off].Play(check_mark.get(), now);
}

void check_box_control_c::MouseMove(float _x, float _y, int, int) { mouse = vector2_c(_x, _y); }

void check_box_control_c::MouseClick() {
  // Only a hovered box reacts, which also keeps a disabled one from being switched.
  if (state != k_menu_mouse_over) return;
  // Here value is still the state before the click, so true means the box is being switched off;
  // it flips after the sound and clip are chosen.
  if (value) {
    Play(check_off_sound.get());
    clips[k_check_off].Play(check_mark.get(), now);
  } else {
    Play(check_on_sound.get());
    clips[k_check_on].Play(check_mark.get(), now);
  }
  value = !value;
}

// Ignores its arguments and tests the position stored by MouseMove. With the label at its default
// place the area grows by the text width: x 0.25, size 0.1 and a label 0.15 wide give a right edge
// of 0.5.
bool check_box_control_c::IsInside(float, float) {
  float right = position.x + size.x;
  if (label_placement == 0 && font) right += font->GetTextWidthA(label.GetData());
  return Contains(mouse, position.x, position.y, right, position.y + size.y);
}

void check_box_control_c::Process(float _time) {
  for (scene_c* scene : {check_mark.get(), border.get()}) FitScene(scene, position.x, position.y, size.x, size.y);
  if (state != k_menu_disabled)
    HoverStep(IsInside(mouse.x, mouse.y), _time, border.get(), clips[k_border_mouse_over], clips[k_border_enabled],
              mouse_over_sound.get(), now);
  // Advancing comes after the hover step, so a clip started there already shows in this frame.
  for (scene_c* scene : {check_mark.get(), border.get()}) AdvanceScene(scene, _time);
}

void check_box_control_c::Render() {
  scene_c* first = inverse_render_order ? check_mark.get() : border.get();
  scene_c* second = inverse_render_order ? border.get() : check_mark.get();
  if (first) first->Render();
  if (second) second->Render();
  if (!font) return;
  vector2_c anchor = position;
  if (label_placement == 0) {
    anchor = vector2_c(position.x + size.x, position.y + size.x * 0.5f - font->GetLineHeight() * 0.5f);
  } else if (label_placement == 1) {
    // The offset counts from the box's top left corner: position (0.25, 0.7) with offset (0.1,
    // 0.02) puts the text at (0.35, 0.72).
    anchor = vector2_c(position.x + label_offset.x, position.y + label_offset.y);
  }
  const float fade = state == k_menu_disabled ? transition * 0.5f : transition;
  font->DrawTextA(anchor.x, anchor.y, label.GetData(), label_color, fade, 0);
}
