// The renderer's font resource: a GDI font scaled to the screen height, the characters used so far and a glyph
// atlas drawn from them with GDI, plus the atlas of the drop shadow. Characters join the atlas the first time a
// text holding them is measured or drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "core/wstring.h"
#include "d3d9/d3d9.h"
#include "gdi/gdi.h"
#include "z3k/font_def.h"
#include "z3k/renderer_res.h"

class d3d_texture_c;
class vector3_c;

// Where a character's ink lies in the atlas and its ABC widths; all zero when it was not measured or not placed.
struct glyph_t {
  int32_t x, y;
  int32_t a, b, c;
};

// A pre-transformed vertex with one colour (bytes blue, green, red, alpha) and one texture coordinate pair.
struct text_vertex_t {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(text_vertex_t) == 28, "text_vertex_t is 28 bytes");

// The major version of the system, 0 on the Windows 9x platform.
int GetWindowsMajorVersion();

class d3d_font_c : public font_res_c {
 public:
  explicit d3d_font_c(const string_c& _key);
  ~d3d_font_c() override;

  const font_def_c& GetFontDef() const override { return font; }
  // The advance and line box of the text; characters without a glyph take no room.
  void GetTextExtent(int& _width, int& _height, const char16_t* _text) override;

  // Releases first; false (released) when the GDI font cannot be made or has no ABC widths.
  bool Load(IDirect3DDevice9* _device, HDC _window_dc, const font_def_c& _font, uint32_t _screen_height);
  // Makes the GDI font again for the new height, dropping every glyph; true for a font that is not loaded.
  bool SetScreenHeight(uint32_t _height);
  void OnLostDevice();
  bool OnResetDevice();
  // Drops the GDI font, glyphs and textures and forgets the device; the description stays for a later Load.
  void Release();
  // Until loaded (again), text measures 0 and draws nothing.
  bool IsLoaded() const { return memory_dc != nullptr; }

  // Replaces _vertices with two triangles per visible glyph of the text, its top left corner at (_x, _y); empty when
  // the atlas cannot be made.
  void BuildTextQuads(std::vector<text_vertex_t>& _vertices, int _x, int _y, const char16_t* _text,
                      const vector3_c& _colour, float _transparency);

  IDirect3DDevice9* device = nullptr;
  HDC window_dc = nullptr;
  font_def_c font;
  uint32_t screen_height = 0;
  HDC memory_dc = nullptr;
  HFONT gdi_font = nullptr;
  HGDIOBJ previous_font = nullptr;
  int32_t text_height = 0;
  int32_t internal_leading = 0;
  int32_t external_leading = 0;
  wstring_c glyph_set;
  // The position of that code unit in glyph_set, -1 when absent.
  int GlyphIndex(char16_t _c) const;
  std::vector<glyph_t> glyphs;
  uint32_t atlas_width = 0;
  uint32_t atlas_height = 0;
  uint32_t texture_glyphs = 0;
  d3d_texture_c* texture = nullptr;
  d3d_texture_c* shadow_texture = nullptr;

 private:
  bool CreateGdiFont();
  void ReleaseObjects();
  void DeleteTextures();
  const glyph_t* FindGlyph(char16_t _c) const;
  void AddCharacters(const char16_t* _text);
  void LayoutGlyphs();
  bool BuildGlyphTexture();
  void AddGlyphQuad(std::vector<text_vertex_t>& _vertices, int _pen, int _line, int _atlas_x, int _atlas_y, int _width,
                    float _inverse_width, float _inverse_height, uint32_t _colour) const;
};
