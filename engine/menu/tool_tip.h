// The page's tool tip: a text in a font over an optional body scene, placed next to the mouse and kept on the
// screen. The page sets its transparency every frame.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class tool_tip_c : public any_menu_control_c {
 public:
  tool_tip_c(const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~tool_tip_c() override;

  void Render() override;
  void Process(float) override {}
  void ProcessScript() override;
  // Places the tip for the page's mouse position and the text of the control under the mouse (or null).
  void Update(float _time, float _x, float _y, const char16_t* _text);
  // The transparency for a mouse that has rested _rest seconds: invisible until the delay has passed, then fading
  // in over the fade time.
  void FadeFor(float _rest);

  float fade_time = 0.0f;
  float delay = 0.0f;
  std::unique_ptr<scene_c> body;
  std::unique_ptr<font_c> font;
  vector3_c color{1.0f, 1.0f, 1.0f};
  vector2_c offset{0.0f, 0.0f};
  const char16_t* text = nullptr;
  float transparency = 0.5f;
  float box_left = 0.0f, box_top = 0.0f, box_right = 0.0f, box_bottom = 0.0f;
};
