/*
 * Reads a script into a body scene, font, clips, sounds and limits, then runs a small state
 * machine over disabled, enabled, hovered and active. Mouse calls store a point or change the
 * state, and Process does the hover step from the stored point, so a click starts editing after a
 * Process call has seen the mouse inside. KeyDown and KeyChar edit the shared text and caret while
 * the box is active, and both leave the last key for GetState. Render draws from the same fields
 * and changes none of them.
 */
#include "menu/text_box_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "crt/codepage.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

constexpr int k_key_backspace = 8;
constexpr int k_key_enter = 13;
// Blinks of the cursor per second, in radians.
constexpr float k_blink_rate = 15.0f;
// Ten times this plus a digit still fits into 64 bits, so the digit loop cannot overflow.
constexpr int64_t k_number_cap = int64_t(1) << 40;

}  // namespace

text_box_control_c::text_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                                       sound_system_c* _sound_system)
    : any_menu_control_c(_name, _description, _renderer, _sound_system) {
  // The script has to be read before the Enabled clip is played, because it loads the body and the
  // clip ranges. A virtual call in a constructor runs the version of this class.
  ProcessScript();
  Disable(true);
}

// Defined here, where the scene, font and sound headers are included, because a unique_ptr needs
// the complete type to delete its object.
text_box_control_c::~text_box_control_c() = default;

void text_box_control_c::ProcessScript() {
  if (!description) return;
  // The order follows clip_e, as the index found here is also the index into clips and
  // clip_sounds.
  static const char* const k_clip_names[4] = {"Disabled", "Enabled", "MouseOver", "Action"};
  std::unique_ptr<sound_source_c>* const clip_sounds[4] = {nullptr, nullptr, &mouse_over_sound, &typing_sound};
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("BodyFile")) {
      body = LoadSceneFile(reader.GetParameter(1u), renderer, true);
    } else if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("CharsetColor")) {
      text_color = reader.GetColor(1u);
    } else if (is("LeftMargin")) {
      left_margin = reader.GetFloat(1u);
    } else if (is("InputMode")) {
      static const char* const k_keys[4] = {"AllowNumbers", "AllowLetters", "AllowOther", "AllowSpace"};
      int values[4];
      for (int i = 0; i < 4; ++i) values[i] = reader.GetInt(k_keys[i]);
      // Stored after all four reads, so a missing key throws and leaves the old flags whole.
      for (int i = 0; i < 4; ++i) input[i] = values[i] != 0;
    } else if (is("InputLenght")) {
      maximum_length = reader.GetInt(1u);
    } else if (is("scrool_text")) {
      scroll_text = true;
    } else if (is("Cursor")) {
      const char* shape = reader.GetValue("char");
      const vector3_c color = reader.GetColor("color");
      cursor = shape;
      cursor_color = color;
    } else if (is("ClickDontClear")) {
      keep_text_on_click = true;
    } else if (is("MinVal")) {
      minimum = reader.GetInt(1u);
    } else if (is("MaxVal")) {
      maximum = reader.GetInt(1u);
    } else {
      for (int i = 0; i < 4; ++i) {
        if (!is(k_clip_names[i])) continue;
        ReadClip(reader, clips[i]);
        // The Disabled and Enabled clips have no sound slot, so no sound is read for them.
        if (clip_sounds[i]) *clip_sounds[i] = ReadSound(reader);
        break;
      }
    }
  }
}

void text_box_control_c::SetVolume(float _decibels) {
  SetGain(typing_sound.get(), _decibels);
  SetGain(mouse_over_sound.get(), _decibels);
}

// True enables the box and puts the caret behind the text; false disables it.
void text_box_control_c::Disable(bool _enable) {
  if (_enable) {
    state = k_menu_enabled;
    Play(k_clip_enabled);
    caret = static_cast<int>(text.GetLength());
  } else {
    state = k_menu_disabled;
    Play(k_clip_disabled);
  }
}

// Answers true while the box is usable, matching the argument of Disable.
bool text_box_control_c::IsDisabled() { return state != k_menu_disabled; }

// Reading consumes the key: the next call reports 0 until another key arrives.
void text_box_control_c::GetState(menu_ret_c& _ret) {
  _ret.Reset();
  _ret.index = last_key;
  last_key = 0;
}

// The pointer must not be null. The state and the clip stay as they are.
void text_box_control_c::SetState(menu_ret_c* _ret) {
  text = _ret->text;
  // The caret stays inside the new text.
  caret = std::min(caret, static_cast<int>(text.GetLength()));
  last_key = 0;
}

void text_box_control_c::MouseMove(float _x, float _y, int, int) { mouse = vector2_c(_x, _y); }

// Ignores its arguments and tests the point stored by MouseMove, edges included. That point starts
// at -1, -1, outside a box on the screen.
bool text_box_control_c::IsInside(float, float) {
  return left <= mouse.x && mouse.x <= right && top <= mouse.y && mouse.y <= bottom;
}

// Ends editing on a press outside and leaves the text without applying the limits.
void text_box_control_c::MouseDown() {
  if (state != k_menu_active || IsInside(0.0f, 0.0f)) return;
  state = k_menu_enabled;
  Play(k_clip_enabled);
}

// Starts editing from the hovered state. In other states a click just applies the limits.
void text_box_control_c::MouseClick() {
  if (state != k_menu_mouse_over) {
    ApplyLimits();
    return;
  }
  // The class name is needed because the private Play(int) hides the Play of the base class.
  any_menu_control_c::Play(typing_sound.get());
  if (!keep_text_on_click) text = u"";
  Play(k_clip_action);
  state = k_menu_active;
  caret = static_cast<int>(text.GetLength());
}

