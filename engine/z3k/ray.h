// The ray and the hit record every ray test of the engine shares.
#pragma once

#include <cstdint>

#include "core/vector.h"

class mesh_data_c;
class null_object_c;
class surface_c;

// Distances along a ray are in units of the direction's length: the point origin + t * direction.
// The default ray starts at the origin and looks along +Z.
struct ray_t {
  vector3_c origin;
  vector3_c direction{0.0f, 0.0f, 1.0f};

  ray_t() = default;
  ray_t(const vector3_c& _origin, const vector3_c& _direction) : origin(_origin), direction(_direction) {}
};

// A fresh record reports no hit; callers keeping the nearest of several compare distances only.
struct hit_t {
  float distance;
  vector3_c normal;
  null_object_c* object;
  mesh_data_c* part;
  uint32_t corners[3];
  surface_c* surface;

  hit_t() { Reset(); }
  void Reset();
};
