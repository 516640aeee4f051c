#include "z3k/bounding_box.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"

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
  // The six faces in lanes x, y, z: the lower faces in one vector, the upper in another, each tested as the
  // rectangle test of its axis tests it. Lane 3 has a zero direction and never passes.
  const vector3_c &o = _ray.origin, &d = _ray.direction;
  const __m128 origin = _mm_setr_ps(o.x, o.y, o.z, 0.0f), direction = _mm_setr_ps(d.x, d.y, d.z, 0.0f);
  const __m128 lo = _mm_setr_ps(minimum.x, minimum.y, minimum.z, 0.0f);
  const __m128 hi = _mm_setr_ps(maximum.x, maximum.y, maximum.z, 0.0f);
  // The two in-plane axes of each face's axis: y and z for x, x and z for y, x and y for z.
  constexpr int k_u = _MM_SHUFFLE(3, 0, 0, 1), k_v = _MM_SHUFFLE(3, 1, 2, 2);
  const __m128 origin_u = _mm_shuffle_ps(origin, origin, k_u), origin_v = _mm_shuffle_ps(origin, origin, k_v);
  const __m128 direction_u = _mm_shuffle_ps(direction, direction, k_u);
  const __m128 direction_v = _mm_shuffle_ps(direction, direction, k_v);
  const __m128 lo_u = _mm_shuffle_ps(lo, lo, k_u), lo_v = _mm_shuffle_ps(lo, lo, k_v);
  const __m128 hi_u = _mm_shuffle_ps(hi, hi, k_u), hi_v = _mm_shuffle_ps(hi, hi, k_v);
  const __m128 zero = _mm_setzero_ps(), none = _mm_set1_ps(FLT_MAX);
  const __m128 moving = _mm_cmpneq_ps(direction, zero);
  const auto faces = [&](__m128 _plane) {
    const __m128 t = _mm_div_ps(_mm_sub_ps(_plane, origin), direction);
    const __m128 pu = _mm_add_ps(_mm_mul_ps(t, direction_u), origin_u);
    const __m128 pv = _mm_add_ps(_mm_mul_ps(t, direction_v), origin_v);
    __m128 pass = _mm_andnot_ps(_mm_cmplt_ps(t, zero), moving);
    pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmple_ps(lo_u, pu), _mm_cmple_ps(pu, hi_u)));
    pass = _mm_and_ps(pass, _mm_and_ps(_mm_cmple_ps(lo_v, pv), _mm_cmple_ps(pv, hi_v)));
    return _mm_or_ps(_mm_and_ps(pass, t), _mm_andnot_ps(pass, none));
  };
  // The nearest in face order, the first of equal ones kept (a +0 and a -0 tie): of each axis the lower face unless
  // the upper is nearer, then x, y, z.
  const __m128 axis = _mm_min_ps(faces(hi), faces(lo));
  float best = FLT_MAX;
  for (float t : {_mm_cvtss_f32(axis), _mm_cvtss_f32(_mm_shuffle_ps(axis, axis, 1)),
                  _mm_cvtss_f32(_mm_shuffle_ps(axis, axis, 2))})
    best = std::min(best, t);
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
