#pragma once

#include "menu/any_menu.h"
#include "menu/menu_ret.h"

// Reads an options page's controls into settings and remembers whether any of them changed, so the page saves the
// settings only then.
struct option_reader_t {
  explicit option_reader_t(any_menu_c* _page) : page(_page) {}

  // A check box: on for any state but 0.
  void Flag(const char* _control, bool& _setting) {
    page->ControlGetState(_control, ret);
    if ((ret.index != 0) == _setting) return;
    _setting = ret.index != 0;
    changed = true;
  }

  // A check box control, which reports its tick as the flag.
  void Tick(const char* _control, bool& _setting) {
    page->ControlGetState(_control, ret);
    if (ret.flag == _setting) return;
    _setting = ret.flag;
    changed = true;
  }

  // A slider; true when it moved.
  bool Number(const char* _control, float& _setting) {
    page->ControlGetState(_control, ret);
    if (ret.value == _setting) return false;
    _setting = ret.value;
    return changed = true;
  }

  any_menu_c* page;
  menu_ret_c ret;
  bool changed = false;
};
