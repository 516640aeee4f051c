// Effect records: the engine object file of a visual effect and how long it lasts, read one per parameter-script
// line and picked by name.
#pragma once

#include <vector>

#include "core/string.h"

class script_command_c;

struct effect_params_t {
  string_c name;
  string_c file;
  float time = 2.0f;
  float camera_shock_duration = -1.0f;
  bool high_priority = true;

  // Appends to _list one record from the line's keys; absent keys keep their defaults.
  static void Read(std::vector<effect_params_t>& _list, const script_command_c& _line);
};

// The first record named _name (letter case ignored, null as ""), else the first unnamed one, else the shared
// default. Never null.
const effect_params_t* FindEffectParams(const std::vector<effect_params_t>& _list, const char* _name);
const effect_params_t& GetDefaultEffectParams();
