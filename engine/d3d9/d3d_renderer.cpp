// Construction, device creation, loss and reset, the adapter queries and the resource slots of d3d_renderer_c.
#include "d3d9/d3d_renderer.h"

#include <new>

#include "d3d9/d3d_device_choice.h"
#include "d3d9/d3d_effect.h"
#include "d3d9/d3d_error.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_texture.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh_data.h"

namespace {

// Takes the pointer by reference so that the caller's own member becomes null. Null is accepted,
// which lets the teardown run on a half-built device and run twice.
template <class T>
void ReleaseAndNull(T*& _object) {
  if (_object) _object->Release();
  _object = nullptr;
}

// Erases the element holding _resource, which deletes it; anything else is left alone.
template <class T>
void EraseResource(std::list<linked_ptr_c<T>>& _list, const void* _resource) {
  for (auto it = _list.begin(); it != _list.end(); ++it) {
    // Addresses are compared untyped, so the base pointer a caller passes must have the same
    // address as the derived object.
    if (static_cast<const void*>(it->Get()) == _resource) {
      _list.erase(it);
      return;
    }
  }
}

// Turns a base pointer from the public interface back into the concrete type by searching the
// list, with no downcast. Null means this renderer does not hold the resource, and the Load
// methods then return false.
template <class T, class B>
T* FindResource(const std::list<linked_ptr_c<T>>& _list, B* _resource) {
  for (const linked_ptr_c<T>& element : _list)
    if (static_cast<B*>(element.Get()) == _resource) return element.Get();
  return nullptr;
}

// The list owns the new object. The returned pointer is only borrowed and stays valid until the
// element is erased or the list is cleared.
template <class T>
T* Append(std::list<linked_ptr_c<T>>& _list, const string_c& _key) {
  _list.emplace_back(new T(_key));
  return _list.back().Get();
}

DWORD Behaviour(uint32_t _vertex_processing) {
  switch (_vertex_processing) {
    case d3d_info_c::k_software:
      return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    case d3d_info_c::k_mixed:
      return D3DCREATE_MIXED_VERTEXPROCESSING;
    default:
      return D3DCREATE_HARDWARE_VERTEXPROCESSING;
  }
}

}  // namespace

// Only stores the options; there is no device until CreateDevice succeeds.
d3d_renderer_c::d3d_renderer_c(const d3d_render_config_c& _options) : d3d_render_config_c(_options) {}

d3d_renderer_c::~d3d_renderer_c() {
  DestroyDevice();
  // DestroyDevice has already emptied the other three lists but keeps the font objects, so the
  // fonts are really dropped here.
  effect_list.clear();
  font_list.clear();
  texture_list.clear();
  mesh_list.clear();
}

// Last step of DestroyDevice. It touches neither the resource lists nor the COM pointers, which
// must be released before this runs.
void d3d_renderer_c::ClearFields() {
  window = nullptr;
  window_dc = nullptr;
  device_vertex_processing = k_hardware;
  present_parameters = {};
  for (d3d_texture_c*& buffer : postprocess_buffers) buffer = nullptr;
  postprocess_target = -1;
  diffuse_map = nullptr;
  for (d3d_texture_c*& map : specular_maps) map = nullptr;
  sprite_geometry = nullptr;
  device_lost = false;
  in_scene = false;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (std::vector<light_c*>& lights : light_lists) std::vector<light_c*>().swap(lights);
  shadow_light = nullptr;
  scene = nullptr;
  current_pass = -1;
  current_object = nullptr;
  current_surface = -1;
  std::vector<const matrix4x3_c*>().swap(bone_matrices);
  lookup_format_ = D3DFMT_UNKNOWN;
}

