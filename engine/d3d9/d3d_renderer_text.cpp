// Text drawing of d3d_renderer_c: the glyph quads of a font, its shadow first, each pass in one draw from one list.
#include <algorithm>

#include "core/vector.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "z3k/font.h"

namespace {

// Far enough outside any target; keeps the pen arithmetic of the quads in range.
constexpr int64_t k_text_position_limit = int64_t(1) << 24;

int ClampPosition(int64_t _position) {
  return int(std::clamp(_position, -k_text_position_limit, k_text_position_limit));
}

}  // namespace

void d3d_renderer_c::DrawText(font_c* _font, int _x, int _y, int _width, int _height, const char16_t* _text,
                              const vector3_c& _color, float _transparency) {
  // A font of this renderer holds a resource this renderer made, so it is one of its fonts.
  if (!in_scene || !_text || !*_text || !_font || _font->GetRenderer() != this || !_font->GetResource()) return;
  d3d_font_c& font = *static_cast<d3d_font_c*>(_font->GetResource());

  const int64_t left = GetViewportX(), top = GetViewportY();
  const int64_t right = left + GetViewportWidth(), bottom = top + GetViewportHeight();
  const int64_t x = left + _x, y = top + _y;
  d3d_texture_c* const shadow = font.shadow_texture;
  const int shadow_offset = shadow ? font.internal_leading / 2 : 0;
  const bool clip =
      !(x >= left && y >= top && x + _width + shadow_offset <= right && y + _height + shadow_offset <= bottom);

  SetRenderTarget(CurrentTarget(), true, true, true, true);
  d3d_setup_c::SetViewport(GetViewportX(), GetViewportY(), GetViewportWidth(), GetViewportHeight());
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(clip);
  SetFillMode(D3DFILL_SOLID);
  SetDepth(false, false, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, D3DCMP_ALWAYS,
             D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
  SetAlphaTest(true, 0.01f);
  SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
  SetShading(false);
  SetSpecular(false);
  SetFogEnable(false, vector3_c(0, 0, 0));
  SetLighting(false);
  SetColourVertex(true);
  SetVertexBlend(false, 0);
  SetStreams(nullptr, nullptr, 0);
  SetVertexFormat(0, vertex_format_t(0, 0, 0, 0, 1, 1), false);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));

  // The atlases of the first drawing after a load are made below, so it has no shadow.
  if (shadow) {
    font.BuildTextQuads(text_vertices_, ClampPosition(x + shadow_offset), ClampPosition(y + shadow_offset), _text,
                        vector3_c(0, 0, 0), _transparency);
    DrawTextPass(font.shadow_texture);
  }
  font.BuildTextQuads(text_vertices_, ClampPosition(x), ClampPosition(y), _text, _color, _transparency);
  DrawTextPass(font.texture);
}

void d3d_renderer_c::DrawTextPass(d3d_texture_c* _atlas) {
  IDirect3DBaseTexture9* atlas = _atlas ? _atlas->GetBaseTexture() : nullptr;
  if (text_vertices_.empty() || !atlas) return;
  SetTextureStage(0, stage_op_t::Select(D3DTA_CURRENT), stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT),
                  atlas, -1, nullptr, 0.0f, false);
  SetSampler(0, false, false, false);
  SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  d3d_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(text_vertices_.size() / 3), text_vertices_.data(),
                              sizeof(text_vertex_t));
}
