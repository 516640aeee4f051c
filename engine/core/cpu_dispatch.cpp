#include "core/cpu_dispatch.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/matrix.h"
#include "core/matrix_sse.h"

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Processor test

bool g_sse_tested = false;
bool g_sse_usable = false;
math_path_e g_forced = math_path_e::automatic;

bool UseSse() {
  if (g_forced != math_path_e::automatic) return g_forced == math_path_e::sse;
  return IsSseUsable();
}

// ---------------------------------------------------------------------------------------------------------------
// Scalar implementations

void ScalarVec3By3x3(vector3_c* _t, const vector3_c* _v, const matrix3x3_c* _m) {
  const auto& m = _m->m;
  _t->x = _v->x * m[0][0] + _v->y * m[1][0] + _v->z * m[2][0];
  _t->y = _v->x * m[0][1] + _v->y * m[1][1] + _v->z * m[2][1];
  _t->z = _v->x * m[0][2] + _v->y * m[1][2] + _v->z * m[2][2];
}

void ScalarVec3By3x3InPlace(vector3_c* _t, const vector3_c* _v, const matrix3x3_c* _m) {
  vector3_c v = *_v;
  ScalarVec3By3x3(_t, &v, _m);
}

void ScalarVec3By4x3(vector3_c* _t, const vector3_c* _v, const matrix4x3_c* _m) {
  const auto& m = _m->m;
  _t->x = _v->x * m[0][0] + _v->y * m[1][0] + _v->z * m[2][0] + m[3][0];
  _t->y = _v->x * m[0][1] + _v->y * m[1][1] + _v->z * m[2][1] + m[3][1];
  _t->z = _v->x * m[0][2] + _v->y * m[1][2] + _v->z * m[2][2] + m[3][2];
}

void ScalarVec3By4x3InPlace(vector3_c* _t, const vector3_c* _v, const matrix4x3_c* _m) {
  vector3_c v = *_v;
  ScalarVec3By4x3(_t, &v, _m);
}

void ScalarPointsBy4x3(vector3_c* _t, const vector3_c* _v, size_t _count, const matrix4x3_c* _m) {
  for (size_t i = 0; i < _count; ++i) ScalarVec3By4x3InPlace(_t + i, _v + i, _m);
}

// Row _i of the product of rows of three columns; _row may alias _out only in the in-place forms, which pass a copy.
inline void RowBy3x3(float* _out, const float* _row, const float (*_b)[3]) {
  for (int j = 0; j < 3; ++j) _out[j] = _row[0] * _b[0][j] + _row[1] * _b[1][j] + _row[2] * _b[2][j];
}

void ScalarProduct3x3(matrix3x3_c* _t, const matrix3x3_c* _a, const matrix3x3_c* _b) {
  for (int i = 0; i < 3; ++i) RowBy3x3(_t->m[i], _a->m[i], _b->m);
}

void ScalarProduct3x3InPlace(matrix3x3_c* _t, const matrix3x3_c* _a, const matrix3x3_c* _b) {
  for (int i = 0; i < 3; ++i) {
    float row[3] = {_a->m[i][0], _a->m[i][1], _a->m[i][2]};
    RowBy3x3(_t->m[i], row, _b->m);
  }
}

void ScalarProduct4x3(matrix4x3_c* _t, const matrix4x3_c* _a, const matrix4x3_c* _b) {
  for (int i = 0; i < 3; ++i) RowBy3x3(_t->m[i], _a->m[i], _b->m);
  RowBy3x3(_t->m[3], _a->m[3], _b->m);
  for (int j = 0; j < 3; ++j) _t->m[3][j] += _b->m[3][j];
}

void ScalarProduct4x3InPlace(matrix4x3_c* _t, const matrix4x3_c* _a, const matrix4x3_c* _b) {
  for (int i = 0; i < 4; ++i) {
    float row[3] = {_a->m[i][0], _a->m[i][1], _a->m[i][2]};
    RowBy3x3(_t->m[i], row, _b->m);
    if (i == 3)
      for (int j = 0; j < 3; ++j) _t->m[3][j] += _b->m[3][j];
  }
}

// The 4x4 paths accept operands at any address, so they reach the elements through float pointers.
inline const float* Elements(const matrix4x4_c* _m) { return reinterpret_cast<const float*>(_m); }
inline float* Elements(matrix4x4_c* _m) { return reinterpret_cast<float*>(_m); }

