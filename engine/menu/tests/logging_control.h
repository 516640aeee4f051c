// A control for the page and manager tests: logs the events it receives into a shared list as "<name> <event>",
// reports a frame counter as its state, and is hit where the test says.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "menu/any_menu_control.h"

class logging_control_c : public any_menu_control_c {
 public:
  logging_control_c(const char* _name, std::vector<std::string>* _log)
      : any_menu_control_c(_name, nullptr, nullptr, nullptr), log_(_log) {}

  void Render() override { Log("Render"); }
  void Process(float) override { ++frames; }
  void Disable(bool _enable) override { state = _enable ? k_menu_enabled : k_menu_disabled; }
  bool IsDisabled() override { return state != k_menu_disabled; }
  void GetState(menu_ret_c& _ret) override {
    _ret.Reset();
    _ret.index = frames;
  }
  void SetState(menu_ret_c* _ret) override { frames = _ret->index; }
  void MouseMove(float _x, float _y, int, int) override {
    char text[64];
    std::snprintf(text, sizeof text, "MouseMove %g %g", _x, _y);
    Log(text);
  }
  void MouseClick() override { Log("MouseClick"); }
  void KeyDown(int _key) override { Log("KeyDown " + std::to_string(_key)); }
  void KeyChar(int _key) override { Log("KeyChar " + std::to_string(_key)); }
  bool IsInside(float, float) override { return inside; }
  float GetGoInTime() override { return go_in; }
  float GetGoOutTime() override { return go_out; }

  int frames = 0;
  bool inside = false;
  float go_in = 0.0f, go_out = 0.0f;

 private:
  void Log(const std::string& _what) { log_->push_back(std::string(name.GetData()) + " " + _what); }
  std::vector<std::string>* log_;
};
