// Font resources on the GDI layer and text drawn on the headless renderer: the GDI font asked for, glyph layout and
// extents on a fake face with exact widths, ink and metrics of the real "Arial" against ImageMagick, the shadow,
// outline and transparency passes, clipping, resolution changes and device loss.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/vector.h"
#include "d3d9/d3d_error.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_texture.h"
#include "gdi/gdi.h"
#include "renderer_fixture.h"
#include "support.h"
#include "z3k/font.h"

namespace {

using renderer_fixture::Grab;

class D3dFont : public renderer_fixture::renderer_test_c {
 protected:
  void SetUp() override {
    renderer_test_c::SetUp();
    gdi_seam::Restore();
    live_ = gdi_seam::LiveObjects();
  }
  void TearDown() override {
    renderer_test_c::TearDown();
    gdi_seam::Restore();
    EXPECT_EQ(gdi_seam::LiveObjects(), live_);
  }
  int live_ = 0;
};

font_def_c Def(const char* _face, float _size, int _antialias = 1, int _shadow = 0, bool _outline = false) {
  font_def_c font(_face, _size);
  font.antialias = _antialias;
  font.shadow = _shadow;
  font.outline = _outline ? 1 : 0;
  return font;
}

// A face whose glyphs are boxes of ink b wide and tmHeight tall; the space has widths, so it loads.
void InstallBoxFace(const char* _name, LONG _height, LONG _internal, LONG _external, std::map<char16_t, ABC> _widths) {
  _widths.emplace(u' ', ABC{0, 0, 3});
  gdi_seam::InstallFakeFace(_name, {{_height, _height - 2, 2, _internal, _external}, _widths});
}

d3d_font_c& Resource(const font_c& _font) { return *static_cast<d3d_font_c*>(_font.GetResource()); }

struct box_t {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
  bool Empty() const { return right < 0; }
  bool operator==(const box_t& _o) const {
    return left == _o.left && top == _o.top && right == _o.right && bottom == _o.bottom;
  }
};

// The box of the pixels of a grab (bytes blue, green, red, unused) that are exactly that grey value.
box_t BoxOf(const image_c& _image, uint8_t _value) {
  box_t box;
  for (int y = 0; y < _image.Height(); ++y) {
    for (int x = 0; x < _image.Width(); ++x) {
      const uint8_t* p = _image.Data() + size_t(y) * _image.Pitch() + size_t(x) * 4;
      if (p[0] != _value || p[1] != _value || p[2] != _value) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

// The atlas as blue, green, red, alpha bytes, rows top first.
std::vector<uint8_t> AtlasBytes(const d3d_texture_c* _atlas, const d3d_font_c& _font) {
  std::vector<uint8_t> bytes;
  D3DLOCKED_RECT locked;
  if (!_atlas || !_atlas->texture || FAILED(_atlas->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
    return bytes;
  for (uint32_t y = 0; y < _font.atlas_height; ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    bytes.insert(bytes.end(), row, row + _font.atlas_width * 4);
  }
  _atlas->texture->UnlockRect(0);
  return bytes;
}

// One frame: clear to a grey, the text at (_x, _y) with its extent as the box, present, grab.
image_c Frame(d3d_renderer_c& _r, font_c& _font, int _x, int _y, const char16_t* _text, const std::string& _name,
              float _grey = 0.0f, float _transparency = 0.0f) {
  _r.Clear(vector3_c(_grey, _grey, _grey), 0.0f, true, true, false);
  _r.BeginRender();
  int width = 0, height = 0;
  _font.GetResource()->GetTextExtent(width, height, _text);
  _r.DrawText(&_font, _x, _y, width, height, _text, vector3_c(1, 1, 1), _transparency);
  EXPECT_TRUE(_r.Swap(true));
  image_c grab;
  _r.GrabScreen(grab);
  renderer_fixture::SavePng(grab, _name);
  return grab;
}

// The number after "_key: " in ImageMagick's debug output, -1 when missing.
int Field(const std::string& _out, const std::string& _key) {
  const size_t at = _out.find(_key + ": ");
  return at == std::string::npos ? -1 : std::atoi(_out.c_str() + at + _key.size() + 2);
}

// The trim box ImageMagick's %@ gives for a command's image.
box_t MagickBox(const std::string& _command) {
  std::string out;
  EXPECT_EQ(test_support::RunCommand(_command + " -format %@ info:", &out), 0) << _command;
  int w = 0, h = 0, x = 0, y = 0;
  EXPECT_EQ(std::sscanf(out.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << out;
  return {x, y, x + w, y + h};
}

std::string ArialFile() {
  std::string file;
  EXPECT_EQ(test_support::RunCommand("fc-match -f '%{file}' Arial", &file), 0);
  return test_support::ShellQuote(file);
}

TEST_F(D3dFont, AsksGdiForTheSizeOnTheScreen) {
  const struct {
    uint32_t screen_height;
    float size;
    bool bold, italic;
    int antialias;
    LONG height, weight;
    BYTE quality;
  } k_cases[] = {
      {600, 12, false, false, 0, -14, FW_NORMAL, NONANTIALIASED_QUALITY},  // 14.11
      {768, 10, true, true, 1, -15, FW_BOLD, ANTIALIASED_QUALITY},         // 15.05
      {480, 20, false, true, 2, -18, FW_NORMAL, CLEARTYPE_QUALITY},        // 18.81
      {600, 12, true, false, 7, -14, FW_BOLD, DEFAULT_QUALITY},
      // Sizes no conversion could hold.
      {600, std::numeric_limits<float>::infinity(), false, false, 1, -1000000, FW_NORMAL, ANTIALIASED_QUALITY},
      {600, std::numeric_limits<float>::quiet_NaN(), false, false, 1, 0, FW_NORMAL, ANTIALIASED_QUALITY},
  };
  EXPECT_EQ(GetWindowsMajorVersion(), 5);
  for (const auto& c : k_cases) {
    font_def_c def = Def("Arial", c.size, c.antialias);
    def.bold = c.bold;
    def.italic = c.italic;
    def.underline = 1;
    d3d_font_c font{string_c("arial")};
    ASSERT_TRUE(font.Load(nullptr, nullptr, def, c.screen_height));
    const LOGFONTA log = gdi_seam::LastLogFont();
    EXPECT_EQ(log.lfHeight, c.height) << c.screen_height;
    EXPECT_EQ(log.lfWeight, c.weight);
    EXPECT_EQ(log.lfItalic, c.italic ? 1 : 0);
    EXPECT_EQ(log.lfUnderline, 1);
    EXPECT_EQ(log.lfStrikeOut, 0);
    EXPECT_EQ(log.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(log.lfQuality, c.quality);
    EXPECT_STREQ(log.lfFaceName, "Arial");
    EXPECT_GT(font.text_height, 0);
    EXPECT_EQ(&font.GetFontDef(), &font.font);
  }
  // The face name is cut to 31 characters; an unknown face still finds fontconfig's default.
  const std::string long_name(40, 'x');
  d3d_font_c font{string_c("long")};
  ASSERT_TRUE(font.Load(nullptr, nullptr, Def(long_name.c_str(), 12), 600));
  EXPECT_EQ(std::string(gdi_seam::LastLogFont().lfFaceName), long_name.substr(0, 31));
}

TEST_F(D3dFont, LaysOutGlyphsAndMeasuresOnAFakeFace) {
  InstallBoxFace("Boxes", 20, 4, 2, {{u'A', {0, 10, 1}}, {u'B', {0, 4, 2}}, {u'C', {1, 6, 1}}});
  d3d_font_c font{string_c("boxes")};
  ASSERT_TRUE(font.Load(nullptr, nullptr, Def("Boxes", 12), 600));
  EXPECT_EQ(font.text_height, 20);
  EXPECT_EQ(font.internal_leading, 4);
  EXPECT_EQ(font.external_leading, 2);
  int width = -1, height = -1;
  font.GetTextExtent(width, height, u"AB");
  EXPECT_EQ(width, 17);
  EXPECT_EQ(height, 22);
  ASSERT_EQ(font.glyphs.size(), 2u);
  const glyph_t& a = font.glyphs[0];
  const glyph_t& b = font.glyphs[1];
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.a, a.b, a.c}), std::vector<int>({4, 3, 0, 10, 1}));
  EXPECT_EQ(std::vector<int>({b.x, b.y, b.a, b.b, b.c}), std::vector<int>({23, 3, 0, 4, 2}));
  // 19 + 4 + 9 texels wide, 20 + 7 high.
  EXPECT_EQ(font.atlas_width, 32u);
  EXPECT_EQ(font.atlas_height, 32u);

  const struct {
    const char16_t* text;
    int width, height;
  } k_extents[] = {
      {u"AB\nC", 17, 44},  // the wider line, two line heights
      {u"C\nAB", 17, 44},
      {u"AZB", 17, 22},          // no widths: no room
      {u"\xD83D\xDE00", 0, 22},  // a surrogate pair has none either
      {u"a", 0, 22},             // nor "a": letter case counts
      {u"\n", 0, 44},
      {u"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const auto& c : k_extents) {
    font.GetTextExtent(width, height, c.text);
    EXPECT_EQ(width, c.width) << (c.text ? std::u16string(c.text).size() : 0);
    EXPECT_EQ(height, c.height);
  }
  EXPECT_EQ(font.glyph_set.GetLength(), 7u);  // A B C Z, the two units and a; never the newline
  EXPECT_EQ(font.glyphs[2].x, 36);            // C after B: pen 32, placed again with the whole set
  EXPECT_EQ(font.atlas_width, 64u);

  // Nothing placed: the width stops halving at 4.
  d3d_font_c none{string_c("none")};
  ASSERT_TRUE(none.Load(nullptr, nullptr, Def("Boxes", 12), 600));
  none.GetTextExtent(width, height, u"ZZ");
  EXPECT_EQ(width, 0);
  EXPECT_EQ(none.atlas_width, 4u);
  EXPECT_EQ(none.atlas_height, 32u);

  // A new height drops the set.
  ASSERT_TRUE(font.SetScreenHeight(480));
  EXPECT_EQ(gdi_seam::LastLogFont().lfHeight, -11);
  EXPECT_TRUE(font.glyph_set.IsEmpty() && font.glyphs.empty());
  EXPECT_EQ(font.atlas_width, 0u);
}

// Advances and the line box of the real face agree with ImageMagick's layout of the same file at 14 pixels.
TEST_F(D3dFont, InteropExtentOfArialMatchesImageMagick) {
  d3d_font_c font{string_c("arial")};
  ASSERT_TRUE(font.Load(nullptr, nullptr, Def("Arial", 12), 600));
  const std::string file = ArialFile();
  int advances = 0, line_height = -1;
  for (char c : std::string("Hello")) {
    std::string out;
    test_support::RunCommand("convert -debug annotate xc: -font " + file + " -density 72 -pointsize 14 -annotate 0 " +
                                 std::string(1, c) + " null: 2>&1",
                             &out);
    ASSERT_GT(Field(out, "origin"), 0) << out;
    advances += Field(out, "origin");
    line_height = Field(out, "height");
  }
  int width = 0, height = 0;
  font.GetTextExtent(width, height, u"Hello");
  EXPECT_NEAR(width, advances, 5);
  EXPECT_NEAR(font.text_height, line_height, 1);
  EXPECT_EQ(height, font.text_height + font.external_leading);
}

TEST_F(D3dFont, InteropInkOfHelloLiesWhereTheGlyphRecordsSay) {
  d3d_renderer_c* r = Make(800, 600);
  ASSERT_TRUE(r);
  font_c arial(Def("Arial", 12, 0), r);
  ASSERT_NE(arial.GetResource(), nullptr);
  Frame(*r, arial, 10, 10, u"Hello", "text_hello");
  const d3d_font_c& font = Resource(arial);

  const box_t ink = MagickBox("convert " + d3d9_fixture::GrabDir() + "/text_hello.png");
  int pen = 10;
  for (char16_t c : std::u16string(u"Hell")) {
    const glyph_t& g = font.glyphs[size_t(font.GlyphIndex(c))];
    pen += g.a + g.b + g.c;
  }
  const glyph_t& h = font.glyphs[size_t(font.GlyphIndex(u'H'))];
  const glyph_t& o = font.glyphs[size_t(font.GlyphIndex(u'o'))];
  EXPECT_NEAR(ink.left, 10 + h.a, 1);
  EXPECT_NEAR(ink.right, pen + o.a + o.b, 1);
  const int line = 10 + font.external_leading / 2;
  EXPECT_GE(ink.top, line);
  EXPECT_LE(ink.bottom, line + font.text_height);
  const box_t label = MagickBox("convert -font " + ArialFile() + " -density 72 -pointsize 14 +antialias label:Hello");
  EXPECT_NEAR(ink.bottom - ink.top, label.bottom - label.top, 1);
}

TEST_F(D3dFont, ShadowTransparencyAndClipping) {
  // A glyph narrower than the shadow offset, so that the shadow shows whole.
  InstallBoxFace("Bar", 10, 12, 0, {{u'I', {0, 4, 1}}});
  d3d_renderer_c* r = Make(64, 64);
  ASSERT_TRUE(r);
  font_c bar(Def("Bar", 12, 1, 1), r);
  ASSERT_NE(bar.GetResource(), nullptr);
  IDirect3DDevice9* device = r->GetDevice();
  d3d9_test::ResetCallCounts(device);
  const image_c first = Frame(*r, bar, 20, 20, u"I", "text_shadow_first", 0.5f);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 1);
  EXPECT_TRUE(BoxOf(first, 0).Empty());
  EXPECT_TRUE(BoxOf(first, 255) == (box_t{20, 20, 24, 30}));

  d3d9_test::ResetCallCounts(device);
  const image_c second = Frame(*r, bar, 20, 20, u"I", "text_shadow_second", 0.5f);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 2);
  EXPECT_TRUE(BoxOf(second, 255) == (box_t{20, 20, 24, 30}));
  EXPECT_TRUE(BoxOf(second, 0) == (box_t{26, 26, 30, 36}));

  // Every vertex carries alpha 127 (0.5 x 255, cut); the shadow's are black.
  Frame(*r, bar, 20, 20, u"II", "text_half", 0.5f, 0.5f);
  const d3d9_test::draw_t& draw = d3d9_test::LastDraw(device);
  ASSERT_EQ(draw.vertices.size(), 2 * 6 * sizeof(text_vertex_t));
  EXPECT_EQ(draw.stride, 28u);
  std::vector<text_vertex_t> quads(12);
  std::memcpy(quads.data(), draw.vertices.data(), draw.vertices.size());
  for (const text_vertex_t& v : quads) EXPECT_EQ(v.colour, 0x7FFFFFFFu);
  std::vector<text_vertex_t> shadow;
  Resource(bar).BuildTextQuads(shadow, 26, 26, u"II", vector3_c(0, 0, 0), 0.5f);
  ASSERT_EQ(shadow.size(), 12u);
  for (const text_vertex_t& v : shadow) EXPECT_EQ(v.colour, 0x7F000000u);

  // The first glyph's cell with its margins, texel for pixel: ink at (20, 20) from atlas (4, 3) of 16 x 32, as two
  // triangles top left, top right, bottom left and top right, bottom right, bottom left.
  const struct {
    float x, y, u, v;
  } k_corners[6] = {
      {15.5f, 16.5f, 0, 0},          {28.5f, 16.5f, 13 / 16.0f, 0},          {15.5f, 33.5f, 0, 17 / 32.0f},
      {28.5f, 16.5f, 13 / 16.0f, 0}, {28.5f, 33.5f, 13 / 16.0f, 17 / 32.0f}, {15.5f, 33.5f, 0, 17 / 32.0f}};
  for (int i = 0; i < 6; ++i) {
    const text_vertex_t& v = quads[size_t(i)];
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.u, v.v}),
              std::vector<float>({k_corners[i].x, k_corners[i].y, k_corners[i].u, k_corners[i].v}))
        << i;
    uint32_t rhw = 0;
    std::memcpy(&rhw, &v.rhw, 4);
    EXPECT_EQ(v.z, 1.0f);
    EXPECT_EQ(rhw, 0x34000000u);
  }
  EXPECT_EQ(quads[6].x, 20.5f);  // the second glyph after the advance 5

  // The box is the extent (5 x 10) and the shadow offset 6.
  const struct {
    int x, y;
    DWORD clipping;
  } k_boxes[] = {{20, 20, 0}, {-1, 20, 1}, {20, -1, 1}, {53, 20, 0}, {54, 20, 1}, {20, 48, 0}, {20, 49, 1}};
  for (const auto& c : k_boxes) {
    r->BeginRender();
    r->DrawText(&bar, c.x, c.y, 5, 10, u"I", vector3_c(1, 1, 1), 0.0f);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_CLIPPING), c.clipping) << c.x << "," << c.y;
    r->EndRender();
  }

