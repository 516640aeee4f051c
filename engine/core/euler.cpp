/*
 * Recovers heading, pitch and bank from a direction or from the rows of a rotation. Pitch is found
 * first because the other angles divide by its cosine, and close to straight up or down, where
 * that cosine nears zero, heading is set to 0.
 */
#include "core/euler.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"

namespace {

// The pitch counts as straight up or down when the sine is this close to 1.
constexpr double k_pole_tolerance = 1.1920928955078125e-7;

// Rounding can leave a sine or cosine just past 1, for which asin and acos return NaN.
double Clamp1(double _v) { return std::min(1.0, std::max(-1.0, _v)); }

}  // namespace

void euler_c::SetDirection(const vector3_c& _direction) {
  bank = 0.0f;
  float l = _direction.Length();
  if (l <= FLT_EPSILON) {
    heading = pitch = 0.0f;
    return;
  }
  vector3_c n = _direction / l;
  pitch = static_cast<float>(std::asin(Clamp1(-n.y)));
  if (1.0 - std::fabs(static_cast<double>(n.y)) <= k_pole_tolerance) {
    heading = 0.0f;
    return;
  }
  heading = static_cast<float>(std::acos(Clamp1(n.z / std::cos(pitch))));
  if (n.x < 0.0f) heading = -heading;
}

void euler_c::SetFromRows(const float* _r0, const float* _r1, const float* _r2) {
  pitch = static_cast<float>(std::asin(Clamp1(-_r2[1])));
  if (1.0 - std::fabs(static_cast<double>(_r2[1])) <= k_pole_tolerance) {
    heading = 0.0f;
    bank = static_cast<float>(std::atan2(_r0[1], _r1[1]));
    return;
  }
  float k = 1.0f / std::cos(pitch);
  heading = static_cast<float>(std::acos(Clamp1(_r2[2] * k)));
  // acos gives only 0 to pi, so the sign comes from x: a row 2 of (-1, 0, 0) gives pi/2, then
  // -pi/2.
  if (_r2[0] < 0.0f) heading = -heading;
  bank = static_cast<float>(std::atan2(_r0[1] * k, _r1[1] * k));
}

void euler_c::Set(const matrix3x3_c& _m) { SetFromRows(_m[0], _m[1], _m[2]); }

void euler_c::Set(const matrix4x3_c& _m) { SetFromRows(_m[0], _m[1], _m[2]); }

void euler_c::Set(const matrix4x4_c& _m) { SetFromRows(_m[0], _m[1], _m[2]); }
