// The sphere among the ray-test primitives.
#pragma once

#include "core/vector.h"
#include "z3k/rt_primitive.h"

class rt_sphere_c : public rt_primitive_c {
 public:
  // Only the squared radius is kept.
  rt_sphere_c(const vector3_c& _center, float _radius) : center(_center), radius_squared(_radius * _radius) {}
  rt_sphere_c(const rt_sphere_c&) = default;

  rt_primitive_c* Clone() const override { return new rt_sphere_c(*this); }
  // The first hit at or after the origin (from inside, the exit), else FLT_MAX. The direction must have unit
  // length: the quadratic takes its squared length as 1.
  float Intersect(const ray_t& _ray) const override;

  const vector3_c& GetCenter() const { return center; }
  float GetRadiusSquared() const { return radius_squared; }

 private:
  vector3_c center;
  float radius_squared;
};
