#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "z3k/linked_ptr.h"
#include "z3k/vertex_format.h"

class mesh_data_c;
class geometry_def_c;

// What a description asks of its parts. The mesh part installs these with SetMeshDataOps; a description can hold
// no part before that, so without them every count is 0.
struct mesh_data_ops_t {
  uint32_t (*vertex_count)(const mesh_data_c& _part) = nullptr;
  uint32_t (*primitive_count)(const mesh_data_c& _part, uint32_t _kind) = nullptr;
  bool (*is_valid)(const mesh_data_c& _part, const geometry_def_c& _geometry) = nullptr;
};
void SetMeshDataOps(const mesh_data_ops_t& _ops);

// The geometry of a mesh: its vertex format, its name (part of the geometry registry's key) and its parts, one per
// surface slot. Copies share the parts.
class geometry_def_c {
 public:
  explicit geometry_def_c(const char* _name = nullptr) : name(_name) {}

  void GetDescription(string_c& _description) const;
  string_c GetDescription() const;

  uint32_t GetVertexCount() const;
  // Kind 0 counts every primitive; 1 points, 2 lines, 3 triangles.
  uint32_t GetPrimitiveCount(uint32_t _kind) const;
  bool IsValid() const;

  vertex_format_t vertex_format;
  string_c name;
  std::vector<linked_ptr_c<mesh_data_c>> parts;
};
