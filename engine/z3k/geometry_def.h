#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh_data.h"
#include "z3k/vertex_format.h"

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
