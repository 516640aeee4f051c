/*
 * Checks the collision model from outside, through its public calls. Small hand-made triangles
 * cover rays, segment limits, placement, misuse and the kinds of contact, with expected values
 * that can be worked out by hand. A larger test reads two meshes and many placements from a file
 * written by a Python script and compares each clear answer with the one stored there. Contact
 * points are judged by a separate point-to-triangle distance in double precision, so the tests do
 * not lean on the geometry they check.
 */
#include "coldet/mesh_collision_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace {

using model_ptr = std::unique_ptr<mesh_collision_model_c>;

struct corners_t {
  float p[3][3];
};

// Returns a finalized model, ready for tests; an empty list gives a finalized model without
// triangles.
model_ptr Model(const std::vector<corners_t>& _triangles) {
  model_ptr m(mesh_collision_model_c::Create(false));
  for (const corners_t& t : _triangles) m->AddTriangle(t.p[0], t.p[1], t.p[2]);
  m->Finalize();
  return m;
}

const float k_inf = std::numeric_limits<float>::infinity();
// Lies in the plane y = 0, and k_raised is the same triangle at y = 0.5, so a vertical ray at x =
// z = 0.25 passes through both.
const corners_t k_floor = {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}};
const corners_t k_raised = {{{0, 0.5f, 0}, {1, 0.5f, 0}, {0, 0.5f, 1}}};

double Dot(const double _a[3], const double _b[3]) { return _a[0] * _b[0] + _a[1] * _b[1] + _a[2] * _b[2]; }

double SegmentDistance(const double _p[3], const double _a[3], const double _b[3]) {
  double ab[3], ap[3];
  for (int i = 0; i < 3; ++i) ab[i] = _b[i] - _a[i], ap[i] = _p[i] - _a[i];
  const double len = Dot(ab, ab);
  const double t = len > 0 ? std::clamp(Dot(ap, ab) / len, 0.0, 1.0) : 0.0;
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = ap[i] - t * ab[i];
  return std::sqrt(Dot(d, d));
}

// Distance of a point from a triangle of nine floats: to its plane inside it, else to the nearest edge.
double TriangleDistance(const float _point[3], const float _t[9]) {
  double p[3], c[3][3];
  for (int i = 0; i < 3; ++i) {
    p[i] = _point[i];
    for (int k = 0; k < 3; ++k) c[k][i] = _t[3 * k + i];
  }
  double e1[3], e2[3], n[3];
  for (int i = 0; i < 3; ++i) e1[i] = c[1][i] - c[0][i], e2[i] = c[2][i] - c[0][i];
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  // A point counts as inside when it is on the inner side of all three edges, edges included; n
  // follows the winding, so either corner order works. For k_floor and (0.25, 0.3, 0.25), n is (0,
  // -1, 0) and the distance is 0.3. A triangle without area has no plane and goes straight to the
  // edge distances.
  bool inside = Dot(n, n) > 0;
  for (int k = 0; k < 3 && inside; ++k) {
    const double* a = c[k];
    const double* b = c[(k + 1) % 3];
    double ab[3], ap[3], x[3];
    for (int i = 0; i < 3; ++i) ab[i] = b[i] - a[i], ap[i] = p[i] - a[i];
    x[0] = ab[1] * ap[2] - ab[2] * ap[1];
    x[1] = ab[2] * ap[0] - ab[0] * ap[2];
    x[2] = ab[0] * ap[1] - ab[1] * ap[0];
    inside = Dot(x, n) >= 0;
  }
  if (inside) {
    double ap[3];
    for (int i = 0; i < 3; ++i) ap[i] = p[i] - c[0][i];
    return std::fabs(Dot(ap, n)) / std::sqrt(Dot(n, n));
  }
  return std::min({SegmentDistance(p, c[0], c[1]), SegmentDistance(p, c[1], c[2]), SegmentDistance(p, c[2], c[0])});
}

void Translation(float _m[16], float _x, float _y, float _z) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, _x, _y, _z, 1};
  std::memcpy(_m, m, sizeof(m));
}

}  // namespace