inline void RowBy4x4(float* _out, const float* _row, const float* _b) {
  for (int j = 0; j < 4; ++j)
    _out[j] = _row[0] * _b[j] + _row[1] * _b[4 + j] + _row[2] * _b[8 + j] + _row[3] * _b[12 + j];
}

void ScalarVec4By4x4(vector4_c* _t, const vector4_c* _v, const matrix4x4_c* _m) {
  float out[4];
  const float row[4] = {_v->x, _v->y, _v->z, _v->w};
  RowBy4x4(out, row, Elements(_m));
  *_t = vector4_c(out[0], out[1], out[2], out[3]);
}

void ScalarVec4By4x4InPlace(vector4_c* _t, const vector4_c* _v, const matrix4x4_c* _m) {
  vector4_c v = *_v;
  ScalarVec4By4x4(_t, &v, _m);
}

void ScalarProduct4x4(matrix4x4_c* _t, const matrix4x4_c* _a, const matrix4x4_c* _b) {
  for (int i = 0; i < 4; ++i) RowBy4x4(Elements(_t) + 4 * i, Elements(_a) + 4 * i, Elements(_b));
}

void ScalarProduct4x4InPlace(matrix4x4_c* _t, const matrix4x4_c* _a, const matrix4x4_c* _b) {
  for (int i = 0; i < 4; ++i) {
    float row[4];
    std::memcpy(row, Elements(_a) + 4 * i, sizeof(row));
    RowBy4x4(Elements(_t) + 4 * i, row, Elements(_b));
  }
}

// Gauss-Jordan elimination with partial pivoting, so that matrices whose leading pivots vanish (a 90-degree turn
// about Y) invert as on the SSE path. A singular matrix gives non-finite elements, as there.
void ScalarInverse4x4(matrix4x4_c* _t, const matrix4x4_c* _a) {
  float a[4][4], r[4][4];
  std::memcpy(a, Elements(_a), sizeof(a));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = i == j ? 1.0f : 0.0f;
  for (int k = 0; k < 4; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 4; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    if (pivot != k) {
      for (int j = 0; j < 4; ++j) {
        std::swap(a[k][j], a[pivot][j]);
        std::swap(r[k][j], r[pivot][j]);
      }
    }
    float inv = 1.0f / a[k][k];
    for (int j = 0; j < 4; ++j) {
      a[k][j] *= inv;
      r[k][j] *= inv;
    }
    for (int i = 0; i < 4; ++i) {
      if (i == k) continue;
      float f = a[i][k];
      if (f == 0.0f) continue;
      for (int j = 0; j < 4; ++j) {
        a[i][j] -= f * a[k][j];
        r[i][j] -= f * r[k][j];
      }
    }
  }
  std::memcpy(Elements(_t), r, sizeof(r));
}

// ---------------------------------------------------------------------------------------------------------------
// SSE implementations. Rows of three floats are read with 4-lane loads only where a fourth float of the same
// object follows; the last row and vector3_c targets go through the 3-lane helpers.

using matrix_sse::Combine3;
using matrix_sse::Combine4;
using matrix_sse::IsAligned;
using matrix_sse::Load3;
using matrix_sse::Store3;

void SseVec3By3x3(vector3_c* _t, const vector3_c* _v, const matrix3x3_c* _m) {
  const float* m = &_m->m[0][0];
  __m128 r = Combine3(_mm_loadu_ps(m), _mm_loadu_ps(m + 3), Load3(m + 6), _v->x, _v->y, _v->z);
  Store3(&_t->x, r);
}

void SseVec3By4x3(vector3_c* _t, const vector3_c* _v, const matrix4x3_c* _m) {
  matrix_sse::Vec3By4x3(_t, _v, &_m->m[0][0]);
}

