// A display mode to run in, kept in the renderer's registry key beside the render options.
#pragma once

#include <cstdint>
#include <tuple>

class d3d_display_config_c {
 public:
  void Clear() { Set(0, 0, 0, 0); }
  void Set(uint32_t _width, uint32_t _height, uint32_t _color_bits, uint32_t _frequency) {
    width = _width;
    height = _height;
    color_bits = _color_bits;
    frequency = _frequency;
  }
  bool operator<(const d3d_display_config_c& _other) const {
    return std::tie(width, height, color_bits, frequency) <
           std::tie(_other.width, _other.height, _other.color_bits, _other.frequency);
  }

  // A missing value leaves its field as it was.
  void Load(const char* _company, const char* _product);
  bool Save(const char* _company, const char* _product) const;

  uint32_t width = 0;  // 0 keeps the desktop mode
  uint32_t height = 0;
  uint32_t color_bits = 0;
  uint32_t frequency = 0;  // 0 is the adapter's default
};