bool d3d_renderer_c::CreateDevice(HWND _window, bool _windowed) {
  // The old device goes before the size is checked, so a zero target size also leaves the renderer
  // without a device.
  DestroyDevice();
  const int width = GetTargetWidth();
  const int height = GetTargetHeight();
  if (width == 0 || height == 0) return false;

  // Every later failure leaves through the full teardown, which copes with whatever has not been
  // made yet.
  const auto fail = [this] {
    DestroyDevice();
    return false;
  };
  // Stored before anything can fail, because DestroyDevice needs both the window and its DC to
  // release the DC.
  window = _window;
  window_dc = GetDC(_window);

  direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3d) return fail();

  D3DCAPS9 caps;
  if (FAILED(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) return fail();
  d3d_render_config_c& options = *this;
  if (!d3d_device_choice::CheckCaps(caps, options, device_vertex_processing)) return fail();

  D3DDISPLAYMODE desktop;
  if (FAILED(direct3d->GetAdapterDisplayMode(0, &desktop))) return fail();
  // The back buffer takes the desktop's format, full screen included, so a desktop in any format
  // but these two is refused.
  const D3DFORMAT format = desktop.Format;
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_R5G6B5) return fail();
  if (FAILED(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, format, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format)) ||
      FAILED(direct3d->CheckDeviceType(0, D3DDEVTYPE_HAL, format, format, _windowed)))
    return fail();

  // Depth comes before multisampling because the sample type has to suit the colour and the depth
  // format together.
  const D3DFORMAT depth = d3d_device_choice::ChooseDepthFormat(direct3d, format, options);
  if (depth == D3DFMT_UNKNOWN) return fail();
  lookup_format_ = d3d_device_choice::ChooseLookupFormat(direct3d, format);
  if (lookup_format_ == D3DFMT_UNKNOWN) return fail();
  const d3d_device_choice::multisample_t multisample =
      d3d_device_choice::ChooseMultisample(direct3d, format, depth, _windowed, options);

  // Kept as a member because ResetDevice hands the same block to Reset.
  present_parameters = {};
  present_parameters.BackBufferWidth = UINT(width);
  present_parameters.BackBufferHeight = UINT(height);
  present_parameters.BackBufferFormat = format;
  present_parameters.BackBufferCount = 1;
  present_parameters.MultiSampleType = multisample.type;
  present_parameters.MultiSampleQuality = multisample.quality;
  // Direct3D 9 allows a multisampled back buffer only with the discard swap effect.
  present_parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  present_parameters.hDeviceWindow = _window;
  present_parameters.Windowed = _windowed;
  present_parameters.EnableAutoDepthStencil = 1;
  present_parameters.AutoDepthStencilFormat = depth;
  present_parameters.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  // Direct3D 9 requires a refresh rate of 0 for a windowed device.
  present_parameters.FullScreen_RefreshRateInHz = _windowed ? 0 : desktop.RefreshRate;
  present_parameters.PresentationInterval =
      HasFlag(k_vertical_sync) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

  // The order matters: the later calls go through d3d_device and run only if it was created. The
  // swap chain and back buffer each hold a reference that must be released before a Reset.
  if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, _window, Behaviour(device_vertex_processing),
                                    &present_parameters, &d3d_device)) ||
      FAILED(d3d_device->GetSwapChain(0, &swap_chain)) || FAILED(d3d_device->GetRenderTarget(0, &back_buffer)))
    return fail();

  // A paletted lookup texture stores indices, so the palette maps each index to the same grey: 200
  // reads as (200, 200, 200).
  if (lookup_format_ == D3DFMT_P8) {
    PALETTEENTRY grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    d3d_device->SetPaletteEntries(0, grey);
    d3d_device->SetCurrentTexturePalette(0);
  }

  if (!CreateBuiltinShaders(d3d_device, device_vertex_processing, back_buffer, width, height)) return fail();
  if (!CreateBuiltinResources()) return fail();
  // The fonts that outlived the last device load again with this one.
  for (auto& font : font_list) {
    // The copy keeps the argument apart from the font's own definition while Load works on that
    // font.
    const font_def_c definition = font->GetFontDef();
    font->Load(d3d_device, window_dc, definition, uint32_t(height));
  }
  return true;
}

