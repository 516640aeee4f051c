#include <gtest/gtest.h>

#include <memory>

#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"
#include "z3k/testing/recording_renderer.h"
#include "triangle_geometry.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/mesh.h"

namespace {

// Restores the engine's detail level when it leaves.
struct detail_level_t {
  explicit detail_level_t(int _level) : previous(GetDetailLevel()) { SetDetailLevel(_level); }
  ~detail_level_t() { SetDetailLevel(previous); }
  int previous;
};

std::unique_ptr<mesh_c> Loaded(const std::vector<uint8_t>& _bytes, renderer_c* _renderer = nullptr) {
  ifs_file_c in(_bytes.data(), static_cast<uint32_t>(_bytes.size()));
  return std::unique_ptr<mesh_c>(mesh_c::Load(in, _renderer));
}

TEST(Mesh, RecordRoundTripsByteForByteAtEveryDetailLevelAndScalesTheLodDistanceOnce) {
  geometry_def_c geometry = TriangleGeometry("hull");
  // A second part with an index set and no points of its own, and an empty slot.
  mesh_data_c* lines = new mesh_data_c(k_line_strip);
  lines->indices = {0, 2, 1};
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(lines));
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>());
  mesh_c mesh("body", geometry, nullptr, false, true);
  mesh.SetLodDistance(100.0f);
  mesh.SetBlendId(2, 9);
  mesh.SetBlendId(1, 4);

  const std::vector<uint8_t> bytes = Saved(mesh);
  EXPECT_EQ(GetLe32(&bytes[0]), RecordTag("MESH"));
  EXPECT_EQ(GetLe32(&bytes[4]), 6u);
  EXPECT_EQ(GetLe32(&bytes[8]), bytes.size() - 12);
  // Body: the name "body" (count, text, 0, padding), then the description block.
  EXPECT_EQ(GetLe32(&bytes[12]), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16]), 4), "body");

  const float expected[] = {30.0f, 60.0f, 100.0f};
  for (int level = 0; level < 3; ++level) {
    detail_level_t detail(level);
    recording_renderer_c r;
    std::unique_ptr<mesh_c> back = Loaded(bytes, &r);
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->GetLodDistance(), expected[level]);
    EXPECT_EQ(std::string(back->GetName()), "body");
    EXPECT_FALSE(back->IsDynamic());
    EXPECT_TRUE(back->NeedsVertexShader());
    EXPECT_EQ(back->GetBlendIds(), (std::vector<uint32_t>{0, 4, 9}));
    const geometry_def_c& g = back->GetGeometryDef();
    EXPECT_EQ(std::string(g.GetDescription()), "\"hull\" p:1 w:0 i:0 n:1 c:1 uv:1");
    ASSERT_EQ(g.parts.size(), 3u);
    EXPECT_EQ(g.parts[1]->indices, lines->indices);
    // The resource is defined for the description read.
    EXPECT_NE(back->GetGeometry(), nullptr);
    // The distance is saved as read, whatever the detail level.
    EXPECT_EQ(Saved(*back), bytes);
  }
}

TEST(Mesh, OtherVersionsAreLoggedAndSkippedAndOtherTagsLeftAlone) {
  const std::vector<uint8_t> good = Saved(mesh_c("m", TriangleGeometry("t"), nullptr, false, false));
  std::vector<uint8_t> bytes = good;
  PutLe32(&bytes[4], 5);
  bytes.insert(bytes.end(), good.begin(), good.end());
  ifs_file_c in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  testing::internal::CaptureStdout();
  EXPECT_EQ(mesh_c::Load(in, nullptr), nullptr);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("] Invalid version\n"), std::string::npos);
  std::unique_ptr<mesh_c> next(mesh_c::Load(in, nullptr));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(next->GetName()), "m");

  std::vector<uint8_t> other = good;
  PutLe32(&other[0], RecordTag("GEOM"));
  ifs_file_c other_in(other.data(), static_cast<uint32_t>(other.size()));
  EXPECT_EQ(mesh_c::Load(other_in, nullptr), nullptr);
  EXPECT_EQ(other_in.GetPosition(), 0u);
}

TEST(Mesh, HostileCountsAndCutRecordsGiveSmallSafeMeshes) {
  const std::vector<uint8_t> bytes = Saved(mesh_c("m", TriangleGeometry("t"), nullptr, false, false));
  // Offsets in the body: name "m" (4 + 2, padded to 8), description block length, its name "t", the format block
  // (length 4 + 24 bytes), then the part count.
  const size_t part_count = 12 + 8 + 4 + 8 + 4 + 24;
  ASSERT_EQ(GetLe32(&bytes[part_count]), 1u);
  for (uint32_t count : {0xFFFFFFFFu, 0x10000000u, 2u}) {
    std::vector<uint8_t> hostile = bytes;
    PutLe32(&hostile[part_count], count);
    recording_renderer_c r;
    std::unique_ptr<mesh_c> mesh = Loaded(hostile, &r);
    ASSERT_NE(mesh, nullptr);
    EXPECT_LE(mesh->GetGeometryDef().parts.size(), 2u);
  }
  // The blend id count is the last word before the ids (none here).
  std::vector<uint8_t> ids = bytes;
  PutLe32(&ids[ids.size() - 4], 0xFFFFFFF0u);
  EXPECT_EQ(Loaded(ids)->GetBlendIdCount(), 0u);

  // Every cut of the record: a mesh or none, never a fault (a cut version is logged as another version).
  testing::internal::CaptureStdout();
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
    if (size >= 12) PutLe32(&cut[8], static_cast<uint32_t>(size - 12));
    recording_renderer_c r;
    Loaded(cut, &r);
  }
  testing::internal::GetCapturedStdout();
}

