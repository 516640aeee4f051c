// Direct3DCreate9 and adapter 0: the capability profile of the test seam, the modes of a virtual display and the
// format checks of the GL context.
#include <cstdio>
#include <cstring>

#include "d3d9/d3d9_local.h"
#include "win32/display_api.h"

using namespace d3d9_detail;

namespace d3d9_com {

// The count by kind goes up whether or not logging is on, while the log entry is made only after
// StartObjectLog. Settings() builds itself on first use, so objects made during static
// initialisation can be counted too.
IUnknown::IUnknown(d3d9_kind_e _kind) : kind_(_kind) {
  settings_t& s = Settings();
  ++s.live[kind_];
  if (s.logging) s.log.push_back({kind_, true});
}

// Runs after the destructor of the derived class, so whatever that destructor releases for the
// last time is logged before its owner. An effect's programs, for example, are logged as gone
// before the effect itself.
IUnknown::~IUnknown() {
  settings_t& s = Settings();
  --s.live[kind_];
  if (s.logging) s.log.push_back({kind_, false});
}

uint32_t IUnknown::AddRef() { return ++references_; }

// The count is copied before the delete, because references_ is gone once the object is destroyed.
// A caller must not touch the object after a result of 0.
uint32_t IUnknown::Release() {
  uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

}  // namespace d3d9_com

namespace d3d9_detail {

namespace {

// Starts from a zeroed structure, so a capability not set here reads as absent. Both the first
// call of Settings() and Restore() take their caps from here, and SetPreset then edits that copy.
D3DCAPS9 FullCaps() {
  D3DCAPS9 c{};
  c.DeviceType = D3DDEVTYPE_HAL;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  // RefusedParameters tests this same bit before it accepts hardware or mixed vertex processing,
  // and the caps_software preset clears it. The three places must agree.
  c.DevCaps = 0x10000;  // hardware transform and lighting
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
  c.RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
  c.ZCmpCaps = c.AlphaCmpCaps = D3DPCMPCAPS_ALL;
  c.SrcBlendCaps = c.DestBlendCaps = D3DPBLENDCAPS_ALL;
  c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                D3DPSHADECAPS_FOGGOURAUD;
  // D3DPTEXTURECAPS_POW2 is left out on purpose: it is a restriction and not an ability, so its
  // absence means that sizes other than powers of two are accepted.
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                  D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_PROJECTED;
  // One set of filters serves plain, cube and volume textures. It has no anisotropic bits, which
  // agrees with MaxAnisotropy of 1 below.
  c.TextureFilterCaps = c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
      D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c.TextureAddressCaps = c.VolumeTextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
  c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c.MaxTextureWidth = c.MaxTextureHeight = 4096;
  c.MaxVolumeExtent = 256;
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = 4096;
  c.MaxAnisotropy = 1;
  c.MaxVertexW = 1e10f;
  c.StencilCaps = 0x1FF;
  c.FVFCaps = 8;
  // The bit of an operation is 1 << (operation - 1). PREMODULATE is operation 17, so its bit is
  // 0x10000, and the 26 low bits 0x03FFFFFF without it give 0x03FEFFFF.
  c.TextureOpCaps = 0x03FEFFFF;  // every operation but PREMODULATE, which the combiner lacks
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 6;
  c.MaxVertexBlendMatrices = 4;
  c.MaxVertexBlendMatrixIndex = 255;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 16;
  c.MaxStreamStride = 255;
  // The macro puts a marker in the high word and the version in the low one, 0xFFFE0300 here.
  // Whoever compares versions has to mask with 0xFFFF first, as the effect's ValidateTechnique
  // does.
  c.VertexShaderVersion = D3DVS_VERSION(3, 0);
  c.MaxVertexShaderConst = 256;
  c.PixelShaderVersion = D3DPS_VERSION(3, 0);
  c.PixelShader1xMaxValue = 8.0f;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = 0x3FF;
  c.NumSimultaneousRTs = 1;
  c.StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  return c;
}

// The virtual display's modes of one colour depth: 32 bits for X8R8G8B8, 16 for R5G6B5.
std::vector<D3DDISPLAYMODE> DisplayModes(D3DFORMAT _format) {
  std::vector<D3DDISPLAYMODE> modes;
  // Any other format gives 0 bits, which keeps the loop below from starting and leaves the list
  // empty. A caller therefore sees no modes and not an error.
  const DWORD bits = _format == D3DFMT_X8R8G8B8 ? 32 : _format == D3DFMT_R5G6B5 ? 16 : 0;
  DEVMODEA mode;
  // The index runs over the display's modes of every depth until the enumeration reports its end.
  // Positions in the returned list are thus not the display's own mode numbers.
  for (DWORD i = 0; bits != 0 && EnumDisplaySettingsA(nullptr, i, &mode); ++i)
    if (mode.dmBitsPerPel == bits)
      modes.push_back({mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, _format});
  return modes;
}

// Holds no state of its own: answers come from Settings(), the format table and the display at the
// time of the call. A preset changed after creation therefore shows in later queries of the same
// object. The usual path is queries first, then CreateDevice, which checks its parameters against
// the same settings.
class direct3d_c final : public IDirect3D9 {
 public:
  direct3d_c() : IDirect3D9(d3d9_kind_direct3d) {}

  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT _adapter, DWORD, D3DADAPTER_IDENTIFIER9* _id) override {
    if (_adapter != 0 || !_id) return D3DERR_INVALIDCALL;
    *_id = {};
    // The size of each field bounds the copy, so a long renderer name is cut and still ends in a
    // zero.
    std::snprintf(_id->Driver, sizeof(_id->Driver), "%s", "OpenGL 3.3 core");
    std::snprintf(_id->Description, sizeof(_id->Description), "%s", RendererName());
    std::snprintf(_id->DeviceName, sizeof(_id->DeviceName), "%s", "DISPLAY1");
    // Each half packs two 16-bit numbers, the upper one shifted by 16. The halves 0x90000 and 1
    // read together as version 9.0.0.1.
    _id->DriverVersion.HighPart = (9 << 16) | 0;
    _id->DriverVersion.LowPart = (0 << 16) | 1;
    return S_OK;
  }

