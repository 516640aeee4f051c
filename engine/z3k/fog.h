// The fog record of a scene.
#pragma once

#include <cstdint>

class ifs_file_c;
class ofs_file_c;

struct fog_t {
  uint32_t type = 0;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float near_distance = 0.0f;
  float far_distance = 0.0f;
  float last = 0.0f;

  // Equal types and every float within FLT_EPSILON.
  bool operator==(const fog_t& _other) const;
  bool operator!=(const fog_t& _other) const { return !(*this == _other); }

  // One block: the type as one byte, then the six floats in field order. Reading takes the block whole; fields it
  // does not hold keep their values.
  static void Read(ifs_file_c& _file, fog_t& _fog);
  static void Write(ofs_file_c& _file, const fog_t& _fog);
};
