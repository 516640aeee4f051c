// The one-line text field, also a plain label: a body scene, a text in a font and, while editing, a blinking
// cursor. A click on the hovered box starts editing; Enter or a press outside ends it. Keys arrive as Windows
// virtual-key codes.
#pragma once

#include <memory>

#include "core/wstring.h"
#include "menu/any_menu_control.h"

class text_box_control_c : public any_menu_control_c {
 public:
  text_box_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~text_box_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void SetVolume(float _decibels) override;
  void Disable(bool _enable) override;
  bool IsDisabled() override;
  void GetState(menu_ret_c& _ret) override;
  void SetState(menu_ret_c* _ret) override;
  void MouseMove(float _x, float _y, int _a, int _b) override;
  void MouseDown() override;
  void MouseClick() override;
  void KeyDown(int _key) override;
  void KeyChar(int _key) override;
  bool IsInside(float _x, float _y) override;

  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action };
  enum input_e { k_allow_numbers, k_allow_letters, k_allow_other, k_allow_space };

  bool scroll_text = false;
  int last_key = 0;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  wstring_c text;
  bool keep_text_on_click = false;
  int minimum = 0, maximum = 0;
  std::unique_ptr<scene_c> body;
  std::unique_ptr<font_c> font;
  vector3_c text_color{1.0f, 1.0f, 1.0f};
  menu_anim_t clips[4];
  vector2_c mouse{-1.0f, -1.0f};
  float left_margin = 0.0f;
  bool input[4] = {};
  int maximum_length = 0;
  string_c cursor = "|";
  vector3_c cursor_color{1.0f, 1.0f, 1.0f};
  int caret = 0;
  float cursor_fade = 0.0f;
  std::unique_ptr<sound_source_c> mouse_over_sound;
  std::unique_ptr<sound_source_c> typing_sound;

 private:
  bool TakesInput() const {
    return input[k_allow_numbers] || input[k_allow_letters] || input[k_allow_other] || input[k_allow_space];
  }
  void Play(int _clip) { clips[_clip].Play(body.get(), 0.0f); }
  void ApplyLimits();
};
