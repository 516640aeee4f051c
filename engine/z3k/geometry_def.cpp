#include "z3k/geometry_def.h"

namespace {

mesh_data_ops_t g_mesh_data_ops;

}  // namespace

void SetMeshDataOps(const mesh_data_ops_t& _ops) { g_mesh_data_ops = _ops; }

void geometry_def_c::GetDescription(string_c& _description) const {
  const vertex_format_t& f = vertex_format;
  _description =
      string_c("\"%s\" p:%d w:%d i:%d n:%d c:%d uv:%d", name.IsEmpty() ? "(Unnamed)" : name.GetData(),
               static_cast<int>(f.declaration), static_cast<int>(f.blend_weights), static_cast<int>(f.blend_indices),
               static_cast<int>(f.normals), static_cast<int>(f.colors), static_cast<int>(f.uv_sets));
}

string_c geometry_def_c::GetDescription() const {
  string_c description;
  GetDescription(description);
  return description;
}

uint32_t geometry_def_c::GetVertexCount() const {
  uint32_t count = 0;
  if (!g_mesh_data_ops.vertex_count) return 0;
  for (const linked_ptr_c<mesh_data_c>& part : parts)
    if (part) count += g_mesh_data_ops.vertex_count(*part);
  return count;
}

uint32_t geometry_def_c::GetPrimitiveCount(uint32_t _kind) const {
  uint32_t count = 0;
  if (!g_mesh_data_ops.primitive_count) return 0;
  for (const linked_ptr_c<mesh_data_c>& part : parts)
    if (part) count += g_mesh_data_ops.primitive_count(*part, _kind);
  return count;
}

bool geometry_def_c::IsValid() const {
  if (!vertex_format.IsValid()) return false;
  for (const linked_ptr_c<mesh_data_c>& part : parts) {
    // An empty slot has nothing to check.
    if (!part) continue;
    if (!g_mesh_data_ops.is_valid || !g_mesh_data_ops.is_valid(*part, *this)) return false;
  }
  return GetPrimitiveCount(0) != 0;
}
