// Mesh resources on the headless device: strides, draw records and the draw calls they make, 32-bit indices,
// growing buffers, and parts that cannot be drawn.
#include <gtest/gtest.h>

#include <tuple>

#include "d3d9/d3d_mesh.h"
#include "renderer_fixture.h"

namespace {

// Every test works on one mesh, created empty in SetUp, and Load may be called on it repeatedly.
// Records, capacities and buffers are then read straight from its fields.
class D3dMesh : public renderer_fixture::renderer_test_c {
 protected:
  void SetUp() override {
    renderer_test_c::SetUp();
    ASSERT_TRUE(Make(32, 32));
    mesh = static_cast<d3d_mesh_c*>(renderer->CreateGeometry(string_c("mesh")));
  }
  bool Load(const geometry_def_c& _geometry, bool _dynamic = false) {
    return renderer->LoadGeometry(mesh, _geometry, _dynamic, false);
  }
  d3d_mesh_c* mesh = nullptr;
};

// A part of n positions (and one colour each) with k indices 0, 1, 2, 0, 1, 2, ...
mesh_data_c* Part(uint32_t _type, uint32_t _n, uint32_t _k) {
  // Indices cycle through 0, 1 and 2 whatever the vertex count, so a part with three or more
  // indices needs at least three points to be valid.
  mesh_data_c* part = new mesh_data_c(_type);
  part->points.assign(_n, vector3_c(0, 0, 0));
  part->colors[0].assign(_n, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < _k; ++i) part->indices.push_back(i % 3);
  return part;
}

geometry_def_c Geometry(std::initializer_list<mesh_data_c*> _parts) {
  geometry_def_c geometry("g");
  // The format is a position and one colour, matching what Part fills in: 12 + 4 = 16 bytes, which
  // is already a valid stride.
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 1, 0);
  for (mesh_data_c* part : _parts) geometry.parts.emplace_back(part);
  return geometry;
}

// Packing the record into a tuple lets one comparison cover all eight fields, in the order the
// expected tuples below use.
auto Fields(const mesh_record_t& _r) {
  return std::make_tuple(_r.primitive_type, _r.vertices_per_primitive, _r.base_vertex, _r.vertex_count,
                         _r.first_primitive, _r.primitive_count, _r.first_index, _r.index_count);
}

// Sizes up to 16 become 16, those up to 24 become 24, and larger ones go to the next multiple of
// 32, so 36 takes 64 and 112 takes 128.
TEST(D3dMeshStride, PackedSizeRoundsTo16_24OrMultiplesOf32) {
  const struct {
    vertex_format_t format;
    uint32_t stride;
  } k_cases[] = {
      {vertex_format_t(1, 0, 0, 1, 1, 1), 64},   // 36 packed
      {vertex_format_t(1, 0, 0, 0, 0, 1), 24},   // 20
      {vertex_format_t(1, 0, 0, 0, 0, 0), 16},   // 12
      {vertex_format_t(1, 0, 0, 1, 1, 0), 32},   // 28
      {vertex_format_t(1, 3, 4, 1, 2, 8), 128},  // 12 + 12 + 4 + 12 + 8 + 64 = 112
      {vertex_format_t(0, 0, 0, 0, 1, 1), 16},   // 12, no positions
  };
  for (const auto& c : k_cases) EXPECT_EQ(d3d_mesh_c::Stride(c.format), c.stride) << c.stride;
}

TEST_F(D3dMesh, PartsGetRecordsAndDrawFromTheirPlace) {
  ASSERT_TRUE(Load(Geometry(
      {Part(k_triangle_list, 3, 3), Part(k_triangle_list, 6, 6), Part(k_line_strip, 0, 0), Part(k_line_strip, 4, 0)})));
  ASSERT_EQ(mesh->records.size(), 4u);
  EXPECT_EQ(Fields(mesh->records[0]), std::make_tuple(4u, 3u, 0u, 3u, 0u, 1u, 0u, 3u));
  // Each part starts where the previous ones end: after 3 vertices, 1 triangle and 3 indices.
  EXPECT_EQ(Fields(mesh->records[1]), std::make_tuple(4u, 3u, 3u, 6u, 1u, 2u, 3u, 6u));
  // An empty part still gets a record, with an invalid primitive type and zeros, so that record
  // numbers stay equal to part numbers.
  EXPECT_EQ(Fields(mesh->records[2]), std::make_tuple(0x7FFFFFFFu, 0u, 0u, 0u, 0u, 0u, 0u, 0u));
  // Without indices the primitives come from the vertices: a strip of 4 points has 4 - 1 = 3
  // lines. It starts at vertex 3 + 6 = 9 and primitive 1 + 2 = 3.
  EXPECT_EQ(Fields(mesh->records[3]), std::make_tuple(3u, 2u, 9u, 4u, 3u, 3u, 9u, 0u));
  EXPECT_EQ(mesh->stride, 16u);
  EXPECT_EQ(mesh->vertex_capacity, 13u);
  EXPECT_EQ(mesh->index_capacity, 9u);
  EXPECT_EQ(mesh->index_size, 2u);

  IDirect3DDevice9* device = renderer->GetDevice();
  renderer_fixture::DrawMeshPart(device, *mesh, 1);
  // This reference is bound once and read again after the next DrawMeshPart, so it relies on the
  // device updating the same record in place.
  const d3d9_test::draw_t& draw = d3d9_test::LastDraw(device);
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_TRUE(draw.indexed);
  EXPECT_EQ(draw.base_vertex, 3);
  EXPECT_EQ(draw.vertex_count, 6u);
  EXPECT_EQ(draw.first, 3u);
  EXPECT_EQ(draw.primitives, 2u);
  renderer_fixture::DrawMeshPart(device, *mesh, 3);
  EXPECT_FALSE(draw.indexed);
  EXPECT_EQ(draw.type, D3DPT_LINESTRIP);
  // For a draw without indices, first is the starting vertex and not an index position.
  EXPECT_EQ(draw.first, 9u);
  EXPECT_EQ(draw.primitives, 3u);
  // The empty part and parts past the end draw nothing.
  d3d9_test::ResetCallCounts(device);
  renderer_fixture::DrawMeshPart(device, *mesh, 2);
  renderer_fixture::DrawMeshPart(device, *mesh, 4);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
}