// Four points at a time, their twelve floats in three loads and three stores: each output register holds four
// consecutive floats of the targets, every lane made by the lane operations of slot 2 in its order from the point
// coordinate and the matrix column of that float, so no transposition is needed on the way in or out.
void SsePointsBy4x3(vector3_c* _t, const vector3_c* _v, size_t _count, const matrix4x3_c* _m) {
  const float* m = &_m->m[0][0];
  // Row r repeated along the twelve floats: columns 0 1 2 0 | 1 2 0 1 | 2 0 1 2.
  const auto columns = [m](int _row, int _a, int _b, int _c, int _d) {
    return _mm_setr_ps(m[_row * 3 + _a], m[_row * 3 + _b], m[_row * 3 + _c], m[_row * 3 + _d]);
  };
  const __m128 r[3][4] = {{columns(0, 0, 1, 2, 0), columns(1, 0, 1, 2, 0), columns(2, 0, 1, 2, 0), columns(3, 0, 1, 2, 0)},
                          {columns(0, 1, 2, 0, 1), columns(1, 1, 2, 0, 1), columns(2, 1, 2, 0, 1), columns(3, 1, 2, 0, 1)},
                          {columns(0, 2, 0, 1, 2), columns(1, 2, 0, 1, 2), columns(2, 2, 0, 1, 2), columns(3, 2, 0, 1, 2)}};
  const auto combine = [](const __m128* _r, __m128 _x, __m128 _y, __m128 _z) {
    return _mm_add_ps(Combine3(_r[0], _r[1], _r[2], _x, _y, _z), _r[3]);
  };
  static_assert(sizeof(vector3_c) == 12, "points are packed");
  size_t i = 0;
  for (; i + 4 <= _count; i += 4) {
    const float* in = &_v[i].x;
    const __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4), d = _mm_loadu_ps(in + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, d = z2 x3 y3 z3
    const __m128 y01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), z01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 x23 = _mm_shuffle_ps(b, d, _MM_SHUFFLE(1, 1, 2, 2)), y23 = _mm_shuffle_ps(b, d, _MM_SHUFFLE(2, 2, 3, 3));
    const __m128 o0 = combine(r[0], _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 0, 0)),
                              _mm_shuffle_ps(y01, y01, _MM_SHUFFLE(2, 0, 0, 0)),
                              _mm_shuffle_ps(z01, z01, _MM_SHUFFLE(2, 0, 0, 0)));
    const __m128 o1 = combine(r[1], _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 3)),
                              _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 0, 0)), _mm_shuffle_ps(b, d, _MM_SHUFFLE(0, 0, 1, 1)));
    const __m128 o2 = combine(r[2], _mm_shuffle_ps(x23, x23, _MM_SHUFFLE(2, 2, 2, 0)),
                              _mm_shuffle_ps(y23, y23, _MM_SHUFFLE(2, 2, 2, 0)),
                              _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 0)));
    float* out = &_t[i].x;
    _mm_storeu_ps(out, o0);
    _mm_storeu_ps(out + 4, o1);
    _mm_storeu_ps(out + 8, o2);
  }
  for (; i < _count; ++i) matrix_sse::Vec3By4x3(_t + i, _v + i, m);
}

void SseProduct3x3(matrix3x3_c* _t, const matrix3x3_c* _a, const matrix3x3_c* _b) {
  const float* b = &_b->m[0][0];
  __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 3), b2 = Load3(b + 6);
  for (int i = 0; i < 3; ++i) {
    const float* a = _a->m[i];
    Store3(_t->m[i], Combine3(b0, b1, b2, a[0], a[1], a[2]));
  }
}

void SseProduct4x3(matrix4x3_c* _t, const matrix4x3_c* _a, const matrix4x3_c* _b) {
  matrix_sse::Product4x3(&_t->m[0][0], &_a->m[0][0], &_b->m[0][0]);
}

void SseVec4By4x4(vector4_c* _t, const vector4_c* _v, const matrix4x4_c* _m) {
  if (!IsAligned(_m)) {
    ScalarVec4By4x4InPlace(_t, _v, _m);
    return;
  }
  matrix_sse::Vec4By4x4(_t, _v, Elements(_m));
}

template <bool aligned_b, bool aligned_t>
void SseProduct4x4Variant(matrix4x4_c* _t, const matrix4x4_c* _a, const matrix4x4_c* _b) {
  const float* b = Elements(_b);
  float* t = Elements(_t);
  __m128 rows[4];
  for (int k = 0; k < 4; ++k) rows[k] = aligned_b ? _mm_load_ps(b + 4 * k) : _mm_loadu_ps(b + 4 * k);
  for (int i = 0; i < 4; ++i) {
    const float* a = Elements(_a) + 4 * i;
    __m128 r = _mm_mul_ps(_mm_set1_ps(a[0]), rows[0]);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[1]), rows[1]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[2]), rows[2]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(a[3]), rows[3]));
    if (aligned_t)
      _mm_store_ps(t + 4 * i, r);
    else
      _mm_storeu_ps(t + 4 * i, r);
  }
}

