/*
 * Turns values into the text of logged calls: Vec formats through Text, while Utf8 re-encodes
 * UTF-16 one code point at a time.
 */
#include "z3k/testing/recording_renderer.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace recording {

std::string Text(const char* _format, ...) {
  // Longer results are cut to 1023 characters, as vsnprintf stops at the buffer's size and still
  // ends the text.
  char buffer[1024];
  va_list args;
  va_start(args, _format);
  std::vsnprintf(buffer, sizeof buffer, _format, args);
  va_end(args);
  return buffer;
}

std::string Vec(const vector3_c& _v) { return Text("(%g,%g,%g)", _v.x, _v.y, _v.z); }

std::string Utf8(const char16_t* _text) {
  std::string out;
  for (const char16_t* c = _text; c && *c; ++c) {
    uint32_t code = *c;
    // 0xD83D 0xDE00 joins to 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone half falls through and is
    // written as three bytes.
    if (code >= 0xD800 && code < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
      ++c;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace recording
