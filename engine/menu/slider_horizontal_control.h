// The horizontal slider: a bar whose pose shows a value from 0 (left) to 1 (right) between square arrows at its
// ends. SetState stores a value outside [0, 1] as it is; dragging or an arrow clamps it again.
#pragma once

#include "menu/slider_base.h"

class slider_horizontal_control_c : public slider_base_c {
 public:
  slider_horizontal_control_c(const char* _name, const char* _description, renderer_c* _renderer,
                              sound_system_c* _sound_system)
      : slider_base_c(k_horizontal, _name, _description, _renderer, _sound_system) {}

  enum { k_right = k_first_arrow, k_left = k_second_arrow };
};
