// Heading, pitch and bank in radians, applied to a vector as bank about Z, then pitch about X, then heading about Y.
#pragma once

#include "core/vector.h"

class euler_c {
 public:
  float heading = 0.0f, pitch = 0.0f, bank = 0.0f;

  euler_c() = default;
  euler_c(float _heading, float _pitch, float _bank) : heading(_heading), pitch(_pitch), bank(_bank) {}
  // Heading and pitch of a direction, bank 0.
  explicit euler_c(const vector3_c& _direction) { SetDirection(_direction); }
  // The angles of the rotation part (rows 0, 1, 2) of a matrix.
  explicit euler_c(const matrix3x3_c& _m) { Set(_m); }
  explicit euler_c(const matrix4x3_c& _m) { Set(_m); }
  explicit euler_c(const matrix4x4_c& _m) { Set(_m); }

  // Heading in [-pi, pi], pitch in [-pi/2, pi/2], bank 0; a vector of length <= FLT_EPSILON gives all zero.
  void SetDirection(const vector3_c& _direction);
  void Set(const matrix3x3_c& _m);
  void Set(const matrix4x3_c& _m);
  void Set(const matrix4x4_c& _m);
  // From the three rows of a rotation.
  void SetFromRows(const float* _r0, const float* _r1, const float* _r2);
};
