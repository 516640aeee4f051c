// A scrolling list of text rows, optionally split into columns at "|", over a border scene, with a mark scene over
// the selected row and an embedded vertical slider named "Slider" as its scroll bar.
#pragma once

#include <memory>
#include <vector>

#include "core/wstring.h"
#include "menu/any_menu_control.h"

class slider_control_c;

class list_box_control_c : public any_menu_control_c {
 public:
  list_box_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  ~list_box_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  // Appends a row of UTF-16 text.
  void AddItem(const char16_t* _item_name) override;
  // A null name removes every row, any other the selected row.
  void RemoveItem(const char16_t* _item_name) override;
  void SetVolume(float _decibels) override;
  void Disable(bool _enable) override;
  bool IsDisabled() override;
  void GetState(menu_ret_c& _ret) override;
  void SetState(menu_ret_c* _ret) override;
  void MouseMove(float _x, float _y, int _a, int _b) override;
  void MouseDown() override;
  void MouseUp() override;
  void MouseClick() override;
  bool IsInside(float _x, float _y) override;

  // Appends a row of 8-bit text in the ANSI code page.
  void AddRow(const char* _text);
  // A negative index removes every row; the selection moves up onto the last row when it fell off the end.
  void RemoveRow(int _index);
  // Draws one cell, shortened to end in "." when it is wider than _x_end - _x.
  void DrawCell(const char16_t* _text, float _x, float _x_end, float _y, bool _selected);

  enum clip_e { k_clip_disabled, k_clip_enabled };

  bool clicked = false;
  int columns = 1;
  std::vector<float> column_offsets = std::vector<float>(1, 0.0f);
  float row_height = 0.0f;
  float mark_x = 0.0f, mark_y = 0.0f, mark_width_factor = 1.0f, mark_height_factor = 1.0f;
  int visible_rows = 0;
  int first_row = 0;
  float left_margin = 0.0f, right_margin = 0.0f, up_margin = 0.0f, down_margin = 0.0f;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // left, top, right, bottom.
  float border_area[4] = {};
  float slider_area[4] = {};
  std::unique_ptr<scene_c> border;
  std::unique_ptr<scene_c> mark;
  std::unique_ptr<font_c> font;
  std::unique_ptr<font_c> selected_font;
  vector3_c default_color{1.0f, 1.0f, 1.0f};
  vector3_c selected_color{1.0f, 1.0f, 1.0f};
  menu_anim_t clips[2];
  std::vector<wstring_c> rows;
  int selected_row = -1;
  vector2_c mouse{-1.0f, -1.0f};
  string_c slider_file;
  std::unique_ptr<slider_control_c> slider;
  float slider_speed = 0.0f;
  std::unique_ptr<sound_source_c> click_sound;
};
