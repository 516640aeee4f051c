// The drop-down list: closed, the selected item in a box with an arrow; a click on the hovered box opens the list
// below (or above) it, which fades in, marks the item under the mouse and scrolls with an embedded vertical
// slider when there are more items than lines.
#pragma once

#include <memory>
#include <vector>

#include "core/wstring.h"
#include "menu/any_menu_control.h"

class slider_control_c;

class combo_box_control_c : public any_menu_control_c {
 public:
  combo_box_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                      sound_system_c* _sound_system);
  ~combo_box_control_c() override;

  void Render() override;
  void Process(float _time) override;
  void ProcessScript() override;
  // Appends an item of UTF-16 text.
  void AddItem(const char16_t* _item_name) override;
  // Only a null name does something: it removes every item.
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

  enum clip_e { k_clip_disabled, k_clip_enabled, k_clip_mouse_over, k_clip_action };

  bool open_upwards = false;
  bool selection_changed = false;
  int first_visible = 0;
  int maximum_lines = 5;
  float left_margin = 0.0f, right_margin = 0.0f;
  float open_time = 0.35f;
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  std::unique_ptr<scene_c> box_border;
  std::unique_ptr<scene_c> list_border;
  std::unique_ptr<scene_c> mark;
  std::unique_ptr<scene_c> arrow;
  std::unique_ptr<font_c> font;
  vector3_c default_color{1.0f, 1.0f, 1.0f};
  vector3_c selected_color{1.0f, 1.0f, 1.0f};
  menu_anim_t clips[4];
  std::vector<wstring_c> items;
  int selected = 0;
  wstring_c shown_text;
  vector2_c mouse{-1.0f, -1.0f};
  string_c slider_file;
  std::unique_ptr<slider_control_c> slider;
  // x, y, width, height of the open list.
  float list_area[4] = {};
  float slider_speed = 0.0f;
  std::unique_ptr<sound_source_c> mouse_over_sound;
  std::unique_ptr<sound_source_c> action_sound;

 private:
  float LineHeight() const;
  int Count() const { return static_cast<int>(items.size()); }
  bool InBox() const;
  // The open list, with the slider's strip right of it when _with_strip is set and the list is full.
  bool InList(bool _with_strip) const;
  // Of the open time still to run, the part from 1 down to 0.
  float OpenFade() const;
  void Play(int _clip) { clips[_clip].Play(box_border.get(), 0.0f); }
};
