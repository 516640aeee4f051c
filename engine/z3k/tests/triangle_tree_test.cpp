#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "geom_meshes.h"
#include "support.h"
#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/testing/row_sphere.h"
#include "z3k/triangle_tree.h"

namespace {

bool SameBits(float _a, float _b) { return std::memcmp(&_a, &_b, sizeof _a) == 0; }

// 400 triangles over a coarse grid whose corners are moved by a few units in the last place, so that neighbours
// share near-equal corners and many triangles are coplanar, with some degenerate ones and both windings.
mesh_data_c* NearEqualSoup() {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> cell(-3, 3), ulps(-3, 3), pick(0, 9);
  const auto corner = [&]() {
    vector3_c p(cell(rng) * 0.5f, cell(rng) * 0.5f, cell(rng) * 0.5f);
    for (float* c : {&p.x, &p.y, &p.z}) {
      for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) *c = std::nextafter(*c, k > 0 ? FLT_MAX : -FLT_MAX);
    }
    return p;
  };
  for (int i = 0; i < 400; ++i) {
    vector3_c a = corner(), b = corner(), c = corner();
    if (pick(rng) == 0) c = b;  // degenerate
    data->points.insert(data->points.end(), {a, b, c});
  }
  return data;
}

// The same soup as a strip over its points, with one index past the points.
mesh_data_c* StripOf(const mesh_data_c& _soup) {
  mesh_data_c* data = new mesh_data_c(k_triangle_strip);
  data->points = _soup.points;
  for (uint32_t i = 0; i < 300; ++i) data->indices.push_back(i * 7 % 300);
  data->indices[150] = 100000;
  return data;
}

// A flat grid of 20 x 20 squares in a plane on no axis, as an indexed list: rays in its plane get hits from
// rounding alone, also on triangles far from them.
mesh_data_c* TiltedGrid() {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  const vector3_c e1 = vector3_c(0.8f, 0.36f, -0.48f), e2 = vector3_c(0.0f, 0.8f, 0.6f);
  for (int a = 0; a <= 20; ++a) {
    for (int b = 0; b <= 20; ++b) data->points.push_back(e1 * (0.5f * a - 5.0f) + e2 * (0.5f * b - 5.0f));
  }
  for (uint32_t a = 0; a < 20; ++a) {
    for (uint32_t b = 0; b < 20; ++b) {
      const uint32_t i = a * 21 + b;
      data->indices.insert(data->indices.end(), {i, i + 21, i + 1, i + 1, i + 21, i + 22});
    }
  }
  return data;
}

