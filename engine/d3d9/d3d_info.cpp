/*
 * Answers what the device can do from the capabilities Init reads. Where software processing
 * applies, fixed limits replace the device's own; after a failed Init the capabilities are zero
 * and the answers are no and 0.
 */
#include "d3d9/d3d_info.h"

#include <algorithm>
#include <cstring>

void d3d_info_c::Reset() {
  std::memset(&caps, 0, sizeof(caps));
  vertex_processing = k_hardware;
}

bool d3d_info_c::Init(IDirect3DDevice9* _device, uint32_t _vertex_processing) {
  Reset();
  if (!_device || FAILED(_device->GetDeviceCaps(&caps))) {
    std::memset(&caps, 0, sizeof(caps));
    return false;
  }
  vertex_processing = _vertex_processing;
  return true;
}

bool d3d_info_c::SupportsVertexShader(uint32_t _major, uint32_t _minor, bool _software_allowed) const {
  // Versions are coded as in the capabilities, so 2.0 is 0xFFFE0200 and codes compare as plain
  // numbers.
  const uint32_t code = 0xFFFE0000u + _major * 256 + _minor;
  // Software processing runs every version up to 3.0.
  if (SoftwareApplies(_software_allowed)) return code <= 0xFFFE0300u;
  return caps.VertexShaderVersion >= code;
}

bool d3d_info_c::SupportsPixelShader(uint32_t _major, uint32_t _minor) const {
  return caps.PixelShaderVersion >= 0xFFFF0000u + _major * 256 + _minor;
}

uint32_t d3d_info_c::GetMaxBlendMatrices(bool _software_allowed) const {
  return SoftwareApplies(_software_allowed) ? 4 : caps.MaxVertexBlendMatrices;
}

uint32_t d3d_info_c::GetMaxPaletteMatrices(bool _software_allowed) const {
  if (SoftwareApplies(_software_allowed)) return 255;
  if (!(caps.DeclTypes & D3DDTCAPS_UBYTE4) || caps.MaxVertexBlendMatrixIndex == 0) return 0;
  // A highest index of 255 gives 256 / 2 - 1 = 127, and 1 gives 0.
  return (caps.MaxVertexBlendMatrixIndex + 1) / 2 - 1;
}

uint32_t d3d_info_c::GetMaxTextureStages() const {
  return std::min({caps.MaxTextureBlendStages, caps.MaxSimultaneousTextures, 8u});
}
