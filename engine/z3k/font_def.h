#pragma once

#include <cstdint>

#include "core/string.h"

class ifs_file_c;
class ofs_file_c;

// A font's face, size and style: a plain value and the font registry's key.
class font_def_c {
 public:
  explicit font_def_c(const char* _face = nullptr, float _size = 0.0f) : face(_face), size(_size) {}

  bool IsValid() const { return !face.IsEmpty() && size > 0.0f; }
  void GetDescription(string_c& _description) const;
  string_c GetDescription() const;

  string_c face;
  float size = 0.0f;
  uint8_t bold = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeout = 0;
  uint8_t outline = 0;
  int32_t shadow = 0;
  int32_t antialias = 0;
};

// One block: face, size, the five style bytes, then shadow and antialias as one byte each.
ofs_file_c& operator<<(ofs_file_c& _file, const font_def_c& _font);
ifs_file_c& operator>>(ifs_file_c& _file, font_def_c& _font);
