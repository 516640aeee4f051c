// A long text word-wrapped into a rectangle, optionally justified, over an optional body scene, scrolled by a value
// from 0 (first lines) to 1 (last full page). It takes no input and reports nothing.
#pragma once

#include <memory>
#include <vector>

#include "core/wstring.h"
#include "menu/any_menu_control.h"

class text_window_control_c : public any_menu_control_c {
 public:
  text_window_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                        sound_system_c* _sound_system);
  ~text_window_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void Disable(bool) override {}
  bool IsDisabled() override { return false; }
  void GetState(menu_ret_c&) override {}
  void SetState(menu_ret_c*) override {}
  bool IsInside(float, float) override { return false; }

  // Wraps the text into lines for the current rectangle and margins; null clears the window.
  void SetText(const char16_t* _text);
  void SetScroll(float _scroll) { scroll = _scroll; }
  // More lines than fit into the text area.
  bool IsOverflowing();

  float scroll = 0.0f;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // left, top, right, bottom inside the margins.
  float text_area[4] = {};
  std::unique_ptr<font_c> font;
  vector3_c color{1.0f, 1.0f, 1.0f};
  std::unique_ptr<scene_c> body;
  std::vector<wstring_c> lines;
  bool justify = false;
  float justify_max_space = 0.0f;
  float left_margin = 0.0f, right_margin = 0.0f, up_margin = 0.0f, down_margin = 0.0f;
  float line_spacing = 0.0f;

 private:
  // Lines that fit into the text area; 0 without a font or a line step.
  int Fit();
  void DrawJustified(const std::u16string& _line, float _x, float _y);
};
