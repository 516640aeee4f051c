#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geom_meshes.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

using namespace geom_test;

// The edge quads as the pair-by-pair search makes them: every triangle pair i < j, every edge (P0, P1) of i and
// (Q0, Q1) of j with Q1 at P0 and Q0 at P1 gives P1, P0, Q0, Q1, Q0, P0.
std::vector<uint32_t> QuadsPairByPair(const std::vector<vector3_c>& _points) {
  std::vector<uint32_t> quads;
  const uint32_t n = static_cast<uint32_t>(_points.size() / 3);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t p0 = 3 * i + k, p1 = 3 * i + (k + 1) % 3;
        for (uint32_t l = 0; l < 3; ++l) {
          const uint32_t q0 = 3 * j + l, q1 = 3 * j + (l + 1) % 3;
          if (_points[q1] == _points[p0] && _points[q0] == _points[p1])
            quads.insert(quads.end(), {p1, p0, q0, q1, q0, p0});
        }
      }
    }
  }
  return quads;
}

// The shadow mesh's one part, built from a fresh object holding _parts with casting on.
struct shadow_t {
  geom_object_c object{"caster", nullptr};
  const mesh_data_c* data = nullptr;

  explicit shadow_t(std::vector<mesh_data_c*> _parts) {
    object.AddMesh(MeshOf("body", std::move(_parts)));
    object.SetFlags(k_render_shadow);
    object.BuildShadowVolume();
    if (object.GetShadowMesh()) data = object.GetShadowMesh()->GetGeometryDef().parts[0].Get();
  }
  size_t Quads() const { return (data->indices.size() - data->points.size()) / 6; }
  std::vector<uint32_t> QuadIndices() const {
    return std::vector<uint32_t>(data->indices.begin() + data->points.size(), data->indices.end());
  }
};

mesh_data_c* Tetrahedron() {
  mesh_data_c* part = ListOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  part->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  return part;
}

TEST(ShadowVolumeTest, TetrahedronGivesCapsAndSixQuads) {
  shadow_t shadow({Tetrahedron()});
  ASSERT_NE(shadow.data, nullptr);
  const mesh_data_c& d = *shadow.data;
  EXPECT_EQ(d.primitive_type, uint32_t{k_triangle_list});
  ASSERT_EQ(d.points.size(), 12u);
  ASSERT_EQ(d.normals.size(), 12u);
  const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 6,  7, 8,  9, 10, 11, 0,  2,  3,  4,
                                          3, 2, 1, 0, 8, 6, 8,  0, 2,  1, 9,  10, 9,  1,  3,  5,
                                          6, 7, 6, 5, 5, 4, 11, 9, 11, 4, 8,  7,  10, 11, 10, 7};
  EXPECT_EQ(d.indices, expected);
  // Face normals, the same at the three points of a face.
  EXPECT_EQ(d.normals[0], vector3_c(0, 0, -1));
  EXPECT_EQ(d.normals[2], vector3_c(0, 0, -1));
  EXPECT_EQ(d.normals[4], vector3_c(0, -1, 0));
  const float r = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(d.normals[9].x, r, 1e-6f);
  EXPECT_NEAR(d.normals[11].z, r, 1e-6f);

  // The mesh around it.
  const mesh_c* mesh = shadow.object.GetShadowMesh();
  EXPECT_STREQ(mesh->GetName().GetData(), "body (Shadow Volume)");
  EXPECT_STREQ(mesh->GetGeometryDef().name.GetData(), "body (Shadow Volume)");
  EXPECT_EQ(mesh->GetGeometryDef().vertex_format, vertex_format_t(1, 0, 0, 1, 0, 0));
  EXPECT_FALSE(mesh->IsDynamic());
  EXPECT_TRUE(mesh->NeedsVertexShader());
  EXPECT_EQ(mesh->GetGeometryDef().parts.size(), 1u);
  EXPECT_EQ(shadow.object.GetFlags(k_geom_dirty_shadow), 0u);
}

