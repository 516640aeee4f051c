/*
 * Checks the text and binary forms of a flare definition, its equality and the conversions between
 * RGB and HSV. Numbered gives a definition whose values count up from 1, so a value read or
 * written out of place shows as a wrong number.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "level/flare_def.h"
#include "level/hsv.h"

namespace {

// A definition with every field its own value.
flare_def_c Numbered() {
  flare_def_c def;
  std::stringstream text;
  for (int i = 0; i < flare_def_c::k_field_count; ++i) text << (i + 1) << ' ';
  def.ReadText(text);
  return def;
}

}  // namespace

TEST(FlareDefTest, DefaultTextAndTextRoundTrip) {
  std::ostringstream out;
  flare_def_c().WriteText(out);
  EXPECT_EQ(out.str(),
            "0 0 0 1 1 0 0 0 1 6 0 0 0 1 2 0 0 0 0.22 0.02 0 0 0 0.97 0.06 1.5708 0 1 0.07 0.18 0 0.5 0.07 0.1 0 1 "
            "0.0166667 0.03");
  const flare_def_c numbered = Numbered();
  // Each expected value is the field's place in the text, counted from 1.
  EXPECT_FLOAT_EQ(numbered.color[0], 1.0f);
  EXPECT_FLOAT_EQ(numbered.disc_rim, 25.0f);
  EXPECT_EQ(numbered.primary_rays, 27);
  EXPECT_EQ(numbered.secondary_rays, 31);
  EXPECT_EQ(numbered.streaks, 35);
  EXPECT_FLOAT_EQ(numbered.streak_brightness, 38.0f);
  std::ostringstream again;
  numbered.WriteText(again);
  std::istringstream in(again.str());
  flare_def_c read;
  read.ReadText(in);
  EXPECT_EQ(read, numbered);

  std::ostringstream color;
  const float rgb[3] = {1.0f, 0.5f, 0.25f};
  flare_def_c::WriteColorText(color, rgb);
  EXPECT_EQ(color.str(), "1 0.5 0.25");

  // A short text takes the values it holds.
  std::istringstream partial("0.5 0.25");
  flare_def_c some;
  some.ReadText(partial);
  EXPECT_FLOAT_EQ(some.color[1], 0.25f);
  // The text ended long before the size, which keeps its default of 1.
  EXPECT_FLOAT_EQ(some.size, 1.0f);
}

TEST(FlareDefTest, EqualityTolerances) {
  flare_def_c a, b;
  a.color[0] = 0.5f;
  // The next float above 0.5: colours are compared with a tolerance.
  b.color[0] = 0.50000006f;
  EXPECT_TRUE(a == b);
  b.disc_color[2] = 0.9f;
  EXPECT_TRUE(a != b);
  flare_def_c c, d;
  // One float step above 1 already counts as different, so brightness gets no tolerance.
  d.brightness = 1.0000001f;
  EXPECT_TRUE(c != d);
  d.brightness = 1.0f;
  d.streaks = 1;
  EXPECT_FALSE(c == d);
}

TEST(FlareDefTest, BinaryFormAlignedAndCut) {
  ofs_file_c out;
  const uint8_t lead[6] = {9, 9, 9, 9, 9, 9};
  out.Write(lead, 6);
  const flare_def_c numbered = Numbered();
  numbered.Write(out);
  // Six lead bytes, two of padding up to a multiple of four, and 38 values of four bytes: 6 + 2 +
  // 152 = 160.
  ASSERT_EQ(out.GetSize(), 160u);
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 0);
  {
    ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
    // Reading also starts at the unaligned offset 6, so Read must skip the two padding bytes
    // itself.
    in.Seek(6, 0);
    flare_def_c read;
    read.Read(in);
    EXPECT_EQ(read, numbered);
  }
  // Cut after ten values: the rest keeps its defaults.
  ifs_file_c cut(bytes.data(), 8 + 40);
  cut.Seek(6, 0);
  flare_def_c read;
  read.Read(cut);
  // The tenth value is the last one in the cut data; dot_color is the eleventh and stays at its
  // default.
  EXPECT_FLOAT_EQ(read.glow_power, 10.0f);
  EXPECT_FLOAT_EQ(read.dot_color[0], 0.0f);
  EXPECT_FLOAT_EQ(read.ring_size, 0.22f);
  EXPECT_EQ(read.streaks, 0);
}

TEST(FlareDefTest, HsvConversions) {
  struct case_t {
    float rgb[3];
    float hsv[3];
  };
  // Greys and black have no hue and get -1, which HsvToRgb must accept on the way back.
  const case_t cases[] = {{{1, 0, 0}, {0, 1, 1}},    {{0, 0, 1}, {240, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {-1, 0, 0.5f}},
                          {{0, 0, 0}, {-1, 0, 0}},   {{0, 1, 0}, {120, 1, 1}}, {{1, 0, 1}, {300, 1, 1}},
                          {{1, 0.5f, 0}, {30, 1, 1}}};
  for (const case_t& c : cases) {
    // The sevens would show an output that was never written.
    float h = 7, s = 7, v = 7;
    RgbToHsv(c.rgb[0], c.rgb[1], c.rgb[2], h, s, v);
    EXPECT_FLOAT_EQ(h, c.hsv[0]) << c.rgb[0] << c.rgb[1] << c.rgb[2];
    EXPECT_FLOAT_EQ(s, c.hsv[1]);
    EXPECT_FLOAT_EQ(v, c.hsv[2]);
    vector3_c color(c.hsv[0], c.hsv[1], c.hsv[2]);
    HsvToRgb(color);
    EXPECT_FLOAT_EQ(color.x, c.rgb[0]);
    EXPECT_FLOAT_EQ(color.y, c.rgb[1]);
    EXPECT_FLOAT_EQ(color.z, c.rgb[2]);
  }
  float r = 7, g = 7, b = 7;
  // Hue 360 gives the same red as hue 0.
  HsvToRgb(360.0f, 1.0f, 1.0f, r, g, b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.0f);
  EXPECT_EQ(b, 0.0f);
  r = g = b = 7;
  // A hue beyond the circle leaves the outputs as they were.
  HsvToRgb(400.0f, 1.0f, 1.0f, r, g, b);
  EXPECT_EQ(r, 7.0f);
  EXPECT_EQ(g, 7.0f);
  EXPECT_EQ(b, 7.0f);
  vector3_c in_place(0.0f, 0.0f, 1.0f);
  RgbToHsv(in_place);
  EXPECT_FLOAT_EQ(in_place.x, 240.0f);
}
