// The push button: an animated body scene in a rectangle, an optional caption and an optional check box. A click
// plays the "Action" range to its end before the activation is reported.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class check_box_control_c;

class button_control_c : public any_menu_control_c {
 public:
  button_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~button_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void SetVolume(float _decibels) override;
  void Disable(bool _enable) override;
  bool IsDisabled() override;
  void GetState(menu_ret_c& _ret) override;
  void SetState(menu_ret_c* _ret) override;
  void MouseMove(float _x, float _y, int _a, int _b) override;
  void MouseClick() override;
  bool IsInside(float _x, float _y) override;

  bool IsPlaced() const { return left != 0.0f || top != 0.0f || right != 0.0f || bottom != 0.0f; }

  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action };
  // Caption looks, in the order of the "..._Charset" lines.
  enum look_e { k_look_enabled, k_look_mouse_over, k_look_disabled, k_look_action };

  int activation_pending = 0;
  string_c caption;
  int text_placement = 0;
  vector2_c text_offset{0.0f, 0.0f};
  std::unique_ptr<scene_c> body;
  menu_anim_t clips[4];
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  vector2_c size{0.0f, 0.0f};
  vector2_c mouse{-1.0f, -1.0f};
  bool fade_size = false;
  std::unique_ptr<font_c> font;
  vector3_c look_colors[4] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
  vector2_c look_offsets[4];
  std::unique_ptr<sound_source_c> mouse_over_sound;
  std::unique_ptr<sound_source_c> action_sound;
  vector2_c check_box_offset{0.0f, 0.0f};
  std::unique_ptr<check_box_control_c> check_box;
};
