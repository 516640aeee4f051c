/*
 * Draws text as textured quads taken from a glyph atlas that GDI paints. A text first adds its new
 * characters to glyph_set; LayoutGlyphs then works out their places in the atlas,
 * BuildGlyphTexture paints and uploads it, and AddGlyphQuad writes the triangles. Measuring stops
 * after the layout, so it makes no texture. A character's position in glyph_set is also its index
 * in glyphs, and the length of glyph_set tells whether layout and texture are still current.
 */
#include "d3d9/d3d_font.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/vector.h"
#include "core/vector_functions.h"
#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "z3k/texture_def.h"

namespace {

constexpr uint32_t k_atlas_side = 1024;
// The atlas never gets narrower than this, so its 24-bit rows always hold whole pixels.
constexpr uint32_t k_min_atlas_side = 4;
constexpr char16_t k_newline = 10;

// The largest power-of-two halving of _side that still holds _needed.
uint32_t Shrink(uint32_t _side, int64_t _needed) {
  while (_side / 2 >= k_min_atlas_side && int64_t(_side / 2) >= _needed) _side /= 2;
  return _side;
}

float RhwBits() {
  const uint32_t bits = 0x34000000u;
  float rhw;
  std::memcpy(&rhw, &bits, sizeof rhw);
  return rhw;
}

}  // namespace

int GetWindowsMajorVersion() {
  const DWORD version = GetVersion();
  return version & 0x80000000u ? 0 : int(version & 0xFF);
}

d3d_font_c::d3d_font_c(const string_c& _key) : font_res_c(_key) {}

d3d_font_c::~d3d_font_c() { Release(); }

bool d3d_font_c::Load(IDirect3DDevice9* _device, HDC _window_dc, const font_def_c& _font, uint32_t _screen_height) {
  Release();
  device = _device;
  window_dc = _window_dc;
  font = _font;
  screen_height = _screen_height;
  if (CreateGdiFont()) return true;
  Release();
  return false;
}

bool d3d_font_c::SetScreenHeight(uint32_t _height) {
  // A font that never loaded has nothing to rebuild; refusing it again would take the device down with it.
  if (!memory_dc) return true;
  screen_height = _height;
  return CreateGdiFont();
}

void d3d_font_c::OnLostDevice() {
  if (texture) texture->OnLostDevice();
  if (shadow_texture && shadow_texture != texture) shadow_texture->OnLostDevice();
}

bool d3d_font_c::OnResetDevice() {
  bool restored = !texture || texture->OnResetDevice();
  // With shadow 1 both pointers name one texture, which is restored once. The shadow's call stands
  // before restored so that it still runs when the text atlas failed.
  if (shadow_texture && shadow_texture != texture) restored = shadow_texture->OnResetDevice() && restored;
  return restored;
}

void d3d_font_c::Release() {
  ReleaseObjects();
  device = nullptr;
  window_dc = nullptr;
  screen_height = 0;
}

void d3d_font_c::DeleteTextures() {
  // One texture may serve as both, and deleting it through each pointer would free it twice.
  if (shadow_texture != texture) delete shadow_texture;
  delete texture;
  texture = nullptr;
  shadow_texture = nullptr;
  texture_glyphs = 0;
}

void d3d_font_c::ReleaseObjects() {
  DeleteTextures();
  glyph_set.Clear();
  std::vector<glyph_t>().swap(glyphs);
  atlas_width = atlas_height = 0;
  // GDI does not delete a font that is still selected into a device context, so the previous one
  // goes back in first.
  if (memory_dc && previous_font) SelectObject(memory_dc, previous_font);
  if (gdi_font) DeleteObject(gdi_font);
  if (memory_dc) DeleteDC(memory_dc);
  memory_dc = nullptr;
  gdi_font = nullptr;
  previous_font = nullptr;
  text_height = internal_leading = external_leading = 0;
}

