/*
 * Checks that Euler angles, 3x3 matrices and quaternions convert into one another consistently,
 * first against rows of numbers produced by a Python script, then against edge cases worked by
 * hand. A model row is a flat run of doubles with the inputs first and the expected results after
 * them, so the tests build an object from the leading numbers and hand the helpers a pointer into
 * the rest. The helpers reduce a comparison to its largest component error, which lets one
 * assertion bound a whole matrix or quaternion.
 */
#include "core/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/matrix.h"
#include "maths_model.h"
#include "support.h"

namespace {

using test_support::k_pi;

// Reads nine numbers in row-major order: _m[5] goes to row 5 / 3 = 1, column 5 % 3 = 2.
matrix3x3_c Matrix(const double* _m) {
  matrix3x3_c m;
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = static_cast<float>(_m[i]);
  return m;
}

double MatrixError(const matrix3x3_c& _m, const double* _want) {
  double e = 0;
  for (int i = 0; i < 9; ++i) e = std::max(e, std::fabs(_m.m[i / 3][i % 3] - _want[i]));
  return e;
}

// Quaternions are compared up to sign.
double QuaternionError(const quaternion_c& _q, const double* _want) {
  // Both signs are tracked over all four components, so the sign is chosen once for the whole
  // quaternion and not per component. Got (1, 0, 0, 0) and wanted (-1, 0, 0, 0) give plus = 2,
  // minus = 0 and an error of 0.
  double plus = 0, minus = 0;
  const float got[4] = {_q.w, _q.x, _q.y, _q.z};
  for (int i = 0; i < 4; ++i) {
    plus = std::max(plus, std::fabs(got[i] - _want[i]));
    minus = std::max(minus, std::fabs(got[i] + _want[i]));
  }
  return std::min(plus, minus);
}

// Angles from acos lose precision where the cosine is near +-1, and a heading divided by cos(pitch) loses it near
// the poles (through asin, twice); the tolerance follows that conditioning.
double AcosTolerance(double _angle, double _pitch = 0) {
  // An angle of pi/2 at pitch 0 is allowed 1.05e-5, an angle of 0.01 about 6e-5. The 1e-9 floor
  // keeps the division finite when the sine is 0.
  return 1e-5 + 5e-7 / (std::max(1e-9, std::fabs(std::sin(_angle))) * std::cos(_pitch) * std::cos(_pitch));
}

// The remainder wraps the difference into [-pi, pi], so 3.14 and -3.14 count as about 0.003 apart
// and not 6.28.
double AngleError(double _a, double _b) { return std::fabs(std::remainder(_a - _b, 2 * M_PI)); }

// Euler angles, quaternions and matrices agree with an independent model on 10,000 random cases of each kind.
TEST(QuaternionTest, ConversionsAgreeWithModel) {
  auto model = maths_model::Run("maths_rotation.py", {"10000", "3"});
  // The row counts are asserted before the loops because a loop over no rows would pass without
  // checking anything.
  ASSERT_EQ(model["euler"].size(), 10000u);
  for (const auto& c : model["euler"]) {
    // Row layout: three angles, the matrix from index 3, the quaternion from index 12. The
    // quaternion is then turned back into a matrix and held to the same nine numbers.
    euler_c e(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    ASSERT_LT(MatrixError(matrix3x3_c(e), &c[3]), 1e-5) << c[0] << " " << c[1] << " " << c[2];
    quaternion_c q(e);
    ASSERT_LT(QuaternionError(q, &c[12]), 1e-5);
    ASSERT_LT(MatrixError(matrix3x3_c(q), &c[3]), 1e-5);
  }
  ASSERT_EQ(model["shoe"].size(), 10000u);
  for (const auto& c : model["shoe"]) ASSERT_LT(QuaternionError(quaternion_c(Matrix(&c[0])), &c[9]), 1e-5);
  ASSERT_EQ(model["angles"].size(), 10000u);
  for (const auto& c : model["angles"]) {
    euler_c e(Matrix(&c[3]));
    ASSERT_LT(AngleError(e.heading, c[0]), AcosTolerance(c[0], c[1])) << c[0] << " " << c[1] << " " << c[2];
    ASSERT_LT(AngleError(e.pitch, c[1]), 1e-5);
    ASSERT_LT(AngleError(e.bank, c[2]), 1e-5);
  }
  ASSERT_EQ(model["dir"].size(), 10000u);
  for (const auto& c : model["dir"]) {
    // A direction says nothing about roll, so bank must be exactly 0.
    euler_c e(vector3_c(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])));
    ASSERT_LT(AngleError(e.heading, c[3]), AcosTolerance(c[3], c[4])) << c[0] << " " << c[1] << " " << c[2];
    ASSERT_LT(AngleError(e.pitch, c[4]), 1e-5);
    ASSERT_EQ(e.bank, 0.0f);
  }
  ASSERT_EQ(model["rotq"].size(), 10000u);
  for (const auto& c : model["rotq"]) {
    vector3_c v(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    quaternion_c q(static_cast<float>(c[3]), static_cast<float>(c[4]), static_cast<float>(c[5]),
                   static_cast<float>(c[6]));
    vector3_c r;
    r.RotatedByQuaternion(v, q);
    // Rounding error grows with the vector, so the tolerance does too: a vector of length 100 may
    // be off by 1e-3, one shorter than 1 by 1e-5.
    double tol = 1e-5 * std::max(1.0f, v.Length());
    ASSERT_NEAR(r.x, c[7], tol);
    ASSERT_NEAR(r.y, c[8], tol);
    ASSERT_NEAR(r.z, c[9], tol);
  }
  ASSERT_GT(model["slerp"].size(), 9900u);
  for (const auto& c : model["slerp"]) {
    quaternion_c a(c[0], c[1], c[2], c[3]), b(c[4], c[5], c[6], c[7]), r;
    r.Slerp(a, b, static_cast<float>(c[8]));
    const float got[4] = {r.w, r.x, r.y, r.z};
    // Compared component by component without QuaternionError, so a result with the opposite sign
    // fails here.
    for (int i = 0; i < 4; ++i) ASSERT_NEAR(got[i], c[9 + i], 2e-5);
  }
  ASSERT_EQ(model["axis"].size(), 10000u);
  for (const auto& c : model["axis"]) {
    quaternion_c q(vector3_c(c[0], c[1], c[2]), static_cast<float>(c[3]));
    ASSERT_LT(QuaternionError(q, &c[4]), 1e-5);
    // The tolerance is taken at half the angle and doubled, as suits an angle that is twice the
    // acos of w.
    ASSERT_NEAR(q.GetAngle(), c[8], 2 * AcosTolerance(c[8] / 2));
    double s = std::sin(c[8] / 2);
    vector3_c axis = q.GetAxis();
    // The vector part of a unit quaternion is the axis times sin(angle / 2), so dividing by s
    // recovers the axis. That magnifies errors at small angles, hence the 1 / s^2 term: s = 0.1
    // allows 3e-5.
    const double want[3] = {c[5] / s, c[6] / s, c[7] / s};
    const float got[3] = {axis.x, axis.y, axis.z};
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(got[i], want[i], 1e-5 + 2e-7 / (s * s));
  }
}

TEST(QuaternionTest, EdgeCases) {
  // The vector turns by -angle, the matrix by +angle.
  quaternion_c q(vector3_c(0, 0, 1), k_pi / 2);
  vector3_c v(1, 0, 0);
  v.RotateByQuaternion(q);
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, -1, 1e-6);
  vector3_c m = vector3_c(1, 0, 0) * matrix3x3_c(q);
  EXPECT_NEAR(m.x, 0, 1e-6);
  EXPECT_NEAR(m.y, 1, 1e-6);

