/*
 * Solves a quadratic for the ray's distance to a sphere: a centre 5 ahead with radius 1 gives b
 * 10, c 24 and roots 4 and 6.
 */
#include "z3k/rt_sphere.h"

#include <cfloat>
#include <cmath>

float rt_sphere_c::Intersect(const ray_t& _ray) const {
  const vector3_c v = center - _ray.origin;
  const float b = 2.0f * (v.x * _ray.direction.x + v.y * _ray.direction.y + v.z * _ray.direction.z);
  const float c = v.LengthSquared() - radius_squared;
  const float disc = b * b - 4.0f * c;
  if (disc < 0.0f) return FLT_MAX;
  const float s = std::sqrt(disc);
  const float t1 = (b - s) * 0.5f;
  const float t2 = (b + s) * 0.5f;
  if (t1 < 0.0f && t2 < 0.0f) return FLT_MAX;
  if (t1 < 0.0f) return t2;
  return t1;
}
