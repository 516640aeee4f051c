#include "image/sub_image.h"

#include <gtest/gtest.h>

#include "image_checks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Point and bilinear are integer work and match exactly. Bicubic sums in floating point and truncates, so a sum
// that lands on a whole number may come out one lower in another summation order (flat areas at scale ratios
// whose weights do not add up to exactly 1 in single precision); on a real picture that stays rare.
void ExpectModel(const std::vector<uint8_t>& _got, const std::vector<uint8_t>& _expect, bool _bicubic,
                 bool _rare = false) {
  ASSERT_EQ(_got.size(), _expect.size());
  if (!_bicubic) {
    EXPECT_EQ(_got, _expect);
    return;
  }
  size_t differ = 0;
  for (size_t i = 0; i < _got.size(); ++i) {
    ASSERT_LE(std::abs(_got[i] - _expect[i]), 1) << i;
    differ += _got[i] != _expect[i];
  }
  if (_rare) {
    EXPECT_LE(differ * 100, _got.size());
  }
}

}  // namespace

TEST(ImageScale, PointAndBilinearExamples) {
  image_c four = Pixels(4, 1, grayscale, {10, 20, 30, 40});
  image_c half(four);
  half.Scale(2, 1, resample_point);
  EXPECT_EQ(Bytes(half), std::vector<uint8_t>({20, 40}));
  image_c twice(four);
  twice.Scale(8, 1, resample_point);
  EXPECT_EQ(Bytes(twice), std::vector<uint8_t>({10, 10, 20, 20, 30, 30, 40, 40}));

  image_c edge = Pixels(2, 1, grayscale, {0, 255});
  edge.Scale(4, 1, resample_bilinear);
  EXPECT_EQ(Bytes(edge), std::vector<uint8_t>({0, 63, 191, 255}));

  // Whole pixels are copied by point sampling, the fourth byte of bgr included; bilinear writes it as 0.
  image_c colour = Pixels(1, 1, bgr, {1, 2, 3, 99});
  image_c sampled(colour, 2, 2, resample_point);
  EXPECT_EQ(Bytes(sampled), std::vector<uint8_t>({1, 2, 3, 99, 1, 2, 3, 99, 1, 2, 3, 99, 1, 2, 3, 99}));
  colour.Scale(2, 1, resample_bilinear);
  EXPECT_EQ(Bytes(colour), std::vector<uint8_t>({1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST(ImageScale, FiltersMatchTheModel) {
  const struct {
    format_e format;
    int width, height;
  } sources[] = {{bgra, 13, 9}, {bgr, 7, 5}, {grayscale, 11, 6}, {alpha, 1, 4}};
  const struct { int width, height; } targets[] = {{29, 20}, {6, 4}, {13, 21}, {3, 1}};
  struct job_t {
    std::string name;
    resample_e filter;
    image_c scaled;
    size_t job;
  };
  std::vector<job_t> jobs;
  model_c model;
  for (const auto& s : sources) {
    const image_c source = Noise(s.width, s.height, s.format, uint32_t(s.width * 31 + s.height));
    const int bytes = image_c::Bpp(s.format) / 8;
    for (const auto& t : targets) {
      for (resample_e filter : {resample_point, resample_bilinear, resample_bicubic}) {
        image_c scaled(source);
        scaled.Scale(t.width, t.height, filter);
        const std::string fourth_zero = filter != resample_point && s.format == bgr ? "1" : "0";
        const size_t job = model.Add(
            {"scale", std::to_string(int(filter)), std::to_string(bytes), fourth_zero, "IN", std::to_string(s.width),
             std::to_string(s.height), "OUT", std::to_string(t.width), std::to_string(t.height)},
            source);
        const std::string name = std::to_string(int(s.format)) + " " + std::to_string(s.width) + "x" +
                                 std::to_string(s.height) + " to " + std::to_string(t.width) + "x" +
                                 std::to_string(t.height) + " filter " + std::to_string(int(filter));
        jobs.push_back({name, filter, std::move(scaled), job});
      }
    }
  }
  model.Run();
  for (const job_t& j : jobs) {
    SCOPED_TRACE(j.name);
    const std::vector<uint8_t> expect = model.Output(j.job);
    ExpectModel(Bytes(j.scaled), expect, j.filter == resample_bicubic);
  }
}

TEST(ImageScale, BicubicOvershootIsClamped) {
  // A hard step overshoots on both sides; the clamped result stays at 0 and 255 instead of wrapping.
  image_c step = Pixels(4, 1, grayscale, {0, 0, 255, 255});
  step.Scale(16, 1, resample_bicubic);
  const std::vector<uint8_t> got = Bytes(step);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)], 0) << i;
  for (int i = 10; i < 16; ++i) EXPECT_EQ(got[size_t(i)], 255) << i;
  for (int i = 1; i < 16; ++i) EXPECT_GE(got[size_t(i)], got[size_t(i) - 1]) << i;
}

TEST(ImageScale, SourceModuloAndSameSize) {
  strided_image_c strided(2, 2, 3, grayscale);
  const uint8_t rows[] = {1, 2, 0, 0, 0, 3, 4, 0, 0, 0};
  std::memcpy(strided.Data(), rows, sizeof rows);
  const uint8_t* before = strided.Data();
  strided.Scale(2, 2, resample_bicubic);  // same size: nothing happens
  EXPECT_EQ(strided.Data(), before);
  EXPECT_EQ(strided.Modulo(), 3);
  strided.Scale(4, 2, resample_point);
  EXPECT_EQ(strided.Modulo(), 0);
  EXPECT_EQ(Bytes(strided), std::vector<uint8_t>({1, 1, 2, 2, 3, 3, 4, 4}));
  strided.Scale(0, 3, resample_point);  // a size below 1 changes nothing
  EXPECT_EQ(strided.Width(), 4);
}

TEST(ImageScale, RefusalsKeepTheImage) {
  const char* const texts[] = {"void image_c::PointScale(...)", "void image_c::BilinearScale(...)",
                               "void image_c::BicubicScale(...)"};
  for (resample_e filter : {resample_point, resample_bilinear, resample_bicubic}) {
    image_c packed(4, 4, bgr_565);
    packed.Fill(bgra_c(1, 2, 3, 4));
    const uint8_t* before = packed.Data();
    ExpectInvalid([&] { packed.Scale(8, 8, filter); }, texts[filter]);
    EXPECT_EQ(packed.Data(), before);
    EXPECT_EQ(packed.Width(), 4);
    // A compressed image: to a power of two the filter itself refuses; to another size the filter would skip the
    // work and leave an unwritten buffer, so Scale refuses the same way.
    for (int side : {8, 6}) {
      image_c compressed(4, 4, dxt1);
      ExpectInvalid([&] { compressed.Scale(side, side, filter); }, texts[filter]);
      EXPECT_EQ(compressed.Width(), 4);
      EXPECT_EQ(compressed.Format(), dxt1);
    }
  }
  image_c gray = Pixels(2, 1, grayscale, {5, 6});
  ExpectInvalid([&] { gray.Scale(4, 1, resample_e(3)); },
                "void image_c::Scale(int _width, int _height, resample_e _resample)");
  EXPECT_EQ(Bytes(gray), std::vector<uint8_t>({5, 6}));

  // The filters on their own: unknown filters, invalid buffers and equal sizes write nothing.
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  const uint8_t in[4] = {1, 2, 3, 4};
  ScalePixels(out, 4, 1, 0, in, 2, 1, 0, grayscale, resample_e(7));
  ScalePixels(out, 4, 1, 0, nullptr, 2, 1, 0, grayscale, resample_bilinear);
  ScalePixels(out, 2, 2, 0, in, 2, 2, 0, grayscale, resample_bicubic);
  image_c::PointScale(out, 4, 1, -1, in, 2, 1, 0, grayscale);
  for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
}

TEST(ImageDiffuseError, MasksAndWeights) {
  // bgr onto bgr_565: blue and red multiples of 8, green of 4, fourth bytes 0.
  image_c colour = Noise(9, 7, bgr, 7);
  colour.DiffuseError(bgr_565);
  EXPECT_EQ(colour.Format(), bgr);
  for (size_t i = 0; i < colour.Size(); i += 4) {
    const uint8_t* p = colour.Data() + i;
    ASSERT_EQ(p[0] % 8, 0);
    ASSERT_EQ(p[1] % 4, 0);
    ASSERT_EQ(p[2] % 8, 0);
    ASSERT_EQ(p[3], 0);
  }
  image_c unchanged = Noise(5, 3, bgr, 9);
  const std::vector<uint8_t> before = Bytes(unchanged);
  unchanged.DiffuseError(bgr);
  unchanged.DiffuseError(grayscale);
  EXPECT_EQ(Bytes(unchanged), before);  // the fourth bytes too: nothing to do

  image_c translucent = Noise(6, 6, bgra, 3);
  translucent.DiffuseError(bgra_5551);
  for (size_t i = 3; i < translucent.Size(); i += 4)
    ASSERT_TRUE(translucent.Data()[i] == 0 || translucent.Data()[i] == 128);

  // Alphas 127, 100 / 100, 100 onto one-bit alpha: the 127 of the first pixel goes 7/16 right, 5/16 down and
  // 1/16 diagonally; the second pixel's error of 27 goes 3/16 down-left and 5/16 down, and so on.
  image_c square = Pixels(2, 2, bgra, {0, 0, 0, 127, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100});
  square.DiffuseError(bgra_5551);
  EXPECT_EQ(Bytes(square), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 128, 0, 0, 0, 0}));

  const char* const message = "void image_c::DiffuseError(format_e _format)";
  for (format_e target : {unspecified, uv, uvw, format_e(15)}) {
    image_c image = Noise(2, 2, bgra, 1);
    ExpectInvalid([&] { image.DiffuseError(target); }, message);
  }
  image_c gray = Pixels(2, 1, grayscale, {7, 9});
  ExpectInvalid([&] { gray.DiffuseError(bgr_565); }, message);
  EXPECT_EQ(Bytes(gray), std::vector<uint8_t>({7, 9}));
}

