/*
 * Checks filling, normal maps, blurring and 3x3 mask filtering of images against bytes worked out
 * by hand. Small pixel sets go in through Gray, Fill or a memcpy into Data, one operation changes
 * the image itself, and Bytes or Data reads the result back. Refused calls must raise
 * std::invalid_argument with the exact text of the constants below. The last two tests compare
 * with a separate model instead: each case queues a job with Add, one Run works through the batch,
 * and the outputs are read by job number after that.
 */
#include "image/sub_image.h"

#include <gtest/gtest.h>

#include "image_checks.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Grayscale takes one byte per pixel, so _values holds _width * _height entries, row after row
// without padding. Pixels copies as many bytes as the vector has, so a longer one would run past
// the image.
image_c Gray(int _width, int _height, const std::vector<uint8_t>& _values) {
  return Pixels(_width, _height, grayscale, _values);
}

// The messages are whole signatures and are compared character for character. If a parameter is
// renamed in a message, the text here has to follow.
const char* const fill_message = "void image_c::Fill(bgra_c _bgra)";
const char* const normal_message = "void image_c::MakeNormalMap(format_e _format, bool _wrap)";
const char* const blur_message = "void image_c::GaussianBlur(float _sigma, bool _wrap)";
const char* const filter_message = "void image_c::Filter(int _mask[3][3], bool _wrap)";

}  // namespace

// Packed formats keep the top bits of each channel and store the low byte first. For bgr_565, red
// 255 >> 3 = 31, green 128 >> 2 = 32 and blue 64 >> 3 = 8 give 0xFC08, hence the bytes 08 FC. The
// three grayscale weights add up to 65536, so the shift by 16 divides by their sum, and this
// colour gives 159.
TEST(ImageFill, WritesTheColourInEachFormat) {
  const bgra_c colour(0x40, 0x80, 0xFF, 0xC0);  // blue, green, red, alpha
  const struct {
    format_e format;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {grayscale, {(255 * 19661 + 128 * 38666 + 64 * 7209) >> 16}},
      {alpha, {0xC0}},
      {bgr, {0x40, 0x80, 0xFF, 0x00}},
      {bgra, {0x40, 0x80, 0xFF, 0xC0}},
      {bgr_565, {0x08, 0xFC}},    // 31 << 11 | 32 << 5 | 8
      {bgr_555, {0x08, 0x7E}},    // 31 << 10 | 16 << 5 | 8
      {bgra_5551, {0x08, 0xFE}},  // alpha bit set
      {bgr_444, {0x84, 0x0F}},    // 15 << 8 | 8 << 4 | 4
      {bgra_4444, {0x84, 0xCF}},  // alpha nibble 12
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    image_c image(3, 2, c.format);
    image.Fill(colour);
    const std::vector<uint8_t> bytes = Bytes(image);
    // The expected pixel repeats every c.pixel.size() bytes, so one loop serves formats of one,
    // two and four bytes and covers both rows.
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], c.pixel[i % c.pixel.size()]) << i;
  }
  image_c red(2, 2, bgr_565);
  red.Fill(bgra_c(0, 128, 255, 0));
  // Joins the two bytes low byte first: 31 << 11 | 32 << 5 | 0 = 0xFC00. With blue at 0, a swap of
  // red and blue would show at once.
  EXPECT_EQ(red.Data()[0] | red.Data()[1] << 8, 0xFC00);

  // Block-compressed and signed vector formats cannot take a colour, so Fill has to throw for
  // them.
  for (format_e refused : {dxt1, dxt3, dxt5, uv, uvw}) {
    image_c image(4, 4, refused);
    ExpectInvalid([&] { image.Fill(colour); }, fill_message);
  }
  image_c empty;
  empty.Fill(colour);  // nothing to do, no error
}

