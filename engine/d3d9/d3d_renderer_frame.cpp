// The frame operations of d3d_renderer_c: resolution, gamma, clear, present, screen grab and the scene brackets.
// A lost device is noticed only by Swap; everything else does nothing until Swap has reset it.
#include <cstring>

#include "core/vector_functions.h"
#include "d3d9/d3d_error.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "image/image.h"

// The base class takes the new sizes first, then the device follows in two steps: a reset when
// either target size changed, and a font update when the height changed. Without a device only the
// sizes are kept. A failure in either step destroys the device before throwing, so a half-changed
// one is never left behind.
void d3d_renderer_c::SetResolution(int _width, int _height, int _screen_width, int _screen_height) {
  EndRender();
  // Both sizes have to be read before the base class call, as the comparisons below need the old
  // values.
  const int old_width = GetTargetWidth();
  const int old_height = GetTargetHeight();
  renderer_c::SetResolution(_width, _height, _screen_width, _screen_height);
  if (!d3d_device) return;
  if (GetTargetWidth() != old_width || GetTargetHeight() != old_height) {
    // Direct3D 9 refuses a reset while render targets are still held. Releasing these also makes
    // CreatePostprocessBuffers build them again at the new size, since it reuses them without
    // comparing sizes.
    ReleasePostprocessBuffers();
    present_parameters.BackBufferWidth = UINT(GetTargetWidth());
    present_parameters.BackBufferHeight = UINT(GetTargetHeight());
    if (!ResetDevice()) {
      DestroyDevice();
      throw d3d_error_c(d3d_error_c::k_reset_device);
    }
    device_lost = false;
  }
  if (GetTargetHeight() != old_height) {
    for (auto& font : font_list) {
      if (!font->SetScreenHeight(uint32_t(GetTargetHeight()))) {
        DestroyDevice();
        throw d3d_error_c(d3d_error_c::k_change_window_size);
      }
    }
  }
}

void d3d_renderer_c::SetGamma() {
  if (device_lost || !d3d_device) return;
  D3DGAMMARAMP ramp;
  GetGammaRamp(ramp.red);
  // One curve serves the three channels, so greys stay neutral.
  std::memcpy(ramp.green, ramp.red, sizeof(ramp.red));
  std::memcpy(ramp.blue, ramp.red, sizeof(ramp.red));
  d3d_device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void d3d_renderer_c::ClearScreen() {
  // Each successful Present flips the parity, and the Swap below is one of them. A second call
  // straight after a successful one therefore finds parity 0 and does nothing.
  if (present_parity != 1) return;
  SetViewportFraction(0, 0, 1, 1, GetViewportAspect());
  const vector3_c black(0, 0, 0);
  Clear(black, 0.0f, true, false, false);
  Swap(true);
}

bool d3d_renderer_c::Swap(bool _wait) {
  EndRender();
  if (!swap_chain) return false;
  // With D3DPRESENT_DONOTWAIT a busy device makes Present fail instead of blocking. That failure
  // is not a lost device, so Swap returns false, leaves the parity alone, and the caller may try
  // again.
  const HRESULT result = swap_chain->Present(nullptr, nullptr, nullptr, nullptr, _wait ? 0 : D3DPRESENT_DONOTWAIT);
  if (SUCCEEDED(result)) {
    present_parity ^= 1;
    return true;
  }
  if (result != D3DERR_DEVICELOST) return false;
  device_lost = true;
  // D3DERR_DEVICENOTRESET means the device can be reset now; while it is still lost, a later Swap
  // has to try again. After a reset the result is true, although this frame was not shown and the
  // parity did not flip.
  if (d3d_device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET && ResetDevice()) device_lost = false;
  return !device_lost;
}

void d3d_renderer_c::Clear(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
                           bool _stencil_buffer) {
  // This closes an open scene, so drawing after a Clear needs another BeginRender.
  EndRender();
  if (device_lost || !d3d_device) return;
  // Direct3D fails the whole call when a stencil clear is asked of a target without stencil, so
  // that flag is dropped and the others still work.
  const DWORD flags = (_color_buffer ? D3DCLEAR_TARGET : 0) | (_depth_buffer ? D3DCLEAR_ZBUFFER : 0) |
                      (_stencil_buffer && HasFlag(k_stencil_buffer) ? D3DCLEAR_STENCIL : 0);
  if (flags == 0) return;
  const D3DCOLOR colour = ColorToARGB(_color, 1.0f - _transparency);
  d3d_setup_c::SetViewport(GetViewportX(), GetViewportY(), GetViewportWidth(), GetViewportHeight());
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  d3d_device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

// While post-processing is on, drawing goes to one of its buffers; an index of -1, or an empty
// slot, falls back to the back buffer.
IDirect3DSurface9* d3d_renderer_c::CurrentTarget() const {
  if (postprocess_target >= 0 && postprocess_target < 4 && postprocess_buffers[postprocess_target])
    return postprocess_buffers[postprocess_target]->surfaces[0];
  return back_buffer;
}

void d3d_renderer_c::GrabScreen(image_c& _image) {
  EndRender();
  if (device_lost || !d3d_device || !swap_chain) return;
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(d3d_device->CreateOffscreenPlainSurface(UINT(GetTargetWidth()), UINT(GetTargetHeight()), D3DFMT_A8R8G8B8,
                                                     D3DPOOL_SCRATCH, &surface, nullptr)))
    return;
  const int x = GetViewportX(), y = GetViewportY(), w = GetViewportWidth(), h = GetViewportHeight();
  const RECT rect = {x, y, x + w, y + h};
  D3DLOCKED_RECT locked;
  // The size test sits among the calls that can fail so that one branch releases the surface.
  // Locking just the viewport's rectangle makes pBits point at its top left pixel.
  if (FAILED(swap_chain->GetFrontBufferData(surface)) || w < 1 || h < 1 ||
      FAILED(surface->LockRect(&locked, &rect, D3DLOCK_READONLY))) {
    surface->Release();
    return;
  }
  _image.Create(w, h, bgr);
  const size_t row = _image.Pitch();
  const uint8_t* source = static_cast<const uint8_t*>(locked.pBits);
  // The locked pitch belongs to the whole surface, so a viewport narrower than the target takes
  // the copy line by line.
  if (size_t(locked.Pitch) == row) {
    std::memcpy(_image.Data(), source, _image.Size());
  } else {
    for (int line = 0; line < h; ++line)
      std::memcpy(_image.Data() + size_t(line) * row, source + size_t(line) * size_t(locked.Pitch), row);
  }
  surface->UnlockRect();
  surface->Release();
}

void d3d_renderer_c::BeginRender() {
  if (device_lost || in_scene || !d3d_device) return;
  d3d_device->BeginScene();
  in_scene = true;
}

// Lets go of buffers, shader and textures and returns to the back buffer before closing the scene.
// It leaves postprocess_target alone, so CurrentTarget still names the same buffer in the next
// scene.
void d3d_renderer_c::EndRender() {
  if (device_lost || !in_scene || !d3d_device) return;
  SetStreams(nullptr, nullptr, 0);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));
  SetVertexFormat(0, vertex_format_t(0, 0, 0, 1, 0, 0), false);
  for (int stage = 0; stage < k_stages; ++stage)
    SetTextureStage(stage, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  SetRenderTarget(back_buffer, true, true, true, true);
  d3d_device->EndScene();
  in_scene = false;
}