TEST(ImageDiffuseError, MatchesTheModelAndStaysInsideAWindow) {
  const struct {
    format_e image;
    format_e target;
    const char* mask;
  } cases[] = {{bgra, dxt3, "0xF0F8FCF8"},
               {bgra, bgra_4444, "0xF0F0F0F0"},
               {bgr, bgr_444, "0xFFF0F0F0"},
               {bgr, dxt1, "0x80F8FCF8"},
               {bgra, bgr_555, "0xFFF8F8F8"}};
  model_c model;
  std::vector<image_c> dithered;
  for (const auto& c : cases) {
    image_c source = Noise(11, 8, c.image, uint32_t(c.target));
    model.Add({"diffuse", c.mask, c.image == bgr ? "3" : "4", "IN", "11", "8", "OUT"}, source);
    dithered.push_back(source);
    dithered.back().DiffuseError(c.target);
  }
  model.Run();
  for (size_t i = 0; i < dithered.size(); ++i) EXPECT_EQ(Bytes(dithered[i]), model.Output(i)) << cases[i].mask;
  // In a window the neighbours beyond the window's edges get nothing.
  image_c parent(6, 4, bgra);
  parent.Fill(bgra_c(7, 7, 7, 7));
  sub_image_c window(parent, 1, 1, 3, 2);
  window.DiffuseError(bgra_4444);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      if (!inside) {
        EXPECT_EQ(parent.Data()[(y * 6 + x) * 4], 7) << x << "," << y;
      }
    }
  EXPECT_EQ(parent.Data()[(1 * 6 + 1) * 4], 0);
}

