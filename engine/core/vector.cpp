/*
 * Holds the vector operations that need trigonometry, square roots or the Euler and quaternion
 * types. Rotations work out new components in locals before storing them, since each result needs
 * the old values of the others.
 */
#include "core/vector.h"

#include <cmath>

#include "core/euler.h"
#include "core/quaternion.h"

namespace {

bool Differs(float _a, float _b) {
  // Written as a negated "less than" because a comparison with NaN is false, which makes NaN count
  // as different.
  return !(std::fabs(static_cast<double>(_a) - static_cast<double>(_b)) < FLT_EPSILON);
}

}  // namespace

bool vector2_c::IsDifferent(const vector2_c& _a, const vector2_c& _b) {
  return Differs(_a.x, _b.x) || Differs(_a.y, _b.y);
}

void vector2_c::Rotate(float _angle) {
  if (_angle == 0.0f) return;
  float s, c;
  SinCos(_angle, &s, &c);
  float nx = x * c - y * s;
  float ny = x * s + y * c;
  x = nx;
  y = ny;
}

vector2_c Rotated(const vector2_c& _v, float _angle) {
  vector2_c r(_v);
  r.Rotate(_angle);
  return r;
}

void vector3_c::SetDirection(const vector2_c& _heading_pitch) {
  float sh, ch, sp, cp;
  SinCos(_heading_pitch.x, &sh, &ch);
  SinCos(_heading_pitch.y, &sp, &cp);
  x = sh * cp;
  y = -sp;
  z = ch * cp;
}

bool vector3_c::operator!=(const vector3_c& _v) const {
  return Differs(x, _v.x) || Differs(y, _v.y) || Differs(z, _v.z);
}

float vector3_c::Length() const { return std::sqrt(LengthSquared()); }

void vector3_c::Normalize(float _tolerance) {
  // The tolerance applies to the squared length, which avoids a square root.
  if (std::fabs(LengthSquared() - 1.0f) <= _tolerance) return;
  Normalize();
}

void vector3_c::SetLength(float _length) {
  Normalize();
  *this *= _length;
}

void vector3_c::Rotate(int _axis, float _angle) {
  if (_angle == 0.0f || _axis < 0 || _axis > 2) return;
  float s, c;
  SinCos(_angle, &s, &c);
  // The component along the axis keeps this copy.
  float nx = x, ny = y, nz = z;
  switch (_axis) {
    case 0:
      ny = c * y - s * z;
      nz = s * y + c * z;
      break;
    case 1:
      nx = c * x + s * z;
      nz = c * z - s * x;
      break;
    default:
      nx = c * x - s * y;
      ny = s * x + c * y;
      break;
  }
  x = nx;
  y = ny;
  z = nz;
}

void vector3_c::Rotated(const vector3_c& _v, int _axis, float _angle) {
  // Checked before the copy; otherwise a bad axis would still replace this with _v.
  if (_axis < 0 || _axis > 2) return;
  // A local copy lets _v be this vector.
  vector3_c r(_v);
  r.Rotate(_axis, _angle);
  *this = r;
}

void vector3_c::RotateByEuler(const euler_c& _e) {
  // The order matters, because rotations about different axes do not commute.
  Rotate(2, _e.bank);
  Rotate(0, _e.pitch);
  Rotate(1, _e.heading);
}

void vector3_c::RotateByQuaternion(const quaternion_c& _q) {
  // The conjugate is the inverse only for a unit quaternion; without this step the vector would
  // also be scaled.
  quaternion_c n = _q.Normalized();
  quaternion_c r = n.Conjugate() * quaternion_c(0.0f, *this) * n;
  x = r.x;
  y = r.y;
  z = r.z;
}

void vector3_c::RotatedByQuaternion(const vector3_c& _v, const quaternion_c& _q) {
  *this = _v;
  RotateByQuaternion(_q);
}

float Distance(const vector3_c& _a, const vector3_c& _b) { return (_a - _b).Length(); }