  // Positions are relative to the viewport.
  r->Clear(vector3_c(0.5f, 0.5f, 0.5f), 0.0f, true, true, false);
  r->SetViewport(8, 8, 48, 48, 1.0f);
  r->BeginRender();
  r->DrawText(&bar, 2, 2, 5, 10, u"I", vector3_c(1, 1, 1), 0.0f);
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_CLIPPING), 0u);
  ASSERT_TRUE(r->Swap(true));
  r->SetViewport(0, 0, 64, 64, 1.0f);
  image_c moved;
  r->GrabScreen(moved);
  renderer_fixture::SavePng(moved, "text_viewport");
  EXPECT_TRUE(BoxOf(moved, 255) == (box_t{10, 10, 14, 20}));
  EXPECT_TRUE(BoxOf(moved, 0) == (box_t{16, 16, 20, 26}));

  // Nothing at all for newlines only, out of a scene, or for a font of no renderer.
  d3d9_test::ResetCallCounts(device);
  r->BeginRender();
  r->DrawText(&bar, 20, 20, 0, 10, u"\n\n", vector3_c(1, 1, 1), 0.0f);
  font_c orphan(Def("Bar", 12), nullptr);
  r->DrawText(&orphan, 20, 20, 5, 10, u"I", vector3_c(1, 1, 1), 0.0f);
  r->EndRender();
  r->DrawText(&bar, 20, 20, 5, 10, u"I", vector3_c(1, 1, 1), 0.0f);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
}

