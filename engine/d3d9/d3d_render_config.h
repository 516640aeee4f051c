// The render options that decide how the device is made, kept in the renderer's registry key.
#pragma once

#include <cstdint>
#include <string>

class d3d_render_config_c {
 public:
  static constexpr uint32_t k_vertical_sync = 0x1;
  static constexpr uint32_t k_stencil_buffer = 0x2;
  static constexpr uint32_t k_antialiasing = 0x80;
  static constexpr uint32_t k_depth_test_high = 0x1000;
  static constexpr uint32_t k_depth_test_low = 0x2000;
  static constexpr uint32_t k_antialiasing_high = 0x100000;
  static constexpr uint32_t k_antialiasing_low = 0x200000;

  // "Software\<company>\<product>\Z3K Direct3D Renderer".
  static std::string RegistryKey(const char* _company, const char* _product);

  void Reset() { flags_ = 0; }
  // A quality pair with both bits set means nothing and is dropped.
  void SetFlags(uint32_t _bits);
  void SetFlag(uint32_t _bits, bool _on);
  uint32_t Flags() const { return flags_; }
  bool HasFlag(uint32_t _bit) const { return (flags_ & _bit) != 0; }
  // +1 high, -1 low, 0 normal.
  int DepthTestQuality() const { return Quality(k_depth_test_high, k_depth_test_low); }
  int AntialiasingQuality() const { return Quality(k_antialiasing_high, k_antialiasing_low); }

  // A missing value keeps its current setting.
  void Load(const char* _company, const char* _product);
  bool Save(const char* _company, const char* _product) const;

 private:
  int Quality(uint32_t _high, uint32_t _low) const { return (flags_ & _high) ? 1 : (flags_ & _low) ? -1 : 0; }

  uint32_t flags_ = 0;
};
