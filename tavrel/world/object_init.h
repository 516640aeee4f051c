// What the class factory's create functions and InitFromParams receive about a new object.
#pragma once

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "world/class_id.h"

struct object_init_t {
  class_id_t class_id = 0;
  vector3_c position;
  euler_c orientation;
  // Negative: an inactive reserve copy (the pool's reserve objects get -1).
  float scale = 1.0f;
  string_c text;
  class_id_t params_id = 0;
};
