#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/ofs_file.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

// One mesh per entry; each part of a mesh with the surface of its name ("" for none) and its points.
using point_part_t = std::pair<std::string, std::vector<vector3_c>>;

// Writes a geometry of point-list parts, as objects are scattered from.
inline void SavePointGeometry(const std::string& _file, const std::vector<std::vector<point_part_t>>& _meshes) {
  geom_object_c object("field", nullptr);
  for (size_t m = 0; m < _meshes.size(); ++m) {
    geometry_def_c geometry(("field" + std::to_string(m)).c_str());
    geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
    for (const point_part_t& part : _meshes[m]) {
      auto* data = new mesh_data_c(k_point_list);
      data->points = part.second;
      geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
    }
    auto* mesh = new mesh_c(geometry.name.GetData(), geometry, nullptr, false, false);
    object.AddMesh(mesh);
    for (size_t i = 0; i < _meshes[m].size(); ++i)
      if (!_meshes[m][i].first.empty())
        mesh->SetSurface(int(i), object.AddSurface(new material_c(_meshes[m][i].first.c_str(), nullptr)));
  }
  ofs_file_c file(_file.c_str());
  object.Save(file);
  file.Close();
}
