// An orientation frame of forward, side and up axes with a position (identity: forward +Z, side +X, up +Y), with
// conversions between world and local coordinates.
#pragma once

#include "core/matrix.h"
#include "core/vector.h"

class local_space_c {
 public:
  vector3_c forward{0.0f, 0.0f, 1.0f};
  vector3_c side{1.0f, 0.0f, 0.0f};
  vector3_c up{0.0f, 1.0f, 0.0f};
  vector3_c position{0.0f, 0.0f, 0.0f};

  local_space_c() = default;
  // Stores the axes and normalises side, up and forward (tolerance 1e-5 each); it does not orthogonalise.
  local_space_c(const vector3_c& _side, const vector3_c& _up, const vector3_c& _forward, const vector3_c& _position);
  // Normalises up and forward, orthonormalises and sets up = forward x side.
  local_space_c(const vector3_c& _up, const vector3_c& _forward, const vector3_c& _position);

  void SetIdentity() { *this = local_space_c(); }
  // The forward axis as given (not normalised), then the other axes rebuilt around it.
  void SetForward(const vector3_c& _forward);
  // side = up x forward, normalised; an up equal to forward is first replaced by a perpendicular.
  void Orthonormalize();

  vector3_c ToLocalDirection(const vector3_c& _v) const { return vector3_c(_v.Dot(side), _v.Dot(up), _v.Dot(forward)); }
  vector3_c ToLocalPoint(const vector3_c& _p) const { return ToLocalDirection(_p - position); }
  vector3_c ToWorldDirection(const vector3_c& _v) const { return side * _v.x + up * _v.y + forward * _v.z; }
  vector3_c ToWorldPoint(const vector3_c& _v) const { return ToWorldDirection(_v) + position; }

  // Rows side, up, forward: the local-to-world rotation for row vectors.
  matrix3x3_c GetRows() const;
  // Columns side, up, forward: the world-to-local rotation.
  matrix3x3_c GetMatrix() const;
};
