/*
 * Checks texture_image_c from creation through scaling: which sizes and formats are accepted, how
 * the chain of levels looks, and what the operations do across faces and levels. Expected chains
 * are spelled out as width and height pairs, which LevelSizes reads back from the texture.
 * Refusals are compared by their full text, so the two strings below must match those thrown by
 * the implementation character for character. Averages are worked out by hand with integer results
 * rounded down, so a change in rounding shows up as a failed test.
 */
#include "image/texture_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "refusal.h"

namespace texture_image_test {

const char* const create_message =
    "void texture_image_c::Create(int _width, int _height, format_e _format, bool _mipmaps, bool _cubic)";
const char* const create_mipmaps_message = "void texture_image_c::CreateMipmaps()";

// Lists the chain of one face from level 0 on, so a single comparison covers both the number of
// levels and their sizes. The level count is asked of the texture, not of the face, so _face must
// hold that many levels.
std::vector<std::pair<int, int>> LevelSizes(const texture_image_c& _texture, int _face = 0) {
  std::vector<std::pair<int, int>> sizes;
  for (int l = 0; l < _texture.Levels(); ++l)
    sizes.emplace_back(_texture.Image(l, _face).Width(), _texture.Image(l, _face).Height());
  return sizes;
}

TEST(TextureCreate, ChainsFacesAndRefusals) {
  texture_image_c fresh;
  // The default constructor puts one empty image in face 0, which counts as a level but fails the
  // validity check.
  EXPECT_EQ(fresh.Levels(), 1);
  EXPECT_FALSE(fresh.IsValid());

  texture_image_c texture(8, 2, bgra, true, false);
  // The height reaches 1 first and stays there while the width goes on halving.
  EXPECT_EQ(LevelSizes(texture), (std::vector<std::pair<int, int>>{{8, 2}, {4, 1}, {2, 1}, {1, 1}}));
  EXPECT_EQ(texture.Faces(), 1);
  EXPECT_EQ(texture.Levels(), 4);
  EXPECT_TRUE(texture.HasMipmaps());
  EXPECT_FALSE(texture.IsCubic());
  EXPECT_TRUE(texture.IsValid());
  // 16 + 4 + 2 + 1 = 23 pixels of four bytes make 92 bytes.
  EXPECT_EQ(texture.Size(), size_t(8 * 2 + 4 + 2 + 1) * 4);

  // Three separate rules: a chain needs sides that are powers of two (6 is not), a cube needs
  // square faces (8 x 4), and a compressed format needs powers of two even without mipmaps (12).
  EXPECT_EQ(InvalidArgument([&] { texture.Create(6, 6, bgra, true, false); }), create_message);
  EXPECT_EQ(texture.Levels(), 0);  // released before the refusal
  EXPECT_EQ(InvalidArgument([&] { texture.Create(8, 4, bgra, false, true); }), create_message);
  EXPECT_EQ(InvalidArgument([&] { texture.Create(12, 4, dxt1, false, false); }), create_message);
  // The same 6 x 6 is accepted without mipmaps, because a single uncompressed level may have sides
  // of other lengths.
  texture.Create(6, 6, bgra, false, false);
  EXPECT_TRUE(texture.IsValid());
  // A side of zero is not refused with an exception; it just leaves a texture without levels.
  texture.Create(0, 4, bgra, true, false);
  EXPECT_EQ(texture.Levels(), 0);

  texture_image_c cube(4, 4, dxt5, true, true);
  EXPECT_TRUE(cube.IsCubic());
  EXPECT_EQ(cube.Faces(), 6);
  EXPECT_EQ(LevelSizes(cube, 5), (std::vector<std::pair<int, int>>{{4, 4}, {2, 2}, {1, 1}}));
  EXPECT_TRUE(cube.IsValid());
  // dxt5 stores 16 bytes per 4 x 4 block, and the 2 x 2 and 1 x 1 levels still take a whole block.
  // Six faces of three levels give 288 bytes.
  EXPECT_EQ(cube.Size(), 6u * 3u * 16u);
  EXPECT_TRUE(cube.Compressed());
  EXPECT_EQ(cube.Bpp(), 8);

  // The same arguments keep the levels and their pixels.
  const uint8_t* pixels = cube.Image(1, 3).Data();
  cube.Create(4, 4, dxt5, true, true);
  // An unchanged address shows that the level was not allocated again.
  EXPECT_EQ(cube.Image(1, 3).Data(), pixels);
}

TEST(TextureValidity, EveryFaceAndLevel) {
  texture_image_c cube(4, 4, bgra, true, true);
  ASSERT_TRUE(cube.IsValid());
  cube.Image(2, 4) = image_c(2, 2, bgra);  // wrong size at the end of face 4
  EXPECT_FALSE(cube.IsValid());
  cube.Image(2, 4) = image_c(1, 1, bgr);  // wrong format
  EXPECT_FALSE(cube.IsValid());
  cube.Image(2, 4) = image_c(1, 1, bgra);
  EXPECT_TRUE(cube.IsValid());
  // A hole in the middle of a chain counts as much as a wrong last level.
  cube.Image(1, 2).Release();
  EXPECT_FALSE(cube.IsValid());
}

TEST(TextureMipmaps, AveragesPerFormat) {
  texture_image_c column(1, 2, grayscale, false, false);
  column.Image(0).Data()[0] = 10;
  column.Image(0).Data()[1] = 13;
  column.CreateMipmaps();
  ASSERT_EQ(column.Levels(), 2);
  // The single column is sampled twice: (10 + 10 + 13 + 13) >> 2 = 46 >> 2 = 11.
  EXPECT_EQ(column.Image(1).Data()[0], 11);

  texture_image_c square(2, 2, alpha, false, false);
  std::memcpy(square.Image(0).Data(), "\x01\x02\x03\x04", 4);
  square.CreateMipmaps();
  // (1 + 2 + 3 + 4) >> 2 = 10 >> 2 = 2.
  EXPECT_EQ(square.Image(1).Data()[0], 2);

  texture_image_c colour(2, 1, bgr, false, false);
  std::memcpy(colour.Image(0).Data(), "\x0a\x14\x1e\x63\x0b\x15\x1f\x64", 8);
  colour.CreateMipmaps();
  // The fourth byte of a bgr pixel is written as 0, although the source holds 0x63 and 0x64 there.
  EXPECT_EQ(0, std::memcmp(colour.Image(1).Data(), "\x0a\x14\x1e\x00", 4));

  texture_image_c with_alpha(2, 1, bgra, false, false);
  std::memcpy(with_alpha.Image(0).Data(), "\x0a\x14\x1e\x63\x0b\x15\x1f\x64", 8);
  with_alpha.CreateMipmaps();
  // With bgra the fourth byte is averaged like the others: (99 + 100 + 99 + 100) >> 2 = 99, which
  // is 0x63.
  EXPECT_EQ(0, std::memcmp(with_alpha.Image(1).Data(), "\x0a\x14\x1e\x63", 4));

  // A larger chain: every face, each level from the one before.
  texture_image_c cube(4, 4, grayscale, false, true);
  // Each face gets its own value, from 0 to 200, so pixels taken from the wrong face would be
  // noticed.
  for (int f = 0; f < 6; ++f) std::memset(cube.Image(0, f).Data(), 40 * f, 16);
  cube.CreateMipmaps();
  for (int f = 0; f < 6; ++f) {
    ASSERT_EQ(LevelSizes(cube, f), (std::vector<std::pair<int, int>>{{4, 4}, {2, 2}, {1, 1}}));
    EXPECT_EQ(cube.Image(2, f).Data()[0], 40 * f);
  }
  EXPECT_TRUE(cube.IsValid());
}

// Averages signed uvw pixels, given row by row with four components each, and returns the first
// pixel of level 1. At least one side must be 2 or more, otherwise no level 1 is created to read
// from.
std::vector<int> UvwAverage(const std::vector<std::vector<int>>& _pixels, int _width, int _height) {
  texture_image_c texture(_width, _height, uvw, false, false);
  int8_t* p = reinterpret_cast<int8_t*>(texture.Image(0).Data());
  for (size_t i = 0; i < _pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) p[i * 4 + size_t(c)] = int8_t(_pixels[i][size_t(c)]);
  texture.CreateMipmaps();
  const int8_t* q = reinterpret_cast<const int8_t*>(texture.Image(1).Data());
  return {q[0], q[1], q[2], q[3]};
}

TEST(TextureMipmaps, UvwNormals) {
  EXPECT_EQ(UvwAverage({{127, 0, 0, 127}, {127, 0, 0, 127}, {127, 0, 0, 127}, {127, 0, 0, 127}}, 2, 2),
            (std::vector<int>{127, 0, 0, 127}));
  // Half-length normals: the direction is kept, the agreement drops.
  EXPECT_EQ(UvwAverage({{0, 127, 0, 64}, {0, 127, 0, 64}}, 2, 1), (std::vector<int>{0, 127, 0, 64}));
  // Normals that cancel get a defined result instead of a division by zero.
  EXPECT_EQ(UvwAverage({{127, 0, 0, 127}, {127, 0, 0, 127}, {-127, 0, 0, 127}, {-127, 0, 0, 127}}, 2, 2),
            (std::vector<int>{0, 0, 127, 0}));
  // Two perpendicular normals: 45 degrees, length 1/sqrt(2).
  EXPECT_EQ(UvwAverage({{127, 0, 0, 127}, {0, 0, 127, 127}}, 1, 2), (std::vector<int>{89, 0, 89, 89}));
}

TEST(TextureMipmaps, RefusedAndSkipped) {
  texture_image_c packed(8, 8, bgr_565, false, false);
  EXPECT_EQ(InvalidArgument([&] { packed.CreateMipmaps(); }), create_mipmaps_message);
  // The format is checked before the first level is appended, so a refusal leaves the single level
  // alone.
  EXPECT_EQ(packed.Levels(), 1);
  texture_image_c odd(6, 4, bgra, false, false);
  EXPECT_EQ(InvalidArgument([&] { odd.CreateMipmaps(); }), create_mipmaps_message);
  texture_image_c compressed(4, 4, dxt1, false, false);
  EXPECT_EQ(InvalidArgument([&] { compressed.CreateMipmaps(); }), create_mipmaps_message);

  texture_image_c chained(4, 4, bgra, true, false);
  const uint8_t* last = chained.Image(2).Data();
  // A texture that already has its chain is left as it is, and an invalid one returns without an
  // exception.
  chained.CreateMipmaps();
  EXPECT_EQ(chained.Image(2).Data(), last);
  texture_image_c invalid;
  invalid.CreateMipmaps();
  EXPECT_EQ(invalid.Levels(), 1);
}

TEST(TextureLevels, ChangeFormatEveryLevel) {
  texture_image_c texture(4, 4, bgra, true, true);
  // Equal bytes in all channels make the expected grey 0x80 too.
  for (int f = 0; f < 6; ++f)
    for (int l = 0; l < texture.Levels(); ++l)
      std::memset(texture.Image(l, f).Data(), 0x80, texture.Image(l, f).Size());
  texture.ChangeFormat(grayscale);
  EXPECT_EQ(texture.Format(), grayscale);
  for (int f = 0; f < 6; ++f)
    for (int l = 0; l < texture.Levels(); ++l) {
      EXPECT_EQ(texture.Image(l, f).Format(), grayscale);
      EXPECT_EQ(texture.Image(l, f).Data()[0], 0x80);
    }
  EXPECT_TRUE(texture.IsValid());
  // An unsupported pair fails at the first level and leaves the texture as it was.
  EXPECT_EQ(InvalidArgument([&] { texture.ChangeFormat(uvw); }), "void image_c::ChangeFormat(...)");
  // The texture's own format is assigned after the loop over the levels, so the exception passes
  // it by.
  EXPECT_EQ(texture.Format(), grayscale);
  EXPECT_EQ(texture.Image(0).Format(), grayscale);
  texture.Release();
  // A released texture has no level at all, unlike a freshly constructed one.
  EXPECT_EQ(texture.Levels(), 0);
  EXPECT_EQ(texture.Format(), unspecified);
}

TEST(TextureLevels, FillAndDiffuseEveryLevel) {
  texture_image_c texture(4, 2, bgr, true, false);
  texture.Fill(bgra_c(1, 2, 3, 4));
  // Alpha 4 is dropped for bgr and the spare byte reads 0. Four bytes are one pixel, so the
  // comparison also fits the 1 x 1 level.
  for (int l = 0; l < texture.Levels(); ++l) EXPECT_EQ(0, std::memcmp(texture.Image(l).Data(), "\x01\x02\x03\x00", 4));
  texture.DiffuseError(bgr_444);
  EXPECT_EQ(texture.Format(), bgr);
  for (int l = 0; l < texture.Levels(); ++l) {
    EXPECT_EQ(texture.Image(l).Format(), bgr);
    // The values are reduced to multiples of 16 while the pixels stay stored as bgr.
    EXPECT_EQ(texture.Image(l).Data()[0] % 16, 0);
  }
  texture_image_c heights(4, 4, grayscale, true, false);
  heights.Fill(bgra_c(50, 50, 50, 0));
  heights.MakeNormalMap(uvw, false);
  EXPECT_EQ(heights.Format(), uvw);
  // Equal heights have no slope, so the normal points straight up: (0, 0, 127) with 127 in the
  // fourth byte.
  EXPECT_EQ(0, std::memcmp(heights.Image(2).Data(), "\x00\x00\x7f\x7f", 4));
  EXPECT_TRUE(heights.IsValid());
}

TEST(TextureLevels, ScaleRebuildsTheChain) {
  texture_image_c texture(16, 16, grayscale, true, false);
  ASSERT_EQ(texture.Levels(), 5);
  // Levels hold 10, 20, 30, 40 and 50, so a pixel tells which old level it was made from.
  for (int l = 0; l < 5; ++l) std::memset(texture.Image(l).Data(), 10 * (l + 1), texture.Image(l).Size());
  // Scaling up needs one level more, resampled from the level before.
  texture_image_c scaled(texture);
  scaled.Scale(32, 32, resample_point);
  EXPECT_EQ(LevelSizes(scaled), (std::vector<std::pair<int, int>>{{32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}));
  EXPECT_EQ(scaled.Image(4).Data()[0], 50);  // the old 1 x 1 level, point-scaled to 2 x 2
  EXPECT_EQ(scaled.Image(5).Data()[0], 50);  // appended from the level before
  EXPECT_TRUE(scaled.IsValid());

  texture.Scale(4, 2, resample_bilinear);
  // The new chain ends at level 2, so the old levels 3 and 4 must be gone.
  EXPECT_EQ(LevelSizes(texture), (std::vector<std::pair<int, int>>{{4, 2}, {2, 1}, {1, 1}}));
  EXPECT_EQ(texture.Width(), 4);
  EXPECT_TRUE(texture.IsValid());
}

}  // namespace texture_image_test
