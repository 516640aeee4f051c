// The vertices and indices of one part of a mesh: a primitive type, parallel per-vertex lists and an optional index
// list. Importers fill it unindexed, then weld it (BuildIndices) and turn it into one strip when that pays
// (Stripify); the MESH record stores it; the renderer makes its buffers from it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"

class ifs_file_c;
class ofs_file_c;
struct vertex_format_t;

enum primitive_type_e : uint32_t {
  k_point_list = 0,
  k_line_list = 1,
  k_line_strip = 2,
  k_triangle_list = 3,
  k_triangle_strip = 4,
};

// The skinning record of one vertex: with w blend weights (from the vertex format), weight i applies to the matrix
// of bone slot i and bone slot w gets 1 minus their sum. A slot indexes the mesh's blend ids.
struct blend_weight_t {
  bool operator==(const blend_weight_t& _other) const;
  bool operator!=(const blend_weight_t& _other) const { return !(*this == _other); }

  // The four slots as one little-endian u32, slot 0 in the low byte.
  uint32_t GetBoneWord() const;
  void SetBoneWord(uint32_t _word);

  float weights[3] = {0.0f, 0.0f, 0.0f};
  uint8_t bones[4] = {0, 0, 0, 0};
};

// Four aligned 4-byte values: the three weights, then the slots as one u32.
ifs_file_c& operator>>(ifs_file_c& _file, blend_weight_t& _weight);
ofs_file_c& operator<<(ofs_file_c& _file, const blend_weight_t& _weight);

class mesh_data_c {
 public:
  static constexpr uint32_t k_color_sets = 2;
  static constexpr uint32_t k_uv_sets = 8;
  // Stripify hands its indices to the strip generator as 16-bit values.
  static constexpr uint32_t k_strip_vertex_limit = 65536;
  // Returned by GetVertexIndex for a position past the index list.
  static constexpr uint32_t k_no_vertex = 0xFFFFFFFFu;

  explicit mesh_data_c(uint32_t _primitive_type = k_point_list) : primitive_type(_primitive_type) {}
  mesh_data_c(const mesh_data_c& _other) = default;
  mesh_data_c& operator=(const mesh_data_c& _other) = default;
  ~mesh_data_c() { Clear(); }

  void Clear();

  // 1 for points, 2 for line types, 3 for triangle types, 0 for anything else.
  uint32_t GetVerticesPerPrimitive() const;
  // Kind 0 counts any type; 1, 2 and 3 count only points, lines or triangles (others give 0).
  uint32_t GetPrimitiveCount(uint32_t _kind) const;
  // The vertex of a primitive's corner. Strips give (p, p + 1, p + 2) without alternating the winding. The result
  // may be at or past the point count (k_no_vertex past the index list): callers that look up vertices refuse it.
  uint32_t GetVertexIndex(uint32_t _primitive, uint32_t _corner) const;

  // Every list has the length the format asks for.
  bool MatchesFormat(const vertex_format_t& _format) const;
  // Every index names one of the part's points. A part without points of its own (an index set drawn with another
  // part's vertices) has nothing to check here.
  bool IndicesInRange() const;
  // What a description needs of each of its parts: the format's lists and indices within the points.
  bool IsValidFor(const vertex_format_t& _format) const { return MatchesFormat(_format) && IndicesInRange(); }

  // Welds equal vertices of an unindexed line or triangle list; true when some vertices were merged.
  bool BuildIndices();
  // Turns an indexed triangle list into one triangle strip when that saves indices; true when it did.
  bool Stripify();

  // Two vertices are equal when every present list is equal at both (positions, normals and uvs within
  // FLT_EPSILON per component, weights by their equality, colours exactly).
  bool VerticesEqual(uint32_t _a, uint32_t _b) const;

  uint32_t primitive_type;
  std::vector<vector3_c> points;
  std::vector<blend_weight_t> weights;
  std::vector<vector3_c> normals;
  std::vector<uint32_t> colors[k_color_sets];
  std::vector<vector2_c> uv_sets[k_uv_sets];
  std::vector<uint32_t> indices;

 private:
  // The welds behind BuildIndices; each returns how many vertices stay. The cell weld needs every list present
  // to be as long as the points.
  uint32_t WeldByScan();
  uint32_t WeldByCells();
  void MoveVertex(size_t _from, size_t _to);
};

// The mesh data record: the type as one byte (it replaces the low byte of the type), then each list as a u32
// count and its entries: points, weights, normals, colour sets 0 and 1, uv sets 0 to 7, indices. A count larger
// than what remains of the input is refused: every list is left empty and the input is read to its end.
ifs_file_c& operator>>(ifs_file_c& _file, mesh_data_c& _data);
ofs_file_c& operator<<(ofs_file_c& _file, const mesh_data_c& _data);
