#include "z3k/testing/recording_renderer.h"

#include <cstdarg>
#include <cstdio>

namespace recording {

std::string Text(const char* _format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, _format);
  std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  return buffer;
}

std::string Vec(const vector3_c& _v) { return Text("(%g,%g,%g)", _v.x, _v.y, _v.z); }

}  // namespace recording
