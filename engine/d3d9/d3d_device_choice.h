// The choices device creation makes from what the adapter reports: the capability check with its adjustments of
// the render options and of the vertex processing, the depth, lookup-texture and multisample formats.
#pragma once

#include <cstdint>

#include "d3d9/d3d9.h"
#include "d3d9/d3d_render_config.h"

namespace d3d_device_choice {

// Clears or sets the options the device cannot honour and lowers the vertex processing; false when the device
// lacks something the renderer needs.
bool CheckCaps(const D3DCAPS9& _caps, d3d_render_config_c& _options, uint32_t& _vertex_processing);

// D3DFMT_UNKNOWN when no candidate is usable.
D3DFORMAT ChooseDepthFormat(IDirect3D9* _direct3d, D3DFORMAT _back_buffer, const d3d_render_config_c& _options);
D3DFORMAT ChooseLookupFormat(IDirect3D9* _direct3d, D3DFORMAT _back_buffer);

struct multisample_t {
  D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
  DWORD quality = 0;
};
multisample_t ChooseMultisample(IDirect3D9* _direct3d, D3DFORMAT _back_buffer, D3DFORMAT _depth, bool _windowed,
                                const d3d_render_config_c& _options);

}  // namespace d3d_device_choice
