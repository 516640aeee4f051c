// The device's capabilities and the kind of vertex processing it was made with, and the questions the renderer
// asks of them.
#pragma once

#include <cstdint>

#include "d3d9/d3d9.h"

class d3d_info_c {
 public:
  // Vertex processing kinds.
  static constexpr uint32_t k_software = 0, k_mixed = 1, k_hardware = 2;

  d3d_info_c() { Reset(); }
  ~d3d_info_c() { Reset(); }

  // Capabilities zero, hardware processing.
  void Reset();
  // Reads the device's capabilities; on failure they stay zero and the kind stays hardware.
  bool Init(IDirect3DDevice9* _device, uint32_t _vertex_processing);

  bool SupportsVertexShader(uint32_t _major, uint32_t _minor, bool _software_allowed) const;
  bool SupportsPixelShader(uint32_t _major, uint32_t _minor) const;
  uint32_t GetMaxBlendMatrices(bool _software_allowed) const;
  uint32_t GetMaxPaletteMatrices(bool _software_allowed) const;
  uint32_t GetMaxTextureStages() const;

  D3DCAPS9 caps;
  uint32_t vertex_processing;

 private:
  bool SoftwareApplies(bool _software_allowed) const {
    return vertex_processing == k_software || (vertex_processing == k_mixed && _software_allowed);
  }
};
