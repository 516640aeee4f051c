/*
 * Reads a tool tip's look from its description script once, at construction, then places and draws
 * it. FadeFor turns the mouse's rest time into a transparency that Update hands to the body scene
 * and Render to the font, so it has to run before Update for the two to agree. Update leaves the
 * text rectangle that Render draws from.
 */
#include "menu/tool_tip.h"

#include <algorithm>

#include "core/script_loader.h"
#include "menu/menu_scene.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

// The body reaches this far beyond the text on every side.
constexpr float k_margin = 0.01f;

}  // namespace

tool_tip_c::tool_tip_c(const char* _description, renderer_c* _renderer, sound_system_c* _sound_system)
    : any_menu_control_c("ToolTip", _description, _renderer, _sound_system) {
  ProcessScript();
}

tool_tip_c::~tool_tip_c() = default;

void tool_tip_c::ProcessScript() {
  if (!description) return;
  script_loader_c& reader = *description;
  while (const char* command = reader.ReadCommand()) {
    auto is = [command](const char* _word) { return CompareNoCase(command, _word) == 0; };
    if (is("Charset")) {
      font = ReadFont(reader);
    } else if (is("CharsetColor")) {
      color = reader.GetColor(1u);
    } else if (is("Time")) {
      fade_time = reader.GetFloat("fadein");
      delay = reader.GetFloat("delay");
    } else if (is("Offset")) {
      offset = vector2_c(reader.GetFloat("x"), reader.GetFloat("y"));
    } else if (is("BodyFile")) {
      body = LoadScene(reader);
    }
  }
}

void tool_tip_c::FadeFor(float _rest) {
  // 1 is invisible and 0 opaque: with delay 0.5 and fade_time 0.25, a rest of 0.625 gives 1 -
  // 0.125 / 0.25 = 0.5.
  if (_rest < delay)
    transparency = 1.0f;
  else
    transparency = std::max(0.0f, fade_time > 0.0f ? 1.0f - (_rest - delay) / fade_time : 0.0f);
}

void tool_tip_c::Update(float _time, float _x, float _y, const char16_t* _text) {
  // Only the pointer is kept, so the characters must live until Render has drawn them.
  text = _text;
  if (!text) return;
  box_left = _x + offset.x - k_margin;
  box_top = _y + offset.y - k_margin;
  box_right = _x + offset.x + (font ? font->GetTextWidth(text) : 0.0f) + k_margin;
  box_bottom = _y + offset.y + (font ? font->GetLineHeight() : 0.0f) + k_margin;
  auto shift = [](float& _low, float& _high, float _by) { _low += _by, _high += _by; };
  if (box_right > 1.0f) shift(box_left, box_right, 1.0f - box_right);
  if (box_bottom > 1.0f) shift(box_top, box_bottom, 1.0f - box_bottom);
  // Left and top are corrected last, so a box larger than the screen keeps its start visible.
  if (box_left < 0.0f) shift(box_left, box_right, -box_left);
  if (box_top < 0.0f) shift(box_top, box_bottom, -box_top);
  if (body) {
    PlaceScene(body.get(), box_left, box_top, box_right - box_left, box_bottom - box_top);
    body->SetDissolve(transparency);
    AdvanceScene(body.get(), _time);
  }
  box_left += k_margin, box_top += k_margin, box_right -= k_margin, box_bottom -= k_margin;
}

void tool_tip_c::Render() {
  if (!font || !text) return;
  if (body) body->Render();
  font->DrawText(box_left, box_top, text, color, transparency, 0);
}
