// Ray-test primitives: the abstract primitive and its two flat kinds, with the intersection routines that the box
// and mesh ray tests call directly.
#pragma once

#include <cfloat>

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
  // Inline: a box's six faces call it with constant axes, which fold away.
  static float IntersectRayRectangle(const ray_t& _ray, int _axis, const vector3_c& _min, const vector3_c& _max) {
    if (_axis < 1 || _axis > 3) return FLT_MAX;
    int n = _axis - 1;
    // The two in-plane axes in x, y, z order.
    int u = n == 0 ? 1 : 0;
    int v = n == 2 ? 1 : 2;
    float d = Component(_ray.direction, n);
    if (d == 0.0f) return FLT_MAX;
    float t = (Component(_min, n) - Component(_ray.origin, n)) / d;
    if (t < 0.0f) return FLT_MAX;
    float pu = t * Component(_ray.direction, u) + Component(_ray.origin, u);
    float pv = t * Component(_ray.direction, v) + Component(_ray.origin, v);
    if (Component(_min, u) <= pu && pu <= Component(_max, u) && Component(_min, v) <= pv && pv <= Component(_max, v))
      return t;
    return FLT_MAX;
  }

 private:
  static float Component(const vector3_c& _v, int _i) { return _i == 0 ? _v.x : _i == 1 ? _v.y : _v.z; }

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
  // Inline: the mesh and terrain walks call it for every triangle.
  static float IntersectRayTriangle(const ray_t& _ray, const vector3_c& _a, const vector3_c& _b, const vector3_c& _c) {
    vector3_c e1 = _b - _a;
    vector3_c e2 = _c - _a;
    vector3_c p;
    p.Cross(_ray.direction, e2);
    float det = e1.Dot(p);
    if (det < FLT_EPSILON) return FLT_MAX;
    vector3_c s = _ray.origin - _a;
    float u = s.Dot(p);
    if (u < 0.0f || u > det) return FLT_MAX;
    vector3_c q;
    q.Cross(s, e1);
    float v = _ray.direction.Dot(q);
    if (v < 0.0f || u + v > det) return FLT_MAX;
    float t = e2.Dot(q) / det;
    if (t < 0.0f) return FLT_MAX;
    return t;
  }

 private:
  vector3_c a, b, c;
};
