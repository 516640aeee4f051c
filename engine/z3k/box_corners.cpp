#include "z3k/box_corners.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>

#include "core/cpu_dispatch.h"
#include "core/matrix.h"
#include "z3k/bounding_box.h"

namespace {

// Which planes hold all of a set of points and which hold any: per point, lanes (z > 0, x > -w, y > -w) and
// (x <= w, y <= w, z <= w).
class clip_planes_c {
 public:
  void Add(__m128 _p) {
    const __m128 w = _mm_shuffle_ps(_p, _p, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 low = _mm_move_ss(_mm_xor_ps(w, _mm_set1_ps(-0.0f)), _mm_setzero_ps());
    const __m128 above = _mm_cmpgt_ps(_mm_shuffle_ps(_p, _p, _MM_SHUFFLE(1, 1, 0, 2)), low);
    const __m128 below = _mm_cmple_ps(_p, w);
    above_all_ = _mm_and_ps(above_all_, above);
    above_any_ = _mm_or_ps(above_any_, above);
    below_all_ = _mm_and_ps(below_all_, below);
    below_any_ = _mm_or_ps(below_any_, below);
  }

  // 0 when a plane not in _mask holds none of the points, else 0x40, the planes of _mask and the planes that hold
  // every point.
  uint32_t Mask(uint32_t _mask) const {
    const uint32_t masked = _mask & 63u;
    if (~Planes(above_any_, below_any_) & ~masked & 63u) return 0;
    return k_clip_visible | masked | Planes(above_all_, below_all_);
  }

 private:
  // Lanes to plane bits: near, left, bottom from the first; right, top, far from the second.
  static uint32_t Planes(__m128 _above, __m128 _below) {
    const uint32_t a = static_cast<uint32_t>(_mm_movemask_ps(_above));
    const uint32_t b = static_cast<uint32_t>(_mm_movemask_ps(_below));
    return (a & 3u) | ((a & 4u) << 2) | ((b & 3u) << 2) | ((b & 4u) << 3);
  }

  __m128 above_all_ = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128 above_any_ = _mm_setzero_ps();
  __m128 below_all_ = _mm_castsi128_ps(_mm_set1_epi32(-1));
  __m128 below_any_ = _mm_setzero_ps();
};

}  // namespace

uint32_t ClipMask(const vector4_c* _points, uint32_t _count, uint32_t _mask) {
  clip_planes_c planes;
  for (uint32_t i = 0; i < _count; ++i) planes.Add(_mm_loadu_ps(&_points[i].x));
  return planes.Mask(_mask);
}

uint32_t ClipBox(const bounding_box_c& _box, const matrix4x4_c& _m, uint32_t _mask) {
  if (_mask == k_clip_inside) return k_clip_inside;
  if (!g_matrix_sse_chosen) {
    box_corners_c corners(_box);
    corners.Transform(_m);
    return corners.ClipTest(_mask);
  }
  const vector3_c& lo = _box.GetMin();
  const vector3_c& hi = _box.GetMax();
  // Corner k is ((x r0 + y r1) + z r2) + 1 r3, as the point product works it out; x, y, z from the maximum for bits
  // 0, 1, 2 of k.
  const float* m = _m.GetData();
  const __m128 r0 = _mm_load_ps(m), r1 = _mm_load_ps(m + 4), r2 = _mm_load_ps(m + 8), r3 = _mm_load_ps(m + 12);
  const __m128 x0 = _mm_mul_ps(_mm_set1_ps(lo.x), r0), x1 = _mm_mul_ps(_mm_set1_ps(hi.x), r0);
  const __m128 y0 = _mm_mul_ps(_mm_set1_ps(lo.y), r1), y1 = _mm_mul_ps(_mm_set1_ps(hi.y), r1);
  const __m128 w = _mm_mul_ps(_mm_set1_ps(1.0f), r3);
  const __m128 xy[4] = {_mm_add_ps(x0, y0), _mm_add_ps(x1, y0), _mm_add_ps(x0, y1), _mm_add_ps(x1, y1)};
  clip_planes_c planes;
  const __m128 z0 = _mm_mul_ps(_mm_set1_ps(lo.z), r2);
  for (const __m128& p : xy) planes.Add(_mm_add_ps(_mm_add_ps(p, z0), w));
  // A box flat in z counts its first four corners only.
  if (lo.z != hi.z) {
    const __m128 z1 = _mm_mul_ps(_mm_set1_ps(hi.z), r2);
    for (const __m128& p : xy) planes.Add(_mm_add_ps(_mm_add_ps(p, z1), w));
  }
  return planes.Mask(_mask);
}

box_corners_c::box_corners_c(const bounding_box_c& _box) { Set(_box.GetMin(), _box.GetMax()); }

void box_corners_c::Reset() { Set(vector3_c(FLT_MAX, FLT_MAX, FLT_MAX), vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX)); }

void box_corners_c::Set(const vector3_c& _min, const vector3_c& _max) {
  for (int k = 0; k < 8; ++k) {
    corners[k] = vector4_c((k & 1) ? _max.x : _min.x, (k & 2) ? _max.y : _min.y, (k & 4) ? _max.z : _min.z, 1.0f);
  }
  count = _min.z == _max.z ? 4 : 8;
}

vector4_c box_corners_c::GetMin() const {
  vector4_c r(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    r.x = std::min(r.x, corners[i].x);
    r.y = std::min(r.y, corners[i].y);
    r.z = std::min(r.z, corners[i].z);
    r.w = std::min(r.w, corners[i].w);
  }
  return r;
}

vector4_c box_corners_c::GetMax() const {
  vector4_c r(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (uint32_t i = 0; i < count; ++i) {
    r.x = std::max(r.x, corners[i].x);
    r.y = std::max(r.y, corners[i].y);
    r.z = std::max(r.z, corners[i].z);
    r.w = std::max(r.w, corners[i].w);
  }
  return r;
}

void box_corners_c::Transform(const matrix4x4_c& _m) {
  for (uint32_t i = 0; i < count; ++i) corners[i] = corners[i] * _m;
}

uint32_t box_corners_c::ClipTest(uint32_t _mask) const {
  if (_mask == k_clip_inside) return k_clip_inside;
  return ClipMask(corners, count, _mask);
}
