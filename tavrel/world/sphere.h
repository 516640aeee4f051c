// A point-in-sphere test for the octree's queries and the AI: a negative radius is an empty sphere.
#pragma once

#include "core/vector.h"

class sphere_c {
 public:
  sphere_c() = default;
  sphere_c(const vector3_c& _centre, float _radius) : centre(_centre), radius(_radius) {}

  // The boundary counts as inside.
  bool Contains(const vector3_c& _point) const {
    if (radius < 0.0f) return false;
    const float dx = _point.x - centre.x, dy = _point.y - centre.y, dz = _point.z - centre.z;
    return dx * dx + dy * dy + dz * dz <= radius * radius;
  }

  vector3_c centre;
  float radius = 0.0f;
};
