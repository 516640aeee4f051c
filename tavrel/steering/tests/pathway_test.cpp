/*
 * Checks how a polyline path is built from points or from a sampled walk path, and how it maps
 * between points in space and distances along it. Small paths with hand-worked results cover the
 * ends, corners, loops and degenerate input. A randomised test compares the nearest-segment search
 * with a plain loop over the segments, and the walk path samples are compared with a Python model.
 */
#include "steering/pathway.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "level/walk_path.h"
#include "steering_support.h"
#include "z3k/envelope.h"

namespace {

using namespace steering_test;

polyline_pathway_c Path(std::vector<vector3_c> _points, bool _cyclic, float _radius = 0.75f) {
  return polyline_pathway_c(uint32_t(_points.size()), _points.data(), _radius, _cyclic);
}

// The triangle's sides are 10, 10 and the square root of 200, about 14.142. A cyclic path stores
// its first point again at the end, so three points become four.
TEST(Pathway, BuildingDropsRepeatsAndClosesLoops) {
  const polyline_pathway_c loop = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, true);
  ASSERT_EQ(loop.GetPoints().size(), 4u);
  EXPECT_TRUE(VectorNear(loop.GetPoints()[3], vector3_c(0, 0, 0), 0));
  EXPECT_NEAR(loop.GetTotalLength(), 34.142136f, 1e-5f);

  // A repeated point, and a closing copy equal to the last point, leave no segment of length 0.
  const polyline_pathway_c repeats = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 0}}, true);
  // Five points go in: the repeated corner is dropped, and since the last point already equals the
  // first, no further closing copy is added.
  ASSERT_EQ(repeats.GetPoints().size(), 4u);
  EXPECT_NEAR(repeats.GetTotalLength(), 34.142136f, 1e-5f);
  vector3_c tangent;
  float outside;
  EXPECT_TRUE(VectorNear(repeats.MapPointToPath(vector3_c(10, 0, 0), tangent, outside), vector3_c(10, 0, 0), 0));
  // The corner lies on two segments; the tangent is that of the earlier one.
  EXPECT_TRUE(VectorNear(tangent, vector3_c(1, 0, 0), 0));
  EXPECT_TRUE(VectorNear(repeats.MapPathDistanceToPoint(10.0f), vector3_c(10, 0, 0), 0));
}

// An open path clamps the distance to its ends, while the closed one wraps past its length: 45 -
// 40 = 5. At 25 two sides are used up and 5 remain on the third, which runs from (10, 0, 10) to
// (0, 0, 10).
TEST(Pathway, DistanceToPoint) {
  const polyline_pathway_c open = Path({{0, 0, 0}, {10, 0, 0}}, false);
  const polyline_pathway_c square = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}}, true);
  ASSERT_EQ(square.GetTotalLength(), 40.0f);
  const struct {
    const polyline_pathway_c& path;
    float distance;
    vector3_c point;
  } cases[] = {
      {open, 5, {5, 0, 0}},     {open, -3, {0, 0, 0}},  {open, 12, {10, 0, 0}},   {open, 10, {10, 0, 0}},
      {square, 45, {5, 0, 0}},  {square, 5, {5, 0, 0}}, {square, 25, {5, 0, 10}}, {square, 40, {0, 0, 0}},
      {square, -5, {-5, 0, 0}},  // on the first segment's line, before its start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_TRUE(VectorNear(c.path.MapPathDistanceToPoint(c.distance), c.point, 1e-5f));
  }
}

