// Ray-test primitives: the abstract primitive and its two flat kinds, with the intersection routines that the box
// and mesh ray tests call directly.
#pragma once

#include "core/vector.h"
#include "z3k/ray.h"

class rt_primitive_c {
 public:
  rt_primitive_c() = default;
  rt_primitive_c(const rt_primitive_c&) = default;
  virtual ~rt_primitive_c() = default;
  // A new copy of the primitive; none in the base.
  virtual rt_primitive_c* Clone() const { return nullptr; }
  // The ray parameter of the first hit, or FLT_MAX.
  virtual float Intersect(const ray_t& _ray) const = 0;
};

// Perpendicular to axis 1 (x), 2 (y) or 3 (z), in the plane of the minimum corner's coordinate on that axis.
class rt_aa_rectangle_c : public rt_primitive_c {
 public:
  rt_aa_rectangle_c(int _axis, const vector3_c& _min, const vector3_c& _max)
      : axis(_axis), minimum(_min), maximum(_max) {}
  rt_aa_rectangle_c(const rt_aa_rectangle_c&) = default;

  rt_primitive_c* Clone() const override { return new rt_aa_rectangle_c(*this); }
  float Intersect(const ray_t& _ray) const override { return IntersectRayRectangle(_ray, axis, minimum, maximum); }

  // Edges count as hits; a ray parallel to the plane, a hit behind the origin or another axis value give FLT_MAX.
  static float IntersectRayRectangle(const ray_t& _ray, int _axis, const vector3_c& _min, const vector3_c& _max);

 private:
  int axis;
  vector3_c minimum;
  vector3_c maximum;
};

// Hit only by rays travelling against its normal (b - a) x (c - a).
class rt_one_sided_triangle_c : public rt_primitive_c {
 public:
  rt_one_sided_triangle_c(const vector3_c& _a, const vector3_c& _b, const vector3_c& _c) : a(_a), b(_b), c(_c) {}
  rt_one_sided_triangle_c(const rt_one_sided_triangle_c&) = default;

  rt_primitive_c* Clone() const override { return new rt_one_sided_triangle_c(*this); }
  float Intersect(const ray_t& _ray) const override { return IntersectRayTriangle(_ray, a, b, c); }

  // Moeller-Trumbore with back faces and near-parallel rays (determinant below FLT_EPSILON) rejected; edges count.
  static float IntersectRayTriangle(const ray_t& _ray, const vector3_c& _a, const vector3_c& _b, const vector3_c& _c);

 private:
  vector3_c a, b, c;
};