// A flat area has no slope, so its normal points straight out. In the colour formats that is blue
// 128 + 127 = 255 with red and green at the middle value 128; in uvw it is the signed triple 0, 0,
// 127 with no offset of 128.
TEST(ImageNormalMap, FlatAndSlopedHeightMaps) {
  image_c flat = Gray(3, 3, std::vector<uint8_t>(9, 77));
  flat.MakeNormalMap(bgra, false);
  EXPECT_EQ(flat.Format(), bgra);
  EXPECT_EQ(Bytes(flat), std::vector<uint8_t>({255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255,
                                               255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255,
                                               255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255}));
  image_c flat_uvw = Gray(2, 1, {5, 5});
  flat_uvw.MakeNormalMap(uvw, true);
  EXPECT_EQ(Bytes(flat_uvw), std::vector<uint8_t>({0, 0, 127, 127, 0, 0, 127, 127}));

  // Columns 0, 0, 255: the middle pixel sees dx = 4 * 255, so fx = 4 and s = 1 / sqrt(17).
  image_c ramp = Gray(3, 3, {0, 0, 255, 0, 0, 255, 0, 0, 255});
  ramp.MakeNormalMap(bgra, false);
  // Row 1, column 1 is pixel 4 of a map three pixels wide, at four bytes per pixel.
  const uint8_t* middle = ramp.Data() + 4 * 4;
  EXPECT_EQ(middle[2], 251);       // 128 + trunc(127 * 4 / sqrt(17))
  EXPECT_EQ(middle[1], 128);       // no slope along y
  EXPECT_EQ(middle[0], 128 + 30);  // trunc(127 / sqrt(17)) = 30
  EXPECT_EQ(middle[3], 255);
  EXPECT_EQ(ramp.Data()[0 * 4 + 2], 128);  // column 0 clamps to itself: both sides are 0

  // A one-row image repeats its row above and below, so the slope equals that of the 3x3 ramp. The
  // signed format stores trunc(127 * 4 / sqrt(17)) = 123 without the 128 added for colours. At two
  // bytes per pixel the middle one starts at byte 2.
  image_c ramp_uv = Gray(3, 1, {0, 0, 255});
  ramp_uv.MakeNormalMap(uv, false);
  EXPECT_EQ(int8_t(ramp_uv.Data()[2]), 123);  // middle pixel u
  EXPECT_EQ(int8_t(ramp_uv.Data()[3]), 0);
}

TEST(ImageNormalMap, WrapReachesTheOtherEdge) {
  // One row 0, 0, 0, 200: without wrap column 0 sees itself on the left (dx 0), with wrap the last column (dx < 0).
  for (bool wrap : {false, true}) {
    image_c map = Gray(4, 1, {0, 0, 0, 200});
    map.MakeNormalMap(bgr, wrap);
    // -800 is 4 * (0 - 200), the wrapped left neighbour being 200 and the right one 0. The factor
    // is 1 / 255, which gives fx of about -3.137.
    const float fx = wrap ? -800 * 0.003921569f : 0.0f;
    // The cast drops the fraction toward zero before 128 is added. With wrap the product is about
    // -121.002, so red is 128 - 121 = 7.
    const int red = 128 + int(127.0f * (fx / std::sqrt(fx * fx + 1.0f)));
    EXPECT_EQ(map.Data()[2], red) << wrap;
    // The map writes 255 into the fourth byte of bgr, whereas Fill writes 0 there.
    EXPECT_EQ(map.Data()[3], 255);
  }
  // The source's modulo is honoured and the result is compact.
  strided_image_c copy(3, 3, 2, grayscale);
  // Each row is three pixels and two padding bytes. The 9s would enter the slopes if rows were
  // taken to be three bytes apart.
  const uint8_t rows[] = {0, 0, 255, 9, 9, 0, 0, 255, 9, 9, 0, 0, 255, 9, 9};
  std::memcpy(copy.Data(), rows, sizeof rows);
  copy.MakeNormalMap(bgra, false);
  EXPECT_EQ(copy.Modulo(), 0);
  EXPECT_EQ(copy.Data()[4 * 4 + 2], 251);
}

// Both the source format and the target format are checked before anything changes: a bgra source
// is refused even for a valid target, and a grayscale source keeps its format and bytes after each
// refused target.
TEST(ImageNormalMap, RefusedFormatsLeaveTheImage) {
  image_c colour(2, 2, bgra);
  colour.Fill(bgra_c(1, 2, 3, 4));
  ExpectInvalid([&] { colour.MakeNormalMap(bgra, false); }, normal_message);
  EXPECT_EQ(colour.Format(), bgra);
  image_c gray = Gray(2, 2, {1, 2, 3, 4});
  for (format_e target : {grayscale, bgr_565, dxt1, alpha}) {
    ExpectInvalid([&] { gray.MakeNormalMap(target, true); }, normal_message);
    EXPECT_EQ(gray.Format(), grayscale);
    EXPECT_EQ(Bytes(gray), std::vector<uint8_t>({1, 2, 3, 4}));
  }
}

