// An item with an animated body scene that can be placed on a drag square; it is drawn by itself only while no
// square holds it.
#pragma once

#include <memory>

#include "menu/any_menu_control.h"

class drag_square_control_c;

class drag_item_control_c : public any_menu_control_c {
 public:
  drag_item_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                      sound_system_c* _sound_system);
  // Leaves its square, if any, so the square never deletes it a second time.
  ~drag_item_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  void SetVolume(float) override {}
  void Disable(bool _enable) override;
  bool IsDisabled() override { return false; }
  void GetState(menu_ret_c&) override {}
  void SetState(menu_ret_c*) override {}
  void MouseMove(float, float, int, int) override {}
  bool IsInside(float _x, float _y) override;

  // Moves the item to _square (which then owns it) or, with null, out of every square.
  void SetSquare(drag_square_control_c* _square);

  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action };

  vector2_c mouse{-1.0f, -1.0f};
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  drag_square_control_c* square = nullptr;
  std::unique_ptr<scene_c> body;
  menu_anim_t clips[4];
  bool fade_size = false;
};
