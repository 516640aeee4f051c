/*
 * Decides how a Direct3D 9 device can be created from what adapter 0 reports. CheckCaps compares
 * the capabilities with fixed minimums and writes its adjustments back into the caller's options
 * and vertex processing mode. The format and multisample functions walk a candidate list in order
 * of preference and take the first one the adapter accepts, the multisample choice needing the
 * depth format already picked. The two query functions list the display modes and describe the
 * adapter, and can work without a Direct3D object from the caller.
 */
#include "d3d9/d3d_device_choice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "d3d9/d3d_info.h"

namespace d3d_device_choice {

namespace {

// True only when all the requested bits are present; one missing bit fails the whole mask.
bool Has(DWORD _caps, DWORD _bits) { return (_caps & _bits) == _bits; }

// ZERO through INVDESTCOLOR.
constexpr DWORD k_blend_factors = 0x3FF;
constexpr DWORD k_texture_ops = 0x010AF9FB;

// Every condition must hold, and none is adjusted or worked around here. An aspect ratio limit of
// 0 is accepted because it means that the device sets no limit.
bool MeetsRequirements(const D3DCAPS9& _caps) {
  return Has(_caps.PrimitiveMiscCaps, D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                                          D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE) &&
         Has(_caps.RasterCaps, D3DPRASTERCAPS_FOGVERTEX) &&
         Has(_caps.ZCmpCaps, D3DPCMPCAPS_LESSEQUAL | D3DPCMPCAPS_ALWAYS) && Has(_caps.SrcBlendCaps, k_blend_factors) &&
         Has(_caps.DestBlendCaps, k_blend_factors) && Has(_caps.AlphaCmpCaps, D3DPCMPCAPS_GREATEREQUAL) &&
         Has(_caps.ShadeCaps, D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD) &&
         Has(_caps.TextureCaps, D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP) &&
         !(_caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) &&
         Has(_caps.TextureFilterCaps, D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR) &&
         Has(_caps.TextureAddressCaps, D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP) &&
         Has(_caps.LineCaps, D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND) &&
         (_caps.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK) != 0 && Has(_caps.TextureOpCaps, k_texture_ops) &&
         _caps.MaxTextureWidth >= 2048 && _caps.MaxTextureHeight >= 2048 &&
         (_caps.MaxTextureAspectRatio == 0 || _caps.MaxTextureAspectRatio >= 2048) &&
         _caps.MaxTextureBlendStages >= 8 && _caps.MaxSimultaneousTextures >= 2 && _caps.MaxActiveLights >= 8;
}

// The caller's Direct3D object, or a temporary one released when this goes.
class direct3d_for_call_c {
 public:
  // Ownership follows from the argument being null, not from the creation succeeding, so the
  // pointer may still be null while owned_ is true. Callers test the object before using it.
  explicit direct3d_for_call_c(IDirect3D9* _direct3d)
      : direct3d_(_direct3d ? _direct3d : Direct3DCreate9(D3D_SDK_VERSION)), owned_(!_direct3d) {}
  ~direct3d_for_call_c() {
    if (owned_ && direct3d_) direct3d_->Release();
  }
  // A copy would release the same temporary object a second time.
  direct3d_for_call_c(const direct3d_for_call_c&) = delete;
  direct3d_for_call_c& operator=(const direct3d_for_call_c&) = delete;
  IDirect3D9* operator->() const { return direct3d_; }
  explicit operator bool() const { return direct3d_ != nullptr; }

 private:
  IDirect3D9* direct3d_;
  bool owned_;
};

// A fixed-size text field that may lack its terminator.
string_c FieldText(const char* _field, size_t _size) {
  // strnlen stops at the field's size, so a field filled to its last byte is read no further.
  string_c text;
  text.Assign(_field, static_cast<uint32_t>(strnlen(_field, _size)));
  return text;
}

}  // namespace

bool CheckCaps(const D3DCAPS9& _caps, d3d_render_config_c& _options, uint32_t& _vertex_processing) {
  const bool has_one = _caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE;
  const bool has_immediate = _caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE;
  if (_options.HasFlag(d3d_render_config_c::k_vertical_sync)) {
    if (!has_one) _options.SetFlag(d3d_render_config_c::k_vertical_sync, false);
    if (!has_immediate) return false;
  } else {
    if (!has_immediate) _options.SetFlag(d3d_render_config_c::k_vertical_sync, true);
    if (!has_one) return false;
  }
  // A missing stencil operation only costs the stencil buffer; it does not reject the device.
  if (!Has(_caps.StencilCaps, D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR))
    _options.SetFlag(d3d_render_config_c::k_stencil_buffer, false);

  // The index limit must leave at least 18 after (index + 1) / 2 - 1: 37 gives 18 and passes, 36
  // gives 17 and does not. The signed 64-bit cast keeps a small index negative instead of letting
  // it wrap to a huge value.
  const DWORD index = _caps.MaxVertexBlendMatrixIndex;
  if (_vertex_processing == d3d_info_c::k_hardware &&
      (_caps.MaxVertexBlendMatrices < 4 || !(_caps.DeclTypes & D3DDTCAPS_UBYTE4) || index == 0 ||
       static_cast<int64_t>((index + 1) / 2) - 1 < 18 || _caps.VertexShaderVersion < D3DVS_VERSION(1, 1)))
    _vertex_processing = d3d_info_c::k_mixed;
  // Runs after the step above, so a mode just lowered from hardware to mixed can fall further to
  // software.
  if (_vertex_processing != d3d_info_c::k_software &&
      (!Has(_caps.VertexProcessingCaps,
            D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS) ||
       _caps.MaxStreams == 0))
    _vertex_processing = d3d_info_c::k_software;
  // Checked last, so a false result can come after the options and the vertex processing were
  // already changed.
  return MeetsRequirements(_caps);
}

// With a stencil buffer only the two stencil formats are tried, whatever the quality, and there is
// no fallback to a format without stencil. Otherwise a negative quality, or quality 0 on a 16-bit
// back buffer, puts the 16-bit format first; the other cases start at 32 bits.
D3DFORMAT ChooseDepthFormat(IDirect3D9* _direct3d, D3DFORMAT _back_buffer, const d3d_render_config_c& _options) {
  std::vector<D3DFORMAT> candidates;
  const int quality = _options.DepthTestQuality();
  if (_options.HasFlag(d3d_render_config_c::k_stencil_buffer))
    candidates = {D3DFMT_D24S8, D3DFMT_D24X4S4};
  else if (quality < 0 || (quality == 0 && _back_buffer == D3DFMT_R5G6B5))
    candidates = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32};
  else
    candidates = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};
  // A format must pass both tests: it exists as a depth surface in this display mode, and it can
  // be paired with the back buffer.
  for (D3DFORMAT format : candidates)
    if (SUCCEEDED(_direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, _back_buffer, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                               format)) &&
        SUCCEEDED(_direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, _back_buffer, _back_buffer, format)))
      return format;
  return D3DFMT_UNKNOWN;
}

