/*
 * Exercises the font, bitmap and text calls from a font description down to the pixels read back.
 * Fake faces give exact ink boxes to check, while real Arial checks anti-aliasing, character
 * widths and agreement with ImageMagick. The fixture drops fakes and injected failures around each
 * test and compares the number of live objects, so a test that leaks a handle fails. Draw holds
 * the whole sequence of select, paint, deselect, read and delete that the pixel tests share.
 */
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace {

// The number after "_key: " in ImageMagick's debug output, -1 when missing.
int Field(const std::string& _out, const std::string& _key) {
  // Takes the first match. atoi stops at the first character that is not part of an integer, so
  // "origin: 9.3" gives 9.
  size_t at = _out.find(_key + ": ");
  return at == std::string::npos ? -1 : std::atoi(_out.c_str() + at + _key.size() + 2);
}

// The zeroed struct supplies the terminator: strncpy writes at most 31 of the 32 name bytes, so a
// longer name is cut but still ends in 0.
LOGFONTA Font(const char* _face, LONG _height, BYTE _quality) {
  LOGFONTA font = {};
  font.lfHeight = _height;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = _quality;
  std::strncpy(font.lfFaceName, _face, 31);
  return font;
}

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi_seam::Restore();
    // The baseline is taken after Restore, and TearDown restores again before it compares.
    live_ = gdi_seam::LiveObjects();
  }
  void TearDown() override {
    gdi_seam::Restore();
    EXPECT_EQ(gdi_seam::LiveObjects(), live_);
  }

  // White text of one font drawn into a fresh black bitmap, read back as a 24-bit top-down DIB.
  static std::vector<uint8_t> Draw(const LOGFONTA& _log, int _width, int _height, const std::u16string& _text, int _x) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirectA(&_log);
    EXPECT_NE(font, nullptr);
    HGDIOBJ old_font = SelectObject(dc, font);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, _width, _height);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, TRANSPARENT);
    RECT all = {0, 0, _width, _height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_TRUE(TextOutW(dc, _x, 0, _text.data(), int(_text.size())));
    // The bitmap must leave the DC first: GetDIBits wants a bitmap that is not selected, and
    // DeleteObject refuses one that is. The font is put back before its deletion for the same
    // reason.
    SelectObject(dc, old_bitmap);
    BITMAPINFO info = {};
    info.bmiHeader = {40, _width, -_height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Exactly the padded size: a reader that writes more overflows under the sanitizer.
    std::vector<uint8_t> pixels(DibRowBytes(_width, 24) * _height);
    EXPECT_EQ(GetDIBits(dc, bitmap, 0, _height, pixels.data(), &info, DIB_RGB_COLORS), _height);
    EXPECT_TRUE(DeleteObject(bitmap));
    SelectObject(dc, old_font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(dc));
    return pixels;
  }

  int live_ = 0;
};

TEST_F(Gdi, FakeGlyphInkLandsInPaddedRows) {
  // A cell 3 high, with 1 pixel of bearing, 2 of ink and 1 of bearing again, so the ink covers
  // columns 1 and 2 in all three rows.
  gdi_seam::InstallFakeFace("Fake", {{3, 2, 1, 0, 0}, {{u'A', {1, 2, 1}}}});
  // Width 5: 15 bytes of pixels, 16 in a row.
  std::vector<uint8_t> pixels = Draw(Font("Fake", -3, ANTIALIASED_QUALITY), 5, 3, u"A", 0);
  ASSERT_EQ(pixels.size(), 48u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(pixels[y * 16 + x * 3 + c], x == 1 || x == 2 ? 255 : 0) << x << "," << y;
  // Byte 15 of each row lies past the fifth pixel and must still be 0.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(pixels[y * 16 + 15], 0);
}

TEST_F(Gdi, QualityPicksMonochromeOrGrey) {
  struct {
    BYTE quality;
    bool grey;
  } const cases[] = {{NONANTIALIASED_QUALITY, false}, {ANTIALIASED_QUALITY, true}, {CLEARTYPE_QUALITY, true}};
  for (const auto& test : cases) {
    std::vector<uint8_t> pixels = Draw(Font("Arial", -14, test.quality), 64, 16, u"Hello", 0);
    std::set<uint8_t> values(pixels.begin(), pixels.end());
    EXPECT_TRUE(values.count(255)) << int(test.quality);
    bool grey = false;
    // 64 pixels take 192 bytes, already a multiple of 4, so there is no padding and steps of 3
    // stay on pixel boundaries.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
      // Equal channels also for CLEARTYPE_QUALITY: smoothing must give grey, not coloured fringes.
      EXPECT_TRUE(pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2]);
      grey = grey || (pixels[i] > 0 && pixels[i] < 255);
    }
    EXPECT_EQ(grey, test.grey) << int(test.quality);
  }
}