bool d3d_font_c::CreateGdiFont() {
  ReleaseObjects();
  memory_dc = CreateCompatibleDC(window_dc);
  if (!memory_dc) return false;

  LOGFONTA log = {};
  // Points on a screen taken to be 180 mm tall; clamped before the conversion so that no size overflows it.
  const float pixels = float(screen_height) * 0.14111111f * font.size * 0.013888889f;
  // A negative height asks GDI for the character height without internal leading. At 1080 lines
  // and size 12 the product is 25.4, cut to -25. A size that is zero, negative or not a number
  // gives 0, GDI's default height.
  log.lfHeight = -LONG(pixels > 0.0f ? std::min(pixels, 1.0e6f) : 0.0f);
  log.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  log.lfItalic = font.italic;
  log.lfUnderline = font.underline;
  log.lfStrikeOut = font.strikeout;
  log.lfCharSet = DEFAULT_CHARSET;
  // lfFaceName holds 32 characters; copying at most 31 leaves the last zero of the initialiser as
  // terminator.
  std::strncpy(log.lfFaceName, font.face.GetData() ? font.face.GetData() : "", 31);
  switch (font.antialias) {
    case 0:
      log.lfQuality = NONANTIALIASED_QUALITY;
      break;
    case 1:
      log.lfQuality = ANTIALIASED_QUALITY;
      break;
    case 2:
      log.lfQuality = GetWindowsMajorVersion() >= 5 ? CLEARTYPE_QUALITY : ANTIALIASED_QUALITY;
      break;
    default:
      log.lfQuality = DEFAULT_QUALITY;
  }

  TEXTMETRICA metrics = {};
  ABC space = {};
  gdi_font = CreateFontIndirectA(&log);
  if (gdi_font) previous_font = SelectObject(memory_dc, gdi_font);
  // The width of the space is not used; the call is a test, since GDI gives ABC widths for
  // TrueType fonts alone and LayoutGlyphs needs them.
  if (!gdi_font || !previous_font || !GetTextMetricsA(memory_dc, &metrics) ||
      !GetCharABCWidthsW(memory_dc, ' ', ' ', &space)) {
    ReleaseObjects();
    return false;
  }
  text_height = metrics.tmHeight;
  internal_leading = metrics.tmInternalLeading;
  external_leading = metrics.tmExternalLeading;
  return true;
}

// The code unit exactly: the string's own Find matches letters of either case, which would draw "a" as "A".
int d3d_font_c::GlyphIndex(char16_t _c) const {
  const char16_t* set = glyph_set.GetData();
  const char16_t* end = set + glyph_set.GetLength();
  const char16_t* found = std::find(set, end, _c);
  return found != end ? int(found - set) : -1;
}

const glyph_t* d3d_font_c::FindGlyph(char16_t _c) const {
  const int index = GlyphIndex(_c);
  return index >= 0 && size_t(index) < glyphs.size() ? &glyphs[size_t(index)] : nullptr;
}

// Appends only, and each code unit once, so the indices of earlier characters stay valid. Newlines
// are left out because the text loops handle them as line ends.
void d3d_font_c::AddCharacters(const char16_t* _text) {
  for (; *_text; ++_text)
    if (*_text != k_newline && GlyphIndex(*_text) < 0) glyph_set += *_text;
}

