// Screen fills of d3d_renderer_c: one screen-space quad over the viewport, or a rectangle in it, for clears, pictures,
// maps and flat blends. Nothing is drawn outside BeginRender ... EndRender.
#include "core/vector_functions.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "z3k/map.h"

namespace {

// Draws quads in viewport pixels. A drawing method first checks the scene and the device, then
// calls SetScreenStates for a neutral baseline, then overrides the states it needs otherwise. That
// baseline leaves blending and texture stage 0 untouched, so each draw must set both itself, the
// blending often through SetTranslucency. Colour and opacity travel in the quad's vertex colour.
// DrawMap and DrawMapMasked share DrawTexturedViewport for the last steps and differ in where the
// alpha comes from.
constexpr float k_uv_top_left[2] = {0.0f, 0.0f};
constexpr float k_uv_bottom_right[2] = {1.0f, 1.0f};

// The device texture of a map at time 0; null when its image failed.
IDirect3DBaseTexture9* MapTexture(const map_c* _map) {
  // The map is dereferenced unchecked, so callers test it for null first. The downcast relies on
  // textures held by this renderer's maps being d3d_texture_c objects.
  const texture_res_c* texture = _map->GetTexture(0.0f);
  return texture ? static_cast<const d3d_texture_c*>(texture)->GetBaseTexture() : nullptr;
}

}  // namespace

// Must run before a caller's own settings, because it resets what they change: Fill's write mask,
// depth and stencil, DrawImage's clipping and DrawMapMasked's alpha test would be lost if it came
// after them.
void d3d_renderer_c::SetScreenStates(bool _textured) {
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  d3d_setup_c::SetViewport(GetViewportX(), GetViewportY(), GetViewportWidth(), GetViewportHeight());
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetFillMode(D3DFILL_SOLID);
  SetShading(false);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetColourVertex(true);
  SetVertexBlend(false, 0);
  SetStreams(nullptr, nullptr, 0);
  SetVertexFormat(0, vertex_format_t(0, 0, 0, 0, 1, _textured ? 1 : 0), false);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));
  SetClipping(false);
  SetDepth(false, false, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetAlphaTest(false, 0.0f);
  SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
}

// Returns false for a transparency of 1 or more, or NaN, and then leaves _alpha unset, so callers
// must stop there. A transparency of 0.25 gives alpha 0.75 and, with neither flag, 0.75 source +
// 0.25 target. At transparency 0, _additive adds the full source, and _multiply gives source times
// target: 0.5 over 0.8 leaves 0.4.
bool d3d_renderer_c::SetTranslucency(float _transparency, bool _additive, bool _multiply, float* _alpha) {
  if (!(_transparency < 1.0f)) return false;
  *_alpha = 1.0f - _transparency;
  const bool translucent = *_alpha < 1.0f;
  SetBlending(_additive || _multiply || translucent,
              _multiply     ? D3DBLEND_DESTCOLOR
              : translucent ? D3DBLEND_SRCALPHA
                            : D3DBLEND_ONE,
              _additive     ? D3DBLEND_ONE
              : translucent ? D3DBLEND_INVSRCALPHA
                            : D3DBLEND_ZERO,
              D3DBLENDOP_ADD);
  return true;
}

// Works as a clear that can pick its buffers. Direct3D writes depth only while the depth test is
// enabled, so _depth_buffer drives the test and the comparison ALWAYS lets the quad through.
void d3d_renderer_c::Fill(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
                          bool _stencil_buffer) {
  if (!in_scene || device_lost || !d3d_device) return;
  const bool stencil = _stencil_buffer && HasFlag(k_stencil_buffer);
  if (!_color_buffer && !_depth_buffer && !stencil) return;
  SetScreenStates(false);
  // Masks out colour when just depth or stencil is to be cleared; the baseline had enabled all
  // four channels.
  SetRenderTarget(CurrentTarget(), _color_buffer, _color_buffer, _color_buffer, _color_buffer);
  // The quad lies on the far plane, so writing it always sets the depth to 1.
  SetDepth(_depth_buffer, true, D3DCMP_ALWAYS);
  // The reference value 0 replaces the old stencil value whatever the tests say, which resets the
  // counts that shadow volumes leave.
  if (stencil)
    SetStencil(true, 0, D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE, false, 0, 0, 0,
               0);
  // With blending off, the alpha is stored and not used for mixing: a transparency of 0.25 writes
  // the plain colour with alpha 0.75.
  SetBlending(false, 0, 0, 0);
  SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  const int x = GetViewportX(), y = GetViewportY();
  DrawScreenRect(d3d_device, x, y, x + GetViewportWidth(), y + GetViewportHeight(),
                 ColorToARGB(_color, 1.0f - _transparency));
}

