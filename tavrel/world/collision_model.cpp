#include "world/collision_model.h"

#include <algorithm>
#include <limits>

#include "z3k/bounding_box.h"

void collision_hit_t::Reset() {
  first = nullptr;
  second = nullptr;
  time = -1.0f;
  const float inf = std::numeric_limits<float>::infinity();
  point = second_normal = first_normal = vector3_c(inf, inf, inf);
}

collision_query_t::collision_query_t() : segment_max(std::numeric_limits<float>::infinity()) {}

collision_model_c::~collision_model_c() = default;

void collision_model_c::AddVertex(const vector3_c& _vertex) { radius_ = std::max(radius_, _vertex.Length()); }

void collision_model_c::OnTransformChanged(const matrix4x3_c&) {}

void collision_model_c::BeginBuild(uint32_t, uint32_t) {}

void collision_model_c::Build() {}

bool BoxesOverlap(const bounding_box_c& _a, const bounding_box_c& _b) {
  const vector3_c& a0 = _a.GetMin();
  const vector3_c& a1 = _a.GetMax();
  const vector3_c& b0 = _b.GetMin();
  const vector3_c& b1 = _b.GetMax();
  return !(a1.x < b0.x || b1.x < a0.x || a1.y < b0.y || b1.y < a0.y || a1.z < b0.z || b1.z < a0.z);
}

// The closest point is T(s, t) = B + s E0 + t E1 with s, t >= 0 and s + t <= 1; the minimum of the squared
// distance over the plane falls in one of seven regions around the triangle, and each region clamps to the
// nearest edge or corner.
float PointTriangleDistanceSq(const vector3_c& _point, const vector3_c (&_triangle)[3]) {
  const vector3_c e0 = _triangle[1] - _triangle[0];
  const vector3_c e1 = _triangle[2] - _triangle[0];
  const vector3_c d = _triangle[0] - _point;
  const float a = e0.Dot(e0), b = e0.Dot(e1), c = e1.Dot(e1);
  const float dd = d.Dot(e0), e = d.Dot(e1);
  const float det = std::max(a * c - b * b, 0.0f);
  float s = b * e - c * dd;
  float t = b * dd - a * e;

  // Minimum of the distance along one edge parameter u in [0, 1] for q(u) = k2 u^2 + 2 k1 u (+ const).
  auto clamp01 = [](float _num, float _den) {
    if (_num <= 0.0f) return 0.0f;
    if (_num >= _den) return 1.0f;
    return _num / _den;
  };

  if (s + t <= det) {
    if (s < 0.0f) {
      if (t < 0.0f) {  // region 4: corner 0, or along one of its edges
        if (dd < 0.0f) {
          t = 0.0f;
          s = clamp01(-dd, a);
        } else {
          s = 0.0f;
          t = clamp01(-e, c);
        }
      } else {  // region 3: edge s = 0
        s = 0.0f;
        t = clamp01(-e, c);
      }
    } else if (t < 0.0f) {  // region 5: edge t = 0
      t = 0.0f;
      s = clamp01(-dd, a);
    } else if (det > 0.0f) {  // region 0: inside
      s /= det;
      t /= det;
    } else {  // a degenerate triangle: its longest reach from corner 0
      s = clamp01(-dd, a);
      t = 0.0f;
    }
  } else {
    if (s < 0.0f) {  // region 2
      const float tmp0 = b + dd, tmp1 = c + e;
      if (tmp1 > tmp0) {
        s = clamp01(tmp1 - tmp0, a - 2.0f * b + c);
        t = 1.0f - s;
      } else {
        s = 0.0f;
        t = clamp01(-e, c);
      }
    } else if (t < 0.0f) {  // region 6
      const float tmp0 = b + e, tmp1 = a + dd;
      if (tmp1 > tmp0) {
        t = clamp01(tmp1 - tmp0, a - 2.0f * b + c);
        s = 1.0f - t;
      } else {
        t = 0.0f;
        s = clamp01(-dd, a);
      }
    } else {  // region 1: edge s + t = 1
      s = clamp01((c + e) - (b + dd), a - 2.0f * b + c);
      t = 1.0f - s;
    }
  }
  const vector3_c closest = _triangle[0] + e0 * s + e1 * t;
  return (closest - _point).LengthSquared();
}

bool SphereTouchesTriangle(const vector3_c (&_triangle)[3], const vector3_c& _center, float _radius) {
  return PointTriangleDistanceSq(_center, _triangle) < _radius * _radius;
}