void SseProduct4x4(matrix4x4_c* _t, const matrix4x4_c* _a, const matrix4x4_c* _b) {
  bool ab = IsAligned(_b), at = IsAligned(_t);
  if (ab && at)
    SseProduct4x4Variant<true, true>(_t, _a, _b);
  else if (ab)
    SseProduct4x4Variant<true, false>(_t, _a, _b);
  else if (at)
    SseProduct4x4Variant<false, true>(_t, _a, _b);
  else
    SseProduct4x4Variant<false, false>(_t, _a, _b);
}

template <int i0, int i1, int i2, int i3>
inline __m128 Lanes(__m128 _v) {
  return _mm_shuffle_ps(_v, _v, _MM_SHUFFLE(i3, i2, i1, i0));
}

// One column of the adjugate from a row r of the matrix and the 2x2 determinants q of the other two rows:
// lanes (r1 q5 - r2 q4 + r3 q3, r0 q5 - r2 q2 + r3 q1, r0 q4 - r1 q2 + r3 q0, r0 q3 - r1 q1 + r2 q0), signs applied
// by the caller.
inline __m128 AdjugateColumn(__m128 _r, __m128 _q0123, __m128 _q45) {
  __m128 u = _mm_shuffle_ps(_q45, _q0123, _MM_SHUFFLE(3, 3, 0, 0));  // q4 q4 q3 q3
  __m128 k1 = _mm_shuffle_ps(_q45, u, _MM_SHUFFLE(2, 0, 1, 1));      // q5 q5 q4 q3
  __m128 v = _mm_shuffle_ps(_q45, _q0123, _MM_SHUFFLE(2, 2, 0, 0));  // q4 q4 q2 q2
  __m128 k2 = _mm_shuffle_ps(v, _q0123, _MM_SHUFFLE(1, 2, 2, 0));    // q4 q2 q2 q1
  __m128 k3 = Lanes<3, 1, 0, 0>(_q0123);                             // q3 q1 q0 q0
  __m128 c = _mm_mul_ps(Lanes<1, 0, 0, 0>(_r), k1);
  c = _mm_sub_ps(c, _mm_mul_ps(Lanes<2, 2, 1, 1>(_r), k2));
  return _mm_add_ps(c, _mm_mul_ps(Lanes<3, 3, 3, 2>(_r), k3));
}

// 2x2 determinants a_i b_j - a_j b_i of two rows for the column pairs 01, 02, 03, 12 and 13, 23.
inline void PairDeterminants(__m128 _a, __m128 _b, __m128* _q0123, __m128* _q45) {
  *_q0123 = _mm_sub_ps(_mm_mul_ps(Lanes<0, 0, 0, 1>(_a), Lanes<1, 2, 3, 2>(_b)),
                       _mm_mul_ps(Lanes<1, 2, 3, 2>(_a), Lanes<0, 0, 0, 1>(_b)));
  *_q45 = _mm_sub_ps(_mm_mul_ps(Lanes<1, 2, 1, 2>(_a), Lanes<3, 3, 3, 3>(_b)),
                     _mm_mul_ps(Lanes<3, 3, 3, 3>(_a), Lanes<1, 2, 1, 2>(_b)));
}

// Cramer's rule: adjugate over the determinant, whose reciprocal is the processor's estimate refined by one
// Newton-Raphson step.
void SseInverse4x4(matrix4x4_c* _t, const matrix4x4_c* _a) {
  const float* m = Elements(_a);
  __m128 a = _mm_loadu_ps(m), b = _mm_loadu_ps(m + 4), c = _mm_loadu_ps(m + 8), d = _mm_loadu_ps(m + 12);
  __m128 s0123, s45, t0123, t45;
  PairDeterminants(a, b, &s0123, &s45);
  PairDeterminants(c, d, &t0123, &t45);
  const __m128 plus_minus = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  const __m128 minus_plus = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
  __m128 col0 = _mm_xor_ps(AdjugateColumn(b, t0123, t45), plus_minus);
  __m128 col1 = _mm_xor_ps(AdjugateColumn(a, t0123, t45), minus_plus);
  __m128 col2 = _mm_xor_ps(AdjugateColumn(d, s0123, s45), plus_minus);
  __m128 col3 = _mm_xor_ps(AdjugateColumn(c, s0123, s45), minus_plus);
  __m128 det = _mm_mul_ps(a, col0);
  det = _mm_add_ps(det, _mm_movehl_ps(det, det));
  det = _mm_add_ss(det, _mm_shuffle_ps(det, det, _MM_SHUFFLE(1, 1, 1, 1)));
  __m128 r0 = _mm_rcp_ss(det);
  __m128 r = _mm_sub_ss(_mm_add_ss(r0, r0), _mm_mul_ss(det, _mm_mul_ss(r0, r0)));
  r = _mm_shuffle_ps(r, r, 0);
  // The columns of the adjugate are the rows of the inverse's transpose.
  _MM_TRANSPOSE4_PS(col0, col1, col2, col3);
  float* t = Elements(_t);
  _mm_storeu_ps(t, _mm_mul_ps(col0, r));
  _mm_storeu_ps(t + 4, _mm_mul_ps(col1, r));
  _mm_storeu_ps(t + 8, _mm_mul_ps(col2, r));
  _mm_storeu_ps(t + 12, _mm_mul_ps(col3, r));
}

