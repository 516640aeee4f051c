// What a caller hands to the object manager to add an object; the manager copies it.
#pragma once

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "world/class_id.h"

struct lua_State;

struct game_object_desc_t {
  class_id_t class_id = 0;
  class_id_t params_id = 0;
  vector3_c position;
  // Heading, pitch, bank in radians.
  euler_c orientation;
  // 1 for a normal object; negative marks an inactive copy.
  float scale = 1.0f;
  // Given to the object in its init record.
  string_c text;
  string_c name;
  lua_State* script_state = nullptr;
};
