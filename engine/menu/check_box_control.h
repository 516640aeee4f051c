// The on/off switch: a border scene and a check-mark scene with an optional label to the right.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class check_box_control_c : public any_menu_control_c {
 public:
  check_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                      sound_system_c* _sound_system);
  ~check_box_control_c() override;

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

  enum clip_e { k_border_disabled, k_border_enabled, k_border_mouse_over, k_check_disabled, k_check_on, k_check_off };
  // The description commands of the six ranges, in clip order; the tab control's header reads the same.
  static const char* const k_clip_names[6];
  // The look of a border and check-mark pair from _time: enabled, "Border_Enabled" with "Check_ON" or "Check_OFF"
  // by _on; disabled, "Border_Disabled" with "Check_Disabled".
  static void PlayLook(menu_anim_t (&_clips)[6], scene_c* _border, scene_c* _check_mark, bool _enabled, bool _on,
                       float _time);

  vector2_c position{0.0f, 0.0f};
  vector2_c size{0.0f, 0.0f};
  string_c label;
  std::unique_ptr<scene_c> border;
  std::unique_ptr<scene_c> check_mark;
  menu_anim_t clips[6];
  vector2_c mouse{-1.0f, -1.0f};
  bool value = false;
  std::unique_ptr<sound_source_c> mouse_over_sound, check_on_sound, check_off_sound;
  std::unique_ptr<font_c> font;
  vector3_c label_color{1.0f, 1.0f, 1.0f};
  int label_placement = 0;
  vector2_c label_offset{0.0f, 0.0f};
  bool inverse_render_order = false;
};
