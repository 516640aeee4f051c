// One menu page: a named set of controls read from a page description file, drawn over the menu background, with
// dialog chains of further pages. It routes input to its controls and keeps a per-frame snapshot of their states.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/string.h"
#include "menu/any_menu_control.h"
#include "menu/menu_ret.h"

class dialog_chain_c;
class local_strings_c;
class renderer_c;
class script_loader_c;
class sound_system_c;
class tool_tip_c;

class any_menu_c {
 public:
  any_menu_c(const char* _name, renderer_c* _renderer, sound_system_c* _sound_system);
  virtual ~any_menu_c();
  any_menu_c(const any_menu_c&) = delete;
  any_menu_c& operator=(const any_menu_c&) = delete;

  virtual void Render();
  virtual void Process(float _time);
  virtual void Show(bool _show) { hidden = !_show; }
  virtual bool IsVisible() { return !hidden; }
  // Reads the page description, at most _max_commands lines per call (0: all of it); the fraction read, 1.0 once
  // finished. A page read before reopens the file and appends.
  virtual float LoadDescription(const char* _file, int _max_commands, const local_strings_c& _texts);
  virtual void Clear();
  virtual void SetVolume(float _decibels);
  virtual float GetGoOutTime();
  virtual float GetGoInTime();
  virtual void GoOut();
  virtual void GoIn();
  virtual any_menu_control_c* FindControl(const char* _name);
  // True enables, false disables (the controls' convention).
  virtual void ControlDisable(const char* _name, bool _enable);
  virtual bool ControlIsDisabled(const char* _name);
  // The control's state as the last Process saw it.
  virtual void ControlGetState(const char* _name, menu_ret_c& _ret);
  virtual void ControlSetState(const char* _name, menu_ret_c* _ret);
  virtual void ControlSetState(const char* _name, float _value);
  virtual void ControlSetState(const char* _name, int _index);
  virtual void ControlSetState(const char* _name, const string_c& _text);
  virtual void ControlSetState(const char* _name, bool _flag);
  virtual float ControlGetFloat(const char* _name);
  virtual int ControlGetInt(const char* _name);
  virtual string_c ControlGetText(const char* _name);
  virtual bool ControlGetBool(const char* _name);
  virtual void SetTransition(float _transition);
  virtual void MouseMove(float _x, float _y, int _a, int _b);
  virtual void Event27(int _value);
  virtual void MouseDown();
  virtual void MouseUp();
  virtual void MouseClick();
  virtual void Event31();
  virtual void Event32();
  virtual void Event33();
  virtual void Event34();
  virtual void Event35();
  virtual void Event36();
  virtual void Event37();
  virtual void Event38();
  virtual void Event39();
  virtual void KeyDown(int _key);
  virtual void KeyUp(int _key);
  virtual void Event42(int _value);
  virtual void KeyChar(int _key);

  // The controls in list order.
  template <typename visit_t>
  void ForEachControl(visit_t _visit) {
    for (any_menu_control_c* c = controls_.next; c != &controls_;) {
      any_menu_control_c* next = c->next;
      _visit(*c);
      c = next;
    }
  }
  // Appends a control to the list; the page owns it from here on.
  void AddControl(any_menu_control_c* _control);

  string_c name;
  std::vector<std::unique_ptr<dialog_chain_c>> dialog_chains;
  bool full_screen = false;
  renderer_c* renderer = nullptr;
  sound_system_c* sound_system = nullptr;
  std::unique_ptr<script_loader_c> description;
  std::unique_ptr<tool_tip_c> tool_tip;
  float mouse_x = 0.0f, mouse_y = 0.0f;
  bool hidden = false;
  float last_input = 0.0f;
  float now = 0.0f;
  std::vector<std::pair<string_c, menu_ret_c>> snapshots;

 private:
  // Handles one description line by its keyword.
  void ReadLine(const char* _command, const local_strings_c& _texts);
  float FinishDescription();
  // Every page of every dialog chain.
  template <typename visit_t>
  void ForEachChainPage(visit_t _visit);
  // The named control, or null after the " Not found! - ..." message.
  any_menu_control_c* Require(const char* _name, const char* _message);
  // An event to the chain pages, then to the controls (with _active_only, to those in state 3).
  void Forward(void (any_menu_c::*_page_event)(), void (any_menu_control_c::*_control_event)());
  void Forward(void (any_menu_c::*_page_event)(int), void (any_menu_control_c::*_control_event)(int), int _value,
               bool _active_only);

  // The page whose "AddDialogChain" line is reading this one, so that a chain that comes back to a file being read
  // is refused instead of recursing without end.
  const any_menu_c* chain_reader_ = nullptr;
  // The head of the control list, never a control itself: a control deleted by another owner (a drag square
  // deleting its items) unlinks itself without the page knowing.
  any_menu_control_c controls_;
};
