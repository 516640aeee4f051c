// One menu set: an optional background scene and the pages of a menu-set file. Shows one page at a time with
// go-out and go-in transitions, lays a page over the others as a dialog, forwards input, processes and draws.
#pragma once

#include <memory>
#include <vector>

class any_menu_c;
class local_strings_c;
class renderer_c;
class scene_c;
class script_loader_c;
class sound_system_c;

class menu_manager_c {
 public:
  menu_manager_c(renderer_c* _renderer, sound_system_c* _sound_system);
  ~menu_manager_c();
  menu_manager_c(const menu_manager_c&) = delete;
  menu_manager_c& operator=(const menu_manager_c&) = delete;

  // With _step not 0, one step and the fraction done; with 0 the whole set and 1.0.
  float Load(const char* _file, int _step, const local_strings_c& _texts);
  float LoadStep(const local_strings_c& _texts);
  void LoadBackgroundScene(const char* _file);
  void Unload();

  any_menu_c* FindMenu(const char* _name) const;
  any_menu_c* GetMenu(const char* _name) const { return FindMenu(_name); }

  // A name that no page has raises list_error_c; null means no page, or for ShowDialog closing the dialog.
  void ShowPage(const char* _name, float _default_time);
  void SwitchPage(const char* _name, float _default_time);
  void ShowDialog(const char* _name, float _default_time);
  void ActivateMenu(const char* _name);

  void Process(float _time);
  void Render(bool _with_dialog);
  void SetVolume(float _decibels);

  void MouseMove(float _x, float _y, int _a, int _b);
  void MouseDown();
  void MouseUp();
  void MouseClick();
  void KeyDown(int _key);
  void KeyUp(int _key);
  void KeyChar(int _key);

  enum page_transition_e { k_idle, k_out, k_out_then_in, k_in, k_cross };

  float mouse_x = 0.0f, mouse_y = 0.0f;
  std::unique_ptr<scene_c> background;
  std::unique_ptr<script_loader_c> set_reader;
  renderer_c* renderer = nullptr;
  sound_system_c* sound_system = nullptr;
  std::vector<std::unique_ptr<any_menu_c>> pages;
  any_menu_c* dialog = nullptr;
  int dialog_transition = k_idle;
  float dialog_start = 0.0f, dialog_time = 0.0f;
  any_menu_c* current = nullptr;
  any_menu_c* next = nullptr;
  int page_transition = k_idle;
  float transition_time = 0.0f, transition_start = 0.0f;
  float now = 0.0f;
  bool read_next = true;
  int command_count = 0;
  int commands_begun = 0;

 private:
  // The named page; raises list_error_c when there is none.
  any_menu_c* Require(const char* _name) const;
  bool BackgroundCovered() const;
  // An event to the dialog alone while one is open, else to every page.
  template <typename event_t>
  void Forward(event_t _event);

  // The set reader has no command left.
  bool set_done_ = false;
};