void d3d_font_c::LayoutGlyphs() {
  const size_t count = glyph_set.GetLength();
  // The set only grows until it is cleared, so an equal count means an equal set. Otherwise all
  // glyphs are placed anew, in rows from the top left.
  if (glyphs.size() == count) return;
  atlas_width = atlas_height = k_atlas_side;
  glyphs.assign(count, glyph_t{});
  int64_t x = 0, y = 0;
  const char16_t* set = glyph_set.GetData();
  for (size_t i = 0; i < count; ++i) {
    ABC abc = {};
    if (!GetCharABCWidthsW(memory_dc, set[i], set[i], &abc)) continue;
    const int64_t b = abc.abcB;
    // Each glyph has a margin of 4 texels left, 5 right, 3 above and 4 below, which AddGlyphQuad
    // draws too. With x 1000, abcB 20 and abcA 1 the sum is 1028, past 1024, so a new row starts.
    if (b - abc.abcA + x + 9 > int64_t(atlas_width)) {
      x = 0;
      y += text_height + 7;
    }
    if (text_height + y + 7 > int64_t(atlas_height)) continue;
    glyphs[i] = {int32_t(x + 4), int32_t(y + 3), abc.abcA, int32_t(abc.abcB), abc.abcC};
    x += b + 9;
  }
  // The width shrinks only for a single row, whose length is x. One row with x 300 and a text
  // height of 32 gives 512 by 64, as 32 + 7 is 39.
  if (y == 0) atlas_width = Shrink(atlas_width, x);
  atlas_height = Shrink(atlas_height, text_height + y + 7);
}

bool d3d_font_c::BuildGlyphTexture() {
  // texture_glyphs is set at the very end, so a build that failed part way is tried again at the
  // next text.
  if (texture && texture_glyphs == glyph_set.GetLength()) return true;
  DeleteTextures();
  if (glyph_set.IsEmpty() || atlas_width == 0 || atlas_height == 0) return true;

  const LONG width = LONG(atlas_width), height = LONG(atlas_height);
  // Made from the window's context: a new memory context holds a monochrome bitmap and would give
  // another one.
  HBITMAP bitmap = CreateCompatibleBitmap(window_dc, width, height);
  if (!bitmap) return false;
  HGDIOBJ previous_bitmap = SelectObject(memory_dc, bitmap);
  SetTextColor(memory_dc, 0xFFFFFF);
  SetBkColor(memory_dc, 0);
  SetBkMode(memory_dc, TRANSPARENT);
  const RECT all = {0, 0, width, height};
  FillRect(memory_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const char16_t* set = glyph_set.GetData();
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const glyph_t& glyph = glyphs[i];
    if (glyph.b > 0) TextOutW(memory_dc, glyph.x - glyph.a, glyph.y, &set[i], 1);
  }
  // GetDIBits needs a bitmap that is not selected into a context, and so does DeleteObject.
  SelectObject(memory_dc, previous_bitmap);

  BITMAPINFO info = {};
  info.bmiHeader = {40, width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // GDI pads every row to 4 bytes.
  const size_t row_bytes = DibRowBytes(width, 24);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[row_bytes * size_t(height)]);
  const bool read = GetDIBits(memory_dc, bitmap, 0, UINT(height), pixels.get(), &info, DIB_RGB_COLORS) == height;
  DeleteObject(bitmap);
  if (!read) return false;

  texture_def_c definition(nullptr, unspecified, true);
  auto* atlas = new texture_image_c(width, height, bgra, false, false);
  definition.SetImage(atlas);
  image_c& image = atlas->Image(0);
  for (LONG row = 0; row < height; ++row) {
    const uint8_t* source = pixels.get() + size_t(row) * row_bytes;
    uint8_t* target = image.Data() + size_t(row) * image.Pitch();
    // The blue byte becomes all four channels, alpha included: white ink turns opaque white, the
    // black background fully transparent, and smoothed edges lie in between.
    for (LONG column = 0; column < width; ++column, source += 3, target += 4) std::memset(target, source[0], 4);
  }
  if (font.outline) {
    // The weights add up to 0: a pixel of 255 among four equal neighbours gives 1020 - 1020 = 0,
    // and with one black neighbour 255, so the rims stay.
    int edges[3][3] = {{0, -1, 0}, {-1, 4, -1}, {0, -1, 0}};
    image.Filter(edges, false);
  }

  texture = new d3d_texture_c(GetName());
  if (!texture->Load(device, definition, D3DFMT_A8R8G8B8, false, nullptr)) return false;
  if (font.shadow == 1) {
    shadow_texture = texture;
  } else if (font.shadow != 0) {
    // The blur changes the image the text atlas was loaded from, so it has to follow that load.
    image.GaussianBlur(2.0f, false);
    shadow_texture = new d3d_texture_c(string_c("%s (Shadow)", GetName().GetData()));
    if (!shadow_texture->Load(device, definition, D3DFMT_A8R8G8B8, false, nullptr)) {
      DeleteTextures();
      return false;
    }
  }
  texture_glyphs = glyph_set.GetLength();
  return true;
}

