/*
 * Runs a menu button whose look is a single scene played through one of six time ranges, chosen by
 * the control's state. MouseMove only stores the position; Process then picks through the scene,
 * updates the hover state, ends finished page-change ranges and moves the scene on. A click starts
 * the action range, and once that has run out Process sets activation_pending, which GetState
 * hands to ReportPress. Clips started by a click, GoIn or GoOut begin at now, the time of the last
 * Process.
 */
#include "menu/gfx_button_control.h"

#include <limits>

#include "audio/sound_system.h"
#include "core/ifs_file.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/ray.h"
#include "z3k/scene.h"

gfx_button_control_c::gfx_button_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                           sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The script loads the scene, so it has to run before Disable starts a clip on that scene.
  ProcessScript();
  Disable(true);
}

gfx_button_control_c::~gfx_button_control_c() = default;

void gfx_button_control_c::ProcessScript() {
  if (!description) return;
  static const char* const k_clip_names[6] = {"Disabled", "Enabled", "MouseOver", "Action", "GoIn", "GoOut"};
  // Both tables follow the order of clip_e, which indexes clips; only MouseOver and Action have a
  // sound to fill.
  std::unique_ptr<sound_source_c>* const clip_sounds[6] = {nullptr,       nullptr, &mouse_over_sound,
                                                           &action_sound, nullptr, nullptr};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile")) {
      // The clip planes stay as the file has them.
      ifs_file_c file(reader.GetParameter(1u));
      scene.reset(scene_c::Load(file, renderer));
      if (scene) scene->SetFlag(4, false);
    } else if (is("ObjToRayTestName")) {
      object_name = reader.GetParameter(1u);
    } else {
      ReadClipCommand(command, k_clip_names, 6, clips, clip_sounds);
    }
  }
}

void gfx_button_control_c::SetVolume(float _decibels) {
  SetGain(action_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

void gfx_button_control_c::Disable(bool _enable) {
  // True enables and false disables. The enabled range restarts on each call, the disabled one
  // only on a change of state.
  if (_enable) {
    clips[k_clip_enabled].Play(scene.get(), 0.0f);
    state = k_menu_enabled;
  } else if (state != k_menu_disabled) {
    clips[k_clip_disabled].Play(scene.get(), 0.0f);
    state = k_menu_disabled;
  }
  enabled = _enable;
}

// True means the control is not disabled, the same sense as the argument of Disable.
bool gfx_button_control_c::IsDisabled() { return state != k_menu_disabled; }

void gfx_button_control_c::GetState(menu_ret_c& _ret) {
  ReportPress(_ret, activation_pending, scene.get(), clips[k_clip_mouse_over], clips[k_clip_enabled]);
}

void gfx_button_control_c::SetState(menu_ret_c*) {}

float gfx_button_control_c::GetGoOutTime() { return clips[k_clip_go_out].Length(); }
float gfx_button_control_c::GetGoInTime() { return clips[k_clip_go_in].Length(); }

void gfx_button_control_c::GoOut() {
  any_menu_control_c::GoOut();
  clips[k_clip_go_out].Play(scene.get(), now);
  state = k_menu_going_out;
}

void gfx_button_control_c::GoIn() {
  any_menu_control_c::GoIn();
  clips[k_clip_go_in].Play(scene.get(), now);
  state = k_menu_going_in;
}

void gfx_button_control_c::MouseMove(float _x, float _y, int, int) { mouse = vector2_c(_x, _y); }

void gfx_button_control_c::MouseClick() {
  if (state != k_menu_mouse_over) return;
  Play(action_sound.get());
  clips[k_clip_action].Play(scene.get(), now);
  state = k_menu_active;
  action_start = now;
  hover_start = now;
}

// Ignores its arguments and picks at the position MouseMove stored. With an empty object_name a
// hit on any object counts.
bool gfx_button_control_c::IsInside(float, float) {
  if (!scene) return false;
  hit_t hit;
  null_object_c* object = scene->PickAt(&hit, mouse.x, mouse.y, true, true, std::numeric_limits<float>::max());
  return object && (object_name.IsEmpty() || CompareNoCase(object->GetName().GetData(), object_name.GetData()) == 0);
}

void gfx_button_control_c::Process(float _time) {
  if (scene && state != k_menu_disabled) {
    for (int going : {k_menu_going_in, k_menu_going_out}) {
      const menu_anim_t& clip = clips[going == k_menu_going_in ? k_clip_go_in : k_clip_go_out];
      // A range of length 2 started at 10 ends at the first Process after 12, and the control then
      // takes the state kept in enabled.
      if (state == going && clip.Length() < _time - clip.started) Disable(enabled);
    }
    if (HoverStep(IsInside(mouse.x, mouse.y), _time, scene.get(), clips[k_clip_mouse_over], clips[k_clip_enabled],
                  mouse_over_sound.get(), now) < 0)
      hover_start = _time;
  }
  // With an action started at 5 and 0.5 long, this stays 0 until time 5.5 and is 1 from then on
  // while the state remains active.
  if (state == k_menu_active) activation_pending = action_start + clips[k_clip_action].Length() <= _time ? 1 : 0;
  now = _time;
  AdvanceScene(scene.get(), _time);
}

void gfx_button_control_c::Render() {
  if (scene) scene->Render();
}