TEST(MeshCollisionModel, RayHitsTriangleFromEitherSideWithItsCornersInOrder) {
  model_ptr m = Model({k_floor});
  // The ray starts one unit above or below the floor and points back at it, so the same point must
  // come out of both directions.
  for (float y : {1.0f, -1.0f}) {
    const float origin[3] = {0.25f, y, 0.25f}, direction[3] = {0, -y, 0};
    ASSERT_TRUE(m->RayCollision(origin, direction, true, 0, k_inf)) << "from y " << y;
    float point[3], mine[9];
    ASSERT_TRUE(m->GetCollisionPoint(point, true));
    EXPECT_FLOAT_EQ(point[0], 0.25f);
    EXPECT_FLOAT_EQ(point[1], 0.0f);
    EXPECT_FLOAT_EQ(point[2], 0.25f);
    ASSERT_TRUE(m->GetCollidingTriangles(mine, nullptr, true));
    // The corners as added, so the caller's (c1 - c0) x (c2 - c0) is (0, -1, 0).
    EXPECT_EQ(std::memcmp(mine, k_floor.p, sizeof(mine)), 0);
  }
  // Here x + z is 1.6, beyond the triangle's slanted edge at x + z = 1.
  const float away[3] = {0.8f, 1, 0.8f}, down[3] = {0, -1, 0};
  EXPECT_FALSE(m->RayCollision(away, down, true, 0, k_inf)) << "beside the triangle";
  // The sevens are markers: they show that a query without a hit writes nothing.
  float point[3] = {7, 7, 7};
  EXPECT_FALSE(m->GetCollisionPoint(point, true)) << "a missed ray leaves no intersection";
  EXPECT_EQ(point[0], 7.0f);
}

TEST(MeshCollisionModel, RayModesAndSegmentLimits) {
  // The far triangle (seen from above) first.
  model_ptr m = Model({k_floor, k_raised});
  // From y = 1 downwards the raised triangle is met at 0.5 and the floor at 1; from y = -1 upwards
  // the floor comes first, at 1. A direction of length 2 halves the parameter, so 0.5 becomes
  // 0.25. A minimum of 0.6 excludes the raised triangle and leaves the floor as the only valid
  // hit, with or without the closest mode.
  struct case_t {
    const char* name;
    float origin_y, direction_y;
    bool closest;
    float min, max;
    float want;  // the hit parameter, -1 for none, 0 for either triangle
  } const cases[] = {
      {"nearest from above", 1, -1, true, 0, k_inf, 0.5f},
      {"nearest from below", -1, 1, true, 0, k_inf, 1.0f},
      {"nearest below the minimum: the next one inside", 1, -1, true, 0.6f, k_inf, 1.0f},
      {"both beyond the maximum", 1, -1, true, 0, 0.4f, -1},
      {"both below the minimum", 1, -1, true, 1.2f, k_inf, -1},
      {"first hit accepts either", 1, -1, false, 0, k_inf, 0},
      {"first hit inside the segment", 1, -1, false, 0.6f, 2, 1.0f},
      {"parameter along a longer direction", 1, -2, true, 0, k_inf, 0.25f},
      {"pointing away", 1, 1, true, 0, k_inf, -1},
      {"minimum above maximum", 1, -1, true, 2, 1, -1},
      {"NaN origin", std::nanf(""), -1, true, 0, k_inf, -1},
  };
  for (const case_t& c : cases) {
    const float origin[3] = {0.25f, c.origin_y, 0.25f}, direction[3] = {0, c.direction_y, 0};
    const bool hit = m->RayCollision(origin, direction, c.closest, c.min, c.max);
    ASSERT_EQ(hit, c.want >= 0) << c.name;
    if (!hit) continue;
    float point[3];
    ASSERT_TRUE(m->GetCollisionPoint(point, true));
    // The model does not return the parameter, so it is recovered from the height of the hit
    // point.
    const float t = (point[1] - c.origin_y) / c.direction_y;
    if (c.want > 0)
      EXPECT_FLOAT_EQ(t, c.want) << c.name;
    else
      EXPECT_TRUE(t == 0.5f || t == 1.0f) << c.name << ": " << t;
  }
}