// outside is the distance to the path less the radius, so it is negative within the radius: 2 -
// 0.75 = 1.25, but 0.2 - 0.75 = -0.55. The distance along counts the earlier segments: 10 + 6 = 16
// in the second case.
TEST(Pathway, PointToPath) {
  const polyline_pathway_c path = Path({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, false);
  const struct {
    vector3_c point, on_path, tangent;
    float outside, distance;
  } cases[] = {
      {{5, 2, 0}, {5, 0, 0}, {1, 0, 0}, 1.25f, 5},                         // level with the middle, 2 away
      {{10.2f, 0, 6}, {10, 0, 6}, {0, 0, 1}, -0.55f, 16},                  // inside the radius
      {{-3, 0, -4}, {0, 0, 0}, {1, 0, 0}, 4.25f, 0},                       // before the start
      {{15, 0, -5}, {10, 0, 0}, {1, 0, 0}, std::sqrt(50.0f) - 0.75f, 10},  // a tie: the earlier segment wins
  };
  for (const auto& c : cases) {
    vector3_c tangent;
    float outside = 0;
    EXPECT_TRUE(VectorNear(path.MapPointToPath(c.point, tangent, outside), c.on_path, 1e-5f));
    EXPECT_TRUE(VectorNear(tangent, c.tangent, 0));
    EXPECT_NEAR(outside, c.outside, 1e-5f);
    EXPECT_NEAR(path.MapPointToPathDistance(c.point), c.distance, 1e-5f);
  }
  vector3_c chosen;
  float projection;
  // The projection of 13 is clamped to the segment's length 10, leaving the offset (3, 4, 0) of
  // length 5.
  EXPECT_NEAR(PointToSegmentDistance(vector3_c(13, 4, 0), vector3_c(0, 0, 0), vector3_c(10, 0, 0), vector3_c(1, 0, 0),
                                     10, &chosen, &projection),
              5.0f, 1e-6f);
  EXPECT_TRUE(VectorNear(chosen, vector3_c(10, 0, 0), 0));
  EXPECT_EQ(projection, 10.0f);
}

// Every segment's distance compared in full, as the query is defined: the quicker search must pick the same one.
TEST(Pathway, NearestSegmentAsByEveryDistance) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
  std::vector<vector3_c> zigzag, wave;
  // A zigzag on a coarse lattice, so that many queries lie equally far from two segments, and a long wave whose
  // far segments the search passes over.
  for (int i = 0; i < 60; ++i) zigzag.emplace_back(float(i % 7), float(i % 3), float((i * 5) % 11));
  for (int i = 0; i < 400; ++i) wave.emplace_back(float(i) * 0.5f, 3.0f * std::sin(float(i) * 0.3f), float(i % 2));
  const polyline_pathway_c paths[] = {Path(zigzag, true), Path(wave, false)};
  for (int q = 0; q < 40000; ++q) {
    // Queries alternate in pairs between the zigzag and the wave. The wave runs to almost 200
    // along x, so its queries are spread ten times as wide.
    const polyline_pathway_c& path = paths[q % 4 / 2];
    const std::vector<vector3_c>& kept = path.GetPoints();
    const float along = q % 4 < 2 ? 1.0f : 10.0f;
    // Odd rounds draw free points; even ones snap to whole and half coordinates, where ties
    // between segments are likely.
    const vector3_c point =
        q % 2 ? vector3_c(along * coordinate(random), coordinate(random), coordinate(random))
              : vector3_c(float(int(along * coordinate(random)) / 2), float(q % 5), 0.5f * float(q % 9));
    uint32_t best = 0;
    float best_distance = 0.0f, best_projection = 0.0f;
    vector3_c best_point;
    for (uint32_t i = 1; i < kept.size(); ++i) {
      const vector3_c step = kept[i] - kept[i - 1];
      const float length = step.Length();
      vector3_c chosen;
      float projection;
      // The unit vector is formed by multiplying with 1 / length, since the results are compared
      // bit for bit and another way to normalise could round differently.
      const float distance =
          PointToSegmentDistance(point, kept[i - 1], kept[i], step * (1.0f / length), length, &chosen, &projection);
      // The strict comparison keeps the earlier segment on a tie, the rule the path's own search
      // must follow.
      if (i == 1 || distance < best_distance) {
        best = i;
        best_distance = distance;
        best_projection = projection;
        best_point = chosen;
      }
    }
    // Adds the lengths of the segments before the nearest one from the start onwards, so that the
    // rounding matches too.
    float walked = 0.0f;
    for (uint32_t i = 1; i < best; ++i) walked += (kept[i] - kept[i - 1]).Length();
    vector3_c tangent;
    float outside;
    const vector3_c on_path = path.MapPointToPath(point, tangent, outside);
    ASSERT_TRUE(on_path.x == best_point.x && on_path.y == best_point.y && on_path.z == best_point.z) << q;
    const vector3_c step = kept[best] - kept[best - 1];
    const vector3_c normal = step * (1.0f / step.Length());
    ASSERT_TRUE(tangent.x == normal.x && tangent.y == normal.y && tangent.z == normal.z) << q;
    ASSERT_EQ(path.MapPointToPathDistance(point), walked + best_projection) << q;
  }
}