// ---------------------------------------------------------------------------------------------------------------
// First-call selectors

template <typename fn_t>
struct slot_t;

template <typename... args_t>
struct slot_t<void (*)(args_t...)> {
  using fn_t = void (*)(args_t...);
  template <fn_t matrix_dispatch_t::*entry, fn_t sse, fn_t scalar>
  static void Select(args_t... _args) {
    const bool use_sse = UseSse();
    fn_t chosen = use_sse ? sse : scalar;
    g_matrix_dispatch.*entry = chosen;
    if (use_sse) g_matrix_sse_chosen = true;
    chosen(_args...);
  }
};

template <auto entry, auto sse, auto scalar>
constexpr auto k_selector = &slot_t<decltype(sse)>::template Select<entry, sse, scalar>;

constexpr matrix_dispatch_t k_selectors = {
    k_selector<&matrix_dispatch_t::vector3_by_3x3, &SseVec3By3x3, &ScalarVec3By3x3>,
    k_selector<&matrix_dispatch_t::vector3_by_3x3_in_place, &SseVec3By3x3, &ScalarVec3By3x3InPlace>,
    k_selector<&matrix_dispatch_t::vector3_by_4x3, &SseVec3By4x3, &ScalarVec3By4x3>,
    k_selector<&matrix_dispatch_t::vector3_by_4x3_in_place, &SseVec3By4x3, &ScalarVec3By4x3InPlace>,
    k_selector<&matrix_dispatch_t::product_3x3, &SseProduct3x3, &ScalarProduct3x3>,
    k_selector<&matrix_dispatch_t::product_3x3_in_place, &SseProduct3x3, &ScalarProduct3x3InPlace>,
    k_selector<&matrix_dispatch_t::product_4x3, &SseProduct4x3, &ScalarProduct4x3>,
    k_selector<&matrix_dispatch_t::product_4x3_in_place, &SseProduct4x3, &ScalarProduct4x3InPlace>,
    k_selector<&matrix_dispatch_t::vector4_by_4x4, &SseVec4By4x4, &ScalarVec4By4x4>,
    k_selector<&matrix_dispatch_t::vector4_by_4x4_in_place, &SseVec4By4x4, &ScalarVec4By4x4InPlace>,
    k_selector<&matrix_dispatch_t::product_4x4, &SseProduct4x4, &ScalarProduct4x4>,
    k_selector<&matrix_dispatch_t::product_4x4_in_place, &SseProduct4x4, &ScalarProduct4x4InPlace>,
    k_selector<&matrix_dispatch_t::inverse_4x4, &SseInverse4x4, &ScalarInverse4x4>,
    k_selector<&matrix_dispatch_t::points_by_4x3, &SsePointsBy4x3, &ScalarPointsBy4x3>,
};

}  // namespace

matrix_dispatch_t g_matrix_dispatch = k_selectors;
bool g_matrix_sse_chosen = false;

bool HasCpuFeatures(uint32_t _edx_mask) {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax == 0) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  return (edx & _edx_mask) == _edx_mask;
}

bool IsSseUsable() {
  // On x86-64 CPUID always exists and the operating system always keeps the SSE state, so the leaf-1 bit decides.
  if (!g_sse_tested) {
    g_sse_usable = HasCpuFeatures(1u << 25);
    g_sse_tested = true;
  }
  return g_sse_usable;
}

void ForceMathPath(math_path_e _path) {
  g_forced = _path;
  g_matrix_dispatch = k_selectors;
  g_matrix_sse_chosen = false;
}