// The alpha of an atlas texel.
uint8_t Texel(const std::vector<uint8_t>& _atlas, const d3d_font_c& _font, int _x, int _y) {
  return _atlas[(size_t(_y) * _font.atlas_width + size_t(_x)) * 4 + 3];
}

// One font per test: with two fonts' atlases drawn in turn, the leak checker reports blocks of the GL driver.
TEST_F(D3dFont, OutlineKeepsTheEdgesOfTheInk) {
  InstallBoxFace("Bar", 10, 4, 0, {{u'I', {0, 4, 1}}});
  d3d_renderer_c* r = Make(64, 64);
  ASSERT_TRUE(r);
  font_c outlined(Def("Bar", 12, 1, 0, true), r);
  ASSERT_NE(outlined.GetResource(), nullptr);
  Frame(*r, outlined, 20, 20, u"I", "text_outline", 0.5f);
  // The ring of the 4 x 10 ink box.
  const d3d_font_c& o = Resource(outlined);
  EXPECT_EQ(o.shadow_texture, nullptr);
  const std::vector<uint8_t> ring = AtlasBytes(o.texture, o);
  ASSERT_FALSE(ring.empty());
  const glyph_t& g = o.glyphs[size_t(o.GlyphIndex(u'I'))];
  int lit = 0;
  for (int y = 0; y < int(o.atlas_height); ++y)
    for (int x = 0; x < int(o.atlas_width); ++x) lit += Texel(ring, o, x, y) == 255;
  EXPECT_EQ(lit, 2 * (4 + 10) - 4);
  EXPECT_EQ(Texel(ring, o, g.x + 1, g.y + 5), 0);
  EXPECT_EQ(Texel(ring, o, g.x, g.y + 5), 255);
}

