/*
 * Builds line lists and wraps them in a drawable object. A geometry gets its format from
 * SetLineFormat, AddLine appends segments to the mesh data, and MakeLineObject makes the object,
 * mesh and material.
 */
#include "level/marker_lines.h"

#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

void SetLineFormat(geometry_def_c& _geometry) { _geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 1, 0); }

void AddLine(mesh_data_c& _lines, const vector3_c& _from, const vector3_c& _to) {
  // Taken before the points are added: with one line present it is 2, so the new indices are 2 and
  // 3. Lines share no points, and colors[0] grows in step with points.
  const uint32_t first = uint32_t(_lines.points.size());
  _lines.points.push_back(_from);
  _lines.points.push_back(_to);
  _lines.colors[0].insert(_lines.colors[0].end(), 2, 0xFFFFFFFFu);
  _lines.indices.push_back(first);
  _lines.indices.push_back(first + 1);
}

geom_object_c* MakeLineObject(const string_c& _name, const geometry_def_c& _geometry, const string_c& _mesh_name,
                              const string_c& _material_name, const vector3_c& _color, renderer_c* _renderer) {
  geom_object_c* object = new geom_object_c(_name, _renderer);
  mesh_c* mesh = object->AddMesh(new mesh_c(_mesh_name.GetData(), _geometry, _renderer, false, false));
  material_c* material = new material_c(_material_name.GetData(), _renderer);
  material->luminosity = vector3_c(1.0f, 1.0f, 1.0f);
  material->diffusion = _color;
  object->AddSurface(material);
  mesh->SetSurface(0, material);
  return object;
}
