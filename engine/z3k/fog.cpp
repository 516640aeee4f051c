/*
 * Compares fog settings with a small tolerance and stores them as one block, whose field order
 * Read and Write must keep alike.
 */
#include "z3k/fog.h"

#include <cfloat>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"

namespace {
// The tolerance is absolute and strict: once both values are 1 or more, only equal floats pass.
bool Near(float _a, float _b) { return std::fabs(_a - _b) < FLT_EPSILON; }
}  // namespace

bool fog_t::operator==(const fog_t& _other) const {
  return type == _other.type && Near(red, _other.red) && Near(green, _other.green) && Near(blue, _other.blue) &&
         Near(near_distance, _other.near_distance) && Near(far_distance, _other.far_distance) &&
         Near(last, _other.last);
}

void fog_t::Read(ifs_file_c& _file, fog_t& _fog) {
  ifs_file_c block;
  _file >> block;
  // An empty block keeps the old type. The type passes through a byte because the struct holds 32
  // bits.
  if (block.Peek(1)) {
    uint8_t type = 0;
    block >> type;
    _fog.type = type;
  }
  block >> _fog.red >> _fog.green >> _fog.blue >> _fog.near_distance >> _fog.far_distance >> _fog.last;
}

void fog_t::Write(ofs_file_c& _file, const fog_t& _fog) {
  ofs_file_c block;
  block << static_cast<uint8_t>(_fog.type) << _fog.red << _fog.green << _fog.blue << _fog.near_distance
        << _fog.far_distance << _fog.last;
  _file << block;
}
