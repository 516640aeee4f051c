/*
 * Tests the dxt1, dxt3 and dxt5 paths of image_c in both directions. The decode tests build blocks
 * by hand, so each expected byte can be worked out on paper; the encode tests compress a synthetic
 * gradient, decode it again and compare it with the source. The refusal tests check that bad input
 * throws or returns false without side effects. The last group runs ImageMagick's convert in a
 * scratch folder and uses its files as an independent reference for decoding and for quality.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "support.h"
#include "texturetools/texturetools.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// A colour block: two endpoints and the sixteen 2-bit indices, pixel 0 in the lowest bits.
void ColourBlock(uint8_t* _block, uint32_t _c0, uint32_t _c1, const int (&_indices)[16]) {
  // Everything is stored low byte first. The order of the endpoints matters to callers: in dxt1,
  // c0 > c1 selects four colours, anything else three colours and transparent.
  PutLe16(_block, _c0);
  PutLe16(_block + 2, _c1);
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t(_indices[i]) << (2 * i);
  PutLe32(_block + 4, bits);
}

// Converts in place, so Data() and Size() are read again after ChangeFormat and describe the
// decoded pixels, not the blocks.
bytes_t Decode(format_e _format, int _width, int _height, const bytes_t& _blocks, format_e _into = bgra) {
  image_c compressed(_width, _height, _format);
  EXPECT_EQ(compressed.Size(), _blocks.size());
  std::memcpy(compressed.Data(), _blocks.data(), _blocks.size());
  compressed.ChangeFormat(_into);
  return bytes_t(compressed.Data(), compressed.Data() + compressed.Size());
}

// Each row of a block uses indices 0 to 3 from left to right, so column x of a decoded block shows
// palette entry x.
const int ramp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

TEST(DxtDecode, Dxt1FourAndThreeColours) {
  bytes_t blocks(16);
  ColourBlock(blocks.data(), 0xffff, 0x0000, ramp);      // c0 > c1: four colours
  ColourBlock(blocks.data() + 8, 0xf800, 0xf800, ramp);  // equal endpoints: three colours and transparent
  bytes_t pixels = Decode(dxt1, 8, 4, blocks);
  // Bytes are in b, g, r, a order. Entries 2 and 3 lie at one and two thirds from c0 to c1: (2 *
  // 255 + 0) / 3 = 170 and (255 + 2 * 0) / 3 = 85.
  const uint8_t four[4][4] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}};
  // Entry 2 is the mean of two equal reds, so still red; entry 3 is black with alpha 0.
  const uint8_t three[4][4] = {{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* expected = x < 4 ? four[x] : three[x - 4];
      EXPECT_EQ(0, std::memcmp(&pixels[size_t(y * 8 + x) * 4], expected, 4)) << x << "," << y;
    }
  // Into bgr the decoded alpha still goes into the fourth byte.
  bytes_t opaque = Decode(dxt1, 8, 4, blocks, bgr);
  // Pixel 7 is the last column of the second block, index 3, the transparent entry.
  EXPECT_EQ(opaque[4 * 7 + 3], 0);
  EXPECT_EQ(opaque[4 * 0 + 3], 255);
}

TEST(DxtDecode, Dxt3AlphaNibblesAndFourColourRule) {
  bytes_t block(16);
  // The even pixel sits in the low nibble: byte 1 is 0x32, for pixels 2 and 3. Decoding widens a
  // nibble by 17, so 15 becomes 255.
  for (int i = 0; i < 8; ++i) block[size_t(i)] = uint8_t((2 * i) | (2 * i + 1) << 4);  // alpha of pixel i is i
  ColourBlock(block.data() + 8, 0x0000, 0x001f, ramp);                                 // c0 < c1, still four colours
  bytes_t pixels = Decode(dxt3, 4, 4, block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[size_t(i) * 4 + 3], i * 17) << i;
  // Blue runs from 0 (c0) to 255 (c1), giving 85 and 170 for entries 2 and 3. Under the
  // three-colour rule of dxt1 they would be about 127 and 0, so these values tell the two apart.
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[4], 255);
  EXPECT_EQ(pixels[8], 85);
  EXPECT_EQ(pixels[12], 170);
}

TEST(DxtDecode, Dxt5AlphaPalettes) {
  struct case_t {
    uint8_t a0, a1;
    uint8_t palette[8];
  };
  // With a0 > a1 the six entries between are sevenths, rounded to nearest: (6 * 200 + 100) / 7 =
  // 185.7, so 186. Otherwise there are four steps of a fifth, (4 * 100 + 200) / 5 = 120, and the
  // last two entries are fixed at 0 and 255.
  const case_t cases[] = {
      {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},
      {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}},
  };
  for (const case_t& c : cases) {
    bytes_t block(16);
    block[0] = c.a0;
    block[1] = c.a1;
    uint64_t bits = 0;
    // Sixteen 3-bit indices make 48 bits, stored low byte first in bytes 2 to 7. Every palette
    // entry is used twice.
    for (int i = 0; i < 16; ++i) bits |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i) block[size_t(2 + i)] = uint8_t(bits >> (8 * i));
    ColourBlock(block.data() + 8, 0x07e0, 0x07e0, ramp);
    bytes_t pixels = Decode(dxt5, 4, 4, block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[size_t(i) * 4 + 3], c.palette[i % 8]) << int(c.a0) << " " << i;
    EXPECT_EQ(pixels[12 + 1], 255);  // equal endpoints: colour 3 is no transparent black outside dxt1
  }
}

TEST(DxtDecode, SmallImageWritesOnlyItsPixels) {
  bytes_t block(16, 0x77);
  bytes_t destination(16);  // 2 x 2 bgra exactly: ASan reports any write past it
  // Both endpoints of the block are equal, so its pixels share one colour whatever their indices.
  image_c::ChangeFormat(destination.data(), 0, bgra, block.data(), 0, dxt5, 2, 2);
  EXPECT_EQ(destination[0], destination[4]);
  // A 1 x 1 image still takes a whole 8-byte block, yet decodes to a single 4-byte pixel.
  bytes_t pixels = Decode(dxt1, 1, 1, bytes_t(8, 0x11));
  EXPECT_EQ(pixels.size(), 4u);
}

// Needs a format with four bytes per pixel. The fourth byte is a checkerboard of 2 x 2 cells, 0 at
// the top left, so every 4 x 4 block mixes 0 and 255.
image_c Gradient(int _width, int _height, format_e _format) {
  image_c image(_width, _height, _format);
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) {
      uint8_t* p = image.Data() + image.Pitch() * size_t(y) + size_t(x) * 4;
      p[0] = uint8_t(40 + x * 3);
      p[1] = uint8_t(60 + y * 5);
      p[2] = uint8_t(128 + x - y);
      p[3] = uint8_t((x / 2 + y / 2) % 2 ? 255 : 0);
    }
  return image;
}

TEST(DxtEncode, AlphaOfBgrAndBgraSources) {
  // bgr: the fourth byte is not alpha; no pixel may come back transparent.
  image_c opaque = Gradient(16, 8, bgr);
  for (format_e format : {dxt1, dxt3, dxt5}) {
    image_c compressed(opaque, format);
    EXPECT_EQ(compressed.Format(), format);
    image_c decoded(compressed, bgra);
    int error = 0;
    for (int i = 0; i < 16 * 8; ++i) {
      ASSERT_EQ(decoded.Data()[i * 4 + 3], 255) << format << " " << i;
      for (int c = 0; c < 3; ++c) error += std::abs(int(decoded.Data()[i * 4 + c]) - int(opaque.Data()[i * 4 + c]));
    }
    // The limit is a mean error of 3 per colour channel, summed over 16 * 8 pixels.
    EXPECT_LT(error, 16 * 8 * 3 * 3) << format;  // the colours survive, not only the alpha
  }
  // bgra into dxt1: one-bit alpha keeps the transparent pixels.
  image_c holes = Gradient(16, 8, bgra);
  image_c decoded(image_c(holes, dxt1), bgra);
  for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(decoded.Data()[i * 4 + 3], holes.Data()[i * 4 + 3]) << i;
  image_c smooth(image_c(holes, dxt5), bgra);
  for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(smooth.Data()[i * 4 + 3], holes.Data()[i * 4 + 3]) << i;
}

TEST(DxtEncode, SourceModuloAndRefusals) {
  image_c compact = Gradient(8, 8, bgra);
  // The modulo counts pixels, not bytes: a row takes 11 * 4 = 44 bytes, of which 32 are image. The
  // 0xee filler would change the blocks if it were read as pixels.
  bytes_t wide(size_t(8 + 3) * 8 * 4, 0xee);  // the same pixels with a modulo of 3
  for (int y = 0; y < 8; ++y) std::memcpy(&wide[size_t(y) * 11 * 4], compact.Data() + y * 32, 32);
  bytes_t from_wide(image_c::Size(8, 8, dxt5));
  image_c::ChangeFormat(from_wide.data(), 0, dxt5, wide.data(), 3, bgra, 8, 8);
  image_c from_compact(compact, dxt5);
  EXPECT_EQ(0, std::memcmp(from_wide.data(), from_compact.Data(), from_wide.size()));

  // Sides that are not powers of two: refused, the image unchanged.
  image_c odd = Gradient(6, 4, bgra);
  // Kept to show that the refusal leaves the same buffer in place, not merely an equal format.
  uint8_t* buffer = odd.Data();
  try {
    odd.ChangeFormat(dxt1);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& _error) {
    EXPECT_STREQ(_error.what(), "void image_c::ChangeFormat(...)");
  }
  EXPECT_EQ(odd.Format(), bgra);
  EXPECT_EQ(odd.Data(), buffer);
  // A destination with a modulo is refused too.
  EXPECT_THROW(image_c::ChangeFormat(from_wide.data(), 1, dxt5, compact.Data(), 0, bgra, 8, 8), std::invalid_argument);
}

TEST(DxtEncode, TextureToolsChecksItsInput) {
  bytes_t pixels(8 * 8 * 4, 0x40);
  int calls = 0;
  size_t size = 0;
  auto write = [&](const void*, size_t _size) {
    ++calls;
    size = _size;
  };
  using texturetools::CompressDxt;
  // Each refused call has one bad argument: null pixels, a width of 6, a height of 0, a pitch one
  // byte short of 8 * 4, and an unlisted format. The callback must stay uncalled in all of them.
  EXPECT_FALSE(CompressDxt(nullptr, 8, 8, 32, texturetools::dxt_format_dxt1, true, write));
  EXPECT_FALSE(CompressDxt(pixels.data(), 6, 8, 32, texturetools::dxt_format_dxt1, true, write));
  EXPECT_FALSE(CompressDxt(pixels.data(), 8, 0, 32, texturetools::dxt_format_dxt1, true, write));
  EXPECT_FALSE(CompressDxt(pixels.data(), 8, 8, 31, texturetools::dxt_format_dxt1, true, write));
  EXPECT_FALSE(CompressDxt(pixels.data(), 8, 8, 32, texturetools::dxt_format_e(2), true, write));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(CompressDxt(pixels.data(), 8, 8, 32, texturetools::dxt_format_dxt3, false, write));
  EXPECT_EQ(calls, 1);
  // 8 x 8 pixels are four blocks of 16 bytes, handed over in a single call.
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(texturetools::CompressedSize(2, 1, texturetools::dxt_format_dxt1), 8u);
  // Sides round up to whole blocks: 5 x 4 needs two, so 2 * 16 = 32. Unlike compressing, computing
  // the size accepts sides that are not powers of two.
  EXPECT_EQ(texturetools::CompressedSize(5, 4, texturetools::dxt_format_dxt5), 32u);
}

// Files made by ImageMagick from its built-in rose image.
class DxtInterop : public ::testing::Test {
 protected:
  static const int side = 64;

  void SetUp() override { folder = test_support::ScratchDir(); }

  // A failed command is reported here and yields an empty vector, so callers must check the size
  // before copying.
  bytes_t Run(const std::string& _arguments, const std::string& _output) {
    std::string path = folder + "/" + _output;
    int status = test_support::RunCommand("convert " + _arguments + " " + test_support::ShellQuote(path));
    EXPECT_EQ(status, 0) << _arguments;
    return status == 0 ? test_support::ReadBytes(path) : bytes_t();
  }

  // The rose as bgra bytes, and ImageMagick's DDS of it with its own decoding.
  image_c Rose() {
    bytes_t bytes = Run("rose: -resize 64x64! -alpha set", "bgra:rose.bgra");
    image_c image(side, side, bgra);
    EXPECT_EQ(bytes.size(), image.Size());
    if (bytes.size() == image.Size()) std::memcpy(image.Data(), bytes.data(), bytes.size());
    return image;
  }

  // Any format but dxt1 is requested as dxt5. The file stays in the folder under _name, where
  // DecodesImageMagickFiles has convert read it again.
  image_c MagickDds(format_e _format, const std::string& _name) {
    const char* compression = _format == dxt1 ? "dxt1" : "dxt5";
    bytes_t file =
        Run(std::string("rose: -resize 64x64! -alpha set -define dds:mipmaps=0 -define dds:compression=") + compression,
            _name);
    image_c image(side, side, _format);
    // The blocks follow the 128-byte header.
    EXPECT_GE(file.size(), 128 + image.Size());
    if (file.size() >= 128 + image.Size()) std::memcpy(image.Data(), file.data() + 128, image.Size());
    return image;
  }

  // Compares the three colour channels and ignores alpha; both images must be side x side with
  // four bytes per pixel. A difference of 1 everywhere gives about 48.1 dB. Identical images would
  // divide by zero, so they return 99.
  static double Psnr(const image_c& _a, const image_c& _b) {
    double sum = 0;
    for (int i = 0; i < side * side; ++i)
      for (int c = 0; c < 3; ++c) {
        double d = double(_a.Data()[i * 4 + c]) - double(_b.Data()[i * 4 + c]);
        sum += d * d;
      }
    double mse = sum / (side * side * 3);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
  }

  std::string folder;
};

TEST_F(DxtInterop, DecodesImageMagickFiles) {
  for (format_e format : {dxt1, dxt5}) {
    std::string name = format == dxt1 ? "rose1.dds" : "rose5.dds";
    image_c blocks = MagickDds(format, name);
    image_c ours(blocks, bgra);
    bytes_t theirs = Run(test_support::ShellQuote(folder + "/" + name), "bgra:decoded.bgra");
    // Must stop the test on a mismatch, because the loop below indexes our pixels by the length of
    // theirs.
    ASSERT_EQ(theirs.size(), ours.Size());
    int worst = 0;
    for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(int(theirs[i]) - int(ours.Data()[i])));
    // One step of difference per byte, alpha included, leaves room for different rounding of the
    // interpolated entries.
    EXPECT_LE(worst, 1) << name;
  }
}

TEST_F(DxtInterop, EncodesAtLeastAsWellAsImageMagick) {
  image_c rose = Rose();
  for (format_e format : {dxt1, dxt5}) {
    std::string name = format == dxt1 ? "rose1.dds" : "rose5.dds";
    // Their blocks go through our decoder as well, so the two figures differ only by the encoding.
    image_c theirs(MagickDds(format, name), bgra);
    image_c ours(image_c(rose, format), bgra);
    double their_psnr = Psnr(theirs, rose), our_psnr = Psnr(ours, rose);
    RecordProperty(name + "_imagemagick_psnr", std::to_string(their_psnr));
    RecordProperty(name + "_our_psnr", std::to_string(our_psnr));
    EXPECT_GE(our_psnr, their_psnr) << name;
    // An absolute floor beside the relative one: 30 dB is a mean squared error of about 65, or
    // roughly 8 levels per channel.
    EXPECT_GT(our_psnr, 30.0) << name;
  }
}

}  // namespace