TEST_F(D3dFont, SoftShadowIsTheAtlasBlurred) {
  InstallBoxFace("Bar", 10, 4, 0, {{u'I', {0, 4, 1}}});
  d3d_renderer_c* r = Make(64, 64);
  ASSERT_TRUE(r);
  font_c soft(Def("Bar", 12, 1, 2), r);
  ASSERT_NE(soft.GetResource(), nullptr);
  Frame(*r, soft, 20, 20, u"I", "text_soft_first", 0.5f);
  Frame(*r, soft, 20, 20, u"I", "text_soft_shadow", 0.5f);
  // The glyph atlas stays sharp.
  const d3d_font_c& s = Resource(soft);
  ASSERT_TRUE(s.shadow_texture && s.shadow_texture != s.texture);
  EXPECT_EQ(std::string(s.shadow_texture->GetName().GetData()), std::string(s.GetName().GetData()) + " (Shadow)");
  const std::vector<uint8_t> sharp = AtlasBytes(s.texture, s);
  const std::vector<uint8_t> blurred = AtlasBytes(s.shadow_texture, s);
  ASSERT_FALSE(sharp.empty() || blurred.empty());
  const glyph_t& g = s.glyphs[size_t(s.GlyphIndex(u'I'))];
  EXPECT_EQ(Texel(sharp, s, g.x - 1, g.y + 5), 0);
  EXPECT_EQ(Texel(sharp, s, g.x + 1, g.y + 5), 255);
  EXPECT_GT(Texel(blurred, s, g.x - 1, g.y + 5), 0);
  EXPECT_LT(Texel(blurred, s, g.x + 1, g.y + 5), 255);
}

