// Helpers shared by the string classes' files and their tests.
#pragma once

#include <limits>

namespace string_detail {

// Stack buffer of the printf-style forms: at most 1023 characters result.
constexpr int k_printf_buffer = 1024;

// Narrowing a double beyond the float range is undefined; give the IEEE result (infinity) explicitly.
inline float NarrowToFloat(double _value) {
  if (_value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (_value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(_value);
}

}  // namespace string_detail