TEST(ImageBlur, WeightsAndFlatAreas) {
  // Sigma 1: radius 3, weights 102, 61, 13, 1 (total 252); a flat 100 becomes 98, then 96.
  image_c flat(9, 9, bgr);
  // Each pass sums first and shifts once: 100 * 252 >> 8 = 98, then 98 * 252 >> 8 = 96. Shifting
  // every tap on its own would lose more, giving 95 after the first pass.
  flat.Fill(bgra_c(100, 100, 100, 0));
  std::memset(flat.Data() + 3, 77, 1);  // a stray fourth byte is written as 0
  flat.GaussianBlur(1.0f, false);
  for (int i = 0; i < 81; ++i) {
    const uint8_t* p = flat.Data() + i * 4;
    ASSERT_EQ(p[0], 96);
    ASSERT_EQ(p[1], 96);
    ASSERT_EQ(p[2], 96);
    ASSERT_EQ(p[3], 0);
  }
  // A single bright pixel in a wrapped row shows the weights themselves: 255 * W >> 8 per tap, then the
  // vertical pass of a one-row image weights the row by the 252 total.
  image_c spike = Gray(9, 1, {0, 0, 0, 0, 0, 0, 0, 0, 255});
  spike.GaussianBlur(1.0f, true);
  const int w[] = {102, 61, 13, 1};
  const int at[] = {8, 0, 1, 2};  // distance 0, 1, 2, 3 to the right, wrapping round
  // The expected values are 99, 59, 11 and 0. The outermost tap vanishes because 255 * 1 >> 8 is
  // already 0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(spike.Data()[at[k]], ((255 * w[k]) >> 8) * 252 >> 8) << k;
  EXPECT_EQ(spike.Data()[7], ((255 * 61) >> 8) * 252 >> 8);
  // Column 4 lies four steps from the spike on one side and five on the other, beyond the radius
  // of 3.
  EXPECT_EQ(spike.Data()[4], 0);

  image_c same = Gray(3, 2, {10, 200, 30, 40, 50, 255});
  // A tiny, zero or negative sigma leaves the pixels as they are and raises no error.
  for (float sigma : {0.1f, 0.0f, -2.0f}) {
    same.GaussianBlur(sigma, false);
    EXPECT_EQ(Bytes(same), std::vector<uint8_t>({10, 200, 30, 40, 50, 255})) << sigma;
  }
  image_c packed(2, 2, bgr_565);
  ExpectInvalid([&] { packed.GaussianBlur(1.0f, false); }, blur_message);
}

// The blur has to clamp at the window's edge, not at the parent's. If a tap read the surrounding
// 200s, the border pixels would come out above 96; if a write left the window, one of the 200s
// would change.
TEST(ImageBlur, WorksInsideAWindow) {
  image_c parent(6, 6, alpha);
  parent.Fill(bgra_c(0, 0, 0, 200));
  sub_image_c window(parent, 1, 1, 4, 4);
  window.Fill(bgra_c(0, 0, 0, 100));
  window.GaussianBlur(1.0f, false);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
      EXPECT_EQ(parent.Data()[y * 6 + x], inside ? 96 : 200) << x << "," << y;
    }
}

