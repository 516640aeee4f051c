/*
 * Compares, range-checks and streams a vertex layout; Read keeps whatever values the block holds,
 * so a caller that depends on the limits has to ask IsValid afterwards.
 */
#include "z3k/vertex_format.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"

bool vertex_format_t::operator==(const vertex_format_t& _other) const {
  return declaration == _other.declaration && blend_weights == _other.blend_weights &&
         blend_indices == _other.blend_indices && normals == _other.normals && colors == _other.colors &&
         uv_sets == _other.uv_sets;
}

bool vertex_format_t::IsValid() const {
  // Indices are either absent or one more than the weights: 3 weights go with 4 indices or with 0,
  // not with 3.
  return blend_weights <= 3 && blend_indices <= 4 && (blend_indices == 0 || blend_indices == blend_weights + 1) &&
         colors <= 2 && uv_sets <= 8;
}

void vertex_format_t::Read(ifs_file_c& _file) {
  ifs_file_c block;
  _file >> block;
  block >> declaration >> blend_weights >> blend_indices >> normals >> colors >> uv_sets;
}

void vertex_format_t::Write(ofs_file_c& _file) const {
  ofs_file_c block;
  block << declaration << blend_weights << blend_indices << normals << colors << uv_sets;
  _file << block;
}
