// A button that is an object of a 3-D scene drawn over the whole viewport: the mouse is over it when a pick through
// the scene's camera hits the named object. Adds "GoIn" and "GoOut" ranges for page changes.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class gfx_button_control_c : public any_menu_control_c {
 public:
  gfx_button_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                       sound_system_c* _sound_system);
  ~gfx_button_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void SetVolume(float _decibels) override;
  void Disable(bool _enable) override;
  bool IsDisabled() override;
  void GetState(menu_ret_c& _ret) override;
  void SetState(menu_ret_c* _ret) override;
  float GetGoOutTime() override;
  float GetGoInTime() override;
  void GoOut() override;
  void GoIn() override;
  void MouseMove(float _x, float _y, int _a, int _b) override;
  void MouseClick() override;
  bool IsInside(float _x, float _y) override;

  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action, k_clip_go_in, k_clip_go_out };

  int activation_pending = 0;
  std::unique_ptr<scene_c> scene;
  string_c object_name;
  vector2_c mouse{-1.0f, -1.0f};
  menu_anim_t clips[6];
  std::unique_ptr<sound_source_c> mouse_over_sound;
  std::unique_ptr<sound_source_c> action_sound;
  // The state a go-in or go-out range ends in: enabled or disabled.
  bool enabled = false;
};
