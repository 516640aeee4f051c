// How an image texture is cast onto imported geometry that carries no texture coordinates of its own: a centre,
// a rotation and a size, the kind of projection, its axis and the wrap factors of the round kinds.
#pragma once

#include <cstdint>

#include "core/vector.h"

enum texture_projection_e : uint32_t {
  k_projection_none = 0,  // an imported UV map gives the coordinates
  k_projection_planar = 1,
  k_projection_cylindrical = 2,
  k_projection_spherical = 3,
  k_projection_cubic = 4,
};

struct texture_mapping_t {
  texture_mapping_t() = default;

  // Writes the (u, v) pair behind each of _uvs from the corner behind the matching entry of _points. Nothing is
  // written without a projection or with fewer than three corners. Cubic projection casts every corner along the
  // dominant axis of the normal of the first three; the round kinds move a u that lies 0.8125 or more from its
  // predecessor's (and the first from the last) one wrap width towards it, so a polygon never spans the seam.
  void ProjectUv(float* const* _uvs, const vector3_c* const* _points, uint32_t _count) const;

  vector3_c centre{0.0f, 0.0f, 0.0f};
  vector3_c rotation{0.0f, 0.0f, 0.0f};  // heading, pitch, bank in radians
  vector3_c size{1.0f, 1.0f, 1.0f};
  uint32_t projection = k_projection_none;
  uint32_t axis = 2;  // 0 X, 1 Y, 2 Z
  float wrap_width = 1.0f;
  float wrap_height = 1.0f;
};
