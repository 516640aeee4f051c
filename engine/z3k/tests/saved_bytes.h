// The bytes of a memory output file, and of the record an object saves.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ofs_file.h"

inline std::vector<uint8_t> Bytes(const ofs_file_c& _file) {
  return std::vector<uint8_t>(_file.GetData(), _file.GetData() + _file.GetSize());
}

template <class T>
std::vector<uint8_t> Saved(const T& _object) {
  ofs_file_c out;
  _object.Save(out);
  return Bytes(out);
}
