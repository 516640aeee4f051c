// A description of format (1, 0, 0, 1, 1, 1) with one triangle part that carries the lists the format asks for.
#pragma once

#include "z3k/geometry_def.h"

inline geometry_def_c TriangleGeometry(const char* _name) {
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 1, 1);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points = {vector3_c(0, 0, 0), vector3_c(1, 0, 0), vector3_c(0, 1, 0)};
  part->normals.assign(3, vector3_c(0, 0, 1));
  part->colors[0] = {1, 2, 3};
  part->uv_sets[0].assign(3, vector2_c(0.5f, 0.25f));
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  return geometry;
}
