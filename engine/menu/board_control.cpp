/*
 * Runs one scene through three clips read from the description. GoIn and GoOut start their clip at
 * the last processed time and set a moving state; Process watches for the end of that clip and
 * then returns to the enabled one.
 */
#include "menu/board_control.h"

#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/scene.h"

board_control_c::board_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                 sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  ProcessScript();
  state = k_menu_enabled;
  Disable(true);
}

board_control_c::~board_control_c() = default;

void board_control_c::ProcessScript() {
  if (!description) return;
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile"))
      body = LoadSceneFile(reader.GetParameter(1u), renderer, false);
    else if (is("GoIn"))
      ReadClip(reader, go_in);
    else if (is("GoOut"))
      ReadClip(reader, go_out);
    else if (is("Enabled"))
      ReadClip(reader, enabled);
  }
}

// The argument is ignored: either value restarts the enabled clip, which also cuts short a running
// go-in or go-out.
void board_control_c::Disable(bool) {
  enabled.Play(body.get(), 0.0f);
  state = k_menu_enabled;
}

void board_control_c::GoOut() {
  any_menu_control_c::GoOut();
  go_out.Play(body.get(), now);
  state = k_menu_going_out;
}

void board_control_c::GoIn() {
  any_menu_control_c::GoIn();
  go_in.Play(body.get(), now);
  state = k_menu_going_in;
}

void board_control_c::SetBody(const char* _file) {
  body.reset();
  body = LoadSceneFile(_file, renderer, true);
  enabled.Play(body.get(), 0.0f);
}

void board_control_c::Process(float _time) {
  const menu_anim_t* going = state == k_menu_going_in ? &go_in : state == k_menu_going_out ? &go_out : nullptr;
  // The comparison is strict: with started at 2.0 and a length of 1.5, the clip still counts as
  // running at 3.5 and ends at the first later time.
  if (going && _time - going->started > going->Length()) {
    enabled.Play(body.get(), _time);
    state = k_menu_enabled;
  }
  now = _time;
  AdvanceScene(body.get(), _time);
}

void board_control_c::Render() {
  if (body) body->Render();
}
