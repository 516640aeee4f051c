/*
 * Checks conversions between pixel formats on small images whose contents are written out as bytes
 * or 16-bit words. Each test fills an image, converts it in place with ChangeFormat or into a new
 * one through the converting constructor, and compares the raw result with literal numbers, a
 * formula or the source itself. Pairs that cannot be converted go through Refusal, which turns the
 * exception into its message so that the text and the untouched image can both be checked.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "image_checks.h"

namespace {

const char* const change_format_message = "void image_c::ChangeFormat(...)";

// The list has to fill the image exactly, with four bytes for a bgr pixel as well as for bgra: a
// failed size expectation does not stop the copy that follows it.
image_c Make(int _width, int _height, format_e _format, const std::vector<uint8_t>& _bytes) {
  image_c image(_width, _height, _format);
  EXPECT_EQ(_bytes.size(), image.Size());
  std::memcpy(image.Data(), _bytes.data(), _bytes.size());
  return image;
}

uint32_t Pixel16(const image_c& _image, int _index) { return GetLe16(_image.Data() + 2 * _index); }

// Lays the words out as one row in little-endian order, so the expected values do not depend on
// the host.
image_c From16(format_e _format, std::vector<uint16_t> _values) {
  image_c image(int(_values.size()), 1, _format);
  for (size_t i = 0; i < _values.size(); ++i) PutLe16(image.Data() + 2 * i, _values[i]);
  return image;
}

// An empty string means that the conversion was accepted. Exceptions of other types pass through
// and fail the calling test.
std::string Refusal(image_c& _image, format_e _format) {
  try {
    _image.ChangeFormat(_format);
  } catch (const std::invalid_argument& _error) {
    return _error.what();
  }
  return "";
}

// Every 5-bit and 6-bit value, and the luminance weights, through the packed formats.
TEST(ConvertChannels, ExpansionsAndLuminance) {
  std::vector<uint16_t> fives, sixes;
  // The same value goes into all three fields, so 3 becomes 0x0C63 and the three colour bytes of a
  // pixel must expand alike.
  for (uint16_t c = 0; c < 32; ++c) fives.push_back(uint16_t(c | c << 5 | c << 10));
  for (uint16_t c = 0; c < 64; ++c) sixes.push_back(uint16_t(c << 5));
  image_c five = From16(bgr_555, fives);
  image_c six = From16(bgr_565, sixes);
  five.ChangeFormat(bgra);
  six.ChangeFormat(bgra);
  for (int c = 0; c < 32; ++c) {
    const uint8_t* p = five.Data() + 4 * c;
    EXPECT_EQ(p[0], (c * 2106) >> 8);
    EXPECT_EQ(p[1], p[0]);
    EXPECT_EQ(p[2], p[0]);
  }
  for (int c = 0; c < 64; ++c) EXPECT_EQ(six.Data()[4 * c + 1], (c * 1037) >> 8);
  // Fixed points that tell this scaling from bit replication: 16 * 2106 >> 8 is 131 where
  // replication gives 132, and 32 * 1037 >> 8 is 129 where it gives 130. The largest field still
  // reaches 255.
  EXPECT_EQ(five.Data()[4 * 16], 131);
  EXPECT_EQ(five.Data()[4 * 31], 255);
  EXPECT_EQ(six.Data()[4 * 32 + 1], 129);
  EXPECT_EQ(six.Data()[4 * 63 + 1], 255);

  // Pure red, green, blue, white and a mix, into grayscale.
  image_c colours = Make(5, 1, bgr, {0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9, 255, 255, 255, 9, 10, 100, 200, 9});
  colours.ChangeFormat(grayscale);
  // The weights 19661, 38666 and 7209 add up to 65536, so white stays 255. Pure red gives 255 *
  // 19661 >> 16 = 76, the mix gives 120, and the 9 in each fourth byte must not count.
  EXPECT_EQ(Bytes(colours), (std::vector<uint8_t>{76, 150, 28, 255, (200 * 19661 + 100 * 38666 + 10 * 7209) >> 16}));

  // 4-bit fields expand by 17.
  image_c nibbles = From16(bgra_4444, {0x0000, 0x8421, 0xffff});
  nibbles.ChangeFormat(bgra);
  // 0x8421 holds blue 1, green 2, red 4 and alpha 8 from the lowest nibble up, hence 17, 34, 68,
  // 136.
  EXPECT_EQ(Bytes(nibbles), (std::vector<uint8_t>{0, 0, 0, 0, 17, 34, 68, 136, 255, 255, 255, 255}));
}

TEST(ConvertPixels, ValuesOfTheRules) {
  image_c white = From16(bgr_565, {0xffff});
  white.ChangeFormat(bgra);
  EXPECT_EQ(Bytes(white), (std::vector<uint8_t>{255, 255, 255, 0}));

  image_c alpha_bit = From16(bgra_5551, {0x8000});
  alpha_bit.ChangeFormat(bgra);
  EXPECT_EQ(Bytes(alpha_bit), (std::vector<uint8_t>{0, 0, 0, 255}));

  image_c colour = Make(1, 1, bgra, {0, 128, 255, 128});
  image_c nibbles(colour, bgra_4444);
  // Narrowing keeps the top bits: 128 >> 4 is 8 and 255 >> 4 is 15. For the 5-bit fields below,
  // 128 >> 3 is 16, and an alpha of 128 is just enough to set the single bit.
  EXPECT_EQ(Pixel16(nibbles, 0), 8u << 12 | 15u << 8 | 8u << 4);
  image_c bits(colour, bgra_5551);
  EXPECT_EQ(Pixel16(bits, 0), 1u << 15 | 31u << 10 | 16u << 5);
  image_c bgr_source = Make(1, 1, bgr, {0, 128, 255, 200});
  image_c no_alpha(bgr_source, bgra_4444);
  EXPECT_EQ(Pixel16(no_alpha, 0) >> 12, 0u);  // the fourth byte of bgr is not alpha

  image_c grey = Make(4, 1, grayscale, {200, 0, 0, 0});
  grey.ChangeFormat(bgr_565);
  EXPECT_EQ(Pixel16(grey, 0), 25u << 11 | 50u << 5 | 25u);

  // Alpha between the packed formats: one bit from the nibble's top bit, a full nibble from the bit.
  image_c from_nibble = From16(bgra_4444, {0x7fff, 0x8000});
  from_nibble.ChangeFormat(bgra_5551);
  EXPECT_EQ(Pixel16(from_nibble, 0) >> 15, 0u);
  EXPECT_EQ(Pixel16(from_nibble, 1) >> 15, 1u);
  image_c from_bit = From16(bgra_5551, {0x8000, 0x7fff});
  from_bit.ChangeFormat(bgra_4444);
  EXPECT_EQ(Pixel16(from_bit, 0), 0xf000u);
  EXPECT_EQ(Pixel16(from_bit, 1), 0x0fffu);

  // Colours to signed vectors and back.
  image_c vectors = Make(1, 1, bgra, {10, 20, 30, 40});
  image_c uvw_image(vectors, uvw);
  // uvw stores the components in the order red, green, blue, alpha, each with its top bit flipped,
  // which maps the unsigned midpoint 128 to signed 0: red 30 becomes 158.
  EXPECT_EQ(Bytes(uvw_image), (std::vector<uint8_t>{30 ^ 128, 20 ^ 128, 10 ^ 128, 40 ^ 128}));
  image_c uv_image(vectors, uv);
  EXPECT_EQ(Bytes(uv_image), (std::vector<uint8_t>{30 ^ 128, 20 ^ 128}));
  uvw_image.ChangeFormat(uv);
  EXPECT_EQ(uvw_image.Data()[0], 30 ^ 128);
  EXPECT_EQ(uvw_image.Data()[1], 20 ^ 128);
  image_c back(image_c(vectors, uvw), bgr);
  EXPECT_EQ(Bytes(back), (std::vector<uint8_t>{10, 20, 30, 40}));  // the fourth component comes back
}

TEST(ConvertPixels, BuffersModuloAndRelabels) {
  image_c packed(4, 4, bgr_444);
  std::memset(packed.Data(), 0x12, packed.Size());
  uint8_t* buffer = packed.Data();
  packed.ChangeFormat(bgr_565);
  EXPECT_EQ(packed.Data(), buffer);
  EXPECT_EQ(packed.Format(), bgr_565);
  packed.ChangeFormat(bgra);
  // Going from 16 to 32 bits per pixel cannot reuse the buffer, so a pointer taken from Data()
  // before such a conversion must be fetched again.
  EXPECT_NE(packed.Data(), buffer);
  EXPECT_EQ(packed.Modulo(), 0);

  // bgr and bgra with uvw convert in place.
  buffer = packed.Data();
  packed.ChangeFormat(uvw);
  EXPECT_EQ(packed.Data(), buffer);

  // Relabels keep every byte, the stale fourth byte of bgr included.
  image_c colours = Make(1, 1, bgr, {1, 2, 3, 77});
  colours.ChangeFormat(bgra);
  EXPECT_EQ(Bytes(colours), (std::vector<uint8_t>{1, 2, 3, 77}));
  image_c grey = Make(4, 1, grayscale, {9, 8, 7, 6});
  grey.ChangeFormat(alpha);
  EXPECT_EQ(grey.Format(), alpha);
  EXPECT_EQ(Bytes(grey), (std::vector<uint8_t>{9, 8, 7, 6}));
  image_c stale_bit = From16(bgr_555, {0x8001, 0x0002});
  stale_bit.ChangeFormat(bgra_5551);
  EXPECT_EQ(Pixel16(stale_bit, 0), 0x8001u);

  // The converter steps each side by its own pitch and leaves the modulo bytes alone.
  std::vector<uint8_t> source = {1, 2, 0xee, 3, 4, 0xee};  // 2 x 2 grayscale, modulo 1
  // Modulo counts pixels of the side's own format: 1 adds one byte to a grayscale row, making 3,
  // and four bytes to a bgra row, making 12.
  std::vector<uint8_t> destination(2 * 3 * 4, 0xcc);       // 2 x 2 bgra, modulo 1
  image_c::ChangeFormat(destination.data(), 1, bgra, source.data(), 1, grayscale, 2, 2);
  EXPECT_EQ(destination, (std::vector<uint8_t>{1, 1, 1, 0, 2, 2, 2, 0, 0xcc, 0xcc, 0xcc, 0xcc,  //
                                               3, 3, 3, 0, 4, 4, 4, 0, 0xcc, 0xcc, 0xcc, 0xcc}));
  // Invalid sides do nothing.
  image_c::ChangeFormat(nullptr, 0, bgra, source.data(), 1, grayscale, 2, 2);
  image_c::ChangeFormat(destination.data(), 0, bgra, source.data(), 1, grayscale, 0, 2);
}

TEST(ConvertPixels, RefusalsLeaveTheImageAlone) {
  struct pair_t {
    format_e from, to;
  };
  // Grayscale to alpha is the one accepted pair in this table; the loop expects an empty message
  // for it and skips the checks for an unchanged image.
  const pair_t refused[] = {{bgra, alpha},       {alpha, bgra},      {alpha, bgr_565},    {uv, bgra},
                            {uv, uvw},           {grayscale, uv},    {grayscale, uvw},    {bgr_565, uvw},
                            {uvw, grayscale},    {uvw, bgr_565},     {grayscale, dxt1},   {bgr_565, dxt5},
                            {bgra, unspecified}, {grayscale, alpha}, {bgr, format_e(15)}, {bgr_444, uv}};
  for (const pair_t& pair : refused) {
    SCOPED_TRACE(std::to_string(pair.from) + " -> " + std::to_string(pair.to));
    image_c image(4, 4, pair.from);
    std::memset(image.Data(), 0x3c, image.Size());
    uint8_t* buffer = image.Data();
    std::string message = Refusal(image, pair.to);
    if (pair.from == grayscale && pair.to == alpha) {
      EXPECT_EQ(message, "");  // a relabel
      continue;
    }
    EXPECT_EQ(message, change_format_message);
    // The same format, buffer and first byte show that a refusal leaves no half-finished
    // conversion behind.
    EXPECT_EQ(image.Format(), pair.from);
    EXPECT_EQ(image.Data(), buffer);
    EXPECT_EQ(image.Data()[0], 0x3c);
  }
  // Out of DXT only into bgr and bgra, and never between DXT formats.
  image_c compressed(4, 4, dxt1);
  std::memset(compressed.Data(), 0, compressed.Size());
  EXPECT_EQ(Refusal(compressed, dxt5), change_format_message);
  EXPECT_EQ(Refusal(compressed, grayscale), change_format_message);
  EXPECT_EQ(compressed.Format(), dxt1);

  // Invalid images and their own format are no error.
  image_c empty;
  EXPECT_EQ(Refusal(empty, alpha), "");
  image_c same(2, 2, bgra);
  EXPECT_EQ(Refusal(same, bgra), "");
}

// Pairs whose conversion loses nothing either way come back unchanged.
TEST(ConvertPixels, LosslessPairsRoundTrip) {
  struct pair_t {
    format_e from, to;
    // Zero also marks the sources that are not 16-bit and selects another fill below. Bits outside
    // the mask are cleared in the source, since a trip through a format with no room for them need
    // not bring them back.
    uint32_t defined_bits;  // for 16-bit sources: the bits the format defines
  };
  const pair_t pairs[] = {
      {grayscale, bgr, 0},
      {grayscale, bgra, 0},
      {bgr_565, bgr, 0xffff},
      {bgr_565, bgra, 0xffff},
      {bgr_555, bgr, 0x7fff},
      {bgr_555, bgra, 0x7fff},
      {bgr_555, bgr_565, 0x7fff},
      {bgra_5551, bgra, 0xffff},
      {bgr_444, bgr, 0x0fff},
      {bgr_444, bgra, 0x0fff},
      {bgr_444, bgr_565, 0x0fff},
      {bgr_444, bgr_555, 0x0fff},
      {bgr_444, bgra_5551, 0x0fff},
      {bgra_4444, bgra, 0xffff},
      {bgra, uvw, 0},
      {bgr, uvw, 0},
      {uvw, bgra, 0},
      {uvw, bgr, 0},
  };
  std::mt19937 random(7);
  for (const pair_t& pair : pairs) {
    SCOPED_TRACE(std::to_string(pair.from) + " <-> " + std::to_string(pair.to));
    image_c source;
    if (pair.defined_bits) {
      source.Create(256, 256, pair.from);  // every 16-bit value
      for (uint32_t v = 0; v < 65536; ++v) PutLe16(source.Data() + 2 * v, v & pair.defined_bits);
    } else if (pair.from == grayscale) {
      source.Create(16, 16, grayscale);
      for (int v = 0; v < 256; ++v) source.Data()[v] = uint8_t(v);
    } else {
      source.Create(64, 64, pair.from);
      for (size_t i = 0; i < source.Size(); ++i) source.Data()[i] = uint8_t(random());
    }
    image_c there(source, pair.to);
    image_c back(there, pair.from);
    // Grey survives because the luminance weights sum to 65536, and a 5-bit field because widening
    // keeps it in the top bits: 16 becomes 131, and 131 >> 3 is 16 again.
    EXPECT_TRUE(Bytes(back) == Bytes(source));
    // In place as well, where the pixel sizes agree.
    image_c in_place(source);
    in_place.ChangeFormat(pair.to);
    in_place.ChangeFormat(pair.from);
    EXPECT_TRUE(Bytes(in_place) == Bytes(source));
  }
}

}  // namespace