void d3d_renderer_c::DrawImage(texture_res_c* _texture, int _x, int _y, float _transparency, bool _additive,
                               bool _multiply) {
  if (!in_scene || device_lost || !d3d_device || !_texture) return;
  const d3d_texture_c* texture = static_cast<const d3d_texture_c*>(_texture);
  if (!texture->GetBaseTexture()) return;
  const int x = GetViewportX(), y = GetViewportY();
  // Image positions are relative to the viewport: at viewport origin (100, 50), an image placed at
  // (10, 20) starts at (110, 70).
  const int left = x + _x, top = y + _y;
  const texture_def_c& size = texture->GetTextureDef();
  const int right = left + int(size.width), bottom = top + int(size.height);
  SetScreenStates(true);
  // Clipping is turned on just when the image sticks out. In a viewport 640 wide starting at x =
  // 100, a 64-wide image at _x = 600 ends at 764, past 740, and needs it.
  SetClipping(left < x || top < y || right > x + GetViewportWidth() || bottom > y + GetViewportHeight());
  float alpha;
  if (!SetTranslucency(_transparency, _additive, _multiply, &alpha)) return;
  // Colour comes from the image, alpha from the vertex colour alone, so the image's own alpha
  // channel has no effect here.
  SetTextureStage(0, stage_op_t::Select(D3DTA_TEXTURE), stage_op_t::Select(D3DTA_DIFFUSE), texture->GetBaseTexture(), 0,
                  nullptr, 0.0f, false);
  SetSampler(0, false, false, false);
  DrawScreenRectColorUV(d3d_device, k_uv_top_left, k_uv_bottom_right, left, top, right, bottom,
                        ColorToARGB(vector3_c(1, 1, 1), alpha));
}

// Expects the baseline and blending to be set already. _alpha_argument selects the alpha source:
// DrawMap passes the vertex colour for uniform opacity, DrawMapMasked the texture for a per-pixel
// mask.
void d3d_renderer_c::DrawTexturedViewport(map_c* _map, IDirect3DBaseTexture9* _texture, uint32_t _alpha_argument,
                                          uint32_t _color) {
  SetTextureStage(0, stage_op_t::Select(D3DTA_TEXTURE), stage_op_t::Select(_alpha_argument), _texture, 0, nullptr, 0.0f,
                  false);
  SetSampler(0, _map->GetMipMapped(), _map->GetFiltered(), false);
  const int x = GetViewportX(), y = GetViewportY();
  DrawScreenRectColorUV(d3d_device, k_uv_top_left, k_uv_bottom_right, x, y, x + GetViewportWidth(),
                        y + GetViewportHeight(), _color);
}

void d3d_renderer_c::DrawMap(map_c* _map, float _transparency, uint32_t _additive, uint32_t _multiply) {
  if (!in_scene || device_lost || !d3d_device || !_map) return;
  // A map whose image failed has no texture and draws nothing.
  IDirect3DBaseTexture9* texture = MapTexture(_map);
  // Leaving before SetScreenStates keeps the current device states as they were.
  if (!texture) return;
  SetScreenStates(true);
  float alpha;
  if (!SetTranslucency(_transparency, _additive != 0, _multiply != 0, &alpha)) return;
  DrawTexturedViewport(_map, texture, D3DTA_DIFFUSE, ColorToARGB(vector3_c(1, 1, 1), alpha));
}

void d3d_renderer_c::Blend(const vector3_c& _color, float _transparency, bool _additive, bool _multiply) {
  if (!in_scene || device_lost || !d3d_device) return;
  SetScreenStates(false);
  float alpha;
  if (!SetTranslucency(_transparency, _additive, _multiply, &alpha)) return;
  // With stage 0 disabled the vertex colour reaches blending unchanged, so _color and alpha act
  // directly. Unlike Fill, this mixes with the picture.
  SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  const int x = GetViewportX(), y = GetViewportY();
  DrawScreenRect(d3d_device, x, y, x + GetViewportWidth(), y + GetViewportHeight(), ColorToARGB(_color, alpha));
}

void d3d_renderer_c::DrawMapMasked(map_c* _map, int, float _reveal, uint32_t _additive, uint32_t _multiply) {
  if (!in_scene || device_lost || !d3d_device || !_map || !(_reveal > 0.0f)) return;
  IDirect3DBaseTexture9* texture = MapTexture(_map);
  if (!texture) return;
  SetScreenStates(true);
  // The map's alpha channel serves as the reveal order: _reveal 0.25 sets the threshold to 0.75,
  // and _reveal 1 lowers it to 0.
  SetAlphaTest(true, 1.0f - _reveal);
  // Alpha decides here whether a pixel is drawn, not how strongly, so no blend factor uses it.
  SetBlending(_additive || _multiply, _multiply ? D3DBLEND_DESTCOLOR : D3DBLEND_ONE,
              _additive ? D3DBLEND_ONE : D3DBLEND_ZERO, D3DBLENDOP_ADD);
  DrawTexturedViewport(_map, texture, D3DTA_TEXTURE, ColorToARGB(vector3_c(1, 1, 1), 1.0f));
}