TEST(ScaleInterop, PointMatchesImageMagickSample) {
  const std::string dir = test_support::ScratchDir();
  ASSERT_EQ(
      test_support::RunCommand("convert rose: bgra:" + test_support::ShellQuote(dir + "/rose.raw") +
                               " && convert rose: -sample 200% bgra:" + test_support::ShellQuote(dir + "/rose2.raw")),
      0);
  const std::vector<uint8_t> rose = test_support::ReadBytes(dir + "/rose.raw");
  const std::vector<uint8_t> sampled = test_support::ReadBytes(dir + "/rose2.raw");
  ASSERT_EQ(rose.size(), size_t(70 * 46 * 4));
  image_c image = Pixels(70, 46, bgra, rose);
  image.Scale(140, 92, resample_point);
  EXPECT_EQ(Bytes(image), sampled);

  // Bilinear and bicubic on the same picture agree with the independent model.
  model_c model;
  image_c smooth = Pixels(70, 46, bgra, rose);
  model.Add({"scale", "1", "4", "0", "IN", "70", "46", "OUT", "97", "31"}, smooth);
  smooth.Scale(97, 31, resample_bilinear);
  image_c cubic = Pixels(70, 46, bgra, rose);
  model.Add({"scale", "2", "4", "0", "IN", "70", "46", "OUT", "128", "128"}, cubic);
  cubic.Scale(128, 128, resample_bicubic);
  model.Run();
  EXPECT_EQ(Bytes(smooth), model.Output(0));
  ExpectModel(Bytes(cubic), model.Output(1), true, true);
}
