// The choices device creation makes from what the adapter reports: the capability check with its adjustments of
// the render options and of the vertex processing, the depth, lookup-texture and multisample formats.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d_display_config.h"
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

// The adapter queries, on the given Direct3D object or, when it is null, on one made for the call and released
// again; false when none can be made.
// The 32-bit (X8R8G8B8) then 16-bit (R5G6B5) modes of the default adapter, sorted.
bool GetDisplayModes(IDirect3D9* _direct3d, std::vector<d3d_display_config_c>& _modes);
// Driver name, description and "a.b.c.d" driver version of adapter 0.
bool GetAdapterInfo(IDirect3D9* _direct3d, string_c& _driver, string_c& _description, string_c& _version);

}  // namespace d3d_device_choice