// The built-in textures and sprite mesh go into the same lists as the callers' resources, so
// clearing those lists frees them. After a failure here CreateDevice does that through its
// teardown.
bool d3d_renderer_c::CreateBuiltinResources() {
  diffuse_map = Append(texture_list, string_c("(Diffuse Map)"));
  if (!CreateLookupTexture(d3d_device, diffuse_map, 1.0f)) return false;
  for (int i = 0; i < k_specular_maps; ++i) {
    // Exponents double from 4 at i = 0 to 2048 at i = 9.
    const float exponent = float(1 << (i + 2));
    specular_maps[i] = Append(texture_list, string_c("(Specular Map [%g])", double(exponent)));
    if (!CreateLookupTexture(d3d_device, specular_maps[i], exponent)) return false;
  }

  // 256 strips of one quad each; the colour's alpha numbers the sprite.
  geometry_def_c sprite("(Sprite)");
  sprite.vertex_format = vertex_format_t(1, 0, 0, 0, 1, 1);
  const vector3_c corners[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  const vector2_c uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t i = 0; i < 256; ++i) {
    mesh_data_c* strip = new mesh_data_c(k_triangle_strip);
    // The part list takes the strip over at once; the raw pointer is only used to fill it.
    sprite.parts.emplace_back(strip);
    strip->points.assign(corners, corners + 4);
    strip->uv_sets[0].assign(uvs, uvs + 4);
    // Strip 5 gets 0x05FFFFFF on all four corners: white, with 5 in the alpha byte.
    strip->colors[0].assign(4, i << 24 | 0xFFFFFFu);
  }
  sprite_geometry = Append(mesh_list, string_c("(Sprite)"));
  return sprite_geometry->Load(d3d_device, sprite, false, false);
}

// Goes from dependents to owners: resources, state cache, surfaces, device, then the Direct3D
// object. It also runs when there is no device, as at the start of the first CreateDevice.
void d3d_renderer_c::DestroyDevice() {
  EndRender();
  effect_list.clear();
  // Fonts stay registered and held by their handles across devices: only what they made with this one goes.
  for (auto& font : font_list) font->Release();
  // This also deletes the lookup textures and post-process buffers; the raw pointers to them
  // dangle until ClearFields nulls them.
  texture_list.clear();
  mesh_list.clear();
  d3d_setup_c::Release();
  ReleaseAndNull(back_buffer);
  ReleaseAndNull(swap_chain);
  present_parity = 0;
  ReleaseAndNull(d3d_device);
  ReleaseAndNull(direct3d);
  // A null window's DC is the screen's, which is released all the same.
  if (window_dc) ReleaseDC(window, window_dc);
  // Must follow ReleaseDC, since it clears the window and the DC.
  ClearFields();
}

// Reset fails while anything in the default pool, or a reference to the swap chain or back buffer,
// is still held, so everything lets go first. A device must exist.
bool d3d_renderer_c::ResetDevice() {
  EndRender();
  d3d_device->EvictManagedResources();
  for (auto& effect : effect_list) effect->OnLostDevice();
  for (auto& mesh : mesh_list) mesh->OnLostDevice();
  for (auto& texture : texture_list) texture->OnLostDevice();
  for (auto& font : font_list) font->OnLostDevice();
  d3d_setup_c::Release();
  ReleaseAndNull(back_buffer);
  ReleaseAndNull(swap_chain);

  // On false the device object is kept but the resources stay in their lost state, so the caller
  // can call again later; the steps above then run once more.
  if (FAILED(d3d_device->Reset(&present_parameters))) return false;

  bool restored =
      SUCCEEDED(d3d_device->GetSwapChain(0, &swap_chain)) && SUCCEEDED(d3d_device->GetRenderTarget(0, &back_buffer)) &&
      CreateBuiltinShaders(d3d_device, device_vertex_processing, back_buffer, GetTargetWidth(), GetTargetHeight());
  // Each loop stops at the first resource that fails, and the remaining loops are then skipped.
  for (auto it = effect_list.begin(); restored && it != effect_list.end(); ++it) restored = (*it)->OnResetDevice();
  for (auto it = mesh_list.begin(); restored && it != mesh_list.end(); ++it) restored = (*it)->OnResetDevice();
  for (auto it = texture_list.begin(); restored && it != texture_list.end(); ++it) restored = (*it)->OnResetDevice();
  for (auto it = font_list.begin(); restored && it != font_list.end(); ++it) restored = (*it)->OnResetDevice();
  if (!restored) {
    // A partly restored device is not kept: by the time the caller sees the exception the device
    // is gone and CreateDevice is needed again.
    DestroyDevice();
    throw d3d_error_c(d3d_error_c::k_reset_device);
  }
  return true;
}

bool d3d_renderer_c::GetDisplayModes(std::vector<d3d_display_config_c>& _modes) {
  return d3d_device_choice::GetDisplayModes(direct3d, _modes);
}