// Closed, consistently wound meshes from openscad have one quad per edge, 3T/2; the quads come in the order of the
// pair-by-pair search, as they do for soups with near-equal, repeated and degenerate corners and for a strip.
TEST(ShadowVolumeTest, QuadsMatchThePairByPairSearch) {
  const std::string dir = test_support::ScratchDir();
  for (const char* scad : {"sphere(r = 3, $fn = 30);\n", "cube([2, 3, 4]);\n"}) {
    const std::string off = OpenscadOff(dir, "closed", scad);
    if (off.empty()) GTEST_SKIP() << "openscad is not installed (scripts/deps installs it)";
    mesh_data_c* part = ReadOff(off);
    ASSERT_NE(part, nullptr);
    const size_t triangles = part->GetPrimitiveCount(3);
    shadow_t shadow({part});
    ASSERT_NE(shadow.data, nullptr);
    EXPECT_EQ(shadow.data->points.size(), 3 * triangles);
    EXPECT_EQ(shadow.Quads() * 2, 3 * triangles) << scad;
    EXPECT_EQ(shadow.QuadIndices(), QuadsPairByPair(shadow.data->points)) << scad;
  }

  std::mt19937 rng(29);
  std::uniform_int_distribution<int> pick(0, 11);
  std::uniform_real_distribution<float> jitter(-0.45f * FLT_EPSILON, 0.45f * FLT_EPSILON);
  // Corners on both sides of zero and of the grid's cell borders, moved within or just beyond the tolerance.
  std::vector<vector3_c> base;
  for (int i = 0; i < 12; ++i) base.emplace_back(float(i % 3) - 1.0f, float(i % 4) * 0.5f - 0.75f, float(i) / 3.0f);
  base[5] = vector3_c(1.0f / 1048576.0f, -1.0f / 1048576.0f, 0);
  std::vector<vector3_c> soup;
  for (int t = 0; t < 400; ++t) {
    const int a = pick(rng);
    for (int k = 0; k < 3; ++k) {
      vector3_c p = base[t % 17 == 0 ? a : pick(rng)];
      if (t % 3 == 0) p += vector3_c(jitter(rng), jitter(rng), jitter(rng));
      if (t % 29 == 0) p.x += 1.5f * FLT_EPSILON;
      soup.push_back(p);
    }
  }
  mesh_data_c* strip = ListOf({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}}, k_triangle_strip);
  shadow_t mixed({ListOf(soup), strip});
  ASSERT_NE(mixed.data, nullptr);
  const std::vector<uint32_t> quads = mixed.QuadIndices();
  EXPECT_GT(quads.size(), 6u * 400);
  EXPECT_EQ(quads, QuadsPairByPair(mixed.data->points));
}

TEST(ShadowVolumeTest, SmallCasesAndCollection) {
  // One triangle: no quads. Two triangles sharing an edge in the same direction: no quad. A degenerate triangle:
  // a zero normal. A strip's second triangle faces the other way and shares its edge in the same direction.
  {
    shadow_t one({ListOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    ASSERT_NE(one.data, nullptr);
    EXPECT_EQ(one.data->indices, (std::vector<uint32_t>{0, 1, 2}));
    shadow_t against({ListOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}})});
    EXPECT_EQ(against.Quads(), 0u);
    shadow_t degenerate({ListOf({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}})});
    EXPECT_EQ(degenerate.data->normals[0], vector3_c(0, 0, 0));
    shadow_t strip({ListOf({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, k_triangle_strip)});
    ASSERT_EQ(strip.data->points.size(), 6u);
    EXPECT_EQ(strip.Quads(), 0u);
    EXPECT_EQ(strip.data->normals[0].z, -strip.data->normals[3].z);
    // A corner outside the points: that triangle is left out.
    mesh_data_c* broken = Tetrahedron();
    broken->indices[4] = 9;
    shadow_t holed({broken});
    EXPECT_EQ(holed.data->points.size(), 9u);
    EXPECT_EQ(holed.Quads(), 3u);
  }

  geom_object_c object("caster", nullptr);
  object_list_t list;
  camera_c camera("camera");
  EXPECT_FALSE(object.CollectShadowCaster(list, &camera));  // no meshes
  object.AddMesh(MeshOf("first", {Tetrahedron()}));
  mesh_c* second = object.AddMesh(MeshOf("second", {Tetrahedron()}));
  EXPECT_FALSE(object.CollectShadowCaster(list, &camera));  // not casting
  EXPECT_NE(object.GetFlags(k_geom_dirty_shadow), 0u);
  object.SetFlags(k_render_shadow);
  EXPECT_TRUE(object.CollectShadowCaster(list, &camera));
  EXPECT_EQ(list, object_list_t{&object});
  const mesh_c* volume = object.GetShadowMesh();
  EXPECT_STREQ(volume->GetName().GetData(), "first (Shadow Volume)");
  // Another current mesh keeps the volume until the next mark.
  object.SetCurrentMesh(second);
  EXPECT_TRUE(object.CollectShadowCaster(list, &camera));
  EXPECT_EQ(object.GetShadowMesh(), volume);
  // Casting off and a mark: the rebuild leaves none.
  object.ClearFlags(k_render_shadow);
  object.SetFlags(k_geom_dirty_shadow);
  object.BuildShadowVolume();
  EXPECT_EQ(object.GetShadowMesh(), nullptr);
  // A current mesh without triangles has no volume.
  object.SetFlags(k_render_shadow | k_geom_dirty_shadow);
  object.SetCurrentMesh(object.AddMesh(MeshOf("lines", {ListOf({{0, 0, 0}, {1, 0, 0}}, k_line_list)})));
  EXPECT_FALSE(object.CollectShadowCaster(list, &camera));
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace
