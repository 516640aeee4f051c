// The base of every control on a menu page: the interface through which a page drives its controls, the common
// fields, the state model, and the readers of the description commands all control kinds share.
#pragma once

#include <memory>

#include "core/string.h"
#include "core/vector.h"
#include "menu/menu_anim.h"
#include "menu/menu_ret.h"

class font_c;
class renderer_c;
class scene_c;
class script_command_c;
class script_loader_c;
class sound_source_c;
class sound_system_c;

// Values of the state field.
enum menu_state_e {
  k_menu_disabled = 0,
  k_menu_enabled = 1,
  k_menu_mouse_over = 2,
  k_menu_active = 3,
  k_menu_going_in = 4,
  k_menu_going_out = 5,
};

class any_menu_control_c {
 public:
  // A null _description leaves the control without a reader.
  any_menu_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system);
  virtual ~any_menu_control_c();
  any_menu_control_c(const any_menu_control_c&) = delete;
  any_menu_control_c& operator=(const any_menu_control_c&) = delete;

  virtual void Render();
  virtual void Process(float _time);
  virtual void ProcessScript();
  virtual void AddItem(const char16_t* _item_name);
  virtual void RemoveItem(const char16_t* _item_name);
  virtual void SetVolume(float _decibels);
  // True enables, false disables; IsDisabled answers true for an enabled control. Every caller relies on this.
  virtual void Disable(bool _enable);
  virtual bool IsDisabled();
  virtual void GetState(menu_ret_c& _ret);
  virtual void SetState(menu_ret_c* _ret);
  virtual float GetGoOutTime();
  virtual float GetGoInTime();
  virtual void GoOut();
  virtual void GoIn();
  virtual void SetTransition(float _transition);
  virtual void MouseMove(float _x, float _y, int _a, int _b);
  virtual void Event17(int) {}
  virtual void MouseDown();
  virtual void MouseUp();
  virtual void MouseClick();
  virtual void Event21() {}
  virtual void Event22() {}
  virtual void Event23() {}
  virtual void Event24() {}
  virtual void Event25() {}
  virtual void Event26() {}
  virtual void Event27() {}
  virtual void Event28() {}
  virtual void Event29() {}
  virtual void KeyDown(int _key);
  virtual void KeyUp(int _key);
  virtual void Event32(int) {}
  virtual void KeyChar(int _key);
  virtual bool IsInside(float _x, float _y);

  // The tool-tip text while the mouse is over the control, else null.
  const char16_t* GetToolTip() const { return state == k_menu_mouse_over ? tool_tip : nullptr; }
  void SetToolTip(const char16_t* _text) { tool_tip = _text; }
  // Takes the control out of the list it is linked into; the destructor does it too, so a control deleted by
  // another owner never stays in its page's list.
  void Unlink();

  string_c name;
  int state = k_menu_enabled;
  float hover_start = 0.0f;
  std::unique_ptr<script_loader_c> description;
  renderer_c* renderer = nullptr;
  sound_system_c* sound_system = nullptr;
  float transition = 0.0f;
  float now = 0.0f;
  float action_start = -10000000.0f;
  const char16_t* tool_tip = nullptr;
  any_menu_control_c* previous = nullptr;
  any_menu_control_c* next = nullptr;

 protected:
  // Readers of the description commands every kind shares; a missing value raises command_error_c.
  // Parameter 1 is a scene file: loaded for this control's renderer, clip planes 1 to 1000, render flag 4 off.
  std::unique_ptr<scene_c> LoadScene(const script_command_c& _command) const;
  // Fits a body scene to a rectangle: the dissolve follows the transition, or with _fade_size the viewport shrinks
  // towards the centre instead.
  void PlaceBody(scene_c* _body, float _left, float _top, float _right, float _bottom, bool _fade_size) const;
  // A scene drawn in a box: dissolve = transition, aspect = height / width (at least the float epsilon).
  void FitScene(scene_c* _scene, float _x, float _y, float _width, float _height) const;
  // The hover step while enabled: entering from state 1 plays _sound and _mouse_over (state 2, hover start =
  // _time), leaving state 2 plays _enabled (state 1). Answers 1 on entering, -1 on leaving, else 0. The clips start
  // at _origin: now for most kinds, 0 for the text and combo boxes.
  int HoverStep(bool _inside, float _time, scene_c* _scene, menu_anim_t& _mouse_over, menu_anim_t& _enabled,
                sound_source_c* _sound, float _origin);
  // Edges count as inside.
  static bool Contains(const vector2_c& _point, float _left, float _top, float _right, float _bottom) {
    return _left <= _point.x && _point.x <= _right && _top <= _point.y && _point.y <= _bottom;
  }
  // A clip command of the description: when _command is one of the _count _names (letter case ignored), reads
  // that clip and, where _sounds (may be null) has a slot for it, its sound. False for any other command.
  bool ReadClipCommand(const char* _command, const char* const* _names, int _count, menu_anim_t* _clips,
                       std::unique_ptr<sound_source_c>* const* _sounds);
  static void ReadClip(const script_command_c& _command, menu_anim_t& _clip);
  // The static sound named by "sound", when the command has one and there is a sound system.
  std::unique_ptr<sound_source_c> ReadSound(const script_command_c& _command) const;
  std::unique_ptr<font_c> ReadFont(const script_command_c& _command) const;
  // The delayed activation of the buttons: index 2 once when _pending is set, then back to mouse over or enabled
  // (clip time origin 0); else index 1 while pressed.
  void ReportPress(menu_ret_c& _ret, int& _pending, scene_c* _scene, menu_anim_t& _mouse_over, menu_anim_t& _enabled);
  static void Play(sound_source_c* _sound);
  static void SetGain(sound_source_c* _sound, float _decibels);
};
