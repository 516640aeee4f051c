/*
 * Builds frames from given axes and lays them out as matrices. The constructor without a side axis
 * and SetForward first let Orthonormalize derive side from up and forward, then rebuild up from
 * forward and side. That order matters, since the second product needs the new side.
 */
#include "core/local_space.h"

#include <cmath>

#include "core/vector_functions.h"

namespace {

constexpr float k_axis_tolerance = 1e-5f;

void SetRow(matrix3x3_c& _m, int _i, const vector3_c& _v) {
  _m.m[_i][0] = _v.x;
  _m.m[_i][1] = _v.y;
  _m.m[_i][2] = _v.z;
}

}  // namespace

local_space_c::local_space_c(const vector3_c& _side, const vector3_c& _up, const vector3_c& _forward,
                             const vector3_c& _position)
    : forward(_forward), side(_side), up(_up), position(_position) {
  side.Normalize(k_axis_tolerance);
  up.Normalize(k_axis_tolerance);
  forward.Normalize(k_axis_tolerance);
}

local_space_c::local_space_c(const vector3_c& _up, const vector3_c& _forward, const vector3_c& _position)
    : forward(_forward), up(_up), position(_position) {
  up.Normalize(k_axis_tolerance);
  forward.Normalize(k_axis_tolerance);
  Orthonormalize();
  up.Cross(forward, side);
}

void local_space_c::SetForward(const vector3_c& _forward) {
  forward = _forward;
  Orthonormalize();
  up.Cross(forward, side);
}

void local_space_c::Orthonormalize() {
  // Equal axes have a zero cross product, which would leave side without a direction.
  vector3_c d = up - forward;
  if (std::fabs(static_cast<double>(d.x)) < FLT_EPSILON && std::fabs(static_cast<double>(d.y)) < FLT_EPSILON &&
      std::fabs(static_cast<double>(d.z)) < FLT_EPSILON)
    up = AnyPerpendicular(forward);
  // This makes side perpendicular to both axes, but a tilted up stays tilted until the caller
  // recomputes it.
  side.Cross(up, forward);
  side.Normalize();
}

matrix3x3_c local_space_c::GetRows() const {
  matrix3x3_c m;
  SetRow(m, 0, side);
  SetRow(m, 1, up);
  SetRow(m, 2, forward);
  return m;
}

matrix3x3_c local_space_c::GetMatrix() const {
  matrix3x3_c m = GetRows();
  // For perpendicular unit axes the transpose is the inverse rotation.
  m.Transpose();
  return m;
}