TEST_F(D3dFont, ResolutionLossAndFailures) {
  d3d_renderer_c* r = Make(640, 480);
  ASSERT_TRUE(r);
  {
    font_c arial(Def("Arial", 12), r);
    ASSERT_NE(arial.GetResource(), nullptr);
    EXPECT_EQ(gdi_seam::LastLogFont().lfHeight, -11);
    arial.GetTextWidth(u"Hello");
    // The same height: no font is touched.
    gdi_seam::Restore();
    r->SetResolution(800, 480, 800, 480);
    EXPECT_EQ(gdi_seam::LastLogFont().lfHeight, 0);
    EXPECT_FALSE(Resource(arial).glyph_set.IsEmpty());
    r->SetResolution(800, 600, 800, 600);
    EXPECT_EQ(gdi_seam::LastLogFont().lfHeight, -14);
    EXPECT_TRUE(Resource(arial).glyph_set.IsEmpty());

    // Loss and reset keep the managed atlases: the same text grabs the same.
    r->SetViewport(0, 0, 800, 600, 1.0f);
    Frame(*r, arial, 10, 10, u"Hello, world", "text_loss_before");
    Frame(*r, arial, 10, 10, u"Hello, world", "text_loss_before");
    IDirect3DDevice9* device = r->GetDevice();
    d3d9_test::LoseDevice(device);
    EXPECT_FALSE(r->Swap(true));
    d3d9_test::AllowReset(device);
    EXPECT_TRUE(r->Swap(true));
    Frame(*r, arial, 10, 10, u"Hello, world", "text_loss_after");
    EXPECT_EQ(d3d9_fixture::Compare("AE", "text_loss_before.png", "text_loss_after.png"), 0);

    // A face without ABC widths cannot be loaded: the registry says so and keeps a font that measures and draws
    // nothing.
    gdi_seam::InstallFakeFace("Bitmap Face", {{10, 8, 2, 0, 0}, {}});
    testing::internal::CaptureStdout();
    font_c bitmap(Def("Bitmap Face", 12), r);
    const std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_NE(bitmap.GetResource(), nullptr);
    EXPECT_EQ(Resource(bitmap).memory_dc, nullptr);
    EXPECT_EQ(bitmap.GetTextWidth(u"Hello"), 0.0f);
    d3d9_test::ResetCallCounts(r->GetDevice());
    r->BeginRender();
    r->DrawText(&bitmap, 10, 10, 50, 20, u"Hello", vector3_c(1, 1, 1), 0.0f);
    r->EndRender();
    EXPECT_EQ(d3d9_test::CallCount(r->GetDevice(), d3d9_test::call_draw), 0);
    const std::string expected =
        std::string("Could not define font [") + Def("Bitmap Face", 12).GetDescription().GetData() + "]\n";
    EXPECT_NE(lines.find(expected), std::string::npos) << lines;
  }

  // The font that did not load stays in the list and has nothing to rebuild at a new height.
  EXPECT_NO_THROW(r->SetResolution(800, 500, 800, 500));
  ASSERT_NE(r->GetDevice(), nullptr);

  // A font that cannot be made for a new height takes the device with it; the fonts stay, unloaded.
  InstallBoxFace("Boxes", 20, 4, 2, {});
  ASSERT_TRUE(r->LoadFont(r->CreateFont(string_c("boxes")), Def("Boxes", 12)));
  gdi_seam::InstallFakeFace("Boxes", {{20, 18, 2, 4, 2}, {}});
  try {
    r->SetResolution(800, 480, 800, 480);
    ADD_FAILURE() << "no exception";
  } catch (const d3d_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), d3d_error_c::k_change_window_size);
  }
  EXPECT_EQ(r->GetDevice(), nullptr);
}

