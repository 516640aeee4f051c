// An invisible rectangle that holds drag items and owns them.
#pragma once

#include <vector>

#include "menu/any_menu_control.h"

class drag_item_control_c;

class drag_square_control_c : public any_menu_control_c {
 public:
  drag_square_control_c(const char* _name, renderer_c* _renderer, sound_system_c* _sound_system);
  // Deletes every item it holds.
  ~drag_square_control_c() override;

  void Render() override {}
  void Process(float) override {}
  void ProcessScript() override {}
  void SetVolume(float) override {}
  void Disable(bool) override {}
  bool IsDisabled() override { return false; }
  void GetState(menu_ret_c&) override {}
  void SetState(menu_ret_c*) override {}
  void MouseMove(float _x, float _y, int, int) override { mouse = vector2_c(_x, _y); }
  bool IsInside(float _x, float _y) override;

  vector2_c mouse{-1.0f, -1.0f};
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // Kept by drag_item_control_c::SetSquare and the item's destructor.
  std::vector<drag_item_control_c*> items;
};