bool d3d_renderer_c::GetAdapterInfo(string_c& _driver, string_c& _description, string_c& _version) {
  return d3d_device_choice::GetAdapterInfo(direct3d, _driver, _description, _version);
}

// Creating only registers an empty resource under its key; LoadShader fills it. Geometry, textures
// and fonts follow the same pattern.
shader_res_c* d3d_renderer_c::CreateShader(const string_c& _key) { return Append(effect_list, _key); }
void d3d_renderer_c::ReleaseShader(shader_res_c* _resource) { EraseResource(effect_list, _resource); }

bool d3d_renderer_c::LoadShader(shader_res_c* _resource, const effect_ref_c& _effect, string_c& _errors) {
  d3d_effect_c* effect = FindResource(effect_list, _resource);
  if (!effect) return false;
  // A device that is not mixed has one fixed mode, so one attempt is enough.
  if (device_vertex_processing != k_mixed)
    return effect->Load(d3d_device, this, _effect, device_vertex_processing == k_software, _errors);
  // On a mixed device hardware is tried first and software only if that load fails. The mode of
  // the last attempt is not switched back here.
  SetSoftwareVertexProcessing(false);
  if (effect->Load(d3d_device, this, _effect, false, _errors)) return true;
  SetSoftwareVertexProcessing(true);
  return effect->Load(d3d_device, this, _effect, true, _errors);
}

geometry_res_c* d3d_renderer_c::CreateGeometry(const string_c& _key) { return Append(mesh_list, _key); }
void d3d_renderer_c::ReleaseGeometry(geometry_res_c* _resource) { EraseResource(mesh_list, _resource); }

bool d3d_renderer_c::LoadGeometry(geometry_res_c* _resource, const geometry_def_c& _geometry, bool _dynamic,
                                  bool _needs_vertex_shader) {
  d3d_mesh_c* mesh = FindResource(mesh_list, _resource);
  if (!mesh) return false;
  // On a mixed device the choice is made per mesh; a mesh that needs neither a vertex shader nor
  // blending stays on hardware.
  bool software = device_vertex_processing == k_software;
  if (device_vertex_processing == k_mixed) {
    const vertex_format_t& format = _geometry.vertex_format;
    if (_needs_vertex_shader)
      software = !SupportsVertexShader(1, 1, false);
    else if (format.blend_weights || format.blend_indices)
      software = GetMaxBlendMatrices(false) < format.blend_weights + 1 || GetMaxPaletteMatrices(false) < 18;
  }
  return mesh->Load(d3d_device, _geometry, _dynamic, software);
}

texture_res_c* d3d_renderer_c::CreateTexture(const string_c& _key) { return Append(texture_list, _key); }
void d3d_renderer_c::ReleaseTexture(texture_res_c* _resource) { EraseResource(texture_list, _resource); }

bool d3d_renderer_c::LoadTexture(texture_res_c* _resource, const texture_def_c& _texture) {
  d3d_texture_c* texture = FindResource(texture_list, _resource);
  // The lookup comes first, so an unknown resource gives false without a load.
  return texture && texture->Load(d3d_device, _texture, D3DFMT_UNKNOWN, false, nullptr);
}

font_res_c* d3d_renderer_c::CreateFont(const string_c& _key) { return Append(font_list, _key); }
void d3d_renderer_c::ReleaseFont(font_res_c* _resource) { EraseResource(font_list, _resource); }

bool d3d_renderer_c::LoadFont(font_res_c* _resource, const font_def_c& _font) {
  d3d_font_c* font = FindResource(font_list, _resource);
  // Uses the same DC and target height as the reload in CreateDevice, so a font is set up alike on
  // either path.
  return font && font->Load(d3d_device, window_dc, _font, uint32_t(GetTargetHeight()));
}

// The texture list owns the buffers, so they are erased there and the raw pointers nulled to keep
// them from dangling. A target of -1 means no buffer is in use.
void d3d_renderer_c::ReleasePostprocessBuffers() {
  for (d3d_texture_c*& buffer : postprocess_buffers) {
    if (buffer) EraseResource(texture_list, buffer);
    buffer = nullptr;
  }
  postprocess_target = -1;
}
