#include "core/vector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/euler.h"
#include "core/quaternion.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectVec(const vector3_c& _v, float _x, float _y, float _z, float _tol = 1e-6f) {
  EXPECT_NEAR(_v.x, _x, _tol);
  EXPECT_NEAR(_v.y, _y, _tol);
  EXPECT_NEAR(_v.z, _z, _tol);
}

TEST(VectorTest, DirectionFromHeadingAndPitch) {
  ExpectVec(vector3_c(vector2_c(kPi / 2, 0)), 1, 0, 0);
  ExpectVec(vector3_c(vector2_c(0, kPi / 2)), 0, -1, 0);
}

TEST(VectorTest, NormalizeLeavesZeroAndScalesOthers) {
  vector3_c zero(0, 0, 0);
  zero.Normalize();
  ExpectVec(zero, 0, 0, 0, 0);
  vector3_c v(3, 0, 4);
  v.Normalize();
  ExpectVec(v, 0.6f, 0, 0.8f);
  EXPECT_TRUE(std::isinf(FastInvSqrt(0.0f)));
  EXPECT_NEAR(FastInvSqrt(4.0f), 0.5, 1e-6);
}

}  // namespace
