#include "z3k/bounding_box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"
#include "z3k/rt_primitive.h"

namespace {

// An affine matrix leaves w at 1, so the division only matters for projective ones.
vector3_c Dehomogenise(const vector4_c& _p) {
  if (_p.w == 1.0f) return vector3_c(_p.x, _p.y, _p.z);
  return vector3_c(_p.x / _p.w, _p.y / _p.w, _p.z / _p.w);
}

}  // namespace

bounding_box_c::bounding_box_c(const box_corners_c& _corners)
    : minimum(Dehomogenise(_corners.GetMin())), maximum(Dehomogenise(_corners.GetMax())) {}

void bounding_box_c::Reset() {
  minimum = vector3_c(FLT_MAX, FLT_MAX, FLT_MAX);
  maximum = vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

bool bounding_box_c::IsValid() const {
  return minimum.x <= maximum.x && minimum.y <= maximum.y && minimum.z <= maximum.z;
}

vector3_c bounding_box_c::GetCorner(int _index) const {
  int k = _index & 7;
  return vector3_c((k & 1) ? maximum.x : minimum.x, (k & 2) ? maximum.y : minimum.y, (k & 4) ? maximum.z : minimum.z);
}

float bounding_box_c::GetRadius() const { return GetSize().Length() * 0.5f; }

void bounding_box_c::Union(const bounding_box_c& _a, const bounding_box_c& _b) {
  bool a = _a.IsValid(), b = _b.IsValid();
  if (!a && !b) {
    Reset();
  } else if (!a) {
    *this = _b;
  } else if (!b) {
    *this = _a;
  } else {
    minimum = vector3_c(std::min(_a.minimum.x, _b.minimum.x), std::min(_a.minimum.y, _b.minimum.y),
                        std::min(_a.minimum.z, _b.minimum.z));
    maximum = vector3_c(std::max(_a.maximum.x, _b.maximum.x), std::max(_a.maximum.y, _b.maximum.y),
                        std::max(_a.maximum.z, _b.maximum.z));
  }
}

void bounding_box_c::Intersection(const bounding_box_c& _a, const bounding_box_c& _b) {
  if (!_a.IsValid() || !_b.IsValid()) {
    Reset();
    return;
  }
  vector3_c lo(std::max(_a.minimum.x, _b.minimum.x), std::max(_a.minimum.y, _b.minimum.y),
               std::max(_a.minimum.z, _b.minimum.z));
  vector3_c hi(std::min(_a.maximum.x, _b.maximum.x), std::min(_a.maximum.y, _b.maximum.y),
               std::min(_a.maximum.z, _b.maximum.z));
  minimum = lo;
  maximum = hi;
}

void bounding_box_c::Transform(const matrix4x3_c& _m) {
  box_corners_c corners(*this);
  corners.Transform(Matrix4x3To4x4(_m));
  *this = bounding_box_c(corners);
}

float bounding_box_c::RayDistance(const ray_t& _ray) const {
  const vector3_c& lo = minimum;
  const vector3_c& hi = maximum;
  // The two faces of each axis as rectangles: the lower lies in the minimum's plane, the upper in the maximum's.
  const float t[6] = {
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 1, lo, vector3_c(lo.x, hi.y, hi.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 1, vector3_c(hi.x, lo.y, lo.z), hi),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 2, lo, vector3_c(hi.x, lo.y, hi.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 2, vector3_c(lo.x, hi.y, lo.z), hi),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 3, lo, vector3_c(hi.x, hi.y, lo.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 3, vector3_c(lo.x, lo.y, hi.z), hi),
  };
  float best = FLT_MAX;
  for (float d : t) best = std::min(best, d);
  return best;
}

vector3_c bounding_box_c::ClosestPoint(const vector3_c& _point) const {
  return vector3_c(std::min(std::max(_point.x, minimum.x), maximum.x),
                   std::min(std::max(_point.y, minimum.y), maximum.y),
                   std::min(std::max(_point.z, minimum.z), maximum.z));
}

ifs_file_c& operator>>(ifs_file_c& _f, bounding_box_c& _box) {
  vector3_c lo, hi;
  _f >> lo.x >> lo.y >> lo.z >> hi.x >> hi.y >> hi.z;
  _box.Set(lo, hi);
  return _f;
}

ofs_file_c& operator<<(ofs_file_c& _f, const bounding_box_c& _box) {
  const vector3_c& lo = _box.GetMin();
  const vector3_c& hi = _box.GetMax();
  return _f << lo.x << lo.y << lo.z << hi.x << hi.y << hi.z;
}
