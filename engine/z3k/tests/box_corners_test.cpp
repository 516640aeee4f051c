#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/matrix.h"
#include "z3k/bounding_box.h"
#include "z3k/box_corners.h"

namespace {

// Clip space straight from the box: the identity matrix.
uint32_t Classify(const vector3_c& _min, const vector3_c& _max, uint32_t _mask = 0) {
  return box_corners_c(_min, _max).ClipTest(_mask);
}

}  // namespace

TEST(BoxCorners, CornerOrderAndCount) {
  box_corners_c box(vector3_c(0, 0, 0), vector3_c(1, 2, 3));
  ASSERT_EQ(box.GetCount(), 8u);
  const vector4_c& c5 = box.GetCorners()[5];
  EXPECT_EQ(c5.x, 1);
  EXPECT_EQ(c5.y, 0);
  EXPECT_EQ(c5.z, 3);
  EXPECT_EQ(c5.w, 1);
  EXPECT_EQ(box_corners_c(vector3_c(0, 0, 2), vector3_c(1, 1, 2)).GetCount(), 4u);

  box_corners_c empty;
  EXPECT_EQ(empty.GetCount(), 8u);
  EXPECT_EQ(empty.GetMin().x, -FLT_MAX);  // the corners mix +FLT_MAX and -FLT_MAX
  EXPECT_EQ(bounding_box_c(box).GetMax().z, 3);
}