// Without a segment, queries return the lone point, or the origin for an empty path, with a
// tangent along z and distance 0. The lone point is 13 from the origin, so outside is 12.25; for
// the empty path it is -0.75.
TEST(Pathway, OneAndNoPoint) {
  const vector3_c lone(3, 4, 12);
  const struct {
    polyline_pathway_c path;
    vector3_c at;
  } cases[] = {{Path({lone}, false), lone}, {Path({lone, lone}, true), lone}, {Path({}, true), {0, 0, 0}}};
  for (const auto& c : cases) {
    EXPECT_LE(c.path.GetPoints().size(), 1u);
    vector3_c tangent;
    float outside;
    EXPECT_TRUE(VectorNear(c.path.MapPointToPath(vector3_c(0, 0, 0), tangent, outside), c.at, 0));
    EXPECT_TRUE(VectorNear(tangent, vector3_c(0, 0, 1), 0));
    EXPECT_NEAR(outside, c.at.Length() - 0.75f, 1e-6f);
    EXPECT_EQ(c.path.MapPointToPathDistance(vector3_c(1, 1, 1)), 0.0f);
    for (float d : {-5.0f, 0.0f, 7.0f}) EXPECT_TRUE(VectorNear(c.path.MapPathDistanceToPoint(d), c.at, 0));
  }
}

// A walk path keeps x, y and z in separate envelopes. Each gets the same key times and shape, so
// the keys line up as points.
void SetKeys(walk_path_c& _path, const std::vector<std::pair<vector3_c, float>>& _keys, uint32_t _shape) {
  for (int c = 0; c < 3; ++c) {
    envelope_c& coordinate = *_path.path[c];
    coordinate.SetKeyCount(uint32_t(_keys.size()));
    for (uint32_t k = 0; k < _keys.size(); ++k) {
      envelope_key_t& key = coordinate.GetKey(k);
      key.value = c == 0 ? _keys[k].first.x : c == 1 ? _keys[k].first.y : _keys[k].first.z;
      key.time = _keys[k].second;
      key.shape = _shape;
    }
  }
}

// Two chords of length 200 each: along x, then (0, 120, 160).
const std::vector<std::pair<vector3_c, float>> k_keys = {
    {{0, 0, 0}, 0.0f}, {{200, 0, 0}, 0.5f}, {{200, 120, 160}, 1.0f}};

TEST(Pathway, SamplesWalkPaths) {
  walk_path_c walk;
  SetKeys(walk, k_keys, envelope_shape_linear);
  const auto& samples = Model().at("sample");
  const std::vector<vector3_c> points = SampleWalkPath(walk, 60.0f);
  ASSERT_EQ(points.size(), samples.size());
  for (size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(VectorNear(points[i], Vec(samples[i], 0), 1e-4f));
  EXPECT_TRUE(VectorNear(points[1], vector3_c(60, 0, 0), 1e-4f));  // 0.3 of the first chord

  const polyline_pathway_c path(walk, 0.75f, false, 60.0f);
  ASSERT_EQ(path.GetPoints().size(), points.size());
  // Linear keys put the samples on the chords, so sampling keeps the length 200 + 200.
  EXPECT_NEAR(path.GetTotalLength(), 400.0f, 1e-3f);
  EXPECT_EQ(path.GetRadius(), 0.75f);
  EXPECT_FALSE(path.IsCyclic());

  // A step of 0 or less samples nothing between the keys; stepped keys, whose position jumps at the key, and keys
  // that share a time end the sampling too, and the repeats it makes are dropped from the path.
  EXPECT_EQ(SampleWalkPath(walk, 0.0f).size(), 3u);
  EXPECT_EQ(SampleWalkPath(walk, -60.0f).size(), 3u);
  SetKeys(walk, k_keys, envelope_shape_stepped);
  // Stepped keys yield more samples than keys, but the extra ones repeat positions, so the path
  // built from them is back at three points.
  EXPECT_GT(SampleWalkPath(walk, 60.0f).size(), 3u);
  EXPECT_EQ(polyline_pathway_c(walk, 0.75f, false, 60.0f).GetPoints().size(), 3u);
  SetKeys(walk, {{{0, 0, 0}, 0.5f}, {{200, 0, 0}, 0.5f}}, envelope_shape_linear);
  EXPECT_EQ(SampleWalkPath(walk, 60.0f).size(), 2u);
}

}  // namespace