TEST(Mesh, OutOfRangeIndicesLeaveTheMeshWithoutAResource) {
  geometry_def_c geometry = TriangleGeometry("bad");
  geometry.parts[0]->indices = {0, 1, 3};
  recording_renderer_c r;
  mesh_c mesh("m", geometry, &r, false, false);
  EXPECT_EQ(mesh.GetGeometry(), nullptr);
  EXPECT_EQ(r.Count("CreateGeometry"), 0u);
  geometry.parts[0]->indices[2] = 2;
  mesh.SetRenderer(&r);
  EXPECT_NE(mesh.GetGeometry(), nullptr);
}

TEST(Mesh, StaticMeshesShareAResourceAndEditingMakesOnePrivate) {
  recording_renderer_c r;
  geometry_def_c geometry = TriangleGeometry("shared");
  auto a = std::make_unique<mesh_c>("a", geometry, &r, false, false);
  auto b = std::make_unique<mesh_c>("b", geometry, &r, false, false);
  mesh_c dynamic("d", geometry, &r, true, false);
  ASSERT_NE(a->GetGeometry(), nullptr);
  EXPECT_EQ(a->GetGeometry(), b->GetGeometry());
  EXPECT_EQ(a->GetGeometry()->GetReferenceCount(), 2);
  EXPECT_NE(dynamic.GetGeometry(), a->GetGeometry());
  EXPECT_EQ(r.Count("CreateGeometry"), 2u);
  // Meshes share the parts they are made with; a copy of a dynamic mesh takes copies of them.
  EXPECT_EQ(a->GetGeometryDef().parts[0].Get(), geometry.parts[0].Get());
  mesh_c dynamic_copy(dynamic);
  EXPECT_NE(dynamic_copy.GetGeometryDef().parts[0].Get(), dynamic.GetGeometryDef().parts[0].Get());
  EXPECT_NE(dynamic_copy.GetGeometry(), dynamic.GetGeometry());

  geometry_res_c* shared = a->GetGeometry();
  geometry_def_c& edited = b->EditGeometry();
  EXPECT_TRUE(b->IsDynamic());
  EXPECT_TRUE(b->IsChanged());
  EXPECT_NE(edited.parts[0].Get(), geometry.parts[0].Get());
  edited.parts[0]->points[0] = vector3_c(5, 5, 5);
  EXPECT_EQ(a->GetGeometryDef().parts[0]->points[0], vector3_c(0, 0, 0));
  EXPECT_NE(b->GetGeometry(), shared);
  EXPECT_FALSE(b->IsChanged());
  EXPECT_EQ(shared->GetReferenceCount(), 1);

  // Parts outlive the description they were made in.
  mesh_data_c* part = geometry.parts[0].Get();
  { geometry_def_c().parts.swap(geometry.parts); }
  EXPECT_EQ(a->GetGeometryDef().parts[0].Get(), part);
  EXPECT_EQ(part->points.size(), 3u);
  b.reset();
  a.reset();
  EXPECT_EQ(shared->GetReferenceCount(), 0);
}

TEST(Mesh, BlendIdsAndSurfaceSlotsDropTrailingEmptyEntries) {
  mesh_c mesh("m", geometry_def_c(), nullptr, false, false);
  mesh.SetBlendId(0, 7);
  EXPECT_EQ(mesh.GetBlendIdCount(), 0u);
  mesh.SetBlendId(3, 5);
  EXPECT_EQ(mesh.GetBlendIds(), (std::vector<uint32_t>{0, 0, 0, 5}));
  mesh.SetBlendId(-1, 5);
  EXPECT_EQ(mesh.GetBlendId(9), 0u);
  mesh.SetBlendId(3, 0);
  EXPECT_EQ(mesh.GetBlendIdCount(), 0u);

  geom_object_c object("o", nullptr);
  geom_object_c other("other", nullptr);
  mesh_c* owned = object.AddMesh(new mesh_c("owned", geometry_def_c(), nullptr, false, false));
  surface_c* surface = object.AddSurface(new material_c("s", nullptr));
  surface_c* foreign = other.AddSurface(new material_c("f", nullptr));
  ASSERT_NE(owned, nullptr);
  ASSERT_NE(surface, nullptr);
  // Without an owner no slot takes a surface.
  mesh.SetSurface(0, surface);
  EXPECT_EQ(mesh.GetSurfaceCount(), 0u);
  owned->SetSurface(2, surface);
  ASSERT_EQ(owned->GetSurfaceCount(), 3u);
  EXPECT_EQ(owned->GetSurface(0), nullptr);
  EXPECT_EQ(owned->GetSurface(2), surface);
  owned->SetSurface(1, foreign);
  EXPECT_EQ(owned->GetSurface(1), nullptr);
  owned->SetSurface(2, nullptr);
  EXPECT_EQ(owned->GetSurfaceCount(), 0u);
  // Deleting an owned mesh takes it out of its object.
  delete owned;
  EXPECT_EQ(object.GetMeshCount(), 0u);
}

}  // namespace