TEST_F(Gdi, RefusesWhatHasNoWidthsAndStaleHandles) {
  gdi_seam::InstallFakeFace("Bitmap Face", {{10, 8, 2, 0, 0}, {}});
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTA arial = Font("Arial", -14, ANTIALIASED_QUALITY);
  LOGFONTA fixed = Font("Bitmap Face", -10, ANTIALIASED_QUALITY);
  HFONT scalable = CreateFontIndirectA(&arial);
  HFONT not_scalable = CreateFontIndirectA(&fixed);
  // The record follows the latest creation, here the -10 font and not the -14 one.
  EXPECT_EQ(gdi_seam::LastLogFont().lfHeight, -10);
  ABC abc = {};
  HGDIOBJ old = SelectObject(dc, not_scalable);
  TEXTMETRICA metrics = {};
  EXPECT_TRUE(GetTextMetricsA(dc, &metrics));
  EXPECT_FALSE(GetCharABCWidthsW(dc, ' ', ' ', &abc));
  SelectObject(dc, scalable);
  EXPECT_TRUE(GetCharABCWidthsW(dc, ' ', ' ', &abc));
  // The high and the low half of a surrogate pair are each refused, even by a scalable face.
  EXPECT_FALSE(GetCharABCWidthsW(dc, 0xD83D, 0xD83D, &abc));
  EXPECT_FALSE(GetCharABCWidthsW(dc, 0xDE00, 0xDE00, &abc));
  // Still selected: not deleted.
  EXPECT_FALSE(DeleteObject(scalable));
  // Deselecting makes the deletion succeed; after that the same handle is stale for both
  // DeleteObject and SelectObject.
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(scalable));
  EXPECT_FALSE(DeleteObject(scalable));
  EXPECT_EQ(SelectObject(dc, scalable), nullptr);
  gdi_seam::RefuseBitmaps(true);
  EXPECT_EQ(CreateCompatibleBitmap(dc, 8, 8), nullptr);
  gdi_seam::RefuseBitmaps(false);
  // Runs with the injected refusal off, so the null can only come from the zero width.
  EXPECT_EQ(CreateCompatibleBitmap(dc, 0, 8), nullptr);
  EXPECT_TRUE(DeleteObject(not_scalable));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_FALSE(GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(GetVersion() & 0xFF, 5u);
  EXPECT_EQ((GetVersion() >> 8) & 0xFF, 1u);
}

// Advances and the line height agree with ImageMagick's FreeType layout of the same face at 14 pixels.
TEST_F(Gdi, InteropArialMatchesImageMagick) {
  std::string file;
  // ImageMagick gets the very file fontconfig picks for Arial, so both sides measure the same
  // outlines.
  ASSERT_EQ(test_support::RunCommand("fc-match -f '%{file}' Arial", &file), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTA arial = Font("Arial", -14, ANTIALIASED_QUALITY);
  HFONT font = CreateFontIndirectA(&arial);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA metrics = {};
  ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - 14);
  for (char c : std::string("Helo")) {
    std::string out;
    // At density 72 one point is one pixel, so point size 14 matches the height of -14. The debug
    // text goes to stderr, hence the redirect.
    test_support::RunCommand("convert -debug annotate xc: -font " + test_support::ShellQuote(file) +
                                 " -density 72 -pointsize 14 -annotate 0 " + std::string(1, c) + " null: 2>&1",
                             &out);
    int origin = Field(out, "origin"), height = Field(out, "height");
    ASSERT_GT(origin, 0) << out;
    ABC abc = {};
    ASSERT_TRUE(GetCharABCWidthsW(dc, UINT(c), UINT(c), &abc));
    // The three widths add up to the advance. abcB is unsigned and is cast so that a negative
    // bearing keeps the sum signed; one pixel of slack allows for rounding.
    EXPECT_NEAR(abc.abcA + int(abc.abcB) + abc.abcC, origin, 1) << c;
    EXPECT_NEAR(metrics.tmHeight, height, 1);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace
