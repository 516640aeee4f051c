// The value a menu control reports through GetState and accepts through SetState.
#pragma once

#include "core/string.h"

class menu_ret_c {
 public:
  menu_ret_c() { Reset(); }

  void Reset() {
    flag = false;
    value = 0.0f;
    index = 0;
    text = "";
  }

  bool flag = false;
  float value = 0.0f;
  int index = 0;
  string_c text;
};
