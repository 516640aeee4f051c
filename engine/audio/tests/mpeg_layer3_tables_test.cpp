// The Layer III tables: the Huffman codes form prefix-free codes that the decision arrays decode, and the scale
// factor bands of every sampling frequency fill the granule.
#include "audio/mpeg/mpeg_layer3_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The code of one entry, most significant bit first, followed by zeros.
std::vector<uint8_t> CodeBytes(uint32_t _code, int _length) {
  std::vector<uint8_t> bytes(8, 0);
  // Moves the code to the top of the 64 bits: the 3-bit code 101 gives a first byte of 0xA0. The
  // length must be at least 1, because a shift by 64 is undefined.
  const uint64_t aligned = uint64_t(_code) << (64 - _length);
  for (int i = 0; i < 8; ++i) bytes[size_t(i)] = uint8_t(aligned >> (56 - 8 * i));
  return bytes;
}

}  // namespace

TEST(Layer3Tables, HuffmanCodesArePrefixFreeAndDecodeToTheirValues) {
  const layer3_tables_t& t = Layer3Tables();
  for (int table = 0; table < 34; ++table) {
    const layer3_huffman_code_t& code = Layer3HuffmanCode(table);
    // These three numbers have no code, and a null tree marks them. The checks below would have
    // nothing to decode.
    if (table == 0 || table == 4 || table == 14) {
      EXPECT_EQ(code.size, 0) << table;
      EXPECT_EQ(t.trees[table], nullptr) << table;
      continue;
    }
    const bool quadruples = table >= 32;
    // Tables 0 to 31 code pairs, with size values for each member of the pair. Tables 32 and 33
    // code quadruples of single bits, hence 16 entries.
    const int count = quadruples ? 16 : code.size * code.size;
    for (int a = 0; a < count; ++a) {
      for (int b = 0; b < count; ++b) {
        // A shorter code b is skipped here because the same pair comes up again with the roles
        // exchanged. Codes of equal length are compared whole, so duplicates are found as well.
        if (a == b || code.lengths[b] < code.lengths[a]) continue;
        ASSERT_NE(code.codes[b] >> (code.lengths[b] - code.lengths[a]), code.codes[a])
            << "table " << table << ": code " << a << " starts code " << b;
      }
      std::vector<uint8_t> bytes = CodeBytes(code.codes[a], code.lengths[a]);
      uint32_t position = 0;
      mpeg_bit_reader_c bits;
      bits.Point(bytes.data(), 4, &position);
      const int leaf = DecodeHuffmanTree(t.trees[table], bits);
      // A leaf holds the first value of the pair in its high four bits and the second in its low
      // four. With size 3, entry 5 is the pair 1 and 2, so the leaf is 18.
      const int expected = quadruples ? a : (a / code.size) * 16 + a % code.size;
      EXPECT_EQ(leaf, expected) << "table " << table << " entry " << a;
      // The reader advances position itself, so this shows that decoding used exactly the bits of
      // the code and none of the zeros after it.
      EXPECT_EQ(position, uint32_t(code.lengths[a])) << "table " << table << " entry " << a;
    }
  }
  // Tables with shared codes differ in their linbits only.
  const int linbits[34] = {0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,  0, 1,
                           2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13, 0, 0};
  for (int table = 0; table < 34; ++table) EXPECT_EQ(t.linbits[table], linbits[table]) << table;
}

TEST(Layer3Tables, BandsFillTheGranuleAtEveryRate) {
  for (int version = 0; version < 3; ++version) {
    for (int index = 0; index < 3; ++index) {
      const uint8_t *long_widths = nullptr, *short_widths = nullptr;
      Layer3BandWidths(version, index, &long_widths, &short_widths);
      int long_sum = 0, short_sum = 0;
      for (int b = 0; b < 22; ++b) long_sum += long_widths[b];
      for (int b = 0; b < 13; ++b) short_sum += short_widths[b];
      EXPECT_EQ(long_sum, 576) << version << " " << index;
      // A short block has three windows of 192 lines, which together make the 576 of the granule.
      EXPECT_EQ(short_sum, 192) << version << " " << index;
      const layer3_bands_t& bands = Layer3Tables().bands[version * 3 + index];
      // The start arrays have one entry more than there are bands, so the end of band b can be
      // read as the start of b + 1.
      EXPECT_EQ(bands.long_start[22], 576);
      EXPECT_EQ(bands.short_start[13], 192);
    }
  }
}

TEST(Layer3Tables, IntensityRatiosAreFinite) {
  const layer3_tables_t& t = Layer3Tables();
  for (int i = 0; i < 32; ++i) {
    EXPECT_TRUE(std::isfinite(t.ratio_l[i]) && std::isfinite(t.ratio_r[i])) << i;
    // The two ratios add up to 1, as with 0.5 and 0.5 at index 3, which is 45 degrees. The
    // tolerance is relative because near index 9 two huge values of opposite sign cancel and lose
    // their low digits.
    EXPECT_NEAR(t.ratio_l[i] + t.ratio_r[i], 1.0, 1e-3 * std::fabs(t.ratio_l[i])) << i;
  }
  // 9 pi / 12: sine and cosine cancel.
  EXPECT_GT(std::fabs(t.ratio_l[9]), 1e6);
  EXPECT_FLOAT_EQ(t.ratio_l[0], 0.0f);
  EXPECT_FLOAT_EQ(t.ratio_r[0], 1.0f);
}
