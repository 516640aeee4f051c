// One contact between two geometry objects: both objects, the mesh parts hit and the corner indices of the two
// triangles in those parts.
#pragma once

#include <cstdint>

class geom_object_c;
class mesh_data_c;

struct geom_contact_t {
  geom_object_c* object_a = nullptr;
  geom_object_c* object_b = nullptr;
  // None when a triangle id names no part.
  mesh_data_c* part_a = nullptr;
  mesh_data_c* part_b = nullptr;
  // 0xFFFFFFFF when not found.
  uint32_t corners_a[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t corners_b[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};
