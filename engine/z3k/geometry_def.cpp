/*
 * Describes, counts and checks a geometry definition by walking its parts, with empty slots passed
 * over throughout.
 */
#include "z3k/geometry_def.h"

void geometry_def_c::GetDescription(string_c& _description) const {
  const vertex_format_t& f = vertex_format;
  // The casts give the variadic call the int that each %d expects.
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
  for (const linked_ptr_c<mesh_data_c>& part : parts)
    if (part) count += static_cast<uint32_t>(part->points.size());
  return count;
}

// _kind goes unchanged to each part, so the total means whatever the parts count for it.
uint32_t geometry_def_c::GetPrimitiveCount(uint32_t _kind) const {
  uint32_t count = 0;
  for (const linked_ptr_c<mesh_data_c>& part : parts)
    if (part) count += part->GetPrimitiveCount(_kind);
  return count;
}

bool geometry_def_c::IsValid() const {
  if (!vertex_format.IsValid()) return false;
  for (const linked_ptr_c<mesh_data_c>& part : parts) {
    // An empty slot has nothing to check.
    if (!part) continue;
    if (!part->IsValidFor(vertex_format)) return false;
  }
  // Parts that all fit the format are not enough: an empty list, or one of empty slots, sums to 0
  // and is invalid.
  return GetPrimitiveCount(0) != 0;
}