// The single-channel and palette formats come first and the 32-bit ones are the fallback; the
// first that works as an ordinary texture wins.
D3DFORMAT ChooseLookupFormat(IDirect3D9* _direct3d, D3DFORMAT _back_buffer) {
  for (D3DFORMAT format : {D3DFMT_L8, D3DFMT_P8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8})
    if (SUCCEEDED(_direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, _back_buffer, 0, D3DRTYPE_TEXTURE, format)))
      return format;
  return D3DFMT_UNKNOWN;
}

// The default result, no multisampling, is returned when antialiasing is off or no candidate
// works. The non-maskable type is tried first, then fixed sample counts: 4, 3, 2 for a positive
// quality, 3, 2 for zero and only 2 for a negative one.
multisample_t ChooseMultisample(IDirect3D9* _direct3d, D3DFORMAT _back_buffer, D3DFORMAT _depth, bool _windowed,
                                const d3d_render_config_c& _options) {
  multisample_t chosen;
  if (!_options.HasFlag(d3d_render_config_c::k_antialiasing)) return chosen;
  const int quality = _options.AntialiasingQuality();
  const auto samples = [](DWORD _count) { return static_cast<D3DMULTISAMPLE_TYPE>(_count); };
  std::vector<D3DMULTISAMPLE_TYPE> candidates = {D3DMULTISAMPLE_NONMASKABLE};
  if (quality > 0) candidates.push_back(samples(4));
  if (quality >= 0) candidates.push_back(samples(3));
  candidates.push_back(samples(2));
  for (D3DMULTISAMPLE_TYPE type : candidates) {
    DWORD levels = 0, depth_levels = 0;
    // The back buffer and the depth buffer are used together, so both formats must support the
    // type.
    if (FAILED(_direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, _back_buffer, _windowed, type, &levels)) ||
        FAILED(_direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, _depth, _windowed, type, &depth_levels)))
      continue;
    if (type != D3DMULTISAMPLE_NONMASKABLE) return {type, 0};
    // Without quality levels a non-maskable type means nothing; levels - 1 is the best quality.
    if (levels == 0) return chosen;
    if (levels == 1 || quality < 0) return {type, 0};
    // With 5 levels, quality 0 gives level 2 and a higher quality gives level 4.
    return {type, quality == 0 ? (levels - 1) / 2 : levels - 1};
  }
  return chosen;
}

// The list is emptied first, so it is also empty on failure. A mode that cannot be read is
// skipped, and finding no modes at all still returns true.
bool GetDisplayModes(IDirect3D9* _direct3d, std::vector<d3d_display_config_c>& _modes) {
  _modes.clear();
  const direct3d_for_call_c direct3d(_direct3d);
  if (!direct3d) return false;
  for (const auto& [format, bits] : {std::pair{D3DFMT_X8R8G8B8, 32u}, std::pair{D3DFMT_R5G6B5, 16u}}) {
    const UINT count = direct3d->GetAdapterModeCount(0, format);
    for (UINT i = 0; i < count; ++i) {
      D3DDISPLAYMODE mode;
      if (FAILED(direct3d->EnumAdapterModes(0, format, i, &mode))) continue;
      d3d_display_config_c entry;
      entry.Set(mode.Width, mode.Height, bits, mode.RefreshRate);
      _modes.push_back(entry);
    }
  }
  // Sorting mixes the two depths: 800x600 at 16 bits comes before 800x600 at 32 bits, and both
  // before 1024x768.
  std::sort(_modes.begin(), _modes.end());
  return true;
}

// The texts are cleared first, so a false result leaves all three empty.
bool GetAdapterInfo(IDirect3D9* _direct3d, string_c& _driver, string_c& _description, string_c& _version) {
  _driver.Clear();
  _description.Clear();
  _version.Clear();
  const direct3d_for_call_c direct3d(_direct3d);
  D3DADAPTER_IDENTIFIER9 id;
  if (!direct3d || FAILED(direct3d->GetAdapterIdentifier(0, 0, &id))) return false;
  _driver = FieldText(id.Driver, sizeof id.Driver);
  _description = FieldText(id.Description, sizeof id.Description);
  // Each half holds two 16-bit numbers: high 0x0006000E and low 0x000A0BB8 give "6.14.10.3000".
  const uint32_t high = static_cast<uint32_t>(id.DriverVersion.HighPart), low = id.DriverVersion.LowPart;
  _version = string_c("%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
  return true;
}

}  // namespace d3d_device_choice
