// Row-major float matrices for row vectors: p' = p * M, and A * B applies A first. matrix4x3_c is a 3x3 rotation
// or scale followed by a translation row. The hot products and the 4x4 inverse go through the processor-dispatched
// table of cpu_dispatch.h, the inline ones run its SSE code in place where that choice is known (IsSseKnownChosen);
// a default-constructed matrix is uninitialised.
#pragma once

#include <iosfwd>

#include "core/cpu_dispatch.h"
#include "core/matrix_sse.h"
#include "core/vector.h"

class ifs_file_c;
class ofs_file_c;

class matrix3x3_c {
 public:
  float m[3][3];

  matrix3x3_c() = default;
  // Rotation by _angle about an axis (normalised here; a zero axis gives cos(angle) times the identity).
  matrix3x3_c(const vector3_c& _axis, float _angle);
  explicit matrix3x3_c(const euler_c& _e);
  explicit matrix3x3_c(const quaternion_c& _q);

  matrix3x3_c& operator*=(const matrix3x3_c& _b);
  // this = _a * _b; _b must not be this.
  void Multiply(const matrix3x3_c& _a, const matrix3x3_c& _b);
  void Transpose();
  void SetTranspose(const matrix3x3_c& _a);
  // Cofactors over the determinant; a singular matrix gives non-finite elements.
  void Invert();
  void SetInverse(const matrix3x3_c& _a);
  void MakeTranslation(const vector3_c& _v);
  void MakeScale(const vector3_c& _v);
  // About axis 0, 1 or 2; angle exactly 0 gives the identity, another axis leaves the matrix unchanged.
  void MakeRotation(int _axis, float _angle);
  void SetIdentity();
  // Every element within FLT_EPSILON; NaN compares unequal.
  bool operator==(const matrix3x3_c& _b) const;

  float* operator[](int _i) { return m[_i]; }
  const float* operator[](int _i) const { return m[_i]; }
};

class matrix4x3_c {
 public:
  float m[4][3];

  matrix4x3_c() = default;
  matrix4x3_c(const vector3_c& _axis, float _angle);
  explicit matrix4x3_c(const euler_c& _e);
  explicit matrix4x3_c(const quaternion_c& _q);

  matrix4x3_c& operator*=(const matrix4x3_c& _b);
  void Multiply(const matrix4x3_c& _a, const matrix4x3_c& _b);
  void Invert();
  void SetInverse(const matrix4x3_c& _a);
  void MakeTranslation(const vector3_c& _v);
  void MakeScale(const vector3_c& _v);
  void MakeRotation(int _axis, float _angle);
  void SetIdentity();
  bool operator==(const matrix4x3_c& _b) const;
  // Row 3: where the matrix takes the origin.
  vector3_c GetTranslation() const { return vector3_c(m[3][0], m[3][1], m[3][2]); }

  float* operator[](int _i) { return m[_i]; }
  const float* operator[](int _i) const { return m[_i]; }
};

class alignas(16) matrix4x4_c {
 public:
  float m[4][4];

  matrix4x4_c() = default;
  // Widens: the fourth column becomes 0, 0, 0, 1.
  explicit matrix4x4_c(const matrix4x3_c& _m);
  matrix4x4_c(const vector3_c& _axis, float _angle);
  explicit matrix4x4_c(const euler_c& _e);
  explicit matrix4x4_c(const quaternion_c& _q);

  matrix4x4_c& operator*=(const matrix4x4_c& _b);
  void Multiply(const matrix4x4_c& _a, const matrix4x4_c& _b);
  void Transpose();
  void SetTranspose(const matrix4x4_c& _a);
  void Invert();
  // _a may be this.
  void SetInverse(const matrix4x4_c& _a);
  // Identity with row 3 = (v.x, v.y, v.z, v.w).
  void MakeTranslation(const vector4_c& _v);
  void MakeScale(const vector4_c& _v);
  void MakeRotation(int _axis, float _angle);
  void SetIdentity();
  bool operator==(const matrix4x4_c& _b) const;

  float* operator[](int _i) { return m[_i]; }
  const float* operator[](int _i) const { return m[_i]; }
  float* GetData() { return &m[0][0]; }
  const float* GetData() const { return &m[0][0]; }
};

// The products by value go straight to the dispatch table: they are the inner loops of scene processing.
inline matrix3x3_c operator*(const matrix3x3_c& _a, const matrix3x3_c& _b) {
  matrix3x3_c r;
  g_matrix_dispatch.product_3x3(&r, &_a, &_b);
  return r;
}

inline matrix4x3_c operator*(const matrix4x3_c& _a, const matrix4x3_c& _b) {
  matrix4x3_c r;
  if (IsSseKnownChosen())
    matrix_sse::Product4x3(&r.m[0][0], &_a.m[0][0], &_b.m[0][0]);
  else
    g_matrix_dispatch.product_4x3(&r, &_a, &_b);
  return r;
}

// Formed in a temporary, then copied.
inline matrix4x4_c operator*(const matrix4x4_c& _a, const matrix4x4_c& _b) {
  matrix4x4_c r;
  g_matrix_dispatch.product_4x4(&r, &_a, &_b);
  return r;
}

inline vector3_c operator*(const vector3_c& _v, const matrix3x3_c& _m) {
  vector3_c r;
  g_matrix_dispatch.vector3_by_3x3(&r, &_v, &_m);
  return r;
}

