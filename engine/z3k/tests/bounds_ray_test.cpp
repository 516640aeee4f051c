/*
 * Checks boxes, rectangle and one-sided triangle ray tests, fresh ray records and Crc32 against
 * known answers. The random test has a Python script write cases together with its own answers to
 * a scratch file, then replays them through the C++ code within a tolerance. Box distances must
 * also equal, down to the last bit, the smallest of six separate rectangle distances. FLT_MAX
 * stands for a miss throughout, so hits are counted by comparing with it. The other tests pin edge
 * rules on small hand-made shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "support.h"
#include "vector_check.h"
#include "z3k/bounding_box.h"
#include "z3k/crc32.h"
#include "z3k/rt_primitive.h"

namespace {

using test_support::VectorEq;

// Reads three consecutive floats, so at least three must remain at the pointer.
vector3_c V(const float* _p) { return vector3_c(_p[0], _p[1], _p[2]); }

// Both misses, or both hits within a relative 1e-5.
bool SameDistance(float _got, float _want) {
  // A miss has to match exactly. The relative tolerance at FLT_MAX would be about 3.4e33, so a
  // huge finite distance just below it could otherwise pass for a miss.
  if (_want == FLT_MAX || _got == FLT_MAX) return _got == _want;
  // Absolute below 1 and relative above: a wanted 0.5 allows 1e-5, a wanted 200 allows 2e-3. A NaN
  // on either side fails the comparison.
  return std::fabs(_got - _want) <= 1e-5f * std::max(1.0f, std::fabs(_want));
}

// One tolerance serves all three components, taken from the size of the whole result and never
// below 1e-5. A scale of 50 allows 5e-4.
bool Near(const vector3_c& _got, const float* _want, float _scale) {
  float tolerance = 1e-5f * std::max(1.0f, _scale);
  return std::fabs(_got.x - _want[0]) <= tolerance && std::fabs(_got.y - _want[1]) <= tolerance &&
         std::fabs(_got.z - _want[2]) <= tolerance;
}

// Shared by several tests, hence const; a test that transforms it works on a copy.
const bounding_box_c k_unit(vector3_c(0, 0, 0), vector3_c(1, 1, 1));

// The six faces one by one as rectangles, the nearest in face order: the form the lanes must match bit for bit.
float FacesOneByOne(const bounding_box_c& _box, const ray_t& _ray) {
  const vector3_c &lo = _box.GetMin(), &hi = _box.GetMax();
  // The two corners of a face agree on its axis (1, 2, 3 for x, y, z). For the unit box and a ray
  // from (-5, 0.5, 0.5) along +x, the x faces give 5 and 6, the four others are parallel to the
  // ray and miss, and the result is 5.
  const float t[6] = {
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 1, lo, vector3_c(lo.x, hi.y, hi.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 1, vector3_c(hi.x, lo.y, lo.z), hi),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 2, lo, vector3_c(hi.x, lo.y, hi.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 2, vector3_c(lo.x, hi.y, lo.z), hi),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 3, lo, vector3_c(hi.x, hi.y, lo.z)),
      rt_aa_rectangle_c::IntersectRayRectangle(_ray, 3, vector3_c(lo.x, lo.y, hi.z), hi),
  };
  float best = FLT_MAX;
  // A later face replaces the best only when strictly smaller, so a tie keeps the earlier one.
  // Between -0 and +0 this decides the sign bit, which the callers compare.
  for (float d : t) best = std::min(best, d);
  return best;
}

}  // namespace

TEST(BoundingBox, AgreesWithTheFloatModelOnRandomCases) {
  const int count = 10000;
  std::string path = test_support::ScratchDir() + "/cases.bin";
  // ASSERT stops the test here when the script fails, before a missing or stale file is read.
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/ray_model.py", {path, std::to_string(count), "7"}),
            0);
  std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  // Floats per case: ray origin 0, direction 3, box 6 to 11, point 12, matrix 15 to 26, triangle
  // 27 to 35, rectangle axis 36 and corners 37 to 42, the twelve model answers 43 to 54, triangle
  // ray direction 55 to 57. A change here has to be made in the script too.
  const int stride = 58;
  // The exact size, 10000 * 58 * 4 = 2320000 bytes, keeps the offsets in the loop inside the
  // buffer.
  ASSERT_EQ(bytes.size(), size_t(count) * stride * 4);
  std::vector<float> all(bytes.size() / 4);
  // Copying the bytes into real floats avoids alignment and aliasing trouble; the file must hold
  // 4-byte floats in the byte order of this machine.
  std::memcpy(all.data(), bytes.data(), bytes.size());

  int box_hits = 0, triangle_hits = 0, rectangle_hits = 0;
  for (int i = 0; i < count; ++i) {
    const float* c = &all[size_t(i) * stride];
    ray_t ray(V(c + 0), V(c + 3));
    bounding_box_c box(V(c + 6), V(c + 9));
    matrix4x3_c m;
    // Fills the matrix in one go, which relies on its four rows of three floats lying one after
    // another.
    std::memcpy(&m.m[0][0], c + 15, 12 * sizeof(float));
    const float* r = c + 43;

    float d = box.RayDistance(ray);
    ASSERT_TRUE(SameDistance(d, r[0])) << "case " << i << ": box distance " << d << ", model " << r[0];
    const float faces = FacesOneByOne(box, ray);
    // Comparing bytes tells -0 from +0, which == would not, and accepts a NaN with the same bits,
    // which == would reject.
    ASSERT_EQ(std::memcmp(&d, &faces, sizeof(float)), 0) << "case " << i << ": " << d << ", faces one by one " << faces;
    box_hits += d != FLT_MAX;

    vector3_c p = box.ClosestPoint(V(c + 12));
    ASSERT_TRUE(Near(p, r + 1, 0.0f)) << "case " << i << ": closest point";

    // Transform changes the box in place, so it gets a copy.
    bounding_box_c moved = box;
    moved.Transform(m);
    float scale = 0.0f;
    // The largest of the six expected coordinates sets the tolerance for all of them, since a
    // small coordinate can be the difference of large terms. An expected 0.01 beside a 300 is
    // allowed an error of 3e-3.
    for (int k = 0; k < 6; ++k) scale = std::max(scale, std::fabs(r[4 + k]));
    ASSERT_TRUE(Near(moved.GetMin(), r + 4, scale)) << "case " << i << ": transformed minimum";
    ASSERT_TRUE(Near(moved.GetMax(), r + 7, scale)) << "case " << i << ": transformed maximum";

    // The triangle ray shares the origin of the case but has its own direction, stored after the
    // answers.
    ray_t triangle_ray(V(c + 0), V(c + 55));
    float t = rt_one_sided_triangle_c(V(c + 27), V(c + 30), V(c + 33)).Intersect(triangle_ray);
    ASSERT_TRUE(SameDistance(t, r[10])) << "case " << i << ": triangle " << t << ", model " << r[10];
    triangle_hits += t != FLT_MAX;

    // The axis travels as a float like the rest of the record; small whole numbers convert back
    // exactly.
    float q = rt_aa_rectangle_c(int(c[36]), V(c + 37), V(c + 40)).Intersect(ray);
    ASSERT_TRUE(SameDistance(q, r[11])) << "case " << i << ": rectangle " << q << ", model " << r[11];
    rectangle_hits += q != FLT_MAX;
  }
  // The cases must exercise both answers of each test.
  EXPECT_GT(box_hits, count / 5);
  EXPECT_GT(triangle_hits, count / 10);
  EXPECT_GT(rectangle_hits, count / 10);
}

TEST(BoundingBox, ValidityUnionAndIntersection) {
  bounding_box_c empty;
  EXPECT_FALSE(empty.IsValid());
  // Comparisons with NaN are false, so a check written as "invalid if min > max" would let this
  // box through.
  EXPECT_FALSE(bounding_box_c(vector3_c(0, NAN, 0), vector3_c(1, 1, 1)).IsValid());
  // Bounds are inclusive: a single point is a valid box.
  EXPECT_TRUE(bounding_box_c(vector3_c(1, 1, 1), vector3_c(1, 1, 1)).IsValid());

  bounding_box_c u;
  // The empty box has its minimum at FLT_MAX and its maximum at -FLT_MAX, so it is neutral in a
  // union: min(FLT_MAX, 0) is 0 and max(-FLT_MAX, 1) is 1.
  u.Union(empty, k_unit);
  EXPECT_TRUE(VectorEq(u.GetMin(), vector3_c(0, 0, 0)));
  EXPECT_TRUE(VectorEq(u.GetMax(), vector3_c(1, 1, 1)));
  u.Union(k_unit, empty);
  EXPECT_TRUE(VectorEq(u.GetMax(), vector3_c(1, 1, 1)));
  // Union replaces what the target held: the unit box from the call before must not survive here.
  u.Union(empty, empty);
  EXPECT_TRUE(VectorEq(u.GetMin(), vector3_c(FLT_MAX, FLT_MAX, FLT_MAX)));
  EXPECT_TRUE(VectorEq(u.GetMax(), vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX)));
  u.Union(k_unit, bounding_box_c(vector3_c(-1, 0.5f, 0.5f), vector3_c(0.5f, 3, 0.5f)));
  EXPECT_TRUE(VectorEq(u.GetMin(), vector3_c(-1, 0, 0)));
  EXPECT_TRUE(VectorEq(u.GetMax(), vector3_c(1, 3, 1)));

  bounding_box_c i;
  // The larger minimum is 2 and the smaller maximum is 1, so nothing overlaps. Only invalidity is
  // required of the result, not particular corners.
  i.Intersection(k_unit, bounding_box_c(vector3_c(2, 2, 2), vector3_c(3, 3, 3)));
  EXPECT_FALSE(i.IsValid());
  // An empty operand, neutral in a union, wins in an intersection: max(0, FLT_MAX) is FLT_MAX.
  i.Intersection(k_unit, empty);
  EXPECT_TRUE(VectorEq(i.GetMin(), vector3_c(FLT_MAX, FLT_MAX, FLT_MAX)));
  i.Intersection(k_unit, bounding_box_c(vector3_c(0.5f, -1, 0.25f), vector3_c(2, 0.5f, 0.75f)));
  EXPECT_TRUE(VectorEq(i.GetMin(), vector3_c(0.5f, 0, 0.25f)));
  EXPECT_TRUE(VectorEq(i.GetMax(), vector3_c(1, 0.5f, 0.75f)));
}

TEST(BoundingBox, CornersSizeCentreAndRadius) {
  bounding_box_c b(vector3_c(0, 0, 0), vector3_c(1, 2, 3));
  // Each bit of the index picks the maximum on one axis: bit 0 x, bit 1 y, bit 2 z. Index 5 is
  // binary 101, so x and z are at their maximum and y at its minimum.
  EXPECT_TRUE(VectorEq(b.GetCorner(5), vector3_c(1, 0, 3)));
  // Only the low three bits count: 13 = 8 + 5 names corner 5 again.
  EXPECT_TRUE(VectorEq(b.GetCorner(13), vector3_c(1, 0, 3)));
  EXPECT_TRUE(VectorEq(b.GetCorner(0), vector3_c(0, 0, 0)));
  EXPECT_TRUE(VectorEq(b.GetCorner(6), vector3_c(0, 2, 3)));
  EXPECT_TRUE(VectorEq(b.GetSize(), vector3_c(1, 2, 3)));
  EXPECT_TRUE(VectorEq(b.GetCenter(), vector3_c(0.5f, 1, 1.5f)));
  // The radius is half the diagonal: 1 + 4 + 9 = 14, so about 1.87.
  EXPECT_FLOAT_EQ(b.GetRadius(), std::sqrt(14.0f) / 2);
}

TEST(BoundingBox, RayDistanceEdgeCases) {
  EXPECT_FLOAT_EQ(k_unit.RayDistance(ray_t(vector3_c(-5, 0.5f, 0.5f), vector3_c(1, 0, 0))), 5);
  // Distances count in lengths of the direction vector, which need not be normalised: 5 units at 2
  // per step are 2.5.
  EXPECT_FLOAT_EQ(k_unit.RayDistance(ray_t(vector3_c(-5, 0.5f, 0.5f), vector3_c(2, 0, 0))), 2.5f);
  EXPECT_EQ(k_unit.RayDistance(ray_t(vector3_c(-5, 0.5f, 0.5f), vector3_c(-1, 0, 0))), FLT_MAX);
  // From inside: the exit.
  EXPECT_FLOAT_EQ(k_unit.RayDistance(ray_t(vector3_c(0.5f, 0.5f, 0.5f), vector3_c(1, 0, 0))), 0.5f);
  // Grazing the edge y = 1, z = 1 still hits.
  EXPECT_FLOAT_EQ(k_unit.RayDistance(ray_t(vector3_c(-2, 1, 1), vector3_c(1, 0, 0))), 2);
  EXPECT_EQ(k_unit.RayDistance(ray_t(vector3_c(-2, 1.001f, 1), vector3_c(1, 0, 0))), FLT_MAX);
}

TEST(BoundingBox, RayDistanceIsTheFacesOneByOneBitForBit) {
  const float inf = INFINITY, nan = NAN;
  const bounding_box_c boxes[] = {
      k_unit,
      bounding_box_c(vector3_c(-3, -0.5f, 2), vector3_c(4, 0.25f, 9)),
      bounding_box_c(vector3_c(2, 2, 2), vector3_c(2, 5, 7)),  // flat in x
      bounding_box_c(vector3_c(1, 1, 1), vector3_c(1, 1, 1)),  // a point
      bounding_box_c(vector3_c(-1e30f, -2, -1e30f), vector3_c(1e30f, 3, 1e30f)),
      bounding_box_c(vector3_c(-inf, 0, 0), vector3_c(inf, 1, 1)),
      bounding_box_c(),  // empty
  };
  // Along faces and edges, parallel to axes, from inside, from corners (a -0 and a +0 tie), away and through.
  const ray_t rays[] = {
      ray_t(vector3_c(-5, 0.5f, 0.5f), vector3_c(1, 0, 0)),
      ray_t(vector3_c(-5, 0.5f, 0.5f), vector3_c(-1, 0, 0)),
      ray_t(vector3_c(0.5f, 0.5f, 0.5f), vector3_c(0, 0, 1)),
      ray_t(vector3_c(0.5f, 0.5f, 0.5f), vector3_c(-0.6f, 0.8f, 0)),
      ray_t(vector3_c(-2, 1, 1), vector3_c(1, 0, 0)),
      ray_t(vector3_c(-2, 0, 0.5f), vector3_c(1, 0, 0)),
      ray_t(vector3_c(0, -2, 0), vector3_c(0, 1, 0)),
      ray_t(vector3_c(0, 0, 0), vector3_c(-1, 1, 1)),
      ray_t(vector3_c(0, 0, 0), vector3_c(1, -1, 1)),
      ray_t(vector3_c(1, 1, 1), vector3_c(1, 1, 1)),
      ray_t(vector3_c(1, 1, 1), vector3_c(-0.0f, 0, -1)),
      ray_t(vector3_c(2, 3, -4), vector3_c(0, 0, 1)),
      ray_t(vector3_c(2, 3, 8), vector3_c(0, 0, -1)),
      ray_t(vector3_c(-10, 10, -10), vector3_c(0.57735f, -0.57735f, 0.57735f)),
      ray_t(vector3_c(3, 0.25f, 5), vector3_c(0.3f, 0, -0.9539392f)),
      ray_t(vector3_c(0.5f, 0.5f, -1), vector3_c(1e-30f, 1e-30f, 1)),
      ray_t(vector3_c(0.5f, 0.5f, -1), vector3_c(0, 0, 1e-38f)),
      ray_t(vector3_c(0.5f, 0.5f, 0.5f), vector3_c(0, 0, 0)),
      ray_t(vector3_c(0, 5, 0), vector3_c(inf, -1, 0)),
      ray_t(vector3_c(nan, 0.5f, 0.5f), vector3_c(1, 0, 0)),
      ray_t(vector3_c(-1, 0.5f, 0.5f), vector3_c(nan, 0, 1)),
  };
  // Hits are counted so that the test cannot pass on misses alone, where both sides trivially
  // return FLT_MAX.
  int hits = 0;
  for (size_t b = 0; b < sizeof(boxes) / sizeof(boxes[0]); ++b)
    for (size_t r = 0; r < sizeof(rays) / sizeof(rays[0]); ++r) {
      const float got = boxes[b].RayDistance(rays[r]), want = FacesOneByOne(boxes[b], rays[r]);
      // EXPECT rather than ASSERT, so one run reports each of the 147 pairs that differs.
      EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
          << "box " << b << ", ray " << r << ": " << got << ", faces one by one " << want;
      hits += want != FLT_MAX;
    }
  EXPECT_GT(hits, 20);
}

TEST(BoundingBox, TransformAndClosestPoint) {
  matrix4x3_c move;
  move.MakeTranslation(vector3_c(1, -2, 3));
  bounding_box_c b = k_unit;
  b.Transform(move);
  EXPECT_TRUE(VectorEq(b.GetMin(), vector3_c(1, -2, 3)));
  EXPECT_TRUE(VectorEq(b.GetMax(), vector3_c(2, -1, 4)));

  // A quarter turn about x maps z onto -y: the flat box keeps one z, so only its four corners count.
  matrix4x3_c turn;
  turn.MakeRotation(0, float(M_PI / 2));
  bounding_box_c flat(vector3_c(0, 0, 2), vector3_c(1, 1, 2));
  flat.Transform(turn);
  // float(M_PI / 2) is not exactly a quarter turn, so its cosine leaves a residue of about 1e-7
  // and the results cannot be compared exactly.
  EXPECT_NEAR(flat.GetMin().y, -2, 1e-6);
  EXPECT_NEAR(flat.GetMax().y, -2, 1e-6);
  EXPECT_NEAR(flat.GetMin().z, 0, 1e-6);
  EXPECT_NEAR(flat.GetMax().z, 1, 1e-6);

  // Each coordinate is clamped by itself: 5 becomes 1, 0.5 stays, -3 becomes 0. A point already
  // inside or on the box, as in the next check, comes back unchanged and is not pushed to the
  // surface.
  EXPECT_TRUE(VectorEq(k_unit.ClosestPoint(vector3_c(5, 0.5f, -3)), vector3_c(1, 0.5f, 0)));
  EXPECT_TRUE(VectorEq(k_unit.ClosestPoint(vector3_c(0.25f, 0.5f, 1)), vector3_c(0.25f, 0.5f, 1)));
}

TEST(BoundingBox, WordStreamHoldsSixFloats) {
  ofs_file_c out;
  out << bounding_box_c(vector3_c(1, 2, 3), vector3_c(4, 5, 6));
  // Six floats of 4 bytes and nothing else, neither tag nor count; the minimum comes first, so
  // max.z sits at byte 20.
  ASSERT_EQ(out.GetSize(), 24u);
  const uint8_t* d = static_cast<const uint8_t*>(out.GetData());
  float first, last;
  std::memcpy(&first, d, 4);
  std::memcpy(&last, d + 20, 4);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 6);
  ifs_file_c in(out.GetData(), out.GetSize());
  bounding_box_c back;
  in >> back;
  EXPECT_TRUE(VectorEq(back.GetMin(), vector3_c(1, 2, 3)));
  EXPECT_TRUE(VectorEq(back.GetMax(), vector3_c(4, 5, 6)));
}

TEST(RayTestPrimitives, RectangleEdgeRules) {
  // Both corners have x = 0, which makes this a rectangle for axis 1.
  vector3_c lo(0, 0, 0), hi(0, 1, 1);
  // Starting on the rectangle gives 0 for any direction across its plane.
  EXPECT_EQ(rt_aa_rectangle_c::IntersectRayRectangle(ray_t(vector3_c(0, 0.5f, 0.5f), vector3_c(-1, 3, 2)), 1, lo, hi),
            0);
  // Parallel to the plane misses, even inside it.
  EXPECT_EQ(rt_aa_rectangle_c::IntersectRayRectangle(ray_t(vector3_c(0, 0.5f, -1), vector3_c(0, 0, 1)), 1, lo, hi),
            FLT_MAX);
  // A hit exactly on an edge counts.
  EXPECT_EQ(rt_aa_rectangle_c::IntersectRayRectangle(ray_t(vector3_c(-2, 1, 0), vector3_c(1, 0, 0)), 1, lo, hi), 2);
  // The same ray hits at 2 on axis 1; an axis outside 1 to 3 is answered with a miss.
  EXPECT_EQ(rt_aa_rectangle_c::IntersectRayRectangle(ray_t(vector3_c(-2, 1, 0), vector3_c(1, 0, 0)), 4, lo, hi),
            FLT_MAX);
  // Axis 2: the plane is y = min.y; the other axes are x and z.
  EXPECT_EQ(rt_aa_rectangle_c::IntersectRayRectangle(ray_t(vector3_c(0.5f, 3, 0.5f), vector3_c(0, -1, 0)), 2,
                                                     vector3_c(0, 1, 0), vector3_c(1, 1, 1)),
            2);
  rt_aa_rectangle_c r(3, vector3_c(0, 0, 1), vector3_c(1, 1, 1));
  // The caller owns the clone and deletes it through the base class, which therefore needs a
  // virtual destructor.
  rt_primitive_c* clone = r.Clone();
  // From z = -1 to the plane z = 1 is 2 units, at 4 per step: 0.5.
  EXPECT_EQ(clone->Intersect(ray_t(vector3_c(0.5f, 0.5f, -1), vector3_c(0, 0, 4))), 0.5f);
  delete clone;
}

TEST(RayTestPrimitives, OneSidedTriangleRules) {
  // Normal (b - a) x (c - a) = +z: hit by rays travelling towards -z.
  vector3_c a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  rt_one_sided_triangle_c tri(a, b, c);
  ray_t down(vector3_c(0.25f, 0.25f, 2), vector3_c(0, 0, -1));
  ray_t up(vector3_c(0.25f, 0.25f, -2), vector3_c(0, 0, 1));
  EXPECT_FLOAT_EQ(tri.Intersect(down), 2);
  EXPECT_EQ(tri.Intersect(up), FLT_MAX);
  // Swapping two corners reverses the winding and so the normal, and the ray from below now hits.
  EXPECT_EQ(rt_one_sided_triangle_c(a, c, b).Intersect(up), 2);
  // Edges u = 0, v = 0 and u + v = det count.
  for (const vector3_c& at : {vector3_c(0, 0.5f, 2), vector3_c(0.5f, 0, 2), vector3_c(0.5f, 0.5f, 2)})
    EXPECT_FLOAT_EQ(tri.Intersect(ray_t(at, vector3_c(0, 0, -1))), 2) << at.x << " " << at.y;
  // 0.5 + 0.51 = 1.01 lies just past the slanted edge, where the sum may be at most 1.
  EXPECT_EQ(tri.Intersect(ray_t(vector3_c(0.5f, 0.51f, 2), vector3_c(0, 0, -1))), FLT_MAX);
  // Behind the origin, and degenerate.
  EXPECT_EQ(tri.Intersect(ray_t(vector3_c(0.25f, 0.25f, -2), vector3_c(0, 0, -1))), FLT_MAX);
  // The three corners lie on one line, so the normal is zero; the answer must be a miss, not a
  // division by zero.
  EXPECT_EQ(rt_one_sided_triangle_c(a, b, vector3_c(2, 0, 0)).Intersect(down), FLT_MAX);
  rt_primitive_c* clone = tri.Clone();
  EXPECT_FLOAT_EQ(clone->Intersect(down), 2);
  delete clone;
}

TEST(RayRecords, FreshHitAndRay) {
  // A fresh record already reads as a miss, and any real hit compares as nearer.
  hit_t hit;
  EXPECT_EQ(hit.distance, FLT_MAX);
  EXPECT_TRUE(VectorEq(hit.normal, vector3_c(0, 0, 0)));
  EXPECT_EQ(hit.object, nullptr);
  EXPECT_EQ(hit.part, nullptr);
  EXPECT_EQ(hit.surface, nullptr);
  for (uint32_t corner : hit.corners) EXPECT_EQ(corner, 0xFFFFFFFFu);
  // The direction is stored as given, not normalised.
  ray_t ray(vector3_c(1, 2, 3), vector3_c(4, 5, 6));
  EXPECT_TRUE(VectorEq(ray.origin, vector3_c(1, 2, 3)));
  EXPECT_TRUE(VectorEq(ray.direction, vector3_c(4, 5, 6)));
}

TEST(Crc32, CheckValueAndEmptyInput) {
  // The published check value of the standard CRC-32. The length comes first and leaves out the
  // terminating zero.
  EXPECT_EQ(Crc32(9, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, "123456789"), 0u);
  // A null pointer gives 0 whatever the length, the same answer as empty input, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(Crc32(9, nullptr), 0u);
  EXPECT_EQ(Crc32(1, "a"), 0xE8B7BE43u);
}
