/*
 * Checks the object CreateSkyBox builds from up to six face images: a single mesh with one
 * four-point strip and one material per image given. The tests assert the counts, then use two
 * helpers, one to reach a strip's geometry and one to check a face's material and map. Part and
 * surface share one index, and a face without an image takes none. The helpers index without range
 * checks, so the counts have to be checked first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/sky_box.h"
#include "z3k/texture_def.h"

namespace {

const mesh_data_c& Strip(const geom_object_c& _box, int _k) {
  return *_box.GetMeshByIndex(0)->GetGeometryDef().parts[size_t(_k)];
}

// Surface k of the mesh is the object's k-th material, named after the face, unlit, clamped, with the face's image.
void ExpectFace(const geom_object_c& _box, int _k, const std::string& _name, const char* _file) {
  const material_c* material = dynamic_cast<const material_c*>(_box.GetSurfaceByIndex(uint32_t(_k)));
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_NE(material, nullptr) << _name;
  // Compares pointers: the mesh must refer to the very material the object lists, not to an equal
  // copy.
  EXPECT_EQ(_box.GetMeshByIndex(0)->GetSurface(_k), material) << _name;
  EXPECT_EQ(material->GetName().GetData(), _name);
  EXPECT_EQ(material->GetFlags() & uint32_t(k_material_double_sided | k_material_smoothing | k_material_lighting), 0u)
      << _name;
  const map_c* map = material->GetColorMap(0);
  ASSERT_NE(map, nullptr) << _name;
  EXPECT_FALSE(map->GetWrap()) << _name;
  EXPECT_STREQ(map->GetTextureDef(0)->name.GetData(), _file);
  EXPECT_EQ(map->GetTextureDef(0)->format, unspecified);
  EXPECT_TRUE(map->GetTextureDef(0)->mipmaps);
}

}  // namespace

TEST(SkyBox, NothingWithoutImages) {
  EXPECT_EQ(CreateSkyBox("sky", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateSkyBox("sky", "", "", "", "", "", "", nullptr), nullptr);
}

TEST(SkyBox, OnlyUpGivesOneStripAndOneMaterial) {
  std::unique_ptr<geom_object_c> box(CreateSkyBox("sky", nullptr, "", "up.png", nullptr, nullptr, nullptr, nullptr));
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->GetName().GetData(), "sky");
  EXPECT_EQ(box->GetFlags(k_render_lit), 0u);
  ASSERT_EQ(box->GetMeshCount(), 1u);
  const mesh_c* mesh = box->GetMeshByIndex(0);
  EXPECT_EQ(box->GetCurrentMesh(), mesh);
  EXPECT_STREQ(mesh->GetName().GetData(), "sky");
  EXPECT_FALSE(mesh->IsDynamic());
  EXPECT_FALSE(mesh->NeedsVertexShader());
  const geometry_def_c& g = mesh->GetGeometryDef();
  EXPECT_STREQ(g.name.GetData(), "sky");
  EXPECT_TRUE(g.vertex_format == vertex_format_t(1, 0, 0, 0, 0, 1));
  ASSERT_EQ(g.parts.size(), 1u);
  const mesh_data_c& strip = Strip(*box, 0);
  EXPECT_EQ(strip.primitive_type, uint32_t(k_triangle_strip));
  // The corners run along x first, then z, in the plane y = 1; u follows x and v follows z, so
  // (-1, 1, 1) gets (0, 1). The first triangle's edges (2, 0, 0) and (0, 0, 2) have the cross
  // product (0, -4, 0), which points down into the box.
  const vector3_c up[4] = {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}};
  const vector2_c uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  ASSERT_EQ(strip.points.size(), 4u);
  ASSERT_EQ(strip.uv_sets[0].size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(strip.points[size_t(i)] == up[i]) << i;
    EXPECT_EQ(strip.uv_sets[0][size_t(i)].x, uv[i].x) << i;
    EXPECT_EQ(strip.uv_sets[0][size_t(i)].y, uv[i].y) << i;
  }
  ASSERT_EQ(box->GetSurfaceCount(), 1u);
  ExpectFace(*box, 0, "sky (Up)", "up.png");
}

TEST(SkyBox, AllSixInOrderFacingInward) {
  std::unique_ptr<geom_object_c> box(
      CreateSkyBox("night", "r.png", "l.png", "u.png", "d.png", "f.png", "b.png", nullptr));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetMeshCount(), 1u);
  ASSERT_EQ(box->GetMeshByIndex(0)->GetGeometryDef().parts.size(), 6u);
  ASSERT_EQ(box->GetSurfaceCount(), 6u);
  // A face is pinned down by its plane, given by axis and side, and by the corner its strip starts
  // from.
  struct {
    const char* name;
    const char* file;
    int axis;
    float side;
    vector3_c first;
  } const faces[] = {
      {"night (Right)", "r.png", 0, 1.0f, {1, 1, 1}},  {"night (Left)", "l.png", 0, -1.0f, {-1, 1, -1}},
      {"night (Up)", "u.png", 1, 1.0f, {-1, 1, -1}},   {"night (Down)", "d.png", 1, -1.0f, {-1, -1, 1}},
      {"night (Front)", "f.png", 2, 1.0f, {-1, 1, 1}}, {"night (Back)", "b.png", 2, -1.0f, {1, 1, -1}},
  };
  for (int k = 0; k < 6; ++k) {
    ExpectFace(*box, k, faces[k].name, faces[k].file);
    const mesh_data_c& strip = Strip(*box, k);
    ASSERT_EQ(strip.points.size(), 4u);
    EXPECT_TRUE(strip.points[0] == faces[k].first) << faces[k].name;
    // Indexing from x relies on x, y and z lying in that order in memory. For Down, axis 1 and
    // side -1 demand y = -1 at all four points.
    for (const vector3_c& p : strip.points) EXPECT_EQ((&p.x)[faces[k].axis], faces[k].side) << faces[k].name;
  }

  // A gap keeps the order and the counting: right and back only.
  std::unique_ptr<geom_object_c> two(
      CreateSkyBox("two", "r.png", nullptr, nullptr, nullptr, nullptr, "b.png", nullptr));
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->GetSurfaceCount(), 2u);
  ExpectFace(*two, 0, "two (Right)", "r.png");
  ExpectFace(*two, 1, "two (Back)", "b.png");
  // Back is part 1 here, not 5 as in the full box, and still lies in the plane z = -1.
  EXPECT_EQ(Strip(*two, 1).points[3].z, -1.0f);
}