  quaternion_c e(euler_c(0.3f, 0.5f, 0.7f));
  EXPECT_NEAR(e.w * e.w + e.x * e.x + e.y * e.y + e.z * e.z, 1, 1e-6);
  EXPECT_LT(QuaternionError(quaternion_c(matrix3x3_c(euler_c(0.3f, 0.5f, 0.7f))),
                            std::vector<double>{e.w, e.x, e.y, e.z}.data()),
            1e-6);
  quaternion_c identity(euler_c(0, 0, 0));
  EXPECT_EQ(identity.w, 1.0f);
  EXPECT_EQ(identity.x, 0.0f);

  // Twice acos(0) would be pi; the zero quaternion is expected to report 0 instead.
  EXPECT_EQ(quaternion_c(0, 0, 0, 0).GetAngle(), 0.0f);
  // Without rotation the vector part is zero and there is no axis to scale to unit length; the
  // result must be a zero vector, not NaN.
  vector3_c no_axis = quaternion_c(1, 0, 0, 0).GetAxis();
  EXPECT_EQ(no_axis.x, 0.0f);
  EXPECT_EQ(no_axis.y, 0.0f);
  EXPECT_EQ(no_axis.z, 0.0f);
  quaternion_c zero = quaternion_c(0, 0, 0, 0).Normalized();
  EXPECT_EQ(zero.w, 0.0f);

