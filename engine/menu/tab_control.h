// A fold-out panel of orders: a header drawn like a check box that a click opens or closes. Open, the header slides
// up over a stack of order buttons and option groups; an activated group shows its elements on a board beside it.
#pragma once

#include <memory>
#include <vector>

#include "menu/any_menu_control.h"

class button_control_c;
class options_control_c;

// A place and a size.
struct menu_box_t {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

class tab_control_c : public any_menu_control_c {
 public:
  tab_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~tab_control_c() override;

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

  // The group of that name, letter case ignored, or null.
  options_control_c* FindGroup(const char* _name) const;

  string_c caption;
  std::unique_ptr<scene_c> border, check_mark;
  menu_anim_t clips[6];
  // As drawn this frame; from the page's line; what IsInside tests (the header with the open stack and board).
  menu_box_t header, base, hit_area;
  vector2_c mouse{-1.0f, -1.0f};
  bool open = false;
  std::unique_ptr<sound_source_c> mouse_over_sound, open_sound, close_sound;
  std::unique_ptr<font_c> font;
  vector3_c caption_color{1.0f, 1.0f, 1.0f};
  std::unique_ptr<button_control_c> board;
  std::vector<std::unique_ptr<button_control_c>> order_buttons;
  std::vector<std::unique_ptr<options_control_c>> option_groups;
  options_control_c* expanded = nullptr;
  std::unique_ptr<button_control_c> hide_button;

 private:
  void Layout();
};
