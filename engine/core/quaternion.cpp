/*
 * Converts rotations given as a matrix, Euler angles or an axis and angle into quaternions, reads
 * axis and angle back, and interpolates between two quaternions. w holds the cosine of half the
 * angle and x, y, z the axis times its sine, which is why angles are halved on the way in and
 * doubled on the way out. GetAxis, GetAngle and Slerp normalize their input themselves.
 */
#include "core/quaternion.h"

#include <algorithm>
#include <cmath>

#include "core/euler.h"
#include "core/matrix.h"

namespace {

// Rounding can push a cosine slightly past 1, where acos would return NaN.
float Clamp1(float _v) { return std::min(1.0f, std::max(-1.0f, _v)); }

}  // namespace

quaternion_c& quaternion_c::operator=(const matrix3x3_c& _m) {
  const auto& m = _m.m;
  float t = m[0][0] + m[1][1] + m[2][2];
  // For a rotation matrix the trace is 4w² - 1, so here w exceeds 0.5 and dividing by r is stable.
  // The identity gives t = 3, r = 2, w = 1.
  if (t > 0.0f) {
    float r = std::sqrt(t + 1.0f);
    float s = 0.5f / r;
    w = 0.5f * r;
    x = (m[1][2] - m[2][1]) * s;
    y = (m[2][0] - m[0][2]) * s;
    z = (m[0][1] - m[1][0]) * s;
    return *this;
  }
  static const int k_next[3] = {1, 2, 0};
  // With w small, the largest diagonal element selects the largest of x, y, z, which keeps r well
  // away from 0. A half turn about x, diagonal (1, -1, -1), gives i = 0, r = 2, x = 1.
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  int j = k_next[i], k = k_next[j];
  float r = std::sqrt(m[i][i] - (m[k][k] + m[j][j]) + 1.0f);
  float s = 0.5f / r;
  float v[3];
  v[i] = 0.5f * r;
  w = (m[j][k] - m[k][j]) * s;
  v[j] = (m[i][j] + m[j][i]) * s;
  v[k] = (m[i][k] + m[k][i]) * s;
  x = v[0];
  y = v[1];
  z = v[2];
  return *this;
}

quaternion_c& quaternion_c::operator=(const euler_c& _e) {
  if (_e.heading == 0.0f && _e.pitch == 0.0f && _e.bank == 0.0f) {
    w = 1.0f;
    x = y = z = 0.0f;
    return *this;
  }
  float sh, ch, sp, cp, sb, cb;
  SinCos(_e.heading * 0.5f, &sh, &ch);
  SinCos(_e.pitch * 0.5f, &sp, &cp);
  SinCos(_e.bank * 0.5f, &sb, &cb);
  // With only heading set this reduces to w = ch and y = sh, a turn about y; likewise pitch turns
  // about x and bank about z.
  w = ch * cp * cb + sh * sp * sb;
  x = ch * sp * cb + sh * cp * sb;
  y = sh * cp * cb - ch * sp * sb;
  z = ch * cp * sb - sh * sp * cb;
  return *this;
}

void quaternion_c::Set(const vector3_c& _axis, float _angle) {
  vector3_c n = _axis.Normalized();
  float s, c;
  SinCos(_angle * 0.5f, &s, &c);
  w = c;
  x = n.x * s;
  y = n.y * s;
  z = n.z * s;
}

vector3_c quaternion_c::GetAxis() const {
  quaternion_c n = Normalized();
  // For a unit quaternion this is the squared length of (x, y, z). Without rotation it is 0, no
  // axis exists, and the zero vector is returned.
  float t = 1.0f - n.w * n.w;
  if (t > 0.0f) {
    double r = FastInvSqrt(t);
    if (r <= FLT_MAX) {
      return vector3_c(static_cast<float>(n.x * r), static_cast<float>(n.y * r), static_cast<float>(n.z * r));
    }
  }
  return vector3_c(0.0f, 0.0f, 0.0f);
}

float quaternion_c::GetAngle() const {
  double r = FastInvSqrt(w * w + x * x + y * y + z * z);
  if (r > FLT_MAX) return 0.0f;
  return 2.0f * std::acos(Clamp1(static_cast<float>(w * r)));
}

void quaternion_c::Slerp(const quaternion_c& _q1, const quaternion_c& _q2, float _t) {
  const float k_half_pi = 1.5707963267948966f;
  quaternion_c a = _q1.Normalized();
  quaternion_c b = _q2.Normalized();
  float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
  float s1, s2;
  if (d + 1.0f <= FLT_EPSILON) {
    // Opposite quaternions: interpolate toward the perpendicular (a.z, -a.y, a.x, -a.w).
    s1 = std::sin((1.0f - _t) * k_half_pi);
    s2 = std::sin(_t * k_half_pi);
    float nw = s1 * a.w + s2 * a.z;
    float nx = s1 * a.x - s2 * a.y;
    float ny = s1 * a.y + s2 * a.x;
    float nz = s1 * a.z - s2 * a.w;
    w = nw;
    x = nx;
    y = ny;
    z = nz;
    return;
  }
  // Nearly equal inputs would divide by a sine close to 0, so linear weights are used. This also
  // keeps a d rounded above 1 away from acos.
  if (1.0f - d <= FLT_EPSILON) {
    s1 = 1.0f - _t;
    s2 = _t;
  } else {
    float omega = std::acos(d);
    float so = std::sin(omega);
    s1 = std::sin((1.0f - _t) * omega) / so;
    s2 = std::sin(_t * omega) / so;
  }
  w = s1 * a.w + s2 * b.w;
  x = s1 * a.x + s2 * b.x;
  y = s1 * a.y + s2 * b.y;
  z = s1 * a.z + s2 * b.z;
}