  // Opposite quaternions interpolate toward the perpendicular (a.z, -a.y, a.x, -a.w) and stay unit length.
  quaternion_c r;
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    quaternion_c a(0.5f, 0.5f, 0.5f, 0.5f);
    r.Slerp(a, a.Scaled(-1), t);
    EXPECT_NEAR(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z, 1, 1e-6) << t;
  }
  // Here the perpendicular is (0, 0, 0, -1) in w, x, y, z order, and t = 1 lands on it, not on the
  // second argument.
  r.Slerp(quaternion_c(1, 0, 0, 0), quaternion_c(-1, 0, 0, 0), 1.0f);
  EXPECT_NEAR(r.w, 0, 1e-6);
  EXPECT_NEAR(r.z, -1, 1e-6);
  // Nearly equal: t = 0 gives the first.
  r.Slerp(quaternion_c(1, 0, 0, 0), quaternion_c(1, 1e-5f, 0, 0), 0.0f);
  EXPECT_EQ(r.w, 1.0f);
  EXPECT_EQ(r.x, 0.0f);
  // No sign flip: a negative dot product takes the longer arc through the midpoint of the raw quaternions.
  quaternion_c a(1, 0, 0, 0), b = quaternion_c(vector3_c(0, 1, 0), 0.5f).Scaled(-1);
  // The quaternions are pi - 0.25 apart, so the midpoint has w = sin(0.125), about 0.12. The
  // shorter arc would give about 0.99.
  r.Slerp(a, b, 0.5f);
  EXPECT_LT(r.w, 0.3f);

  // Euler angles from a matrix, and the pole.
  euler_c back(matrix3x3_c(euler_c(1.1f, -0.4f, 0.2f)));
  EXPECT_NEAR(back.heading, 1.1f, 1e-5);
  EXPECT_NEAR(back.pitch, -0.4f, 1e-5);
  EXPECT_NEAR(back.bank, 0.2f, 1e-5);
  // At the pole heading and bank turn about the same axis, so the 0.8 cannot be recovered and
  // heading is expected as 0. The pitch bound is loose because asin is steep near 1: an error of
  // 1e-7 in the sine moves the angle by about 4.5e-4.
  euler_c pole(matrix3x3_c(euler_c(0.8f, k_pi / 2, 0.0f)));
  EXPECT_EQ(pole.heading, 0.0f);
  EXPECT_NEAR(pole.pitch, k_pi / 2, 1e-3);
}

}  // namespace
