/*
 * Poses a bar scene by a value instead of by the clock, so the bar stands still until SetState
 * changes the value. The constructor reads the description; Process and Render do nothing when it
 * gave no scene.
 */
#include "menu/progress_bar_control.h"

#include <algorithm>
#include <limits>

#include "core/script_loader.h"
#include "z3k/scene.h"

progress_bar_control_c::progress_bar_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                               sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The scene and clips must be read first, because Disable(true) starts the action clip on the
  // bar.
  ProcessScript();
  Disable(true);
}

progress_bar_control_c::~progress_bar_control_c() = default;

void progress_bar_control_c::ProcessScript() {
  if (!description) return;
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    if (CompareNoCase(command, "BarFile") == 0) {
      bar = LoadScene(reader);
    } else if (CompareNoCase(command, "Bar_Disabled") == 0) {
      ReadClip(reader, clips[k_bar_disabled]);
    } else if (CompareNoCase(command, "Bar_Action") == 0) {
      ReadClip(reader, clips[k_bar_action]);
    }
  }
}

// The flag means enable: true switches the control on, and IsDisabled likewise returns true while
// it is on.
void progress_bar_control_c::Disable(bool _enable) {
  state = _enable ? k_menu_enabled : k_menu_disabled;
  clips[_enable ? k_bar_action : k_bar_disabled].Play(bar.get(), 0.0f);
}

bool progress_bar_control_c::IsDisabled() { return state != k_menu_disabled; }

void progress_bar_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.value = value;
}

void progress_bar_control_c::SetState(menu_ret_c* _ret) { value = _ret->value; }

bool progress_bar_control_c::IsInside(float, float) { return false; }

void progress_bar_control_c::Process(float) {
  if (!bar) return;
  const float width = right - left, height = bottom - top;
  bar->SetViewport(left, top, width, height);
  bar->SetAspect(std::max(height / width, std::numeric_limits<float>::epsilon()));
  bar->SetDissolve(transition);
  // Disable started the clip at time 0, so length times value is a pose: a length of 2 and a value
  // of 0.25 show the bar as at time 0.5.
  bar->Process(clips[k_bar_action].Length() * value, true);
  bar->Prepare();
}

void progress_bar_control_c::Render() {
  if (bar) bar->Render();
}