// Rays of every awkward kind at the triangles of _data: random ones through the bounds (some from inside), through
// corners and edge midpoints, along, slightly off and from just above the planes of triangles, along the axes, from
// far off in a triangle's plane, and at about the angle that parts clear from edge-on triangles.
std::vector<ray_t> AwkwardRays(const mesh_data_c& _data, int _count, uint32_t _seed) {
  vector3_c lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const vector3_c& p : _data.points) {
    lo = vector3_c(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = vector3_c(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
  }
  const vector3_c center = (lo + hi) * 0.5f;
  const float radius = (hi - lo).Length() * 0.5f;
  std::mt19937 rng(_seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::uniform_int_distribution<size_t> point(0, _data.points.size() - 1);
  const auto on_sphere = [&]() { return vector3_c(normal(rng), normal(rng), normal(rng)).Normalized(); };
  const auto any_point = [&]() { return _data.points[point(rng)]; };
  // A random triangle's corners from consecutive points (a list's triangles, or near them).
  const auto triangle = [&](vector3_c _t[3]) {
    const size_t first = point(rng) / 3 * 3;
    for (int k = 0; k < 3; ++k) _t[k] = _data.points[std::min(first + k, _data.points.size() - 1)];
  };
  std::vector<ray_t> rays;
  for (int i = 0; i < _count; ++i) {
    const vector3_c outside = center + on_sphere() * (2.5f * radius);
    vector3_c origin = outside, target = center + on_sphere() * (radius * uniform(rng));
    vector3_c t[3];
    switch (i % 10) {
      case 0:  // from inside
        origin = center + on_sphere() * (0.5f * radius * uniform(rng));
        break;
      case 1:  // through a corner
        target = any_point();
        break;
      case 2:  // through an edge's midpoint
        triangle(t);
        target = (t[0] + t[1]) * 0.5f;
        break;
      case 3:    // in a triangle's plane, through its corner
      case 4: {  // parallel to a triangle's plane, just off it
        triangle(t);
        vector3_c n;
        n.Cross(t[1] - t[0], t[2] - t[0]);
        const vector3_c along = (t[1] - t[0]) + (t[2] - t[0]) * (uniform(rng) - 0.5f);
        const float off = i % 8 == 3 ? 0.0f : (uniform(rng) - 0.5f) * 1e-5f * radius;
        target = t[0] + n.Normalized() * off;
        origin = target - along * (4.0f * radius / std::fmax(along.Length(), 1e-6f));
        break;
      }
      case 5: {  // along an axis
        const int axis = static_cast<int>(uniform(rng) * 3) % 3;
        vector3_c d(0, 0, 0);
        (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = uniform(rng) < 0.5f ? -1.0f : 1.0f;
        target = any_point();
        origin = target - d * (3.0f * radius);
        break;
      }
      case 6: {  // from just above a triangle's plane, dipping to a point of it
        triangle(t);
        vector3_c n;
        n.Cross(t[1] - t[0], t[2] - t[0]);
        const float u = uniform(rng), v = uniform(rng) * (1 - u);
        target = t[0] + (t[1] - t[0]) * u + (t[2] - t[0]) * v;
        origin = t[0] + (t[1] - t[0]) * v + (t[2] - t[0]) * u + n.Normalized() * (radius * 1e-6f * uniform(rng));
        break;
      }
      case 7:    // from far off in a triangle's plane, to a point of it or just beside it
      case 8: {  // at about 1/128 to a triangle's plane, from far off
        triangle(t);
        vector3_c n;
        n.Cross(t[1] - t[0], t[2] - t[0]);
        n = n.Normalized();
        // In the plane the point may lie a triangle's width away: the test's rounding alone decides those.
        const float spread = i % 10 == 7 ? 4.0f : 1.2f;
        const float u = (uniform(rng) - 0.5f) * spread + 0.5f, v = (uniform(rng) - 0.5f) * spread + 0.5f;
        target = t[0] + (t[1] - t[0]) * u + (t[2] - t[0]) * v;
        const vector3_c along = ((t[1] - t[0]) + (t[2] - t[0]) * (uniform(rng) - 0.5f)).Normalized();
        const float tilt =
            i % 10 == 7 ? 0.0f : (uniform(rng) * 0.02f - 0.01f) + (uniform(rng) < 0.5f ? 1 : -1) / 128.0f;
        origin = target - (along + n * tilt) * (40.0f * radius);
        break;
      }
      default:
        break;
    }
    rays.emplace_back(origin, (target - origin).Normalized());
  }
  return rays;
}

// Every ray gets the walk's answer from the tree: hit or miss, the distance and normal to the bit, the corners.
TEST(TriangleTree, GivesTheWalksAnswerForEveryRay) {
  const std::string dir = test_support::ScratchDir();
  std::vector<std::pair<std::string, mesh_data_c*>> parts;
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"sphere", "sphere(r = 10, $fn = 48);\n"},
      {"cube", "cube([4, 5, 6], center = true);\n"},
      {"rings",
       "rotate_extrude($fn = 40) translate([6, 0]) circle(r = 2, $fn = 16);\n"
       "difference() { cylinder(h = 3, r = 3, $fn = 30); cube([2, 2, 7], center = true); }\n"}};
  for (const auto& [name, scad] : shapes) {
    const std::string off = geom_test::OpenscadOff(dir, name, scad);
    if (off.empty()) GTEST_SKIP() << "openscad is not installed (scripts/deps installs it)";
    mesh_data_c* data = geom_test::ReadOff(off);
    ASSERT_NE(data, nullptr) << name;
    parts.emplace_back(name, data);
  }
  mesh_data_c* soup = NearEqualSoup();
  parts.emplace_back("soup", soup);
  parts.emplace_back("strip", StripOf(*soup));
  parts.emplace_back("rows", RowSphere(24, 30));
  parts.emplace_back("grid", TiltedGrid());
  // Parts of few triangles are walked, from 17 on they get a tree; a short strip reaches past its points.
  for (const size_t triangles : {16u, 17u}) {
    mesh_data_c* few = new mesh_data_c(k_triangle_list);
    few->points.assign(soup->points.begin(), soup->points.begin() + std::ptrdiff_t(3 * triangles));
    parts.emplace_back("soup of " + std::to_string(triangles), few);
  }
  mesh_data_c* short_strip = new mesh_data_c(k_triangle_strip);
  short_strip->points = soup->points;
  short_strip->indices = {0, 5, 9, 2, 100000, 7, 30, 31, 12, 40};
  parts.emplace_back("short strip", short_strip);

  const int counts[] = {25000, 15000, 20000, 25000, 15000, 20000, 20000, 20000, 20000, 20000};
  for (size_t p = 0; p < parts.size(); ++p) {
    const auto& [name, data] = parts[p];
    const linked_ptr_c<mesh_data_c> part(data);
    const triangle_tree_c tree(part);
    int hits = 0;
    for (const ray_t& ray : AwkwardRays(*data, counts[p], 11 + static_cast<uint32_t>(p))) {
      float walk_t = -1, tree_t = -1;
      vector3_c walk_n(9, 9, 9), tree_n(9, 9, 9);
      uint32_t walk_v[3] = {7, 7, 7}, tree_v[3] = {7, 7, 7};
      const bool walk = IntersectMeshData(&walk_t, &walk_n, walk_v, *data, ray, nullptr, 0, 0);
      const bool found = tree.Intersect(&tree_t, &tree_n, tree_v, ray);
      ASSERT_EQ(found, walk) << name;
      hits += walk;
      ASSERT_TRUE(SameBits(tree_t, walk_t)) << name << ": " << tree_t << " " << walk_t;
      ASSERT_TRUE(SameBits(tree_n.x, walk_n.x) && SameBits(tree_n.y, walk_n.y) && SameBits(tree_n.z, walk_n.z)) << name;
      ASSERT_TRUE(std::equal(walk_v, walk_v + 3, tree_v)) << name;
    }
    EXPECT_GT(hits, counts[p] / 5) << name;
  }
}

// The tree follows the part: a resized part and an edit announced by the tree mark are both seen; a clone answers
// as the original.
TEST(TriangleTree, FollowsChangesOfTheTestedPart) {
  geom_object_c object("t", nullptr);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points = {vector3_c(0, 0, 1), vector3_c(1, 0, 1), vector3_c(0, 1, 1)};
  object.AddMesh(geom_test::MeshOf("t", {part}, 0));
  object.UpdateTransform();
  const ray_t down(vector3_c(0.25f, 0.25f, 5), vector3_c(0, 0, -1));
  const auto distance = [&](geom_object_c& _object) {
    hit_t hit;
    return _object.RayTest(hit, down, false, true, FLT_MAX) ? hit.distance : -1.0f;
  };
  EXPECT_EQ(distance(object), 4.0f);
  std::unique_ptr<geom_object_c> clone(object.Clone());
  EXPECT_EQ(distance(*clone), 4.0f);

  part->points.insert(part->points.end(), {vector3_c(0, 0, 3), vector3_c(1, 0, 3), vector3_c(0, 1, 3)});
  object.SetFlags(k_geom_dirty_bounds);
  EXPECT_EQ(distance(object), 2.0f);
  for (vector3_c& p : part->points) p.z -= 1;
  object.SetFlags(k_geom_dirty_bounds | k_geom_dirty_tree);
  EXPECT_EQ(distance(object), 3.0f);
}

// The trees are made ahead of the first ray: by a load for drawing (with a renderer) or by the first prepare, and
// the rays then meet what a tree made at the first ray meets.
TEST(TriangleTree, IsBuiltWhenLoadedForDrawingOrPrepared) {
  geom_object_c object("t", nullptr);
  object.AddMesh(geom_test::MeshOf("t", {NearEqualSoup(), RowSphere(24, 30)}, 0));
  object.UpdateTransform();
  EXPECT_TRUE(object.GetRayTrees().empty());
  object.Prepare();
  ASSERT_EQ(object.GetRayTrees().size(), 2u);
  EXPECT_TRUE(object.GetRayTrees()[0] && object.GetRayTrees()[1]);

  ofs_file_c out;
  object.Save(out);
  const auto load = [&](renderer_c* _renderer) {
    ifs_file_c in(out.GetData(), out.GetSize());
    std::unique_ptr<geom_object_c> loaded(geom_object_c::Load(in, _renderer));
    if (loaded) loaded->UpdateTransform();
    return loaded;
  };
  recording_renderer_c renderer;
  const std::unique_ptr<geom_object_c> drawn = load(&renderer), tool = load(nullptr);
  ASSERT_TRUE(drawn && tool);
  ASSERT_EQ(drawn->GetRayTrees().size(), 2u);
  const triangle_tree_c* built[2] = {drawn->GetRayTrees()[0].Get(), drawn->GetRayTrees()[1].Get()};
  ASSERT_TRUE(built[0] && built[1]);
  EXPECT_TRUE(tool->GetRayTrees().empty());

  const std::vector<ray_t> rays = AwkwardRays(*object.GetCurrentMesh()->GetGeometryDef().parts[1], 3000, 29);
  int hits = 0;
  for (const ray_t& ray : rays) {
    hit_t early, late;
    const bool found = drawn->RayTest(early, ray, true, true, FLT_MAX);
    ASSERT_EQ(found, tool->RayTest(late, ray, true, true, FLT_MAX));
    if (!found) continue;
    ++hits;
    ASSERT_TRUE(SameBits(early.distance, late.distance) && SameBits(early.normal.x, late.normal.x) &&
                SameBits(early.normal.y, late.normal.y) && SameBits(early.normal.z, late.normal.z));
    ASSERT_TRUE(std::equal(early.corners, early.corners + 3, late.corners));
  }
  EXPECT_GT(hits, 300);
  // The rays used the trees of the load.
  EXPECT_EQ(drawn->GetRayTrees()[0].Get(), built[0]);
  EXPECT_EQ(drawn->GetRayTrees()[1].Get(), built[1]);
}

// Asking ahead for what a ray test reads follows only links that exist, at every step: an object without meshes, a
// mesh whose parts have no trees yet, a null part, a small part and a large one; the test's answer stays the same.
TEST(TriangleTree, AskingAheadFollowsOnlyWhatExists) {
  mesh_data_c* few = new mesh_data_c(k_triangle_list);
  few->points = {vector3_c(0, 0, 1), vector3_c(1, 0, 1), vector3_c(0, 1, 1), vector3_c(0, 0, 2),
                 vector3_c(1, 0, 2), vector3_c(0, 1, 2), vector3_c(0, 0, 3), vector3_c(1, 0, 3),
                 vector3_c(0, 1, 3), vector3_c(0, 0, 4), vector3_c(1, 0, 4), vector3_c(0, 1, 4)};
  geom_object_c empty("e", nullptr), object("t", nullptr);
  object.AddMesh(geom_test::MeshOf("t", {few, nullptr, RowSphere(24, 30)}, 0));
  object.UpdateTransform();
  const ray_t down(vector3_c(0.25f, 0.25f, 9), vector3_c(0, 0, -1));
  const auto ask = [](const null_object_c& _object) {
    for (unsigned step = 0; step < 6; ++step) _object.PrefetchRayTest(step);
  };
  ask(empty);
  ask(object);
  hit_t before;
  ASSERT_TRUE(object.RayTest(before, down, true, true, FLT_MAX));
  ASSERT_FALSE(object.GetRayTrees().empty());
  ask(object);
  hit_t after;
  ASSERT_TRUE(object.RayTest(after, down, true, true, FLT_MAX));
  EXPECT_TRUE(SameBits(before.distance, after.distance));
  EXPECT_EQ(before.part, after.part);
}

}  // namespace
