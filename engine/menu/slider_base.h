// What the vertical and the horizontal slider share: a bar scene showing a value from 0 to 1 between two arrow
// scenes, set by dragging along the bar or by holding an arrow. The first arrow (up, right) stays held while the
// mouse leaves it and moves the value only while the mouse is on it; the second (down, left) lets go as soon as the
// mouse leaves it.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class slider_base_c : public any_menu_control_c {
 public:
  ~slider_base_c() override;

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
  void MouseUp() override;
  bool IsInside(float _x, float _y) override;

  enum arrow_e { k_first_arrow, k_second_arrow };
  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action };
  enum bar_clip_e { k_bar_disabled, k_bar_action };
  // States of an arrow; 3 is held.
  enum arrow_state_e { k_arrow_disabled, k_arrow_enabled, k_arrow_mouse_over, k_arrow_held };
  enum button_e { k_button_down = 1, k_button_up = 2 };

  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // x, y, width, height of each arrow and of the bar, computed every Process.
  float arrow_box[2][4] = {};
  float bar_box[4] = {};
  float value = 0.0f;
  float speed = 0.0f;
  float last_time = 0.0f;
  std::unique_ptr<scene_c> arrows[2];
  std::unique_ptr<scene_c> bar;
  menu_anim_t arrow_clips[2][4];
  menu_anim_t bar_clips[2];
  vector2_c mouse{-1.0f, -1.0f};
  int button = k_button_up;
  bool dragging = false;
  int arrow_state[2] = {k_arrow_enabled, k_arrow_enabled};
  std::unique_ptr<sound_source_c> mouse_over_sound;
  std::unique_ptr<sound_source_c> action_sound;

 protected:
  enum axis_e { k_vertical, k_horizontal };
  slider_base_c(axis_e _axis, const char* _name, const char* _description, renderer_c* _renderer,
                sound_system_c* _sound_system);

 private:
  static bool Inside(const float* _box, const vector2_c& _point);
  void Layout();
  void PlayArrow(int _arrow, int _clip);
  // One held arrow's move: _sign × speed per second, kept within [0, 1].
  void Step(float _sign, float _time);

  axis_e axis_;
};