namespace matrix_detail {

// ((x m0j + y m1j) + z m2j) + tj for j = 0, 1, 2: the bytes of slot 2 on either path. Written as plain float
// arithmetic, which is SSE code where k_sse_in_baseline holds, so that the compiler can keep the matrix in registers
// and work on four points of a caller's loop at a time.
inline vector3_c Point3By4x3(const vector3_c& _v, const float (&_m)[4][3]) {
  return vector3_c(_v.x * _m[0][0] + _v.y * _m[1][0] + _v.z * _m[2][0] + _m[3][0],
                   _v.x * _m[0][1] + _v.y * _m[1][1] + _v.z * _m[2][1] + _m[3][1],
                   _v.x * _m[0][2] + _v.y * _m[1][2] + _v.z * _m[2][2] + _m[3][2]);
}

// (((x m0j + y m1j) + z m2j) + w m3j) for j = 0..3: the SSE body's lanes, in the same way.
inline vector4_c Point4By4x4(const vector4_c& _v, const float (&_m)[4][4]) {
  return vector4_c(_v.x * _m[0][0] + _v.y * _m[1][0] + _v.z * _m[2][0] + _v.w * _m[3][0],
                   _v.x * _m[0][1] + _v.y * _m[1][1] + _v.z * _m[2][1] + _v.w * _m[3][1],
                   _v.x * _m[0][2] + _v.y * _m[1][2] + _v.z * _m[2][2] + _v.w * _m[3][2],
                   _v.x * _m[0][3] + _v.y * _m[1][3] + _v.z * _m[2][3] + _v.w * _m[3][3]);
}

}  // namespace matrix_detail

// A point: rotation, then translation. The point products are the engine's inner loops: where the SSE code is
// known to be chosen its body runs here, without a call per point.
inline vector3_c operator*(const vector3_c& _v, const matrix4x3_c& _m) {
  if (k_sse_in_baseline) return matrix_detail::Point3By4x3(_v, _m.m);
  if (g_matrix_sse_chosen) return matrix_sse::ToVector3(matrix_sse::Point3By4x3(_v, &_m.m[0][0]));
  vector3_c r;
  g_matrix_dispatch.vector3_by_4x3(&r, &_v, &_m);
  return r;
}

// The same into a target, the vector may be the target (slot 3, else slot 2).
inline void vector3_c::Multiply(const vector3_c& _v, const matrix4x3_c& _m) {
  if (k_sse_in_baseline)
    *this = matrix_detail::Point3By4x3(_v, _m.m);
  else if (g_matrix_sse_chosen)
    *this = matrix_sse::ToVector3(matrix_sse::Point3By4x3(_v, &_m.m[0][0]));
  else if (&_v == this)
    g_matrix_dispatch.vector3_by_4x3_in_place(this, &_v, &_m);
  else
    g_matrix_dispatch.vector3_by_4x3(this, &_v, &_m);
}

// A matrix4x3_c taken once for the points of a caller's loop: its elements are copied into the object, so the loop
// does not reload them even where its stores could reach the caller's matrix, and the compiler may work on several
// points at a time. Each point gives the bytes of slot 2 on either path.
class point_transform_c {
 public:
  explicit point_transform_c(const matrix4x3_c& _m) : m_(_m) {}

  vector3_c operator()(const vector3_c& _v) const { return matrix_detail::Point3By4x3(_v, m_.m); }

 private:
  matrix4x3_c m_;
};

// _count points through _m into _t (the sources themselves, or apart from them): the batch slot.
inline void TransformPoints(vector3_c* _t, const vector3_c* _v, size_t _count, const matrix4x3_c& _m) {
  g_matrix_dispatch.points_by_4x3(_t, _v, _count, &_m);
}

inline vector4_c operator*(const vector4_c& _v, const matrix4x4_c& _m) {
  if (k_sse_in_baseline) return matrix_detail::Point4By4x4(_v, _m.m);
  if (g_matrix_sse_chosen && matrix_sse::IsAligned(&_m))
    return matrix_sse::ToVector4(matrix_sse::Point4By4x4(_v, _m.GetData()));
  vector4_c r;
  g_matrix_dispatch.vector4_by_4x4(&r, &_v, &_m);
  return r;
}

// The three rotation rows with a fourth component 0 and the translation row with 1.
matrix4x4_c Matrix4x3To4x4(const matrix4x3_c& _m);

// _t = Matrix4x3To4x4(_a) * _b, bit for bit, without forming the widened matrix; _t must not be _b.
inline void MultiplyWidened(matrix4x4_c& _t, const matrix4x3_c& _a, const matrix4x4_c& _b) {
  if (IsSseKnownChosen())
    matrix_sse::Product4x3By4x4(_t.GetData(), &_a.m[0][0], _b.GetData());
  else
    _t.Multiply(Matrix4x3To4x4(_a), _b);
}

// Word stream: the elements in storage order, each an aligned 4-byte float, nothing before them.
ifs_file_c& operator>>(ifs_file_c& _f, matrix3x3_c& _m);
ifs_file_c& operator>>(ifs_file_c& _f, matrix4x3_c& _m);
ifs_file_c& operator>>(ifs_file_c& _f, matrix4x4_c& _m);
ofs_file_c& operator<<(ofs_file_c& _f, const matrix3x3_c& _m);
ofs_file_c& operator<<(ofs_file_c& _f, const matrix4x3_c& _m);
ofs_file_c& operator<<(ofs_file_c& _f, const matrix4x4_c& _m);

// Text form: the elements separated by single blanks with the stream's float formatting; a matrix4x3_c is written
// as its 4x4 widening (16 numbers) and every fourth number is skipped when it is read.
std::ostream& operator<<(std::ostream& _s, const matrix3x3_c& _m);
std::ostream& operator<<(std::ostream& _s, const matrix4x3_c& _m);
std::ostream& operator<<(std::ostream& _s, const matrix4x4_c& _m);
std::istream& operator>>(std::istream& _s, matrix3x3_c& _m);
std::istream& operator>>(std::istream& _s, matrix4x3_c& _m);
std::istream& operator>>(std::istream& _s, matrix4x4_c& _m);
