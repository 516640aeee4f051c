/*
 * Builds, multiplies, inverts, compares and streams the float matrices. Rotation constructors
 * first fill a plain 3x3 array through one of the anonymous-namespace builders, then a Put
 * function copies it into the class layout and adds the parts a pure rotation lacks. Products and
 * the 4x4 inverse are forwarded to the shared table g_matrix_dispatch, where the Multiply methods
 * pick the in-place entry if the left operand is also the target. The 3x3 and 4x3 inverses are
 * computed here by Inverse3. The stream operators walk the elements in storage order, and the text
 * form of a 4x3 matrix carries an additional fourth column.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "core/cpu_dispatch.h"
#include "core/euler.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "core/quaternion.h"

namespace {

using rows3_t = float[3][3];

void Identity3(rows3_t& _r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _r[i][j] = i == j ? 1.0f : 0.0f;
}

// The rotation about a principal axis; false (and _r untouched) for another axis with a nonzero angle.
bool PrincipalRotation(rows3_t& _r, int _axis, float _angle) {
  // Tested before the axis, so a zero angle yields the identity even for an axis outside 0 to 2.
  if (_angle == 0.0f) {
    Identity3(_r);
    return true;
  }
  if (_axis < 0 || _axis > 2) return false;
  float s, c;
  SinCos(_angle, &s, &c);
  Identity3(_r);
  // For axis 1, i = 2 and j = 0, so the sine lands in [2][0] and its negative in [0][2]. These are
  // the signs EulerRotation gives for a pure heading.
  int i = (_axis + 1) % 3, j = (_axis + 2) % 3;  // the plane of the turn: Y-Z, Z-X or X-Y
  _r[i][i] = c;
  _r[i][j] = s;
  _r[j][i] = -s;
  _r[j][j] = c;
  return true;
}

// Rotation about an arbitrary axis, laid out for row vectors: with the axis (0, 0, 1) it reduces
// to c, s in row 0 and -s, c in row 1, the same as PrincipalRotation for axis 2.
void AxisRotation(rows3_t& _r, const vector3_c& _axis, float _angle) {
  if (_angle == 0.0f) {
    Identity3(_r);
    return;
  }
  vector3_c n = _axis.Normalized();
  float s, c;
  SinCos(_angle, &s, &c);
  float t = 1.0f - c;
  _r[0][0] = t * n.x * n.x + c;
  _r[0][1] = t * n.x * n.y + s * n.z;
  _r[0][2] = t * n.x * n.z - s * n.y;
  _r[1][0] = t * n.x * n.y - s * n.z;
  _r[1][1] = t * n.y * n.y + c;
  _r[1][2] = t * n.y * n.z + s * n.x;
  _r[2][0] = t * n.x * n.z + s * n.y;
  _r[2][1] = t * n.y * n.z - s * n.x;
  _r[2][2] = t * n.z * n.z + c;
}

// The product bank * pitch * heading written out. With row vectors the bank about Z acts first,
// then the pitch about X, then the heading about Y. Changing that order means deriving all nine
// elements again.
void EulerRotation(rows3_t& _r, const euler_c& _e) {
  // Skips three SinCos calls and gives exact zeros and ones; the general formulas would leave a
  // negative zero in [2][1].
  if (_e.heading == 0.0f && _e.pitch == 0.0f && _e.bank == 0.0f) {
    Identity3(_r);
    return;
  }
  float sh, ch, sp, cp, sb, cb;
  SinCos(_e.heading, &sh, &ch);
  SinCos(_e.pitch, &sp, &cp);
  SinCos(_e.bank, &sb, &cb);
  _r[0][0] = cb * ch + sb * sp * sh;
  _r[0][1] = sb * cp;
  _r[0][2] = sb * sp * ch - cb * sh;
  _r[1][0] = cb * sp * sh - sb * ch;
  _r[1][1] = cb * cp;
  _r[1][2] = cb * sp * ch + sb * sh;
  _r[2][0] = cp * sh;
  _r[2][1] = -sp;
  _r[2][2] = cp * ch;
}

void QuaternionRotation(rows3_t& _r, const quaternion_c& _q) {
  float w = _q.w, x = _q.x, y = _q.y, z = _q.z;
  // Dividing by the squared length makes a quaternion of any nonzero scale usable without
  // normalising it. For w = 2, z = 2 and x = y = 0, s = 2 / 8 = 0.25, so [0][0] = 1 - 0.25 * 4 = 0
  // and [0][1] = 0.25 * 4 = 1, a quarter turn about Z.
  float s = 2.0f / (w * w + x * x + y * y + z * z);
  // A zero quaternion, or one so short that the division overflows, makes s infinite and falls
  // back to the identity. A NaN component fails this comparison and spreads into the elements.
  if (s > FLT_MAX) {
    Identity3(_r);
    return;
  }
  _r[0][0] = 1.0f - s * (y * y + z * z);
  _r[0][1] = s * (x * y + w * z);
  _r[0][2] = s * (x * z - w * y);
  _r[1][0] = s * (x * y - w * z);
  _r[1][1] = 1.0f - s * (x * x + z * z);
  _r[1][2] = s * (y * z + w * x);
  _r[2][0] = s * (x * z + w * y);
  _r[2][1] = s * (y * z - w * x);
  _r[2][2] = 1.0f - s * (x * x + y * y);
}

// Cofactors over the determinant (times the float 1/d); everything is read before _out is written.
void Inverse3(float (*_out)[3], const float (*_m)[3]) {
  float m00 = _m[0][0], m01 = _m[0][1], m02 = _m[0][2];
  float m10 = _m[1][0], m11 = _m[1][1], m12 = _m[1][2];
  float m20 = _m[2][0], m21 = _m[2][1], m22 = _m[2][2];
  // The indices name the place in the result, so the transposition is already included: c01 is the
  // cofactor of m10.
  float c00 = m11 * m22 - m21 * m12, c01 = m21 * m02 - m01 * m22, c02 = m01 * m12 - m02 * m11;
  float c10 = m20 * m12 - m10 * m22, c11 = m00 * m22 - m20 * m02, c12 = m10 * m02 - m00 * m12;
  float c20 = m21 * m10 - m20 * m11, c21 = m20 * m01 - m21 * m00, c22 = m11 * m00 - m10 * m01;
  // Row 0 of the matrix times column 0 of the cofactors. For the diagonal 2, 4, 5 this is 2 * 20 =
  // 40, and the first element of the inverse becomes 20 / 40 = 0.5.
  float d = m00 * c00 + m01 * c10 + m02 * c20;
  float r = 1.0f / d;
  _out[0][0] = c00 * r;
  _out[0][1] = c01 * r;
  _out[0][2] = c02 * r;
  _out[1][0] = c10 * r;
  _out[1][1] = c11 * r;
  _out[1][2] = c12 * r;
  _out[2][0] = c20 * r;
  _out[2][1] = c21 * r;
  _out[2][2] = c22 * r;
}

// Every element within FLT_EPSILON, the difference formed in double; NaN compares unequal.
bool ElementsEqual(const float* _a, const float* _b, int _n) {
  // The tolerance is absolute and strict. Neighbouring floats from 1 upwards lie at least
  // FLT_EPSILON apart, so for such values only exact equality passes. Two equal infinities also
  // compare unequal, because their difference is NaN.
  for (int i = 0; i < _n; ++i)
    if (!(std::fabs(static_cast<double>(_a[i]) - static_cast<double>(_b[i])) < FLT_EPSILON)) return false;
  return true;
}

void Put3(matrix3x3_c& _m, const rows3_t& _r) { std::memcpy(_m.m, _r, sizeof(_r)); }

// Rows of three floats match the layout of the array, so one copy fills rows 0 to 2; the
// translation row must be cleared separately because constructors start from uninitialised
// storage.
void Put4x3(matrix4x3_c& _m, const rows3_t& _r) {
  std::memcpy(_m.m, _r, sizeof(_r));
  _m.m[3][0] = _m.m[3][1] = _m.m[3][2] = 0.0f;
}

// Rows here are four floats wide, so the elements are placed one by one; a block copy would shift
// rows 1 and 2.
void Put4x4(matrix4x4_c& _m, const rows3_t& _r) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) _m.m[i][j] = _r[i][j];
    _m.m[i][3] = 0.0f;
  }
  _m.m[3][0] = _m.m[3][1] = _m.m[3][2] = 0.0f;
  _m.m[3][3] = 1.0f;
}

// The element count comes from the size of the member array, giving 9, 12 or 16 floats, so one
// template serves the three classes. It relies on the rows lying back to back.
template <typename matrix_t>
ifs_file_c& ReadElements(ifs_file_c& _f, matrix_t& _m) {
  float* e = &_m.m[0][0];
  for (size_t i = 0; i < sizeof(_m.m) / sizeof(float); ++i) _f >> e[i];
  return _f;
}

template <typename matrix_t>
ofs_file_c& WriteElements(ofs_file_c& _f, const matrix_t& _m) {
  const float* e = &_m.m[0][0];
  for (size_t i = 0; i < sizeof(_m.m) / sizeof(float); ++i) _f << e[i];
  return _f;
}

// Blanks go between numbers only, with none at either end; the 4x3 output relies on this to add
// its own separators.
void WriteNumbers(std::ostream& _s, const float* _v, int _n) {
  for (int i = 0; i < _n; ++i) {
    if (i) _s << ' ';
    _s << _v[i];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Vector products

vector3_c& vector3_c::operator*=(const matrix3x3_c& _m) {
  g_matrix_dispatch.vector3_by_3x3_in_place(this, this, &_m);
  return *this;
}

vector3_c& vector3_c::operator*=(const matrix4x3_c& _m) {
  g_matrix_dispatch.vector3_by_4x3_in_place(this, this, &_m);
  return *this;
}

// The target is written while the source may still be needed, so a vector multiplied into itself
// takes the in-place entry.
void vector3_c::Multiply(const vector3_c& _v, const matrix3x3_c& _m) {
  if (&_v == this)
    g_matrix_dispatch.vector3_by_3x3_in_place(this, &_v, &_m);
  else
    g_matrix_dispatch.vector3_by_3x3(this, &_v, &_m);
}

vector4_c& vector4_c::operator*=(const matrix4x4_c& _m) {
  g_matrix_dispatch.vector4_by_4x4_in_place(this, this, &_m);
  return *this;
}

void vector4_c::Multiply(const vector4_c& _v, const matrix4x4_c& _m) {
  if (&_v == this)
    g_matrix_dispatch.vector4_by_4x4_in_place(this, &_v, &_m);
  else
    g_matrix_dispatch.vector4_by_4x4(this, &_v, &_m);
}

// ---------------------------------------------------------------------------------------------------------------
// matrix3x3_c

matrix3x3_c::matrix3x3_c(const vector3_c& _axis, float _angle) {
  rows3_t r;
  AxisRotation(r, _axis, _angle);
  Put3(*this, r);
}

matrix3x3_c::matrix3x3_c(const euler_c& _e) {
  rows3_t r;
  EulerRotation(r, _e);
  Put3(*this, r);
}

matrix3x3_c::matrix3x3_c(const quaternion_c& _q) {
  rows3_t r;
  QuaternionRotation(r, _q);
  Put3(*this, r);
}

matrix3x3_c& matrix3x3_c::operator*=(const matrix3x3_c& _b) {
  g_matrix_dispatch.product_3x3_in_place(this, this, &_b);
  return *this;
}

// Only _a is checked for being the target.
void matrix3x3_c::Multiply(const matrix3x3_c& _a, const matrix3x3_c& _b) {
  if (&_a == this)
    g_matrix_dispatch.product_3x3_in_place(this, &_a, &_b);
  else
    g_matrix_dispatch.product_3x3(this, &_a, &_b);
}

// Starting j at i + 1 swaps each pair once; running over the whole square would swap every pair
// back.
void matrix3x3_c::Transpose() {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) std::swap(m[i][j], m[j][i]);
}

void matrix3x3_c::SetTranspose(const matrix3x3_c& _a) {
  // The copy lets _a be this matrix, whose elements would otherwise be overwritten before they are
  // read.
  matrix3x3_c a = _a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a.m[j][i];
}

void matrix3x3_c::Invert() { Inverse3(m, m); }

void matrix3x3_c::SetInverse(const matrix3x3_c& _a) { Inverse3(m, _a.m); }

// A translation in the plane, in homogeneous form: with _v = (5, 7, 1) the row vector (x, y, 1)
// becomes (x + 5, y + 7, 1). The z component goes to the corner element, so it has to be 1 for a
// plain shift.
void matrix3x3_c::MakeTranslation(const vector3_c& _v) {
  SetIdentity();
  m[2][0] = _v.x;
  m[2][1] = _v.y;
  m[2][2] = _v.z;
}

void matrix3x3_c::MakeScale(const vector3_c& _v) {
  std::memset(m, 0, sizeof(m));
  m[0][0] = _v.x;
  m[1][1] = _v.y;
  m[2][2] = _v.z;
}

void matrix3x3_c::MakeRotation(int _axis, float _angle) {
  rows3_t r;
  if (PrincipalRotation(r, _axis, _angle)) Put3(*this, r);
}

void matrix3x3_c::SetIdentity() { Identity3(m); }

bool matrix3x3_c::operator==(const matrix3x3_c& _b) const { return ElementsEqual(&m[0][0], &_b.m[0][0], 9); }

// ---------------------------------------------------------------------------------------------------------------
// matrix4x3_c

matrix4x3_c::matrix4x3_c(const vector3_c& _axis, float _angle) {
  rows3_t r;
  AxisRotation(r, _axis, _angle);
  Put4x3(*this, r);
}

matrix4x3_c::matrix4x3_c(const euler_c& _e) {
  rows3_t r;
  EulerRotation(r, _e);
  Put4x3(*this, r);
}

matrix4x3_c::matrix4x3_c(const quaternion_c& _q) {
  rows3_t r;
  QuaternionRotation(r, _q);
  Put4x3(*this, r);
}

matrix4x3_c& matrix4x3_c::operator*=(const matrix4x3_c& _b) {
  g_matrix_dispatch.product_4x3_in_place(this, this, &_b);
  return *this;
}

void matrix4x3_c::Multiply(const matrix4x3_c& _a, const matrix4x3_c& _b) {
  if (&_a == this)
    g_matrix_dispatch.product_4x3_in_place(this, &_a, &_b);
  else
    g_matrix_dispatch.product_4x3(this, &_a, &_b);
}

// The translation of the inverse is -(t * R^-1); everything is read before anything is written.
void matrix4x3_c::SetInverse(const matrix4x3_c& _a) {
  // Formed in a local array because _a may be this matrix, as it is in Invert. For a scale of 2
  // with translation (4, 0, 0), the inverse has scale 0.5 and translation -(4 * 0.5) = -2 in x:
  // the point 1 goes to 6, and 6 * 0.5 - 2 is 1 again.
  float r[3][3];
  Inverse3(r, _a.m);
  float tx = _a.m[3][0], ty = _a.m[3][1], tz = _a.m[3][2];
  std::memcpy(m, r, sizeof(r));
  for (int j = 0; j < 3; ++j) m[3][j] = -(tx * r[0][j] + ty * r[1][j] + tz * r[2][j]);
}

void matrix4x3_c::Invert() { SetInverse(*this); }

void matrix4x3_c::MakeTranslation(const vector3_c& _v) {
  SetIdentity();
  m[3][0] = _v.x;
  m[3][1] = _v.y;
  m[3][2] = _v.z;
}

// Clearing all twelve elements also zeroes the translation row.
void matrix4x3_c::MakeScale(const vector3_c& _v) {
  std::memset(m, 0, sizeof(m));
  m[0][0] = _v.x;
  m[1][1] = _v.y;
  m[2][2] = _v.z;
}

void matrix4x3_c::MakeRotation(int _axis, float _angle) {
  rows3_t r;
  // An accepted axis replaces the whole matrix, so any earlier translation is lost; a rejected one
  // leaves all twelve elements as they were.
  if (PrincipalRotation(r, _axis, _angle)) Put4x3(*this, r);
}

void matrix4x3_c::SetIdentity() {
  rows3_t r;
  Identity3(r);
  Put4x3(*this, r);
}

bool matrix4x3_c::operator==(const matrix4x3_c& _b) const { return ElementsEqual(&m[0][0], &_b.m[0][0], 12); }

// ---------------------------------------------------------------------------------------------------------------
// matrix4x4_c

matrix4x4_c::matrix4x4_c(const matrix4x3_c& _m) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = _m.m[i][j];
    m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

matrix4x4_c::matrix4x4_c(const vector3_c& _axis, float _angle) {
  rows3_t r;
  AxisRotation(r, _axis, _angle);
  Put4x4(*this, r);
}

matrix4x4_c::matrix4x4_c(const euler_c& _e) {
  rows3_t r;
  EulerRotation(r, _e);
  Put4x4(*this, r);
}

matrix4x4_c::matrix4x4_c(const quaternion_c& _q) {
  rows3_t r;
  QuaternionRotation(r, _q);
  Put4x4(*this, r);
}

matrix4x4_c& matrix4x4_c::operator*=(const matrix4x4_c& _b) {
  g_matrix_dispatch.product_4x4_in_place(this, this, &_b);
  return *this;
}

void matrix4x4_c::Multiply(const matrix4x4_c& _a, const matrix4x4_c& _b) {
  if (&_a == this)
    g_matrix_dispatch.product_4x4_in_place(this, &_a, &_b);
  else
    g_matrix_dispatch.product_4x4(this, &_a, &_b);
}

void matrix4x4_c::Transpose() {
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) std::swap(m[i][j], m[j][i]);
}

void matrix4x4_c::SetTranspose(const matrix4x4_c& _a) {
  matrix4x4_c a = _a;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = a.m[j][i];
}

// The same matrix is passed as target and source, so the inverse_4x4 entry has to cope with the
// two being identical.
void matrix4x4_c::Invert() { g_matrix_dispatch.inverse_4x4(this, this); }

void matrix4x4_c::SetInverse(const matrix4x4_c& _a) { g_matrix_dispatch.inverse_4x4(this, &_a); }

// The w component replaces the corner element, so _v.w must be 1 for points with w = 1 to keep it.
void matrix4x4_c::MakeTranslation(const vector4_c& _v) {
  SetIdentity();
  m[3][0] = _v.x;
  m[3][1] = _v.y;
  m[3][2] = _v.z;
  m[3][3] = _v.w;
}

// The w component scales the fourth coordinate; a value of 0 there makes the matrix singular.
void matrix4x4_c::MakeScale(const vector4_c& _v) {
  std::memset(m, 0, sizeof(m));
  m[0][0] = _v.x;
  m[1][1] = _v.y;
  m[2][2] = _v.z;
  m[3][3] = _v.w;
}

void matrix4x4_c::MakeRotation(int _axis, float _angle) {
  rows3_t r;
  if (PrincipalRotation(r, _axis, _angle)) Put4x4(*this, r);
}

void matrix4x4_c::SetIdentity() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

bool matrix4x4_c::operator==(const matrix4x4_c& _b) const { return ElementsEqual(&m[0][0], &_b.m[0][0], 16); }

matrix4x4_c Matrix4x3To4x4(const matrix4x3_c& _m) { return matrix4x4_c(_m); }

// ---------------------------------------------------------------------------------------------------------------
// Word stream and text form

ifs_file_c& operator>>(ifs_file_c& _f, matrix3x3_c& _m) { return ReadElements(_f, _m); }
ifs_file_c& operator>>(ifs_file_c& _f, matrix4x3_c& _m) { return ReadElements(_f, _m); }
ifs_file_c& operator>>(ifs_file_c& _f, matrix4x4_c& _m) { return ReadElements(_f, _m); }
ofs_file_c& operator<<(ofs_file_c& _f, const matrix3x3_c& _m) { return WriteElements(_f, _m); }
ofs_file_c& operator<<(ofs_file_c& _f, const matrix4x3_c& _m) { return WriteElements(_f, _m); }
ofs_file_c& operator<<(ofs_file_c& _f, const matrix4x4_c& _m) { return WriteElements(_f, _m); }

std::ostream& operator<<(std::ostream& _s, const matrix3x3_c& _m) {
  WriteNumbers(_s, &_m.m[0][0], 9);
  return _s;
}

// Produces the layout of the 4x4 operator, so text written from a matrix4x3_c can also be read
// into a matrix4x4_c.
std::ostream& operator<<(std::ostream& _s, const matrix4x3_c& _m) {
  for (int i = 0; i < 4; ++i) {
    WriteNumbers(_s, _m.m[i], 3);
    // Supplies the fourth column together with the blanks around it; the last row ends in 1
    // without a trailing blank.
    _s << (i < 3 ? " 0 " : " 1");
  }
  return _s;
}

std::ostream& operator<<(std::ostream& _s, const matrix4x4_c& _m) {
  WriteNumbers(_s, &_m.m[0][0], 16);
  return _s;
}

std::istream& operator>>(std::istream& _s, matrix3x3_c& _m) {
  for (float& v : _m.m[0]) _s >> v;
  for (float& v : _m.m[1]) _s >> v;
  for (float& v : _m.m[2]) _s >> v;
  return _s;
}

// If an extraction fails, the stream's fail state stops the later ones, so the matrix may be left
// partly filled and the caller has to test the stream.
std::istream& operator>>(std::istream& _s, matrix4x3_c& _m) {
  for (int i = 0; i < 4; ++i) {
    float skipped;
    for (float& v : _m.m[i]) _s >> v;
    // The fourth number of each row must be present and parse as a float, but its value is
    // dropped, so a general 4x4 text loses its last column here.
    _s >> skipped;
  }
  return _s;
}

std::istream& operator>>(std::istream& _s, matrix4x4_c& _m) {
  for (int i = 0; i < 4; ++i)
    for (float& v : _m.m[i]) _s >> v;
  return _s;
}
