#include "z3k/rt_primitive.h"

#include <cfloat>

namespace {

float Component(const vector3_c& _v, int _i) { return _i == 0 ? _v.x : _i == 1 ? _v.y : _v.z; }

}  // namespace

float rt_aa_rectangle_c::IntersectRayRectangle(const ray_t& _ray, int _axis, const vector3_c& _min,
                                               const vector3_c& _max) {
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

float rt_one_sided_triangle_c::IntersectRayTriangle(const ray_t& _ray, const vector3_c& _a, const vector3_c& _b,
                                                    const vector3_c& _c) {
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
