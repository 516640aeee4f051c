#pragma once

#include <cstdint>

class ifs_file_c;
class ofs_file_c;

// The vertex layout of a geometry description; part of the geometry registry's key.
struct vertex_format_t {
  vertex_format_t() = default;
  vertex_format_t(uint8_t _declaration, uint32_t _blend_weights, uint32_t _blend_indices, uint8_t _normals,
                  uint32_t _colors, uint32_t _uv_sets)
      : declaration(_declaration),
        blend_weights(_blend_weights),
        blend_indices(_blend_indices),
        normals(_normals),
        colors(_colors),
        uv_sets(_uv_sets) {}

  bool operator==(const vertex_format_t& _other) const;
  bool operator!=(const vertex_format_t& _other) const { return !(*this == _other); }

  bool IsValid() const;

  // One length-prefixed block: the six values in order, the two flags as u8, the counts as u32.
  void Read(ifs_file_c& _file);
  void Write(ofs_file_c& _file) const;

  uint8_t declaration = 0;
  uint32_t blend_weights = 0;
  uint32_t blend_indices = 0;
  uint8_t normals = 0;
  uint32_t colors = 0;
  uint32_t uv_sets = 0;
};
