/*
 * Sets a hit record back to its no-hit state, at the farthest distance.
 */
#include "z3k/ray.h"

#include <cfloat>

void hit_t::Reset() {
  distance = FLT_MAX;
  normal = vector3_c(0.0f, 0.0f, 0.0f);
  object = nullptr;
  part = nullptr;
  corners[0] = corners[1] = corners[2] = 0xFFFFFFFFu;
  surface = nullptr;
}