void d3d_font_c::GetTextExtent(int& _width, int& _height, const char16_t* _text) {
  _width = _height = 0;
  if (!_text || !*_text || !IsLoaded()) return;
  AddCharacters(_text);
  LayoutGlyphs();
  const int line_height = text_height + external_leading;
  int line = 0;
  for (; *_text; ++_text) {
    if (*_text == k_newline) {
      _width = std::max(_width, line);
      _height += line_height;
      line = 0;
    } else if (const glyph_t* glyph = FindGlyph(*_text)) {
      line += glyph->a + glyph->b + glyph->c;
    }
  }
  // The last line has no newline to close it. A text ending in a newline therefore counts one
  // more, empty line.
  _width = std::max(_width, line);
  _height += line_height;
}

void d3d_font_c::BuildTextQuads(std::vector<text_vertex_t>& _vertices, int _x, int _y, const char16_t* _text,
                                const vector3_c& _colour, float _transparency) {
  _vertices.clear();
  if (!_text || !*_text || !IsLoaded()) return;
  AddCharacters(_text);
  LayoutGlyphs();
  if (!BuildGlyphTexture()) return;
  const uint32_t colour = ColorToARGB(_colour, 1.0f - _transparency);
  const float inverse_width = atlas_width ? 1.0f / float(atlas_width) : 0.0f;
  const float inverse_height = atlas_height ? 1.0f / float(atlas_height) : 0.0f;
  int pen = _x;
  int line = _y + external_leading / 2;
  for (; *_text; ++_text) {
    if (*_text == k_newline) {
      pen = _x;
      line += text_height + external_leading;
    } else if (const glyph_t* glyph = FindGlyph(*_text)) {
      pen += glyph->a;
      if (glyph->b > 0)
        AddGlyphQuad(_vertices, pen, line, glyph->x, glyph->y, glyph->b, inverse_width, inverse_height, colour);
      pen += glyph->b + glyph->c;
    }
  }
}

void d3d_font_c::AddGlyphQuad(std::vector<text_vertex_t>& _vertices, int _pen, int _line, int _atlas_x, int _atlas_y,
                              int _width, float _inverse_width, float _inverse_height, uint32_t _colour) const {
  static const float k_rhw = RhwBits();
  // The quad takes in the margin, width + 9 pixels for width + 9 texels, so text is not scaled.
  // Direct3D 9 has pixel centres at whole coordinates, and the half pixel puts texel centres on
  // them: pixel _pen shows texel _atlas_x.
  const float left = float(_pen) - 4.5f, right = float(_pen + _width) + 4.5f;
  const float top = float(_line) - 3.5f, bottom = float(_line + text_height) + 3.5f;
  const float u0 = float(_atlas_x - 4) * _inverse_width, u1 = float(_atlas_x + _width + 5) * _inverse_width;
  const float v0 = float(_atlas_y - 3) * _inverse_height, v1 = float(_atlas_y + text_height + 4) * _inverse_height;
  const text_vertex_t top_left = {left, top, 1.0f, k_rhw, _colour, u0, v0};
  const text_vertex_t top_right = {right, top, 1.0f, k_rhw, _colour, u1, v0};
  const text_vertex_t bottom_right = {right, bottom, 1.0f, k_rhw, _colour, u1, v1};
  const text_vertex_t bottom_left = {left, bottom, 1.0f, k_rhw, _colour, u0, v1};
  _vertices.insert(_vertices.end(), {top_left, top_right, bottom_left, top_right, bottom_right, bottom_left});
}
