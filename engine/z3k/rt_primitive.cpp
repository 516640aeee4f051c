/*
 * Tests a ray against one triangle with u and v still scaled by the determinant, so the single
 * division waits until both edge tests have passed; a miss gives FLT_MAX.
 */
#include "z3k/rt_primitive.h"

#include <cfloat>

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
