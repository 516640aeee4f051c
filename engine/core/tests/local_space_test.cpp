/*
 * Fixes the conventions of local_space_c and the vector functions by worked values: which axis is
 * which, the order of arguments, and what zero, equal or opposite vectors give. A frame's x, y and
 * z are its side, up and forward axes, with side = up × forward when the frame is built from a
 * forward direction. The function tests pass results through output pointers and compare them with
 * a tolerance, which is 0 where the result is expected to be exact. The random test depends on the
 * shared generator, so it seeds that before the draws it repeats.
 */
#include "core/local_space.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"
#include "core/vector_functions.h"
#include "crt/crt_rand.h"
#include "support.h"
#include "vector_check.h"

namespace {

using test_support::k_pi;
using test_support::VectorNear;

TEST(LocalSpaceTest, PointsAndDirections) {
  local_space_c identity;
  EXPECT_TRUE(VectorNear(identity.ToWorldPoint(vector3_c(1, 2, 3)), vector3_c(1, 2, 3), 0));
  local_space_c moved;
  // With the axes untouched only the position acts: 10 + 1 = 11 going out, 11 - 10 = 1 coming
  // back.
  moved.position = vector3_c(10, 0, 0);
  EXPECT_TRUE(VectorNear(moved.ToWorldPoint(vector3_c(1, 2, 3)), vector3_c(11, 2, 3), 0));
  EXPECT_TRUE(VectorNear(moved.ToLocalPoint(vector3_c(11, 2, 3)), vector3_c(1, 2, 3), 0));

  // A turned frame: its rows map local to world, its matrix world to local.
  local_space_c frame(vector3_c(0, 1, 0), vector3_c(1, 0, 1), vector3_c(0, 0, 5));
  vector3_c local(0.5f, -2, 3);
  vector3_c world = frame.ToWorldDirection(local);
  vector3_c by_rows = local * frame.GetRows();
  EXPECT_TRUE(VectorNear(by_rows, vector3_c(world.x, world.y, world.z), 1e-5f));
  vector3_c back = world * frame.GetMatrix();
  EXPECT_TRUE(VectorNear(back, vector3_c(local.x, local.y, local.z), 1e-5f));
  // Directions ignore the position while points include it, so both round trips are needed to
  // cover the (0, 0, 5) offset.
  EXPECT_TRUE(VectorNear(frame.ToLocalDirection(world), vector3_c(local.x, local.y, local.z), 1e-5f));
  EXPECT_TRUE(VectorNear(frame.ToLocalPoint(frame.ToWorldPoint(local)), vector3_c(local.x, local.y, local.z), 1e-5f));
  EXPECT_NEAR(frame.side.Dot(frame.forward), 0, 1e-6);
  EXPECT_NEAR(frame.up.Dot(frame.forward), 0, 1e-6);
}

TEST(LocalSpaceTest, ConstructionAndDegenerateUp) {
  // Up equal to forward is replaced by a perpendicular.
  local_space_c f(vector3_c(0, 1, 0), vector3_c(0, 1, 0), vector3_c(0, 0, 0));
  EXPECT_TRUE(VectorNear(f.forward, vector3_c(0, 1, 0), 1e-5f));
  // Up has become (0, 0, -1), the value AnyPerpendicular gives for this forward, and (0, 0, -1) ×
  // (0, 1, 0) = (1, 0, 0).
  EXPECT_TRUE(VectorNear(f.side, vector3_c(1, 0, 0), 1e-5f));
  EXPECT_TRUE(VectorNear(f.up, vector3_c(0, 0, -1), 1e-5f));
  // Where the signed choice of axis gives nothing the frame still gets a unit side axis.
  local_space_c g(vector3_c(-1, 0, 0), vector3_c(-1, 0, 0), vector3_c(0, 0, 0));
  // Just the lengths and the right angle are checked, which leaves the choice of the axis free.
  EXPECT_NEAR(g.side.Length(), 1, 1e-5);
  EXPECT_NEAR(g.side.Dot(g.forward), 0, 1e-6);
  EXPECT_NEAR(g.up.Length(), 1, 1e-5);

  // The four-vector form normalises but keeps the directions as given.
  local_space_c raw(vector3_c(2, 0, 0), vector3_c(0, 3, 0), vector3_c(1, 0, 1), vector3_c(1, 1, 1));
  EXPECT_TRUE(VectorNear(raw.side, vector3_c(1, 0, 0), 1e-5f));
  EXPECT_TRUE(VectorNear(raw.forward, vector3_c(std::sqrt(0.5f), 0, std::sqrt(0.5f)), 1e-5f));
  local_space_c s;
  s.SetForward(vector3_c(1, 0, 0));
  EXPECT_TRUE(VectorNear(s.forward, vector3_c(1, 0, 0), 1e-5f));
  EXPECT_TRUE(VectorNear(s.side, vector3_c(0, 0, -1), 1e-5f));
  EXPECT_TRUE(VectorNear(s.up, vector3_c(0, 1, 0), 1e-5f));
  s.SetIdentity();
  EXPECT_TRUE(VectorNear(s.forward, vector3_c(0, 0, 1), 0));
}

TEST(VectorFunctionsTest, Perpendiculars) {
  EXPECT_TRUE(VectorNear(AnyPerpendicular(vector3_c(0, 1, 0)), vector3_c(0, 0, -1), 0));
  for (const vector3_c& v :
       {vector3_c(-1, 0, 0), vector3_c(0, -2, 0), vector3_c(0, 0, -3), vector3_c(1, 2, 3), vector3_c(-1, -1, -1)}) {
    vector3_c p = AnyPerpendicular(v);
    // The result need not have unit length; the bound rules out a vanishing one, which could not
    // serve as an axis.
    EXPECT_GT(p.Length(), 0.5f) << v.x << " " << v.y << " " << v.z;
    EXPECT_NEAR(p.Dot(v), 0, 1e-6);
  }
  // The dot product with the axis is 2, giving (0, 2, 0); the perpendicular part is the remainder
  // (1, 0, 3), and the two add up to the input.
  EXPECT_TRUE(VectorNear(ParallelComponent(vector3_c(1, 2, 3), vector3_c(0, 1, 0)), vector3_c(0, 2, 0), 0));
  EXPECT_TRUE(VectorNear(PerpendicularComponent(vector3_c(1, 2, 3), vector3_c(0, 1, 0)), vector3_c(1, 0, 3), 0));
  // A zero vector has no direction and comes back as zero instead of being divided by its length.
  EXPECT_TRUE(VectorNear(Normalized(vector3_c(0, 0, 0)), vector3_c(0, 0, 0), 0));
  EXPECT_TRUE(VectorNear(Normalized(vector3_c(0, 0, -4)), vector3_c(0, 0, -1), 1e-5f));
}

TEST(VectorFunctionsTest, LengthsConesAndRotations) {
  EXPECT_TRUE(VectorNear(TruncateLength(vector3_c(3, 4, 0), 10), vector3_c(3, 4, 0), 0));
  // The length is 5, so a limit of 1 scales by 1/5: (3, 4, 0) becomes (0.6, 0.8, 0).
  EXPECT_TRUE(VectorNear(TruncateLength(vector3_c(3, 4, 0), 1), vector3_c(0.6f, 0.8f, 0), 1e-5f));
  // The cone is given by the cosine of its half angle, not by the angle. A vector 90 degrees off
  // the axis lands on the 45 degree edge and keeps its length of 1.
  EXPECT_TRUE(VectorNear(ClampToCone(vector3_c(1, 0, 0), std::cos(k_pi / 4), vector3_c(0, 0, 1)),
                         vector3_c(std::sqrt(0.5f), 0, std::sqrt(0.5f)), 1e-5f));
  // Straight against the axis there is no sideways part to tell which edge is nearest, so the
  // result is zero and callers must expect that.
  EXPECT_TRUE(VectorNear(ClampToCone(vector3_c(0, 0, -1), 0.5f, vector3_c(0, 0, 1)), vector3_c(0, 0, 0), 0));
  EXPECT_TRUE(VectorNear(ClampToCone(vector3_c(0, 0.1f, 2), 0.5f, vector3_c(0, 0, 1)), vector3_c(0, 0.1f, 2), 0));
  // Outside the cone without the inside flag: kept when outside, pushed out when inside.
  EXPECT_TRUE(
      VectorNear(LimitDeviationAngle(false, vector3_c(0, 2, 0), 0.5f, vector3_c(0, 0, 1)), vector3_c(0, 2, 0), 0));
  // The cosine here is 2 / sqrt(4.01), about 0.999, well inside the 0.5 cone, so the vector is
  // turned out to the edge at 60 degrees with its length kept.
  vector3_c out = LimitDeviationAngle(false, vector3_c(0, 0.1f, 2), 0.5f, vector3_c(0, 0, 1));
  EXPECT_NEAR(out.z / out.Length(), 0.5f, 1e-5);
  EXPECT_NEAR(out.Length(), vector3_c(0, 0.1f, 2).Length(), 1e-5);

  vector3_c axis;
  float angle;
  RotationBetween(vector3_c(1, 0, 0), vector3_c(1, 0, 0), &axis, &angle);
  EXPECT_TRUE(VectorNear(axis, vector3_c(0, 0, 1), 0));
  EXPECT_EQ(angle, 0.0f);
  // Opposite vectors have a zero cross product, so it cannot supply the axis; a perpendicular of
  // the first vector stands in and the angle is pi.
  RotationBetween(vector3_c(1, 0, 0), vector3_c(-1, 0, 0), &axis, &angle);
  EXPECT_TRUE(VectorNear(axis, vector3_c(0, 1, 0), 0));
  EXPECT_NEAR(angle, k_pi, 1e-6);
  RotationBetween(vector3_c(0, 1, 0), vector3_c(0, -1, 0), &axis, &angle);
  EXPECT_TRUE(VectorNear(axis, vector3_c(0, 0, -1), 0));
  // The quaternion turns a onto b through RotateByQuaternion.
  for (const auto& ab : {std::make_pair(vector3_c(1, 0, 0), vector3_c(0, 1, 0)),
                         std::make_pair(vector3_c(0, 0, 1), Normalized(vector3_c(1, -2, 0.5f))),
                         std::make_pair(Normalized(vector3_c(1, 1, 1)), Normalized(vector3_c(-1, 0.2f, -0.9f)))}) {
    // Turned in place, hence the copy of the const pair's first vector.
    vector3_c v = ab.first;
    v.RotateByQuaternion(QuaternionBetween(ab.first, ab.second));
    EXPECT_TRUE(VectorNear(v, vector3_c(ab.second.x, ab.second.y, ab.second.z), 1e-5f));
  }

  EXPECT_TRUE(VectorNear(SlerpDirection(vector3_c(1, 0, 0), vector3_c(0, 1, 0), 0.5f),
                         vector3_c(std::sqrt(0.5f), std::sqrt(0.5f), 0), 1e-5f));
  EXPECT_TRUE(VectorNear(SlerpDirection(vector3_c(1, 0, 0), vector3_c(0, 1, 0), 1.0f), vector3_c(0, 1, 0), 1e-5f));
  // Equal directions have an angle of 0, whose sine would be a zero divisor in the usual slerp
  // formula.
  EXPECT_TRUE(VectorNear(SlerpDirection(vector3_c(1, 0, 0), vector3_c(1, 0, 0), 0.3f), vector3_c(1, 0, 0), 1e-5f));
  vector3_c side, up, forward;
  // The given up leans towards forward; that part is removed and the rest normalised, so (0, 2,
  // 0.5) ends as (0, 1, 0).
  BuildFrame(vector3_c(0, 0, 3), vector3_c(0, 2, 0.5f), &side, &up, &forward);
  EXPECT_TRUE(VectorNear(forward, vector3_c(0, 0, 1), 1e-5f));
  EXPECT_TRUE(VectorNear(side, vector3_c(1, 0, 0), 1e-5f));
  EXPECT_TRUE(VectorNear(up, vector3_c(0, 1, 0), 1e-5f));
}

// The rate is clamped, so a large frame time never overshoots and a negative one never moves away.
TEST(VectorFunctionsTest, SmoothTowardsAndInterpolate) {
  const vector3_c from(1, 2, 3), to(5, -2, 11);
  const struct {
    float rate, x, y, z;
  } cases[] = {{0.25f, 2, 1, 5}, {-0.5f, 1, 2, 3}, {0.0f, 1, 2, 3}, {1.0f, 5, -2, 11}, {4.0f, 5, -2, 11}};
  // The target comes first here, whereas Interpolate takes the start first. At rate 0.25 the step
  // is a quarter of (4, -4, 8), which moves (1, 2, 3) to (2, 1, 5).
  for (const auto& c : cases) EXPECT_TRUE(VectorNear(SmoothTowards(to, from, c.rate), vector3_c(c.x, c.y, c.z), 0));
  // Interpolate extrapolates outside [0, 1].
  EXPECT_TRUE(VectorNear(Interpolate(from, to, 0.5f), vector3_c(3, 0, 7), 0));
  EXPECT_TRUE(VectorNear(Interpolate(from, to, -0.5f), vector3_c(-1, 4, -1), 0));
  EXPECT_TRUE(VectorNear(Interpolate(from, to, 1.5f), vector3_c(7, -4, 15), 0));
}

TEST(VectorFunctionsTest, AnglesDistancesAndNeighbourhoods) {
  // The shorter way round is returned: the difference 6.1 exceeds pi, so the result is 2 * pi -
  // 6.1, about 0.18.
  EXPECT_NEAR(AngleDistance(0.1f, 6.2f), 2 * k_pi - 6.1f, 1e-5);
  EXPECT_NEAR(AngleDistance(-k_pi / 2, k_pi / 2), k_pi, 1e-6);
  EXPECT_NEAR(AngleDistance(-7.0f, 0.0f), 7.0f - 2 * k_pi, 1e-5);
  EXPECT_TRUE(std::isnan(AngleDistance(-INFINITY, 0.0f)));  // ends instead of looping
  // At this size subtracting 2 * pi leaves a float unchanged, so reducing the angle step by step
  // would not finish.
  EXPECT_LE(AngleDistance(-1e30f, 0.0f), k_pi);

  vector3_c z(0, 0, 0);
  // Equal last arguments span no line to project on, and the fixed value 1000 comes back; it is
  // not a fraction of any segment.
  EXPECT_EQ(ProjectionParameter(vector3_c(1, 2, 3), z, vector3_c(1, 1, 1), vector3_c(1, 1, 1)), 1000.0f);
  EXPECT_NEAR(ProjectionParameter(vector3_c(3, 0, 0), z, z, vector3_c(4, 0, 0)), 0.75f, 1e-6);
  vector3_c q0, q1;
  // After 2 s the points stand at x = 2 and x = 8, hence 6. With acceleration the path is half of
  // 10 * 2 * 2, hence 20.
  EXPECT_FLOAT_EQ(DistanceAtTime(z, vector3_c(10, 0, 0), vector3_c(1, 0, 0), vector3_c(-1, 0, 0), 2, &q0, &q1), 6);
  EXPECT_TRUE(VectorNear(q0, vector3_c(2, 0, 0), 0));
  EXPECT_FLOAT_EQ(DistanceAtTimeAccelerated(z, z, z, z, vector3_c(0, -10, 0), z, 2, &q0, &q1), 20);
  EXPECT_TRUE(VectorNear(q0, vector3_c(0, -20, 0), 0));

  float w = -1;
  vector3_c d;
  EXPECT_TRUE(InRadius(z, vector3_c(3, 0, 0), 4, &w, &d));
  // The weight falls from 1 at the centre to 0 at the radius: 1 - 3/4 = 0.25. A miss writes 0
  // rather than leaving the old weight.
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_TRUE(VectorNear(d, vector3_c(1, 0, 0), 1e-5f));
  EXPECT_FALSE(InRadius(z, vector3_c(3, 0, 0), 2, &w, &d));
  EXPECT_EQ(w, 0.0f);
  EXPECT_TRUE(InRadius(z, z, 2, &w, &d));  // equal points: a zero direction, not a non-finite one
  EXPECT_TRUE(VectorNear(d, vector3_c(0, 0, 0), 0));
  // Equal points count as neighbours although their zero direction could not pass the cone test.
  // At distance 5 of 10 the weight is 0.5; behind the cone or past 10 the call fails.
  EXPECT_TRUE(InNeighbourhood(z, z, vector3_c(0, 0, 1), 1, 10, 0.5f, &w, &d));
  EXPECT_TRUE(VectorNear(d, vector3_c(0, 0, 0), 0));
  EXPECT_TRUE(InNeighbourhood(z, vector3_c(0, 0, 5), vector3_c(0, 0, 1), 1, 10, 0.5f, &w, &d));
  EXPECT_FLOAT_EQ(w, 0.5f);
  EXPECT_FALSE(InNeighbourhood(z, vector3_c(0, 0, -5), vector3_c(0, 0, 1), 1, 10, 0.5f, &w, &d));
  EXPECT_EQ(w, 0.0f);
  EXPECT_FALSE(InNeighbourhood(z, vector3_c(0, 0, 11), vector3_c(0, 0, 1), 1, 10, 0.5f, &w, &d));
}

TEST(VectorFunctionsTest, RandomFunctions) {
  crt_srand(1);
  for (int i = 0; i < 1000; ++i) {
    float v = RandomWalk(0.5f, 0.1f, 0, 1);
    ASSERT_GE(v, 0.4f);
    ASSERT_LE(v, 0.6f);
  }
  EXPECT_EQ(RandomWalk(0.05f, 10, 0, 1) <= 1.0f, true);
  // Draws come in the order z, y, x until the point is inside the ball.
  crt_srand(1);
  vector3_c v = RandomVectorInUnitSphere();
  // The same seed replays the same draws, so the loop must take them in the same order and reject
  // the same points as the function does.
  crt_srand(1);
  vector3_c want;
  do {
    want.z = 2 * Random() - 1;
    want.y = 2 * Random() - 1;
    want.x = 2 * Random() - 1;
  } while (!(want.Length() < 1));
  EXPECT_TRUE(VectorNear(v, vector3_c(want.x, want.y, want.z), 0));
  for (int i = 0; i < 200; ++i) {
    ASSERT_LT(RandomVectorInUnitSphere().Length(), 1.0f);
    ASSERT_NEAR(RandomUnitVector().Length(), 1.0f, 1e-5);
  }
}

}  // namespace