void text_box_control_c::KeyDown(int _key) {
  last_key = _key;
  if (state != k_menu_active) return;
  if (_key == k_key_enter) {
    any_menu_control_c::Play(typing_sound.get());
    // The mouse may have moved during editing, so its last point decides between the hovered and
    // the enabled state.
    const bool inside = IsInside(0.0f, 0.0f);
    state = inside ? k_menu_mouse_over : k_menu_enabled;
    Play(inside ? k_clip_mouse_over : k_clip_enabled);
    ApplyLimits();
  } else if (_key == k_key_backspace && caret > 0) {
    text.Delete(caret - 1, 1);
    any_menu_control_c::Play(typing_sound.get());
    --caret;
  }
}

void text_box_control_c::KeyChar(int _key) {
  last_key = _key;
  // The length is checked before the insertion, so a maximum of 0 refuses all characters;
  // Backspace is handled in KeyDown and still works.
  if (state != k_menu_active || _key < 32 || static_cast<int>(text.GetLength()) >= maximum_length) return;
  // Every code of 32 or more inserts the character of that code in the ANSI code page: letters as capitals, the
  // arrows as "%&'(" and Delete as ".".
  const char bytes[3] = {static_cast<char>(_key & 0xFF), static_cast<char>((_key >> 8) & 0xFF), 0};
  char16_t wide[64] = {};
  // A code whose low byte is 0, such as 256, converts to an empty string and is dropped here.
  if (MultiByteToWideChar(CP_ACP, 0, bytes, -1, wide, 64) <= 0 || !wide[0]) return;
  // The text can change without the caret: a click while editing can turn "abc" into "5" and leave
  // the caret at 3.
  caret = std::min(std::max(caret, 0), static_cast<int>(text.GetLength()));
  text.Insert(caret, wide[0]);
  ++caret;
  any_menu_control_c::Play(typing_sound.get());
}

void text_box_control_c::ApplyLimits() {
  // Two zeros mean that no limits are set.
  if (minimum == 0 && maximum == 0) return;
  // The leading number, 0 when there is none; a long one stops growing where no int limit can matter.
  const std::u16string digits(text);
  size_t i = 0;
  while (i < digits.size() && (digits[i] == u' ' || digits[i] == u'\t')) ++i;
  const bool negative = i < digits.size() && digits[i] == u'-';
  if (i < digits.size() && (digits[i] == u'-' || digits[i] == u'+')) ++i;
  int64_t number = 0;
  // Twenty nines stop after thirteen digits, the first value to reach the cap.
  for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9' && number < k_number_cap; ++i)
    number = number * 10 + (digits[i] - u'0');
  if (negative) number = -number;
  number = std::max<int64_t>(number, minimum);
  // The maximum comes last and wins when the two conflict: 3 with a minimum of 5 and a maximum of
  // 0 ends as 0. The result lies in the range of int, so the cast below loses nothing.
  number = std::min<int64_t>(number, maximum);
  text = static_cast<int>(number);
}

void text_box_control_c::Process(float _time) {
  // The sine swings the fade between 0 and 1, about 2.4 times a second; max removes a rounding
  // error below 0.
  cursor_fade = std::max(0.0f, 0.5f * std::sin(k_blink_rate * _time) + 0.5f);
  if (body) {
    PlaceScene(body.get(), left, top, right - left, bottom - top);
    body->SetDissolve(transition);
  }
  // A box without input flags is a label and does not react to the mouse.
  if (state != k_menu_disabled && TakesInput()) {
    HoverStep(IsInside(0.0f, 0.0f), _time, body.get(), clips[k_clip_mouse_over], clips[k_clip_enabled],
              mouse_over_sound.get(), 0.0f);
  }
  AdvanceScene(body.get(), _time);
}

void text_box_control_c::Render() {
  if (body) body->Render();
  const float line_height = font ? font->GetLineHeight() : 0.0f;
  // Centres the line: a box from 0.1 to 0.15 with a line of 16/600 starts at about 0.1117, pixel
  // 67 of 600.
  const float y = top + (bottom - top) * 0.5f - line_height * 0.5f;
  auto width = [this](const std::u16string& _text) { return font ? font->GetTextWidth(_text.c_str()) : 0.0f; };
  std::u16string shown(text);
  if (scroll_text) {
    while (!shown.empty() && left + 2.0f * left_margin + width(shown) >= right) shown.erase(0, 1);
  }
  if (!font) return;
  // A disabled box draws its body but no text unless one of these three flags is set; AllowSpace
  // does not count here.
  if (state == k_menu_disabled && !input[k_allow_numbers] && !input[k_allow_letters] && !input[k_allow_other]) return;
  font->DrawText(left + left_margin, y, shown.c_str(), text_color, transition, 0);
  if (state != k_menu_active) return;
  // Scrolling may have cut the front of the text, so a caret of 26 with 15 characters shown goes
  // behind the fifteenth.
  const size_t before = std::min(static_cast<size_t>(std::max(caret, 0)), shown.size());
  const float x = left + left_margin + width(shown.substr(0, before));
  // The fade of the cursor stands in place of the transition used for the text.
  font->DrawTextA(x, y, cursor.GetData(), cursor_color, cursor_fade, 0);
}