  // Builds the whole list just to count it. EnumAdapterModes builds it again for each index, so
  // count and indices agree as long as the display's modes stay the same.
  UINT GetAdapterModeCount(UINT _adapter, D3DFORMAT _format) override {
    return _adapter == 0 ? UINT(DisplayModes(_format).size()) : 0;
  }

  HRESULT EnumAdapterModes(UINT _adapter, D3DFORMAT _format, UINT _index, D3DDISPLAYMODE* _mode) override {
    // An adapter other than 0 gets an empty list, so the index check below refuses it without a
    // test of its own.
    const std::vector<D3DDISPLAYMODE> modes = _adapter == 0 ? DisplayModes(_format) : std::vector<D3DDISPLAYMODE>();
    if (!_mode || _index >= modes.size()) return D3DERR_INVALIDCALL;
    *_mode = modes[_index];
    return S_OK;
  }

  // The virtual display's current size and rate; the format is the seam's.
  HRESULT GetAdapterDisplayMode(UINT _adapter, D3DDISPLAYMODE* _mode) override {
    if (_adapter != 0 || !_mode) return D3DERR_INVALIDCALL;
    DEVMODEA current;
    // Only size and rate are taken from the display. Its real colour depth is not looked at, so a
    // test can present a 16-bit desktop on any machine.
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current)) return D3DERR_NOTAVAILABLE;
    *_mode = {current.dmPelsWidth, current.dmPelsHeight, current.dmDisplayFrequency, Settings().desktop_format};
    return S_OK;
  }