// The result is divided by the sum of the mask when that sum is positive, left undivided when it
// is 0, and refused when it is negative. The box mask sums to 9, and every pixel of the 3x3 image
// reaches the 90 exactly once, so each becomes 90 / 9 = 10.
TEST(ImageFilter, MasksDivisorsAndClamping) {
  int box[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  image_c image = Gray(3, 3, {0, 0, 0, 0, 90, 0, 0, 0, 0});
  image.Filter(box, false);
  EXPECT_EQ(Bytes(image), std::vector<uint8_t>(9, 10));

  // Sum 0: applied undivided and clamped; with wrap the centre's neighbours come round from the far edges.
  int edge[3][3] = {{0, -1, 0}, {-1, 4, -1}, {0, -1, 0}};
  image_c line = Gray(3, 1, {10, 100, 20});
  // The copy has to be taken before line is filtered, since Filter overwrites its image.
  image_c wrapped(line);
  line.Filter(edge, false);
  EXPECT_EQ(Bytes(line), std::vector<uint8_t>({0, 170, 0}));  // -90, 170, -80 -> clamped
  int sharp[3][3] = {{0, 0, 0}, {-1, 3, -1}, {0, 0, 0}};      // sum 1: no division
  wrapped.Filter(sharp, true);
  EXPECT_EQ(Bytes(wrapped), std::vector<uint8_t>({0, 255, 0}));  // 30-20-100, 300-10-20, 60-100-10

  // Division toward zero on each colour channel of bgr; the fourth byte becomes 0.
  int weighted[3][3] = {{0, 0, 0}, {1, 2, 0}, {0, 0, 0}};
  image_c colour(2, 1, bgr);
  const uint8_t pixels[] = {10, 20, 31, 99, 1, 2, 3, 99};
  std::memcpy(colour.Data(), pixels, 8);
  colour.Filter(weighted, false);
  EXPECT_EQ(Bytes(colour), std::vector<uint8_t>({10, 20, 31, 0, 4, 8, 12, 0}));

  int negative[3][3] = {{0, 0, 0}, {0, -1, 0}, {0, 0, 0}};
  image_c kept = Gray(2, 2, {1, 2, 3, 4});
  ExpectInvalid([&] { kept.Filter(negative, false); }, filter_message);
  image_c packed(2, 2, uvw);
  ExpectInvalid([&] { packed.Filter(box, false); }, filter_message);
  EXPECT_EQ(Bytes(kept), std::vector<uint8_t>({1, 2, 3, 4}));

  // Huge mask values are summed without overflow.
  int huge[3][3] = {{0, 0, 0}, {0, 2147483647, 0}, {0, 0, 1}};
  kept.Filter(huge, false);
  EXPECT_EQ(Bytes(kept), std::vector<uint8_t>({1, 2, 3, 4}));  // (2147483647 * p + q) / 2147483648

  // A filtered image that had a modulo ends compact.
  strided_image_c strided(2, 2, 3, grayscale);
  const uint8_t rows[] = {1, 2, 0, 0, 0, 6, 7, 0, 0, 0};
  std::memcpy(strided.Data(), rows, sizeof rows);
  int identity[3][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  strided.Filter(identity, false);
  EXPECT_EQ(strided.Modulo(), 0);
  EXPECT_EQ(Bytes(strided), std::vector<uint8_t>({1, 2, 6, 7}));
}

TEST(ImageBlur, MatchesTheModel) {
  const struct {
    format_e format;
    int width, height;
    float sigma;
    bool wrap;
  } cases[] = {
      {bgra, 9, 7, 1.3f, false}, {bgr, 6, 5, 2.0f, true}, {grayscale, 3, 11, 1.8f, true}, {alpha, 12, 2, 0.7f, false}};
  model_c model;
  std::vector<image_c> blurred;
  for (const auto& c : cases) {
    // Seeding with width plus height makes the noise repeat from run to run.
    image_c source = Noise(c.width, c.height, c.format, uint32_t(c.width + c.height));
    const int bytes = image_c::Bpp(c.format) / 8;
    // The byte count cannot tell bgr from bgra, as both take four bytes, so bgr gets a flag of its
    // own. Sigma travels as text with six decimals.
    model.Add({"blur", std::to_string(c.sigma), c.wrap ? "1" : "0", std::to_string(bytes), c.format == bgr ? "1" : "0",
               "IN", std::to_string(c.width), std::to_string(c.height), "OUT"},
              source);
    blurred.push_back(source);
    // The blur works on the copy in the vector, so source still holds what the model was given.
    blurred.back().GaussianBlur(c.sigma, c.wrap);
  }
  model.Run();
  // Jobs are numbered from 0 in the order of Add, the same order in which the results were pushed.
  for (size_t i = 0; i < blurred.size(); ++i) EXPECT_EQ(Bytes(blurred[i]), model.Output(i)) << i;
}

TEST(ImageNormalMap, MatchesTheModel) {
  const struct {
    format_e format;
    const char* name;
    bool wrap;
  } cases[] = {{bgra, "bgra", false}, {bgra, "bgra", true}, {uv, "uv", true}, {uvw, "uvw", false}};
  model_c model;
  std::vector<image_c> maps;
  for (const auto& c : cases) {
    // The fixed seed gives every case the same height map, so only format and wrap differ. The
    // size passed to the model as text must match the 8 and 6 here.
    image_c heights = Noise(8, 6, grayscale, 5);
    model.Add({"normal", c.name, c.wrap ? "1" : "0", "IN", "8", "6", "OUT"}, heights);
    maps.push_back(heights);
    maps.back().MakeNormalMap(c.format, c.wrap);
  }
  model.Run();
  for (size_t i = 0; i < maps.size(); ++i) EXPECT_EQ(Bytes(maps[i]), model.Output(i)) << i;
}
