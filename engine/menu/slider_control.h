// The vertical slider: a track whose pose shows a position from 0 (top) to 1 (bottom), the up arrow above it and
// the down arrow below it. Also the scroll bar of the list box and the combo box.
#pragma once

#include "menu/slider_base.h"

class slider_control_c : public slider_base_c {
 public:
  slider_control_c(const char* _name, const char* _description, renderer_c* _renderer, sound_system_c* _sound_system)
      : slider_base_c(k_vertical, _name, _description, _renderer, _sound_system) {}

  enum { k_up = k_first_arrow, k_down = k_second_arrow };
};
