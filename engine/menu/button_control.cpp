/*
 * Drives a button from its description lines through hover, click and delayed activation.
 * MouseMove only stores the pointer; the next Process tests it and changes the hover state, and
 * MouseClick counts only once that has made the state mouse over. Process then waits for the
 * action clip to end and sets activation_pending, which GetState turns into a single report. The
 * owner therefore has to keep calling both Process and GetState for a click to complete.
 */
#include "menu/button_control.h"

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/check_box_control.h"
#include "menu/menu_scene.h"
#include "z3k/font.h"
#include "z3k/scene.h"

button_control_c::button_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                   sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The description comes first because Disable(true) plays the enabled clip on the body, and both
  // are read there.
  ProcessScript();
  Disable(true);
}

button_control_c::~button_control_c() = default;

void button_control_c::ProcessScript() {
  if (!description) return;
  static const char* const k_clip_names[4] = {"Disabled", "Enabled", "MouseOver", "Action"};
  static const char* const k_look_names[4] = {"Enabled_Charset", "MouseOver_Charset", "Disabled_Charset",
                                              "Action_Charset"};
  // Slots run parallel to k_clip_names; a null slot means that a sound named on that clip's line
  // is not read.
  std::unique_ptr<sound_source_c>* const clip_sounds[4] = {nullptr, nullptr, &mouse_over_sound, &action_sound};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile")) {
      body = LoadScene(reader);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("FadeSize")) {
      fade_size = true;
    } else if (is("DeltaTextPos")) {
      text_offset = vector2_c(reader.GetFloat("x"), reader.GetFloat("y"));
      text_placement = 1;
    } else if (is("CheckBoxControl")) {
      const char* box_name = reader.GetParameter(1u);
      const char* box_file = reader.GetParameter(2u);
      const vector2_c offset(reader.GetFloat("x"), reader.GetFloat("y"));
      check_box = std::make_unique<check_box_control_c>(box_name, box_file, renderer, sound_system);
      check_box_offset = offset;
    } else if (!ReadClipCommand(command, k_clip_names, 4, clips, clip_sounds)) {
      for (int i = 0; i < 4; ++i) {
        if (is(k_look_names[i])) {
          look_colors[i] = reader.GetColor("Color");
          look_offsets[i] = vector2_c(reader.GetFloat("DeltaX"), reader.GetFloat("DeltaY"));
          break;
        }
      }
    }
  }
}

void button_control_c::SetVolume(float _decibels) {
  SetGain(action_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

void button_control_c::Disable(bool _enable) {
  if (check_box) check_box->Disable(_enable);
  state = _enable ? k_menu_enabled : k_menu_disabled;
  clips[_enable ? k_clip_enabled : k_clip_disabled].Play(body.get(), now);
}

bool button_control_c::IsDisabled() { return state != k_menu_disabled; }

void button_control_c::GetState(menu_ret_c& _ret) {
  ReportPress(_ret, activation_pending, body.get(), clips[k_clip_mouse_over], clips[k_clip_enabled]);
}

void button_control_c::SetState(menu_ret_c*) {}

void button_control_c::MouseMove(float _x, float _y, int, int) {
  // An unplaced button has the rectangle 0, 0, 0, 0, which still contains the point (0, 0) because
  // edges count as inside. Storing (-4, -4) keeps it from being hovered there.
  mouse = IsPlaced() ? vector2_c(_x, _y) : vector2_c(-4.0f, -4.0f);
}

void button_control_c::MouseClick() {
  if (state != k_menu_mouse_over) return;
  Play(action_sound.get());
  action_start = now;
  state = k_menu_active;
  clips[k_clip_action].Play(body.get(), now);
}

bool button_control_c::IsInside(float, float) { return Contains(mouse, left, top, right, bottom); }

void button_control_c::Process(float _time) {
  PlaceBody(body.get(), left, top, right, bottom, fade_size);
  if (state != k_menu_disabled)
    HoverStep(IsInside(mouse.x, mouse.y), _time, body.get(), clips[k_clip_mouse_over], clips[k_clip_enabled],
              mouse_over_sound.get(), now);
  // With a click at 10.0 and an action clip of length 0.5, this gives 0 until _time reaches 10.5,
  // then 1 on each call until GetState takes the state out of active.
  if (state == k_menu_active) activation_pending = action_start + clips[k_clip_action].Length() <= _time ? 1 : 0;
  now = _time;
  AdvanceScene(body.get(), _time);
  if (check_box) {
    // Set again on each call, so the check box follows when the button's rectangle moves.
    check_box->position = vector2_c(left + check_box_offset.x, top + check_box_offset.y);
    check_box->Process(_time);
  }
}

void button_control_c::Render() {
  if (!IsPlaced()) return;
  if (body) body->Render();
  if (check_box) check_box->Render();
  // The state range check also guards the four-entry table below; the moving states 4 and 5 would
  // index past its end.
  if (!font || state < k_menu_disabled || state > k_menu_active) return;
  float x = left, y = top;
  if (text_placement == 0) {
    // Centres the caption: left 0.2, right 0.6 and a text width of 0.1 give x = 0.2 + 0.3 * 0.5 =
    // 0.35. A text_placement other than 0 or 1 keeps the top left corner.
    x = left + ((right - left) - font->GetTextWidthA(caption.GetData())) * 0.5f;
    y = top + ((bottom - top) - font->GetLineHeight()) * 0.5f;
  } else if (text_placement == 1) {
    x = left + text_offset.x;
    y = top + text_offset.y;
  }
  // States and looks are numbered differently: state 0, disabled, needs look 2, so the state
  // cannot index the look arrays directly.
  static const int k_look_of_state[4] = {k_look_disabled, k_look_enabled, k_look_mouse_over, k_look_action};
  const int look = k_look_of_state[state];
  font->DrawTextA(x + look_offsets[look].x, y + look_offsets[look].y, caption.GetData(), look_colors[look], transition,
                  0);
}