TEST(MeshCollisionModel, RayMeetsPlacedModelAndAnswersInBothSpaces) {
  model_ptr m = Model({k_floor});
  // A quarter turn about z, twice the size, then moved to x = 5: the triangle stands in the plane x = 5.
  const float placed[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1};
  m->SetTransform(placed);
  const float origin[3] = {7, 0.5f, 0.5f}, direction[3] = {-1, 0, 0};
  ASSERT_TRUE(m->RayCollision(origin, direction, true, 0, k_inf));
  float model[3], world[3], mine[9];
  ASSERT_TRUE(m->GetCollisionPoint(model, true));
  ASSERT_TRUE(m->GetCollisionPoint(world, false));
  // The model point (0.25, 0, 0.25) goes to 0.25 * (0, 2, 0) + 0.25 * (0, 0, 2) + (5, 0, 0) = (5,
  // 0.5, 0.5), which is where the ray at y = z = 0.5 crosses x = 5.
  const float want_model[3] = {0.25f, 0, 0.25f}, want_world[3] = {5, 0.5f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(model[i], want_model[i], 1e-6f);
    EXPECT_NEAR(world[i], want_world[i], 1e-6f);
  }
  ASSERT_TRUE(m->GetCollidingTriangles(mine, nullptr, false));
  const float want_corners[9] = {5, 0, 0, 5, 2, 0, 5, 0, 2};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mine[i], want_corners[i], 1e-6f) << i;
  // The segment runs along the direction as given, in the world.
  EXPECT_FALSE(m->RayCollision(origin, direction, true, 0, 1.9f));
  // From x = 7 to x = 5 along a unit direction is parameter 2: past a limit of 1.9, but between
  // 1.9 and 2.1. A parameter measured in model units would fail this pair.
  EXPECT_TRUE(m->RayCollision(origin, direction, true, 1.9f, 2.1f));
}

TEST(MeshCollisionModel, MisuseThrowsInconsistency) {
  model_ptr built = Model({k_floor});
  EXPECT_THROW(built->AddTriangle(k_raised.p[0], k_raised.p[1], k_raised.p[2]), Inconsistency);
  EXPECT_THROW(built->Finalize(), Inconsistency);

  model_ptr open(mesh_collision_model_c::Create(true));
  open->AddTriangle(k_floor.p[0], k_floor.p[1], k_floor.p[2]);
  const float origin[3] = {0.25f, 1, 0.25f}, direction[3] = {0, -1, 0};
  EXPECT_THROW(open->RayCollision(origin, direction, true, 0, k_inf), Inconsistency);
  EXPECT_THROW(built->Collision(open.get()), Inconsistency);
  // Both orders are tried, because the check has to cover the calling model as well as its
  // argument.
  EXPECT_THROW(open->Collision(built.get()), Inconsistency);
  EXPECT_FALSE(built->Collision(nullptr));

  model_ptr empty = Model({});
  EXPECT_FALSE(empty->RayCollision(origin, direction, true, 0, k_inf));
  EXPECT_FALSE(empty->Collision(built.get()));
  EXPECT_FALSE(built->Collision(empty.get()));
}

