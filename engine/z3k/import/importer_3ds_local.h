// The 3D Studio importer's working records, shared with its tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"

class material_c;

// One face while its mesh is read; indices in engine order (the file's third, second, first corner).
struct face_3ds_t {
  uint32_t indices[3] = {0, 0, 0};
  vector3_c normal;
  vector3_c corner_normals[3];
  material_c* material = nullptr;
  uint32_t smoothing_group = 0;
  uint8_t u_wrap = 0;
};

// Face normals, then corner normals: a corner of a face with a smoothing group and a smoothing material sums, in
// face order, the normals of the faces of the same group that touch its point, once per touching corner. Every
// index must lie below the point count and every face must have a material.
void ComputeNormals3ds(const std::vector<vector3_c>& _points, std::vector<face_3ds_t>& _faces);

// Moves the u values of a face that wraps around a seam of width 1 next to each other.
void ApplySeamRule3ds(float* _u0, float* _u1, float* _u2);
