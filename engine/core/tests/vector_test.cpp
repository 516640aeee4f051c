/*
 * Checks the vector types against hand-worked values and against the matrix and Euler classes, so
 * that the sign and axis conventions agree across them. Comparisons use a tolerance where
 * trigonometry or the reciprocal square root rounds, and are exact where the value must not be
 * touched at all.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "support.h"
#include "vector_check.h"

namespace {

using test_support::k_pi;
using test_support::VectorNear;

TEST(VectorTest, DirectionsAndHeadings) {
  EXPECT_TRUE(VectorNear(vector3_c(vector2_c(k_pi / 2, 0)), vector3_c(1, 0, 0), 1e-6f));
  // Positive pitch points down: y is -sin(pi/2) = -1.
  EXPECT_TRUE(VectorNear(vector3_c(vector2_c(0, k_pi / 2)), vector3_c(0, -1, 0), 1e-6f));
  euler_c down(vector3_c(0, -1, 0));
  EXPECT_NEAR(down.pitch, k_pi / 2, 1e-6);
  // Straight down has no horizontal part to take a heading from; 0 is the expected answer.
  EXPECT_EQ(down.heading, 0.0f);
  euler_c left(vector3_c(-1, 0, 0));
  EXPECT_NEAR(left.heading, -k_pi / 2, 1e-6);
  EXPECT_NEAR(left.pitch, 0, 1e-6);
  euler_c none(vector3_c(0, 0, 0));
  EXPECT_EQ(none.heading, 0.0f);
  EXPECT_EQ(none.pitch, 0.0f);
  // The conversion inverts the direction formula.
  euler_c e(vector3_c(vector2_c(2.5f, -0.7f)) * 3.0f);
  // The length of 3 must not matter, only the direction.
  EXPECT_NEAR(e.heading, 2.5f, 1e-5);
  EXPECT_NEAR(e.pitch, -0.7f, 1e-5);
}

TEST(VectorTest, Normalization) {
  vector3_c zero(0, 0, 0);
  zero.Normalize();
  EXPECT_TRUE(VectorNear(zero, vector3_c(0, 0, 0), 0));
  EXPECT_TRUE(VectorNear(zero.Normalized(), vector3_c(0, 0, 0), 0));
  zero.SetLength(5);
  EXPECT_TRUE(VectorNear(zero, vector3_c(0, 0, 0), 0));
  vector3_c v(3, 0, 4);
  v.Normalize();
  EXPECT_TRUE(VectorNear(v, vector3_c(0.6f, 0, 0.8f), 1e-6f));
  EXPECT_NEAR(vector3_c(3, 0, 4).InvLength(), 0.2f, 1e-7);
  EXPECT_FLOAT_EQ(vector3_c(3, 0, 4).Length(), 5.0f);

  // The squared length is about 1 + 5e-6, inside the 1e-5 tolerance, so x must come back exactly
  // as it was; (2, 0, 0) has a squared length of 4 and is normalised.
  vector3_c almost(std::sqrt(1 + 5e-6f), 0, 0);
  vector3_c kept = almost;
  kept.Normalize(1e-5f);
  EXPECT_EQ(kept.x, almost.x);
  vector3_c two(2, 0, 0);
  two.Normalize(1e-5f);
  EXPECT_TRUE(VectorNear(two, vector3_c(1, 0, 0), 1e-6f));
  vector3_c s(0, 3, 4);
  s.SetLength(10);
  EXPECT_TRUE(VectorNear(s, vector3_c(0, 6, 8), 1e-5f));
  EXPECT_TRUE(VectorNear(vector3_c(2, 4, 6) / 2, vector3_c(1, 2, 3), 1e-6f));
}

TEST(VectorTest, PrincipalRotations) {
  struct case_t {
    int axis;
    float angle;
    vector3_c in, out;
  };
  // The first three rows are quarter turns Y to Z, Z to X and X to Y; the others have an axis
  // outside 0 to 2 or a zero angle and change nothing.
  const case_t cases[] = {
      {2, k_pi / 2, {1, 0, 0}, {0, 1, 0}}, {0, k_pi / 2, {0, 1, 0}, {0, 0, 1}}, {1, k_pi / 2, {0, 0, 1}, {1, 0, 0}},
      {7, k_pi / 2, {1, 2, 3}, {1, 2, 3}}, {-1, 1.0f, {1, 2, 3}, {1, 2, 3}},    {1, 0.0f, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    vector3_c v = c.in;
    v.Rotate(c.axis, c.angle);
    EXPECT_TRUE(VectorNear(v, vector3_c(c.out.x, c.out.y, c.out.z), 1e-6f));
    // A marker value: with a bad axis Rotated must leave its target alone rather than copy the
    // input into it.
    vector3_c target(9, 9, 9);
    target.Rotated(c.in, c.axis, c.angle);
    if (c.axis < 0 || c.axis > 2)
      EXPECT_TRUE(VectorNear(target, vector3_c(9, 9, 9), 0));
    else
      EXPECT_TRUE(VectorNear(target, vector3_c(c.out.x, c.out.y, c.out.z), 1e-6f));
  }
  // Equal to the vector times the principal-axis matrices, and the Euler rotation to the Euler matrix.
  vector3_c p(0.3f, -1.2f, 2.0f);
  for (int axis = 0; axis < 3; ++axis) {
    matrix3x3_c m;
    m.MakeRotation(axis, 0.8f);
    vector3_c r = p;
    r.Rotate(axis, 0.8f);
    // Uses the vector's own !=, so each component must agree to within FLT_EPSILON.
    EXPECT_FALSE(r != p * m) << axis;
  }
  euler_c e(0.3f, 0.5f, 0.7f);
  vector3_c r = p;
  r.RotateByEuler(e);
  vector3_c want = p * matrix3x3_c(e);
  EXPECT_TRUE(VectorNear(r, vector3_c(want.x, want.y, want.z), 1e-6f));
}

TEST(VectorTest, ComparisonCrossAndTwoComponents) {
  vector3_c a(1, 2, 3);
  // Floats near 3 are about 2.4e-7 apart, so this sum rounds back to 3. In the next line the step
  // at 2 survives as about 2.4e-7, above FLT_EPSILON (about 1.19e-7).
  EXPECT_FALSE(a != vector3_c(1, 2, 3 + 1e-7f));
  EXPECT_TRUE(a != vector3_c(1, 2 + 2.5e-7f, 3));
  EXPECT_TRUE(a != vector3_c(1, NAN, 3));
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(VectorNear(a.Negated(), vector3_c(-1, -2, -3), 0));
  a.Cross(a, vector3_c(0, 0, 1));  // the target may be an operand
  EXPECT_TRUE(VectorNear(a, vector3_c(2, -1, 0), 0));
  vector3_c x;
  x.Cross(vector3_c(1, 0, 0), vector3_c(0, 1, 0));
  EXPECT_TRUE(VectorNear(x, vector3_c(0, 0, 1), 0));
  EXPECT_EQ(vector3_c(1, 2, 3).Dot(vector3_c(4, 5, 6)), 32.0f);

  vector2_c v(1, 0);
  v.Rotate(k_pi / 2);
  EXPECT_NEAR(v.x, 0, 1e-6);
  EXPECT_NEAR(v.y, 1, 1e-6);
  vector2_c u(1, 2);
  u.Rotate(0.0f);
  EXPECT_EQ(u.x, 1.0f);
  // 1e-7 and 2e-7 lie on either side of FLT_EPSILON; next to 0 both are kept without being rounded
  // away.
  EXPECT_FALSE(vector2_c::IsDifferent(vector2_c(0, 1), vector2_c(1e-7f, 1)));
  EXPECT_TRUE(vector2_c::IsDifferent(vector2_c(0, 1), vector2_c(2e-7f, 1)));
  vector2_c r = Rotated(vector2_c(0, 1), k_pi / 2);
  EXPECT_NEAR(r.x, -1, 1e-6);
}

}  // namespace
