// The renderer's geometry resource: every part of a description in one vertex and one index buffer of the default
// pool, with one draw record per part so that the parts (the surfaces of a mesh) are drawn one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "d3d9/d3d9.h"
#include "z3k/geometry_def.h"
#include "z3k/renderer_res.h"

// Where one part lies in the buffers and how it is drawn.
struct mesh_record_t {
  uint32_t primitive_type;  // D3DPRIMITIVETYPE, or k_no_primitive
  uint32_t vertices_per_primitive;
  uint32_t base_vertex;
  uint32_t vertex_count;
  uint32_t first_primitive;
  uint32_t primitive_count;
  uint32_t first_index;
  uint32_t index_count;  // 0: drawn without indices
};
static_assert(sizeof(mesh_record_t) == 32, "eight words");

class d3d_mesh_c : public geometry_res_c {
 public:
  static constexpr uint32_t k_no_primitive = 0x7FFFFFFF;

  explicit d3d_mesh_c(const string_c& _key);
  ~d3d_mesh_c() override;

  const geometry_def_c& GetGeometryDef() const override { return geometry_def; }
  // Rebuilds from the shared parts; the buffers only ever grow.
  bool Update() override;

  // Releases first; a failure leaves the resource released.
  bool Load(IDirect3DDevice9* _device, const geometry_def_c& _geometry, bool _dynamic, bool _software_processing);
  // The caller has bound the buffers, the declaration and the states.
  void Draw(uint32_t _part) const;
  void DrawAll() const;
  void OnLostDevice();
  bool OnResetDevice();
  void Release();

  // Bytes per vertex of a format: the packed size rounded to 16, 24 or a multiple of 32.
  static uint32_t Stride(const vertex_format_t& _format);

  IDirect3DDevice9* device = nullptr;
  geometry_def_c geometry_def;
  uint8_t dynamic = 0;
  uint8_t software_processing = 0;
  uint32_t stride = 0;
  std::vector<mesh_record_t> records;
  uint32_t vertex_total = 0;
  uint32_t primitive_total = 0;
  uint32_t index_total = 0;
  uint8_t points = 0;
  uint32_t index_size = 2;
  uint32_t vertex_capacity = 0;
  uint32_t index_capacity = 0;
  IDirect3DVertexBuffer9* vertex_buffer = nullptr;
  IDirect3DIndexBuffer9* index_buffer = nullptr;

 private:
  bool BuildRecords();
  void ClearRecords();
  DWORD Usage() const;
  bool MakeVertexBuffer();
  bool MakeIndexBuffer();
  bool FillVertexBuffer();
  bool FillIndexBuffer();
  void ReleaseVertexBuffer();
  void ReleaseIndexBuffer();
};