// Single triangles that touch in the ways a contact can take: the point lies on both.
TEST(MeshCollisionModel, ContactPointLiesOnBothTriangles) {
  struct case_t {
    const char* name;
    corners_t a, b;
  } const cases[] = {
      {"crossing", {{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}}, {{{0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, {1.5f, 0, -1}}}},
      {"overlapping in one plane",
       {{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}},
       {{{0.5f, 0, 0.5f}, {3, 0, 0.5f}, {0.5f, 0, 3}}}},
      {"sharing a corner", {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {{{0, 0, 0}, {-1, 1, 0}, {0, 1, -1}}}},
      {"edge on a face", {{{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}}, {{{0.2f, 0, 0.2f}, {0.8f, 0, 0.2f}, {0.5f, 1, 0.2f}}}},
  };
  for (const case_t& c : cases) {
    model_ptr a = Model({c.a}), b = Model({c.b});
    ASSERT_TRUE(a->Collision(b.get())) << c.name;
    float point[3], mine[9], theirs[9];
    ASSERT_TRUE(a->GetCollisionPoint(point, true));
    ASSERT_TRUE(a->GetCollidingTriangles(mine, theirs, true));
    // An exact byte comparison is right here, since the corners in model space are copies of what
    // was added. The point is computed, so it gets a tolerance instead.
    EXPECT_EQ(std::memcmp(mine, c.a.p, sizeof(mine)), 0) << c.name;
    EXPECT_EQ(std::memcmp(theirs, c.b.p, sizeof(theirs)), 0) << c.name;
    EXPECT_LT(TriangleDistance(point, mine), 1e-6) << c.name;
    EXPECT_LT(TriangleDistance(point, theirs), 1e-6) << c.name;
  }
}

// Two bumpy spheres (radii about 1 and 0.45) in random rigid placements against a float64 brute force over every
// pair of triangles.
TEST(MeshCollisionModel, PlacementsAgreeWithFloat64BruteForce) {
  const uint32_t count = 2000;
  const std::string path = test_support::ScratchDir() + "/placements.bin";
  ASSERT_EQ(test_support::RunPython(std::string(COLDET_TEST_DIR) + "/coldet_model.py",
                                    {path, "20261216", std::to_string(count)}),
            0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  size_t at = 0;
  auto read = [&](void* _out, size_t _size) {
    ASSERT_LE(at + _size, bytes.size());
    std::memcpy(_out, bytes.data() + at, _size);
    at += _size;
  };
  // The file holds a mesh count, then for each mesh a triangle count and its corners as raw
  // floats. A placement count follows, and for each placement two 16-float transforms, the
  // expected answer and a margin, 64 + 64 + 4 + 4 = 136 bytes. The reads below must keep this
  // order.
  uint32_t meshes = 0;
  read(&meshes, 4);
  ASSERT_EQ(meshes, 2u);
  std::vector<corners_t> triangles[2];
  for (std::vector<corners_t>& mesh : triangles) {
    uint32_t n = 0;
    read(&n, 4);
    ASSERT_EQ(n, 500u);
    mesh.resize(n);
    read(mesh.data(), sizeof(corners_t) * n);
  }
  model_ptr big = Model(triangles[0]), small = Model(triangles[1]);

  uint32_t placements = 0;
  read(&placements, 4);
  ASSERT_EQ(placements, count);
  int compared = 0, hits = 0, inside = 0;
  // Set as the small model's own transform when another is passed in; if the argument were
  // ignored, the model would be tested at x = 100.
  float elsewhere[16];
  Translation(elsewhere, 100, 0, 0);
  for (uint32_t k = 0; k < placements; ++k) {
    float m1[16], m2[16], margin = 0;
    uint32_t want = 0;
    read(m1, sizeof(m1));
    read(m2, sizeof(m2));
    read(&want, 4);
    read(&margin, 4);
    // Placements with a margin this small are read but not compared, so the reads stay in step
    // with the file.
    if (margin < 1e-4f) continue;
    ++compared;
    big->SetTransform(m1);
    // Every third placement hands the small model's transform to the test in place of its own.
    bool got;
    if (k % 3 == 0) {
      small->SetTransform(elsewhere);
      got = big->Collision(small.get(), -1, 0, m2);
    } else {
      small->SetTransform(m2);
      got = big->Collision(small.get());
    }
    ASSERT_EQ(got, want != 0) << "placement " << k;
    // Elements 12 to 14 are the translation row. With centres less than 0.3 apart, the small
    // sphere reaches about 0.3 + 0.45 = 0.75 from the big one's centre, short of its radius of
    // about 1.
    const float dx = m1[12] - m2[12], dy = m1[13] - m2[13], dz = m1[14] - m2[14];
    if (!got && std::sqrt(dx * dx + dy * dy + dz * dz) < 0.3f) ++inside;
    if (!got) continue;
    ++hits;
    float point[3], world[3], mine[9], theirs[9];
    ASSERT_TRUE(big->GetCollisionPoint(point, true));
    ASSERT_TRUE(big->GetCollisionPoint(world, false));
    ASSERT_TRUE(big->GetCollidingTriangles(mine, theirs, true));
    // In model space each triangle is in its own model's space, so the point can be measured
    // against mine alone. The world query below puts both in one space.
    EXPECT_LT(TriangleDistance(point, mine), 1e-4) << "placement " << k;
    ASSERT_TRUE(big->GetCollidingTriangles(mine, theirs, false));
    EXPECT_LT(TriangleDistance(world, theirs), 1e-4) << "placement " << k;
    EXPECT_LT(TriangleDistance(world, mine), 1e-4) << "placement " << k;
  }
  EXPECT_EQ(at, bytes.size());
  // These lower bounds keep the test from passing with too few compared placements, hits or
  // enclosed cases.
  EXPECT_GT(compared, 1900);
  EXPECT_GT(hits, 500);
  EXPECT_GT(inside, 50) << "placements with the small mesh wholly inside the big one";

  // Both at the origin: the small sphere inside the big one touches none of its triangles.
  float identity[16];
  Translation(identity, 0, 0, 0);
  big->SetTransform(identity);
  small->SetTransform(identity);
  // Asked both ways round, since containment must count as no contact whichever model makes the
  // call.
  EXPECT_FALSE(big->Collision(small.get()));
  EXPECT_FALSE(small->Collision(big.get()));
}
