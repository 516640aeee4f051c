// Rotation quaternions (w, x, y, z) with the Hamilton product; the matrix of q rotates p to q * (0, p) * conj(q).
#pragma once

#include "core/vector.h"

class quaternion_c {
 public:
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;

  quaternion_c() = default;
  quaternion_c(float _w, const vector3_c& _v) : w(_w), x(_v.x), y(_v.y), z(_v.z) {}
  quaternion_c(float _w, float _x, float _y, float _z) : w(_w), x(_x), y(_y), z(_z) {}
  // Shoemake's conversion of a rotation matrix.
  explicit quaternion_c(const matrix3x3_c& _m) { *this = _m; }
  // Heading about Y, pitch about X, bank about Z: qh * qp * qb.
  explicit quaternion_c(const euler_c& _e) { *this = _e; }
  // (cos a/2, n sin a/2) with n the normalised axis.
  quaternion_c(const vector3_c& _axis, float _angle) { Set(_axis, _angle); }

  quaternion_c& operator=(const matrix3x3_c& _m);
  quaternion_c& operator=(const euler_c& _e);
  void Set(const vector3_c& _axis, float _angle);

  // The Hamilton product, left operand first.
  quaternion_c operator*(const quaternion_c& _b) const {
    return quaternion_c(w * _b.w - (x * _b.x + y * _b.y + z * _b.z), w * _b.x + _b.w * x + (y * _b.z - z * _b.y),
                        w * _b.y + _b.w * y + (z * _b.x - x * _b.z), w * _b.z + _b.w * z + (x * _b.y - y * _b.x));
  }

  vector3_c GetVector() const { return vector3_c(x, y, z); }
  float InvNorm() const { return static_cast<float>(FastInvSqrt(w * w + x * x + y * y + z * z)); }
  quaternion_c Scaled(float _s) const { return quaternion_c(w * _s, x * _s, y * _s, z * _s); }
  // A zero quaternion is returned unchanged.
  quaternion_c Normalized() const {
    double r = FastInvSqrt(w * w + x * x + y * y + z * z);
    if (!(r <= FLT_MAX)) return *this;
    return quaternion_c(static_cast<float>(w * r), static_cast<float>(x * r), static_cast<float>(y * r),
                        static_cast<float>(z * r));
  }
  quaternion_c Conjugate() const { return quaternion_c(w, -x, -y, -z); }

  // The unit rotation axis, (0, 0, 0) when there is none.
  vector3_c GetAxis() const;
  // The rotation angle in [0, 2 pi]; 0 for the zero quaternion.
  float GetAngle() const;
  // this = spherical interpolation from _q1 (t = 0) to _q2 (t = 1) without a sign flip, so a negative dot product
  // follows the longer arc.
  void Slerp(const quaternion_c& _q1, const quaternion_c& _q2, float _t);
};