  HRESULT CheckDeviceType(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _display, D3DFORMAT _back_buffer, BOOL) override {
    if (_adapter != 0 || _type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The back buffer need only be a format that can be rendered to; it is not compared with the
    // display format. The windowed flag is ignored, while CreateDevice demands the desktop's
    // format for full screen.
    const format_info_t* back = FindFormat(_back_buffer);
    if (!back || !back->render_target) return D3DERR_NOTAVAILABLE;
    return _display == Settings().desktop_format ? S_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceFormat(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT, DWORD _usage, D3DRESOURCETYPE _resource,
                            D3DFORMAT _format) override {
    if (_adapter != 0 || _type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    std::string error;
    // Without a GL context no format is available. The error text is dropped here, since this is a
    // query; CreateDevice passes the same text on to SetError.
    if (!MakeContextCurrent(&error)) return D3DERR_NOTAVAILABLE;
    const format_info_t* f = FindFormat(_format);
    // A format refused by a test is refused for every usage and resource type, before the finer
    // checks below.
    if (!f || Settings().refused_formats.count(_format)) return D3DERR_NOTAVAILABLE;
    if (_usage & D3DUSAGE_DEPTHSTENCIL) return f->depth && _resource == D3DRTYPE_SURFACE ? S_OK : D3DERR_NOTAVAILABLE;
    // Reached only without the depth-stencil usage, so a depth format asked for as a plain texture
    // is refused. Moving this line above the previous one would refuse depth surfaces as well.
    if (f->depth) return D3DERR_NOTAVAILABLE;
    if ((_usage & D3DUSAGE_RENDERTARGET) && !f->render_target) return D3DERR_NOTAVAILABLE;
    return S_OK;
  }

  HRESULT CheckDeviceMultiSampleType(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT _format, BOOL,
                                     D3DMULTISAMPLE_TYPE _samples, DWORD* _levels) override {
    // Cleared before the checks, so that the caller reads 0 levels after any failure.
    if (_levels) *_levels = 0;
    if (_adapter != 0 || _type != D3DDEVTYPE_HAL || !FindFormat(_format)) return D3DERR_NOTAVAILABLE;
    // Stays 0 for sample counts not handled below, which is then reported as not available. With
    // the setting at 3, the non-maskable type has 3 levels, 2 or 4 samples have 1 level, and 8
    // samples are refused.
    DWORD levels = 0;
    if (_samples == D3DMULTISAMPLE_NONE) {
      levels = 1;
    } else if (_samples == D3DMULTISAMPLE_NONMASKABLE) {
      levels = Settings().non_maskable_levels;
    } else if (_samples == 2 || _samples == 4) {
      levels = Settings().non_maskable_levels ? 1 : 0;
    }
    if (!levels) return D3DERR_NOTAVAILABLE;
    if (_levels) *_levels = levels;
    return S_OK;
  }

  HRESULT CheckDepthStencilMatch(UINT _adapter, D3DDEVTYPE _type, D3DFORMAT, D3DFORMAT _target,
                                 D3DFORMAT _depth) override {
    if (_adapter != 0 || _type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const format_info_t* t = FindFormat(_target);
    const format_info_t* d = FindFormat(_depth);
    return t && t->render_target && d && d->depth ? S_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT _adapter, D3DDEVTYPE _type, D3DCAPS9* _caps) override {
    if (_adapter != 0 || _type != D3DDEVTYPE_HAL || !_caps) return D3DERR_INVALIDCALL;
    // Placed after the argument check, so a call with bad arguments does not use up an injected
    // failure.
    if (InjectedFailure(d3d9_test::failure_caps, "GetDeviceCaps failed")) return D3DERR_NOTAVAILABLE;
    *_caps = Settings().caps;
    return S_OK;
  }

  HRESULT CreateDevice(UINT _adapter, D3DDEVTYPE _type, HWND, DWORD _behaviour, D3DPRESENT_PARAMETERS* _parameters,
                       IDirect3DDevice9** _device) override;
};

// What the profile cannot do is refused, so that a renderer's fallbacks are exercised.
std::string RefusedParameters(DWORD _behaviour, const D3DPRESENT_PARAMETERS& _p) {
  // Returns a phrase that completes "the device lacks ...", or an empty string when the parameters
  // are acceptable. The first failed check decides the phrase.
  const settings_t& s = Settings();
  const DWORD processing = _behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING |
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING);
  // Comparing with each single flag catches both mistakes at once: no flag leaves 0, and two flags
  // together equal none of the three.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING &&
      processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
    return "exactly one kind of vertex processing";
  // Mixed processing needs the hardware bit too; only pure software processing passes without it.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(s.caps.DevCaps & 0x10000))
    return "hardware vertex processing";
  if (_p.BackBufferWidth == 0 || _p.BackBufferHeight == 0) return "a back buffer size";
  const format_info_t* back = FindFormat(_p.BackBufferFormat);
  if (!back || !back->render_target) return "the back-buffer format";
  // A windowed device may differ from the desktop's format; full screen may not.
  if (!_p.Windowed && _p.BackBufferFormat != s.desktop_format) return "a back-buffer format of the desktop's";
  const UINT interval = _p.PresentationInterval;
  // 0 is the default interval and needs no capability. Other values are bits and must be among
  // those the caps offer.
  if (interval != 0 && !(s.caps.PresentationIntervals & interval)) return "the presentation interval";
  if (_p.EnableAutoDepthStencil) {
    const format_info_t* depth = FindFormat(_p.AutoDepthStencilFormat);
    if (!depth || !depth->depth) return "the depth format";
  }
  // Qualities count from 0, so with 3 levels quality 2 passes and 3 is refused. With 0 levels
  // every quality is refused.
  if (_p.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE && _p.MultiSampleQuality >= s.non_maskable_levels)
    return "the multisample quality";
  if (_p.MultiSampleType != D3DMULTISAMPLE_NONE && _p.MultiSampleType != D3DMULTISAMPLE_NONMASKABLE &&
      (_p.MultiSampleType != 2 && _p.MultiSampleType != 4))
    return "the multisample type";
  return {};
}

HRESULT direct3d_c::CreateDevice(UINT _adapter, D3DDEVTYPE _type, HWND _focus, DWORD _behaviour,
                                 D3DPRESENT_PARAMETERS* _parameters, IDirect3DDevice9** _device) {
  if (!_device || !_parameters) return D3DERR_INVALIDCALL;
  *_device = nullptr;
  if (_adapter != 0 || _type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  std::string error;
  // Tested before the real context is made, so the failure can be played through on a machine
  // where the context would succeed.
  if (InjectedFailure(d3d9_test::failure_gl_context, "CreateDevice: no OpenGL 3.3 core context"))
    return D3DERR_NOTAVAILABLE;
  if (!MakeContextCurrent(&error)) {
    SetError("CreateDevice: " + error);
    return D3DERR_NOTAVAILABLE;
  }
  if (InjectedFailure(d3d9_test::failure_device, "CreateDevice failed")) return D3DERR_NOTAVAILABLE;
  error = RefusedParameters(_behaviour, *_parameters);
  // Unsuitable parameters give D3DERR_INVALIDCALL, while a missing context or an injected failure
  // gives D3DERR_NOTAVAILABLE. A renderer can tell by this whether other parameters are worth
  // trying.
  if (!error.empty()) {
    SetError("CreateDevice: the device lacks " + error);
    return D3DERR_INVALIDCALL;
  }
  device_c* device = new device_c(_behaviour, Settings().caps);
  device->focus_window = _focus;
  // The device is handed out only once its chain exists. On failure it is released here and the
  // caller's pointer stays null.
  if (!device->CreateChain(*_parameters)) {
    device->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *_device = device;
  return S_OK;
}

}  // namespace

settings_t& Settings() {
  static settings_t* settings = [] {
    auto* s = new settings_t;  // outlives every static object that may still release devices
    s->caps = FullCaps();
    return s;
  }();
  return *settings;
}

// Calls are first skipped, then failed, then let through again. With skip 1 and count 2 the first
// call passes, the second and third fail, and the fourth passes. Each call moves the counters, so
// call it once per attempt.
bool InjectedFailure(d3d9_test::failure_e _kind, const char* _what) {
  auto it = Settings().failures.find(_kind);
  if (it == Settings().failures.end() || it->second.count <= 0) return false;
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  --it->second.count;
  SetError(std::string(_what) + " (injected)");
  return true;
}

// Keeps only the latest message, so LastError() tells of the last failure and stderr has the whole
// sequence.
void SetError(const std::string& _error) {
  Settings().last_error = _error;
  std::fprintf(stderr, "d3d9: %s\n", _error.c_str());
}

}  // namespace d3d9_detail

IDirect3D9* Direct3DCreate9(UINT _sdk_version) {
  // A wrong version returns before the injected failure is consulted, and so does not count as an
  // attempt.
  if (_sdk_version != D3D_SDK_VERSION) return nullptr;
  if (InjectedFailure(d3d9_test::failure_direct3d, "Direct3DCreate9 failed")) return nullptr;
  return new direct3d_c;
}

namespace d3d9_test {

// Leaves the live counts alone: objects that still exist will lower them when they are destroyed,
// and a reset here would drive them below zero.
void Restore() {
  settings_t& s = Settings();
  s.caps = FullCaps();
  s.desktop_format = D3DFMT_X8R8G8B8;
  s.non_maskable_levels = 3;
  s.refused_formats.clear();
  s.failures.clear();
  s.last_error.clear();
  s.gamma_on_grabs = false;
  s.logging = false;
  s.log.clear();
}

void SetPreset(caps_preset_e _preset) {
  // Presets do not add up, as each starts from the full profile. This also drops injected
  // failures, refused formats and the object log, so those have to be set up after the preset.
  Restore();
  settings_t& s = Settings();
  D3DCAPS9& c = s.caps;
  switch (_preset) {
    case caps_full:
      break;
    case caps_ps_1_3:
      c.PixelShaderVersion = D3DPS_VERSION(1, 3);
      break;
    case caps_ps_1_1:
      c.PixelShaderVersion = D3DPS_VERSION(1, 1);
      break;
    case caps_vs_1_1:
      c.VertexShaderVersion = D3DVS_VERSION(1, 1);
      break;
    // Keeps the hardware bit but offers no vertex programs in hardware. Effects with vertex
    // programs then validate only while the device processes vertices in software.
    case caps_mixed:
      c.VertexShaderVersion = 0;
      c.MaxVertexBlendMatrices = 2;
      c.MaxVertexBlendMatrixIndex = 0;
      break;
    case caps_software:
      // With this bit gone, RefusedParameters accepts software vertex processing alone.
      c.DevCaps &= ~0x10000u;
      c.VertexProcessingCaps = 0;
      c.VertexShaderVersion = 0;
      c.MaxVertexBlendMatrices = 0;
      c.MaxVertexBlendMatrixIndex = 0;
      break;
    case caps_no_two_sided_stencil:
      c.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
      break;
    case caps_pow2_only:
      c.TextureCaps |= D3DPTEXTURECAPS_POW2;
      break;
    case caps_no_immediate:
      c.PresentationIntervals &= ~D3DPRESENT_INTERVAL_IMMEDIATE;
      break;
    case caps_no_interval_one:
      c.PresentationIntervals &= ~D3DPRESENT_INTERVAL_ONE;
      break;
    case caps_no_l8:
      s.refused_formats.insert(D3DFMT_L8);
      break;
    case caps_no_l8_p8:
      s.refused_formats.insert({D3DFMT_L8, D3DFMT_P8});
      break;
    // DisplayModes knows no bit depth for this format, so a mode count asked for it is 0, though
    // GetAdapterDisplayMode reports it as current.
    case caps_desktop_x1r5g5b5:
      s.desktop_format = D3DFMT_X1R5G5B5;
      break;
    case caps_desktop_r5g6b5:
      s.desktop_format = D3DFMT_R5G6B5;
      break;
    case caps_multisample_0_levels:
      s.non_maskable_levels = 0;
      break;
    case caps_multisample_5_levels:
      s.non_maskable_levels = 5;
      break;
    case caps_no_blendop:
      c.PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP;
      break;
    case caps_no_bumpenvmap:
      c.TextureOpCaps &= ~D3DTEXOPCAPS_BUMPENVMAP;
      break;
    case caps_two_stages:
      c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 2;
      break;
  }
}

// A reference to the live settings: edits reach later GetDeviceCaps calls and later devices, until
// Restore or SetPreset overwrites them.
D3DCAPS9& Caps() { return Settings().caps; }
void SetNonMaskableLevels(DWORD _levels) { Settings().non_maskable_levels = _levels; }
void RefuseFormat(D3DFORMAT _format) { Settings().refused_formats.insert(_format); }
void SetDesktopFormat(D3DFORMAT _format) { Settings().desktop_format = _format; }

// Replaces an earlier order for the same kind; counts do not add up. The braces give the skip
// first and the count second, the reverse of the arguments.
void FailCreation(failure_e _kind, int _count, int _skip) { Settings().failures[_kind] = {_skip, _count}; }
const std::string& LastError() { return Settings().last_error; }

void SetGammaOnGrabs(bool _on) { Settings().gamma_on_grabs = _on; }
bool GammaOnGrabs() { return Settings().gamma_on_grabs; }

// Clears before switching on, so the log holds just the events from here on. Objects made earlier
// can still appear in it with their destruction.
void StartObjectLog() {
  Settings().log.clear();
  Settings().logging = true;
}
// The returned list keeps growing while logging is on, so a test should copy it before it makes or
// releases objects during a walk.
const std::vector<object_event_t>& ObjectLog() { return Settings().log; }

int LiveObjects(d3d9_kind_e _kind) { return Settings().live[_kind]; }
// Sums the counts of the kinds; 0 means that each counted object has been destroyed.
int LiveObjects() {
  int n = 0;
  for (int k : Settings().live) n += k;
  return n;
}

}  // namespace d3d9_test
