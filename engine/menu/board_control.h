// A backdrop or panel: an animated scene that plays its go-in and go-out clips when the page changes and loops its
// "Enabled" clip otherwise. It takes no input, reports nothing and cannot be disabled.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class board_control_c : public any_menu_control_c {
 public:
  board_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~board_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void Disable(bool _enable) override;
  bool IsDisabled() override { return true; }
  void GetState(menu_ret_c&) override {}
  void SetState(menu_ret_c*) override {}
  float GetGoOutTime() override { return go_out.Length(); }
  float GetGoInTime() override { return go_in.Length(); }
  void GoOut() override;
  void GoIn() override;
  bool IsInside(float, float) override { return false; }

  // Replaces the body with the scene of _file, showing its "Enabled" clip.
  void SetBody(const char* _file);

  menu_anim_t enabled;
  menu_anim_t go_in;
  menu_anim_t go_out;
  std::unique_ptr<scene_c> body;
};