// The renderer outlives its device between states: a font kept across measures and draws nothing while there is no
// device, and the new device loads it again for the registry and its handle.
TEST_F(D3dFont, AFontKeptAcrossADeviceLoadsWithTheNextOne) {
  InstallBoxFace("Bar", 10, 12, 0, {{u'I', {0, 4, 1}}});
  d3d_renderer_c* r = Make(64, 64);
  ASSERT_TRUE(r);
  font_c bar(Def("Bar", 12), r);
  ASSERT_NE(bar.GetResource(), nullptr);
  const float width = bar.GetTextWidth(u"II");
  EXPECT_GT(width, 0.0f);
  const image_c before = Frame(*r, bar, 20, 20, u"II", "text_device_before", 0.5f);
  EXPECT_FALSE(BoxOf(before, 255).Empty());

  r->DestroyDevice();
  EXPECT_FALSE(Resource(bar).IsLoaded());
  EXPECT_EQ(bar.GetTextWidth(u"II"), 0.0f);
  EXPECT_EQ(bar.GetLineHeight(), 0.0f);
  r->BeginRender();
  bar.DrawText(0.1f, 0.1f, u"II", vector3_c(1, 1, 1), 0.0f, 0);
  r->EndRender();

  ASSERT_TRUE(r->CreateDevice(nullptr, true)) << d3d9_test::LastError();
  ASSERT_EQ(r->GetFonts().size(), 1u);
  EXPECT_EQ(r->GetFonts()[0], bar.GetResource());
  EXPECT_TRUE(Resource(bar).IsLoaded());
  EXPECT_EQ(bar.GetTextWidth(u"II"), width);
  // A handle made now shares the reloaded resource.
  font_c again(Def("Bar", 12), r);
  EXPECT_EQ(again.GetResource(), bar.GetResource());
  Frame(*r, bar, 20, 20, u"II", "text_device_after", 0.5f);
  EXPECT_EQ(d3d9_fixture::Compare("AE", "text_device_before.png", "text_device_after.png"), 0);
}

}  // namespace
