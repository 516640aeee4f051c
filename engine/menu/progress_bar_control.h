// Shows a value as the pose of a bar scene inside its "Bar_Action" range; takes no input.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class progress_bar_control_c : public any_menu_control_c {
 public:
  progress_bar_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                         sound_system_c* _sound_system);
  ~progress_bar_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void Disable(bool _enable) override;
  bool IsDisabled() override;
  void GetState(menu_ret_c& _ret) override;
  void SetState(menu_ret_c* _ret) override;
  bool IsInside(float _x, float _y) override;

  enum clip_e { k_bar_disabled, k_bar_action };

  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // Not clamped: a value outside [0, 1] poses the bar beyond its range.
  float value = 0.0f;
  std::unique_ptr<scene_c> bar;
  menu_anim_t clips[2];
};