TEST(BoxCorners, ClassificationCases) {
  struct case_t {
    const char* what;
    vector3_c min, max;
    uint32_t mask, want;
  } cases[] = {
      {"wholly inside", {-0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, 0, 0x7F},
      {"behind the camera, straddling left and right", {-2, -0.5f, -3}, {2, 0.5f, 0}, 0, 0},
      {"straddling near only", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0, 0x40 | 62},
      {"beyond far", {-0.5f, -0.5f, 1.5f}, {0.5f, 0.5f, 2}, 0, 0},
      {"straddling right and top", {0.5f, 0.5f, 0.2f}, {2, 2, 0.8f}, 0, 0x40 | 1 | 2 | 16 | 32},
      {"outside left", {-3, -0.5f, 0.2f}, {-2, 0.5f, 0.8f}, 0, 0},
      {"outside left, but left already passed", {-3, -0.5f, 0.2f}, {-2, 0.5f, 0.8f}, 2, 0x7F},
      {"a mask of 0x7F skips the test", {5, 5, 5}, {6, 6, 6}, 0x7F, 0x7F},
  };
  for (const case_t& c : cases) EXPECT_EQ(Classify(c.min, c.max, c.mask), c.want) << c.what;
}

TEST(BoxCorners, FlatBoxCountsItsFirstFourCorners) {
  // The four hidden corners would lie beyond far; a flat box never looks at them.
  box_corners_c flat(vector3_c(-0.5f, -0.5f, 0.5f), vector3_c(0.5f, 0.5f, 0.5f));
  vector4_c* corners = const_cast<vector4_c*>(flat.GetCorners());
  for (int k = 4; k < 8; ++k) corners[k].z = 5;
  EXPECT_EQ(flat.ClipTest(0), 0x7Fu);
}

TEST(BoxCorners, PointsWithZeroW) {
  // x > -w and y > -w need x, y > 0; near and far can never hold together.
  vector4_c p(0.5f, 0.5f, 0.5f, 0);
  EXPECT_EQ(ClipMask(&p, 1, 0), 0u);
  vector4_c q(0.5f, 0.5f, -0.5f, 0);
  EXPECT_EQ(ClipMask(&q, 1, 1 | 4 | 8), 0x7Fu);
  EXPECT_EQ(ClipMask(&q, 1, 1), 0u);  // x <= 0 and x > 0 cannot hold together either
  vector4_c r(-0.5f, 0.5f, -0.5f, 0);
  EXPECT_EQ(ClipMask(&r, 1, 1 | 4 | 8), 0u);
}

TEST(BoxCorners, TransformAndExtremes) {
  // A projection-like matrix that copies z into w.
  matrix4x4_c m;
  m.SetIdentity();
  m.m[2][3] = 1;
  m.m[3][3] = 0;
  box_corners_c box(vector3_c(-1, -1, 1), vector3_c(1, 1, 2));
  box.Transform(m);
  vector4_c lo = box.GetMin(), hi = box.GetMax();
  EXPECT_EQ(lo.w, 1);
  EXPECT_EQ(hi.w, 2);
  // w = z: far holds on its bound, x > -w and y > -w fail at the corners with x = -1 or y = -1 and w = 1.
  EXPECT_EQ(box.ClipTest(0), 0x40u | 1 | 4 | 8 | 32);
  // A box from the corners divides an extreme by its w when that is not 1.
  bounding_box_c b(box);
  EXPECT_EQ(b.GetMin().x, -1);
  EXPECT_EQ(b.GetMax().x, 0.5f);
  EXPECT_EQ(b.GetMax().z, 1);
}

TEST(BoxCorners, ClipBoxAnswersAsTheTransformedCorners) {
  const float inf = HUGE_VALF, nan = std::nanf("");
  const bounding_box_c boxes[] = {
      {{-1.5f, -0.25f, 0.1f}, {3.0f, 0.75f, 7.0f}},  {{-0.2f, -0.1f, 2.0f}, {0.1f, 0.3f, 2.0f}},  // flat in z
      {{-0.0f, 0.0f, 1.0f}, {0.0f, -0.0f, 1.5f}},    {{1e30f, -1e-30f, -0.0f}, {-1e30f, 1e-30f, 0.0f}},
      {{-inf, nan, 1.0f}, {inf, 2.0f, nan}},         {{-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 40.0f}},
      {{-40.0f, -0.5f, 2.0f}, {-20.0f, 0.5f, 3.0f}}, bounding_box_c()};
  matrix4x4_c projection;
  const float values[16] = {1.3f, -0.0f, 0.2f, 0.0f, 0.1f, 1.7f,  -0.4f, 0.0f,
                            0.3f, 0.6f,  1.1f, 1.0f, 5.5f, -2.0f, -1.0f, 0.0f};
  for (int i = 0; i < 16; ++i) projection.m[i / 4][i % 4] = values[i];
  matrix4x4_c odd = projection;
  odd.m[1][1] = nan;
  odd.m[3][0] = -inf;
  matrix4x4_c identity;
  identity.SetIdentity();
  for (const matrix4x4_c& m : {projection, odd, identity}) {
    for (const bounding_box_c& box : boxes) {
      box_corners_c corners(box);
      corners.Transform(m);
      for (uint32_t mask : {0u, 1u, 2u | 4u, 0x40u | 32u, 62u, 0x7Fu})
        EXPECT_EQ(ClipBox(box, m, mask), corners.ClipTest(mask)) << box.GetMin().x << " " << mask;
    }
  }
}

TEST(BoxCorners, PointsThatAreNotNumbersAreInsideNoPlane) {
  const float nan = std::nanf("");
  struct case_t {
    vector4_c point;
    uint32_t mask, want;
  } cases[] = {
      {{nan, 0.5f, 0.5f, 1}, 2 | 4, 0x7F},  // only left and right look at x
      {{nan, 0.5f, 0.5f, 1}, 2, 0},         {{0.5f, nan, 0.5f, 1}, 8 | 16, 0x7F},
      {{0.5f, 0.5f, nan, 1}, 1 | 32, 0x7F}, {{0.5f, 0.5f, nan, 1}, 32, 0},
      {{0.5f, 0.5f, 0.5f, nan}, 1, 0},      {{0.5f, 0.5f, 0.5f, nan}, 2 | 4 | 8 | 16 | 32, 0x7F},
  };
  for (const case_t& c : cases) EXPECT_EQ(ClipMask(&c.point, 1, c.mask), c.want) << c.mask;
}
