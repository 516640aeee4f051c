/*
 * Builds one quad as a mesh part of four corners and two triangles, and puts it on a new object
 * whose single surface carries a double-sided material with the given map.
 */
#include "z3k/testing/map_square.h"

#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/vertex_format.h"

geom_object_c* MapSquare(const char* _name, float _half, float _z, const char* _map, renderer_c* _renderer) {
  auto* part = new mesh_data_c(k_triangle_list);
  const vector3_c corners[4] = {{-_half, -_half, _z}, {_half, -_half, _z}, {_half, _half, _z}, {-_half, _half, _z}};
  // The v axis runs downwards: the corners at y = -_half take v = 1, those at y = _half take v =
  // 0.
  const vector2_c uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    part->points.push_back(corners[i]);
    part->normals.push_back(vector3_c(0, 0, -1));
    part->uv_sets[0].push_back(uvs[i]);
  }
  // Both triangles share the diagonal from corner 0 to corner 2.
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) part->indices.push_back(i);
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 1);
  geometry.parts.emplace_back(part);
  auto* object = new geom_object_c(_name, _renderer);
  auto* material = new material_c(_name, _renderer);
  material->SetFlags(k_material_double_sided);
  material->SetColorMap(0, _map);
  mesh_c* mesh = object->AddMesh(new mesh_c(_name, geometry, _renderer, false, false));
  mesh->SetSurface(0, object->AddSurface(material));
  return object;
}
