/*
 * Packs the render options into one word of flags and moves them to and from per-user registry
 * values. A quality is held as a high and a low bit, with neither set for normal, and small
 * helpers translate it to the stored numbers. Load merges what it finds into the current flags and
 * Save writes the same five values, so both must agree on names and encoding.
 */
#include "d3d9/d3d_render_config.h"

#include "core/registry_key.h"

namespace {

// The union of the flags Load replaces: 0x300000 and 0x3000 for the quality pairs, 0x80 for
// antialiasing, 0x3 for vertical sync and stencil. An option added to Load belongs here too, or
// its old bit would survive.
constexpr uint32_t k_loaded_bits = 0x303083;

// Stored qualities: 0 low, 128 normal, 256 high.
uint32_t EncodeQuality(int _quality) { return _quality > 0 ? 256 : _quality < 0 ? 0 : 128; }
// Any stored number except 0 and 256 reads as normal: 255 gives 0, not +1.
int DecodeQuality(uint32_t _stored) { return _stored == 0 ? -1 : _stored == 256 ? 1 : 0; }

uint32_t QualityBits(int _quality, uint32_t _high, uint32_t _low) {
  return _quality > 0 ? _high : _quality < 0 ? _low : 0;
}

}  // namespace

std::string d3d_render_config_c::RegistryKey(const char* _company, const char* _product) {
  return std::string("Software\\") + _company + '\\' + _product + "\\Z3K Direct3D Renderer";
}

void d3d_render_config_c::SetFlags(uint32_t _bits) {
  flags_ |= _bits;
  // With 0x1000 already set, adding 0x2000 makes 0x3000 and clears both, so going from high to low
  // needs the old bit cleared first.
  for (uint32_t pair : {k_depth_test_high | k_depth_test_low, k_antialiasing_high | k_antialiasing_low})
    if ((flags_ & pair) == pair) flags_ &= ~pair;
}

void d3d_render_config_c::SetFlag(uint32_t _bits, bool _on) {
  if (_on)
    SetFlags(_bits);
  else
    flags_ &= ~_bits;
}

void d3d_render_config_c::Load(const char* _company, const char* _product) {
  const registry_reader_c key(HKEY_CURRENT_USER, RegistryKey(_company, _product).c_str());
  // The current settings are the defaults, each overwritten only when its value is read.
  int depth_test = DepthTestQuality(), antialiasing_quality = AntialiasingQuality();
  bool antialiasing = HasFlag(k_antialiasing), vertical_sync = HasFlag(k_vertical_sync);
  bool stencil = HasFlag(k_stencil_buffer);
  uint32_t value;
  if (key.ReadDword("DepthTestQuality", &value)) depth_test = DecodeQuality(value);
  if (key.ReadDword("Antialiasing", &value)) antialiasing = value != 0;
  if (key.ReadDword("AntialiasingQuality", &value)) antialiasing_quality = DecodeQuality(value);
  if (key.ReadDword("VerticalSync", &value)) vertical_sync = value != 0;
  if (key.ReadDword("StencilBuffer", &value)) stencil = value != 0;
  flags_ = (flags_ & ~k_loaded_bits) | QualityBits(depth_test, k_depth_test_high, k_depth_test_low) |
           (antialiasing ? k_antialiasing : 0) |
           QualityBits(antialiasing_quality, k_antialiasing_high, k_antialiasing_low) |
           (vertical_sync ? k_vertical_sync : 0) | (stencil ? k_stencil_buffer : 0);
}

bool d3d_render_config_c::Save(const char* _company, const char* _product) const {
  const registry_writer_c key(HKEY_CURRENT_USER, RegistryKey(_company, _product).c_str());
  // The chain stops at the first failed write; values written before it stay in the registry.
  return key.IsOpen() && key.WriteDword("DepthTestQuality", EncodeQuality(DepthTestQuality())) &&
         key.WriteDword("Antialiasing", HasFlag(k_antialiasing) ? 1 : 0) &&
         key.WriteDword("AntialiasingQuality", EncodeQuality(AntialiasingQuality())) &&
         key.WriteDword("VerticalSync", HasFlag(k_vertical_sync) ? 1 : 0) &&
         key.WriteDword("StencilBuffer", HasFlag(k_stencil_buffer) ? 1 : 0);
}