TEST_F(D3dMesh, ALargePartMakesEveryIndex32Bits) {
  mesh_data_c* large = Part(k_triangle_list, 70000, 3);
  // Index 69999 does not fit in 16 bits. All parts share one index buffer, so the small part's
  // indices widen as well.
  large->indices = {69999, 0, 1};
  ASSERT_TRUE(Load(Geometry({Part(k_triangle_list, 3, 3), large})));
  EXPECT_EQ(mesh->index_size, 4u);
  void* data = nullptr;
  // Six indices of 4 bytes make 24 bytes. Entry 3 is the large part's first, stored relative to
  // its own part: 69999, without the 3 vertices before it.
  ASSERT_EQ(mesh->index_buffer->Lock(0, 24, &data, D3DLOCK_READONLY), S_OK);
  const uint32_t* indices = static_cast<const uint32_t*>(data);
  EXPECT_EQ(indices[3], 69999u);
  mesh->index_buffer->Unlock();
}

TEST_F(D3dMesh, UpdateKeepsOrGrowsTheBuffers) {
  geometry_def_c geometry = Geometry({Part(k_triangle_list, 99, 0), Part(k_point_list, 1, 0)});
  ASSERT_TRUE(Load(geometry, true));
  EXPECT_EQ(mesh->vertex_capacity, 100u);
  // Update takes no arguments, so the mesh must see changes made through this reference to the
  // part it was loaded from.
  mesh_data_c& shared = *geometry.parts[0];

  // A buffer that is made again would meet the injected failure.
  d3d9_test::FailCreation(d3d9_test::failure_vertex_buffer);
  shared.points.resize(49);
  shared.colors[0].resize(49);
  // 49 + 1 = 50 vertices fit the capacity of 100. Success with the failure still pending shows
  // that no buffer was created.
  ASSERT_TRUE(mesh->Update());
  EXPECT_EQ(mesh->vertex_total, 50u);
  EXPECT_EQ(mesh->vertex_capacity, 100u);
  shared.points.resize(199);
  shared.colors[0].resize(199);
  // 199 + 1 = 200 vertices need a new buffer, which meets the injected failure. The failure is
  // used up by this, and the same call then succeeds, so a failed growth can be retried.
  EXPECT_FALSE(mesh->Update());
  ASSERT_TRUE(mesh->Update());
  EXPECT_EQ(mesh->vertex_capacity, 200u);
  EXPECT_TRUE(mesh->points);
}

TEST_F(D3dMesh, PartsThatCannotBeDrawnFailOrDrawNothing) {
  mesh_data_c* short_colours = Part(k_triangle_list, 3, 0);
  short_colours->colors[0].pop_back();
  mesh_data_c* stray_index = Part(k_triangle_list, 3, 3);
  stray_index->indices[2] = 3;
  mesh_data_c* indexed_points = Part(k_point_list, 3, 3);
  // The three faults are 2 colours for 3 points, an index of 3 where 2 is the highest, and indices
  // on a point list. Each comes after a good part, to show that one bad part rejects the whole
  // load and leaves neither buffer nor records.
  for (mesh_data_c* part : {short_colours, stray_index, indexed_points}) {
    EXPECT_FALSE(Load(Geometry({Part(k_triangle_list, 3, 3), part})));
    EXPECT_EQ(mesh->vertex_buffer, nullptr);
    EXPECT_TRUE(mesh->records.empty());
  }

  // No parts: loaded, nothing to draw.
  ASSERT_TRUE(Load(Geometry({})));
  EXPECT_EQ(mesh->vertex_buffer, nullptr);
  // Without a declaration there are no positions to draw from.
  geometry_def_c screen = Geometry({Part(k_triangle_list, 3, 0)});
  screen.vertex_format.declaration = 0;
  // The load itself succeeds: a lone 4-byte colour rounds up to a stride of 16. Only the draw is
  // skipped.
  ASSERT_TRUE(Load(screen));
  EXPECT_EQ(mesh->stride, 16u);
  IDirect3DDevice9* device = renderer->GetDevice();
  d3d9_test::ResetCallCounts(device);
  renderer_fixture::DrawMeshPart(device, *mesh, 0);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
}

}  // namespace
