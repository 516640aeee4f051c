// A square planet of 40,000 on a side at y = 0, one triangle pair, for the aircraft benchmarks.
#pragma once

#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

inline geom_object_c* FlatPlanet() {
  const float h = 20000.0f;
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = {{-h, 0, -h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}};
  geometry_def_c geometry("planet");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c("planet", nullptr);
  object->AddMesh(new mesh_c("planet", geometry, nullptr, false, false));
  object->UpdateTransform();
  return object;
}
