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

}  // namespace matrix_sse
