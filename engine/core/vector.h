// Two-, three- and four-component float vectors. vector3_c is the point, direction, velocity and colour type;
// axes are X side, Y up, Z forward, and vectors are row vectors (v * M).
#pragma once

#include "core/scalar.h"

class vector3_c;
class quaternion_c;
class euler_c;
class matrix3x3_c;
class matrix4x3_c;
class matrix4x4_c;

class vector2_c {
 public:
  float x = 0.0f, y = 0.0f;

  vector2_c() = default;
  vector2_c(float _x, float _y) : x(_x), y(_y) {}

  vector2_c operator+(const vector2_c& _v) const { return vector2_c(x + _v.x, y + _v.y); }
  vector2_c operator-(const vector2_c& _v) const { return vector2_c(x - _v.x, y - _v.y); }
  vector2_c& operator+=(const vector2_c& _v) {
    x += _v.x;
    y += _v.y;
    return *this;
  }
  vector2_c& operator-=(const vector2_c& _v) {
    x -= _v.x;
    y -= _v.y;
    return *this;
  }

  // Components compared within FLT_EPSILON; a NaN component makes the pair different.
  static bool IsDifferent(const vector2_c& _a, const vector2_c& _b);
  bool operator==(const vector2_c& _v) const { return !IsDifferent(*this, _v); }
  bool operator!=(const vector2_c& _v) const { return IsDifferent(*this, _v); }

  // In place by _angle radians (counter-clockwise from +X toward +Y); exactly 0 leaves the vector untouched.
  void Rotate(float _angle);
};

// _v rotated by _angle radians, as vector2_c::Rotate.
vector2_c Rotated(const vector2_c& _v, float _angle);

class vector3_c {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f;

  vector3_c() = default;
  vector3_c(float _x, float _y, float _z) : x(_x), y(_y), z(_z) {}
  // The unit direction of a (heading, pitch) pair.
  explicit vector3_c(const vector2_c& _heading_pitch) { SetDirection(_heading_pitch); }

  // (sin h * cos p, -sin p, cos h * cos p) from _heading_pitch = (h, p).
  void SetDirection(const vector2_c& _heading_pitch);

  vector3_c operator+(const vector3_c& _v) const { return vector3_c(x + _v.x, y + _v.y, z + _v.z); }
  vector3_c operator-(const vector3_c& _v) const { return vector3_c(x - _v.x, y - _v.y, z - _v.z); }
  vector3_c operator*(float _s) const { return vector3_c(x * _s, y * _s, z * _s); }
  vector3_c operator/(float _s) const { return *this * (1.0f / _s); }
  vector3_c& operator+=(const vector3_c& _v) {
    x += _v.x;
    y += _v.y;
    z += _v.z;
    return *this;
  }
  vector3_c& operator-=(const vector3_c& _v) {
    x -= _v.x;
    y -= _v.y;
    z -= _v.z;
    return *this;
  }
  vector3_c& operator*=(float _s) {
    x *= _s;
    y *= _s;
    z *= _s;
    return *this;
  }
  vector3_c& operator/=(float _s) { return *this *= 1.0f / _s; }

  // True when some component differs by FLT_EPSILON or more (or is NaN).
  bool operator!=(const vector3_c& _v) const;
  bool operator==(const vector3_c& _v) const { return !(*this != _v); }
  vector3_c Negated() const { return vector3_c(-x, -y, -z); }

  float Dot(const vector3_c& _v) const { return x * _v.x + y * _v.y + z * _v.z; }
  // this = _a x _b (either operand may be this).
  void Cross(const vector3_c& _a, const vector3_c& _b) {
    float cx = _a.y * _b.z - _a.z * _b.y;
    float cy = _a.z * _b.x - _a.x * _b.z;
    float cz = _a.x * _b.y - _a.y * _b.x;
    x = cx;
    y = cy;
    z = cz;
  }

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const;
  float InvLength() const { return static_cast<float>(FastInvSqrt(LengthSquared())); }

  // Multiplies by the fast reciprocal square root of the squared length; the zero vector (whose reciprocal is
  // +infinity) stays unchanged.
  void Normalize() {
    double r = FastInvSqrt(LengthSquared());
    if (r <= FLT_MAX) {
      x = static_cast<float>(x * r);
      y = static_cast<float>(y * r);
      z = static_cast<float>(z * r);
    }
  }
  // Does nothing while |squared length - 1| <= _tolerance.
  void Normalize(float _tolerance);
  vector3_c Normalized() const {
    vector3_c v(*this);
    v.Normalize();
    return v;
  }
  // Normalised as by Normalize (a zero vector stays zero), then scaled to _length.
  void SetLength(float _length);

  // About axis 0, 1 or 2 (X, Y, Z) by _angle; angle exactly 0 or another axis leaves the vector unchanged.
  void Rotate(int _axis, float _angle);
  // this = _v rotated about an axis; for another axis value this keeps its old value.
  void Rotated(const vector3_c& _v, int _axis, float _angle);
  // Bank about Z, then pitch about X, then heading about Y.
  void RotateByEuler(const euler_c& _e);
  // The inverse of the rotation that the matrix of _q applies: the vector part of conj(n) * (0, v) * n with n the
  // normalised _q.
  void RotateByQuaternion(const quaternion_c& _q);
  // this = _v rotated as by RotateByQuaternion.
  void RotatedByQuaternion(const vector3_c& _v, const quaternion_c& _q);

  // Products with matrices (the processor-dispatched slots of matrix.h); the vector may be the target.
  vector3_c& operator*=(const matrix3x3_c& _m);
  vector3_c& operator*=(const matrix4x3_c& _m);  // a point: rotation, then translation
  void Multiply(const vector3_c& _v, const matrix3x3_c& _m);
  inline void Multiply(const vector3_c& _v, const matrix4x3_c& _m);  // defined in matrix.h
};

// The vector sum, difference and scaling as named functions writing their target.
inline void Add(vector3_c& _target, const vector3_c& _a, const vector3_c& _b) { _target = _a + _b; }
inline void Subtract(vector3_c& _target, const vector3_c& _a, const vector3_c& _b) { _target = _a - _b; }
inline void Scale(vector3_c& _target, const vector3_c& _a, float _s) { _target = _a * _s; }

// The true length of _a - _b.
float Distance(const vector3_c& _a, const vector3_c& _b);

class vector4_c {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  vector4_c() = default;
  vector4_c(float _x, float _y, float _z, float _w) : x(_x), y(_y), z(_z), w(_w) {}

  // Products with matrix4x4_c (no division by w); the vector may be the target.
  vector4_c& operator*=(const matrix4x4_c& _m);
  void Multiply(const vector4_c& _v, const matrix4x4_c& _m);
};
