// The SSE bodies of the point products, shared by the dispatch table and the inline operators of matrix.h, which
// run them in the caller's loop once the table has chosen the SSE code. Rows of three floats are read with 4-lane
// loads only where a fourth float of the same object follows; vector3_c targets go through the 3-lane store.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "core/vector.h"

class matrix4x3_c;
class matrix4x4_c;

namespace matrix_sse {

inline __m128 Load3(const float* _p) { return _mm_setr_ps(_p[0], _p[1], _p[2], 0.0f); }

inline void Store3(float* _p, __m128 _v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(_p), _v);
  _mm_store_ss(_p + 2, _mm_movehl_ps(_v, _v));
}

inline __m128 Combine3(__m128 _r0, __m128 _r1, __m128 _r2, float _x, float _y, float _z) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(_x), _r0), _mm_mul_ps(_mm_set1_ps(_y), _r1)),
                    _mm_mul_ps(_mm_set1_ps(_z), _r2));
}

// The same with the factors already in every lane.
inline __m128 Combine3(__m128 _r0, __m128 _r1, __m128 _r2, __m128 _x, __m128 _y, __m128 _z) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_x, _r0), _mm_mul_ps(_y, _r1)), _mm_mul_ps(_z, _r2));
}

// Lane i in every lane.
template <int i>
inline __m128 Lane(__m128 _v) {
  return _mm_shuffle_ps(_v, _v, _MM_SHUFFLE(i, i, i, i));
}

inline bool IsAligned(const void* _p) { return (reinterpret_cast<uintptr_t>(_p) & 15) == 0; }

inline __m128 Combine4(const __m128* _rows, __m128 _v) {
  __m128 r = _mm_mul_ps(_mm_shuffle_ps(_v, _v, _MM_SHUFFLE(0, 0, 0, 0)), _rows[0]);
  r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(_v, _v, _MM_SHUFFLE(1, 1, 1, 1)), _rows[1]));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(_v, _v, _MM_SHUFFLE(2, 2, 2, 2)), _rows[2]));
  return _mm_add_ps(r, _mm_mul_ps(_mm_shuffle_ps(_v, _v, _MM_SHUFFLE(3, 3, 3, 3)), _rows[3]));
}

// _m points at the twelve floats of a matrix4x3_c.
inline __m128 Point3By4x3(const vector3_c& _v, const float* _m) {
  __m128 r = Combine3(_mm_loadu_ps(_m), _mm_loadu_ps(_m + 3), _mm_loadu_ps(_m + 6), _v.x, _v.y, _v.z);
  __m128 t = _mm_loadu_ps(_m + 8);  // m22 tx ty tz: the translation without reading past the matrix
  return _mm_add_ps(r, _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 2, 1)));
}

// The same, the target may be the source.
inline void Vec3By4x3(vector3_c* _t, const vector3_c* _v, const float* _m) { Store3(&_t->x, Point3By4x3(*_v, _m)); }

// Lanes taken one by one into a value: no temporary in memory, and plain float stores, which the compiler knows
// cannot change the matrix or the dispatch flag, so a caller's loop keeps both in registers.
inline vector3_c ToVector3(__m128 _v) {
  return vector3_c(_mm_cvtss_f32(_v), _mm_cvtss_f32(_mm_shuffle_ps(_v, _v, _MM_SHUFFLE(1, 1, 1, 1))),
                   _mm_cvtss_f32(_mm_movehl_ps(_v, _v)));
}

// _m points at the sixteen floats of a matrix4x4_c on a 16-byte boundary.
inline __m128 Point4By4x4(const vector4_c& _v, const float* _m) {
  const __m128 rows[4] = {_mm_load_ps(_m), _mm_load_ps(_m + 4), _mm_load_ps(_m + 8), _mm_load_ps(_m + 12)};
  return Combine4(rows, _mm_loadu_ps(&_v.x));
}

inline vector4_c ToVector4(__m128 _v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _v);
  return vector4_c(lanes[0], lanes[1], lanes[2], lanes[3]);
}

// The same, the target may be the source.
inline void Vec4By4x4(vector4_c* _t, const vector4_c* _v, const float* _m) {
  __m128 r = Point4By4x4(*_v, _m);
  if (IsAligned(_t))
    _mm_store_ps(&_t->x, r);
  else
    _mm_storeu_ps(&_t->x, r);
}

// _t = _a * _b over the twelve floats of matrix4x3_c operands; _t may be _a (all of _a is read before _t is
// written), not _b. Each row is Combine3's sums; the four rows of three go out as three stores of four.
inline void Product4x3(float* _t, const float* _a, const float* _b) {
  const __m128 b0 = _mm_loadu_ps(_b), b1 = _mm_loadu_ps(_b + 3), b2 = _mm_loadu_ps(_b + 6), b3 = Load3(_b + 9);
  const __m128 a0 = _mm_loadu_ps(_a), a1 = _mm_loadu_ps(_a + 3), a2 = _mm_loadu_ps(_a + 6);
  const __m128 a3 = _mm_loadu_ps(_a + 8);  // m22 tx ty tz
  const __m128 r0 = Combine3(b0, b1, b2, Lane<0>(a0), Lane<1>(a0), Lane<2>(a0));
  const __m128 r1 = Combine3(b0, b1, b2, Lane<0>(a1), Lane<1>(a1), Lane<2>(a1));
  const __m128 r2 = Combine3(b0, b1, b2, Lane<0>(a2), Lane<1>(a2), Lane<2>(a2));
  const __m128 r3 = _mm_add_ps(Combine3(b0, b1, b2, Lane<1>(a3), Lane<2>(a3), Lane<3>(a3)), b3);
  const __m128 r0z_r1x = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(0, 0, 2, 2));
  const __m128 r2z_r3x = _mm_shuffle_ps(r2, r3, _MM_SHUFFLE(0, 0, 2, 2));
  _mm_storeu_ps(_t, _mm_shuffle_ps(r0, r0z_r1x, _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(_t + 4, _mm_shuffle_ps(r1, r2, _MM_SHUFFLE(1, 0, 2, 1)));
  _mm_storeu_ps(_t + 8, _mm_shuffle_ps(r2z_r3x, r3, _MM_SHUFFLE(2, 1, 2, 0)));
}

// _t = widened _a * _b: the 4x4 product's sums in its order, the fourth column of _a (0, 0, 0, 1) included, so the
// result is that of widening first. _a points at a matrix4x3_c, _b and _t at matrix4x4_c elements; _t is not _b.
inline void Product4x3By4x4(float* _t, const float* _a, const float* _b) {
  const __m128 b0 = _mm_loadu_ps(_b), b1 = _mm_loadu_ps(_b + 4), b2 = _mm_loadu_ps(_b + 8), b3 = _mm_loadu_ps(_b + 12);
  const __m128 last = _mm_mul_ps(_mm_setzero_ps(), b3);
  for (int i = 0; i < 4; ++i) {
    const float* a = _a + 3 * i;
    __m128 r = _mm_mul_ps(_mm_set1_ps(a[0]), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[1]), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[2]), b2));
    _mm_storeu_ps(_t + 4 * i, _mm_add_ps(r, i == 3 ? _mm_mul_ps(_mm_set1_ps(1.0f), b3) : last));
  }
}

}  // namespace matrix_sse
