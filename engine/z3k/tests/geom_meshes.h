// Meshes for the geometry tests, made in geom_ray_test.cpp: shapes by openscad as OFF files, and meshes of given parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vector.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace geom_test {
std::string OpenscadOff(const std::string& _dir, const std::string& _name, const std::string& _scad);
mesh_data_c* ReadOff(const std::string& _path);
mesh_c* MeshOf(const char* _name, std::vector<mesh_data_c*> _parts, uint32_t _weights = 0);
mesh_data_c* ListOf(const std::vector<vector3_c>& _points, uint32_t _type = k_triangle_list);
}  // namespace geom_test
