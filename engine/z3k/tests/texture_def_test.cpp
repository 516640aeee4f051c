/*
 * Tests for the shared pointer, the texture definition and the vertex format of z3k. Objects are
 * built in memory and checked by exact text, exact bytes or live-object counts, so these cases
 * also pin the description key and the file layouts that other data may depend on. Blocks go
 * through an ofs_file_c buffer and back through an ifs_file_c over the same bytes. The image
 * loading tests write their own PNG and DDS files into a scratch directory first, then compare the
 * loaded image and the captured console text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "image/texture_image.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/linked_ptr.h"
#include "z3k/texture_def.h"
#include "z3k/vertex_format.h"

namespace {

// Counts its live instances in an int owned by the test, so a missed or doubled delete shows up as
// a wrong number. The int must outlive every instance, since the destructor writes to it.
struct counted_t {
  explicit counted_t(int* _alive) : alive(_alive) { ++*alive; }
  ~counted_t() { --*alive; }
  int* alive;
};

TEST(LinkedPtr, TheLastLinkDeletesTheObject) {
  int alive = 0;
  {
    linked_ptr_c<counted_t> a(new counted_t(&alive));
    EXPECT_TRUE(a.IsAlone());
    {
      linked_ptr_c<counted_t> b(a);
      linked_ptr_c<counted_t> c;
      // Assigning to an empty pointer joins it to the group, so a, b and c now share one object.
      c = b;
      EXPECT_EQ(c.Get(), a.Get());
      EXPECT_FALSE(a.IsAlone());
      // Only a moves to a new object. The first one survives through b and c, which is why two are
      // alive.
      a.Reset(new counted_t(&alive));
      EXPECT_EQ(alive, 2);
      c = c;  // self-assignment keeps the link
      EXPECT_EQ(alive, 2);
    }
    // b and c were the last holders of the first object.
    EXPECT_EQ(alive, 1);
    std::vector<linked_ptr_c<counted_t>> many(5, a);
    // Growing from 5 to 50 elements normally moves the vector to new storage, so links are copied
    // and destroyed in bulk. The object must survive that with its count still 1.
    many.resize(50, a);
    EXPECT_EQ(alive, 1);
    // Reset without an argument only drops a's own link; the 50 in the vector keep the object
    // until clear.
    a.Reset();
    EXPECT_EQ(alive, 1);
    many.clear();
    EXPECT_EQ(alive, 0);
  }
  EXPECT_EQ(alive, 0);
}

TEST(TextureDef, DescriptionKey) {
  texture_def_c t("maps/rock.png", dxt1, true);
  EXPECT_EQ(std::string(t.GetDescription()), "\"maps/rock.png\" 0x0x0 f:10 m:1 c:0");
  // A null name appears in the key as (Unnamed), with the quotes kept.
  texture_def_c generated(nullptr, bgra, false);
  generated.width = 256;
  generated.height = 128;
  generated.depth = 4;
  generated.cubic = 1;
  EXPECT_EQ(std::string(generated.GetDescription()), "\"(Unnamed)\" 256x128x4 f:4 m:0 c:1");
  // Different mip-map switches are different textures.
  EXPECT_NE(std::string(texture_def_c("a.png", unspecified, true).GetDescription()),
            std::string(texture_def_c("a.png", unspecified, false).GetDescription()));
}

// The key is written by hand; printf's text of the same format, cut at 1023 characters as string_c's formatting
// cuts it, is what it must be.
TEST(TextureDef, DescriptionIsThePrintfText) {
  const std::string long_name(1100, 'n');
  // The long names place the cut at different spots. The full 1100 characters are cut inside the
  // name. With 1000 characters, quotes, a space and 123456x65536x99 reach 1018, so the text ends
  // right after f:10 at 1023. With 1010 characters it ends on the space before f:.
  const struct {
    const char* name;
    uint32_t width, height, depth;
    int format;
    uint8_t mipmaps, cubic;
  } k_cases[] = {{"", 0, 0, 0, 0, 0, 0},
                 {"a", 1, 2, 3, 4, 1, 1},
                 {"maps/Rock 50%.png", 1024, 768, 0, 14, 255, 7},
                 {"neg", 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 12, 0, 0},
                 {"d", 4294967290u, 1000000007u, 10, 15, 9, 10},
                 {long_name.c_str(), 1, 1, 1, 3, 0, 0},
                 {long_name.c_str() + 100, 123456, 65536, 99, 10, 1, 0},
                 {long_name.c_str() + 90, 12345, 1, 1, 10, 1, 0}};
  for (const auto& c : k_cases) {
    texture_def_c t(c.name);
    t.width = c.width;
    t.height = c.height;
    t.depth = c.depth;
    t.format = static_cast<format_e>(c.format);
    t.mipmaps = c.mipmaps;
    t.cubic = c.cubic;
    // The sizes are unsigned but print as signed: 0xFFFFFFFF gives -1 and 4294967290 gives -6. The
    // hand-written key has to match that.
    const string_c expected("\"%s\" %dx%dx%d f:%d m:%d c:%d", *c.name ? c.name : "(Unnamed)", static_cast<int>(c.width),
                            static_cast<int>(c.height), static_cast<int>(c.depth), c.format,
                            static_cast<int>(c.mipmaps), static_cast<int>(c.cubic));
    EXPECT_EQ(std::string(t.GetDescription().GetData()), std::string(expected.GetData())) << std::strlen(c.name);
  }
}

// Every pixel of the fill, at sizes that end inside a band and past several, against its formula.
TEST(TextureDef, CheckerboardIsItsFormulaEverywhere) {
  const struct {
    int width, height;
    format_e format;
  } k_cases[] = {{64, 64, bgr}, {64, 64, bgra}, {1, 1, bgr}, {13, 21, bgra}, {70, 9, bgr}, {8, 100, bgra}};
  for (const auto& c : k_cases) {
    image_c image(c.width, c.height, c.format);
    FillCheckerboard(image);
    // Mismatches are counted so that a bad fill gives one failure per size instead of one per
    // pixel.
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t* pixel = image.Data() + y * image.Pitch() + x * 4;
        // Squares are 8 pixels wide and start with 0xCC: (8, 0) gives 1 ^ 0, so 0xFF, while (8, 8)
        // gives 1 ^ 1, so 0xCC again.
        const uint8_t value = (((x / 8) ^ (y / 8)) & 1) ? 0xFF : 0xCC;
        if (pixel[0] != value || pixel[1] != value || pixel[2] != value || pixel[3] != 0xFF) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " " << c.format;
  }
}

TEST(TextureDef, RoundTextureSize) {
  // Powers of two round up, 300 to 512, but the maximum wins: 2049 would become 4096 and stays at
  // 2048. Zero and negative sizes end at the minimum, and 0x7FFFFFFF has no larger power of two
  // that fits an int.
  struct {
    int size, minimum, maximum;
    bool pow2;
    int expected;
  } cases[] = {{0, 1, 2048, true, 1},  {2048, 1, 2048, true, 2048}, {2049, 1, 2048, true, 2048},
               {5, 1, 2048, false, 5}, {300, 1, 2048, true, 512},   {4096, 1, 2048, true, 2048},
               {-7, 1, 2048, true, 1}, {3, 8, 2048, false, 8},      {0x7FFFFFFF, 1, 2048, true, 2048}};
  for (const auto& c : cases) EXPECT_EQ(RoundTextureSize(c.size, c.minimum, c.maximum, c.pow2), c.expected) << c.size;
}

TEST(TextureDef, BlockRoundTripDropsTheImage) {
  texture_def_c t("x.png", uvw, true);
  t.width = 7;
  t.height = 9;
  t.depth = 1;
  t.cubic = 1;
  t.SetImage(new texture_image_c(4, 4, bgr, false, false));
  ofs_file_c out;
  out << t;
  ifs_file_c in(out.GetData(), out.GetSize());
  texture_def_c back;
  // The target gets an image beforehand, so the null check below proves that reading drops it.
  back.SetImage(new texture_image_c(4, 4, bgr, false, false));
  in >> back;
  EXPECT_EQ(back.GetImage(), nullptr);
  EXPECT_EQ(std::string(back.GetDescription()), std::string(t.GetDescription()));
  ofs_file_c again;
  // Writing the result again must give identical bytes, which also covers anything the description
  // leaves out.
  again << back;
  ASSERT_EQ(again.GetSize(), out.GetSize());
  EXPECT_EQ(0, std::memcmp(again.GetData(), out.GetData(), out.GetSize()));
  // Block: u32 length, string (u32 count, text, 0), three u32 and three bytes.
  EXPECT_EQ(out.GetSize(), 4u + 4u + 6u + 2u + 12u + 3u);

  // A format byte naming no format reads as the file's own format.
  std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
  // Offset 28 is the format, the first of the three closing bytes. The two bytes after the text
  // bring the three u32 to offset 16.
  bytes[4 + 4 + 6 + 2 + 12] = 200;
  ifs_file_c bad(bytes.data(), uint32_t(bytes.size()));
  bad >> back;
  EXPECT_EQ(back.format, unspecified);
}

TEST(VertexFormat, ValidityAndBlock) {
  // The cases sit on the limits: the second argument passes at 3 and fails at 4, the fifth at 2
  // and 3, the sixth at 8 and 9. The third has no limit of its own, as 3 fails beside a second of
  // 1 while 4 passes beside 3. Large first and fourth values, 7 and 9, are accepted.
  struct {
    vertex_format_t format;
    bool valid;
  } cases[] = {
      {vertex_format_t(), true},
      {vertex_format_t(1, 1, 2, 1, 0, 0), true},
      {vertex_format_t(1, 1, 3, 1, 0, 0), false},
      {vertex_format_t(1, 0, 1, 1, 0, 0), true},
      {vertex_format_t(1, 3, 4, 0, 2, 8), true},
      {vertex_format_t(1, 4, 0, 0, 0, 0), false},
      {vertex_format_t(1, 0, 0, 0, 3, 0), false},
      {vertex_format_t(1, 0, 0, 0, 0, 9), false},
      {vertex_format_t(7, 0, 0, 9, 0, 0), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format.IsValid(), c.valid);

  const vertex_format_t f(1, 2, 3, 1, 2, 5);
  ofs_file_c out;
  f.Write(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  vertex_format_t back;
  back.Read(in);
  EXPECT_TRUE(back == f);
  EXPECT_FALSE(back != f);
  EXPECT_TRUE(back != vertex_format_t(1, 2, 3, 1, 2, 6));
  // Length, then u8, three pad bytes, u32, u32, u8, pad, u32, u32.
  ASSERT_EQ(out.GetSize(), 4u + 24u);
  // Skips the length. Testing one byte per u32 works because the low byte is stored first.
  const uint8_t* d = out.GetData() + 4;
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[4], 2);
  EXPECT_EQ(d[8], 3);
  EXPECT_EQ(d[12], 1);
  EXPECT_EQ(d[16], 2);
  EXPECT_EQ(d[20], 5);
}

// Writes a PNG of the given size, with or without alpha, through the image library.
std::string MakePng(const std::string& _dir, const char* _name, int _width, int _height, bool _alpha) {
  const std::string path = _dir + "/" + _name;
  image_c image(_width, _height, _alpha ? bgra : bgr);
  const int bytes = _alpha ? 4 : 3;
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) {
      uint8_t* p = image.Data() + y * image.Pitch() + x * bytes;
      // The casts wrap on purpose-sized images: at x = 299 the product 897 is stored as 129.
      p[0] = static_cast<uint8_t>(x * 3);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
      if (_alpha) p[3] = static_cast<uint8_t>(x + y);
    }
  image.Save(path.c_str());
  return path;
}

TEST(TextureDef, LoadImagePreparesFilesAsTheFormatAsks) {
  const std::string dir = test_support::ScratchDir();
  const std::string plain = MakePng(dir, "plain.png", 300, 70, false);
  const std::string alpha_file = MakePng(dir, "alpha.png", 300, 70, true);
  // Sides of 300 and 70 round up to 512 and 128, and a full mip chain from 512 down to 1 has 10
  // levels. The file's alpha can override the request: dxt5 without alpha becomes dxt1, and bgr
  // with alpha becomes bgra. Only compression and the uv and uvw conversions print a line.
  struct {
    std::string path;
    format_e format;
    bool mipmaps;
    format_e result;
    int width, height, levels;
    std::string log;
  } cases[] = {
      {plain, unspecified, true, dxt1, 512, 128, 10, "[" + plain + "] compressed to DXT1\n"},
      {alpha_file, unspecified, true, dxt3, 512, 128, 10, "[" + alpha_file + "] compressed to DXT3\n"},
      {plain, dxt5, false, dxt1, 512, 128, 1, "[" + plain + "] compressed to DXT1\n"},
      {plain, uv, true, uv, 512, 128, 10, "[" + plain + "] converted to DUDV\n"},
      {plain, uvw, false, uvw, 512, 128, 1, "[" + plain + "] converted to DUDVDW\n"},
      {alpha_file, bgr, false, bgra, 512, 128, 1, ""},
      {plain, grayscale, true, grayscale, 512, 128, 10, ""},
      {plain, alpha, false, alpha, 512, 128, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " f:" << c.format);
    texture_def_c t(c.path.c_str(), c.format, c.mipmaps);
    testing::internal::CaptureStdout();
    t.LoadImage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    ASSERT_TRUE(t.IsLoaded());
    const texture_image_c& image = *t.GetImage();
    EXPECT_EQ(image.Format(), c.result);
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.Levels(), c.levels);
    // A loaded image is not loaded again, and copies share it.
    texture_image_c* held = t.GetImage();
    t.LoadImage();
    EXPECT_EQ(t.GetImage(), held);
    texture_def_c copy(t);
    EXPECT_EQ(copy.GetImage(), held);
  }
}

TEST(TextureDef, DdsStaysAsStoredAndMissingFilesBecomeACheckerboard) {
  const std::string dir = test_support::ScratchDir();
  const std::string dds = dir + "/odd.dds";
  {
    texture_image_c source(100, 100, bgr, false, false);
    source.SaveDDS(dds.c_str());
  }
  // Mipmaps and an unspecified format would have a PNG resized and compressed; the DDS keeps its
  // 100 by 100 size and bgr, and logs nothing.
  texture_def_c t(dds.c_str(), unspecified, true);
  testing::internal::CaptureStdout();
  t.LoadImage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(t.IsLoaded());
  EXPECT_EQ(t.GetImage()->Width(), 100);
  EXPECT_EQ(t.GetImage()->Format(), bgr);

  for (bool mipmaps : {false, true}) {
    texture_def_c missing((dir + "/none.png").c_str(), unspecified, mipmaps);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    missing.LoadImage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The failure is reported on stderr only, and the definition still counts as loaded because
    // the checkerboard takes the image's place.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("file_error_c: path="), std::string::npos);
    ASSERT_TRUE(missing.IsLoaded());
    const texture_image_c& image = *missing.GetImage();
    EXPECT_EQ(image.Width(), 64);
    EXPECT_EQ(image.Height(), 64);
    EXPECT_EQ(image.Format(), bgr);
    EXPECT_EQ(image.Levels(), mipmaps ? 7 : 1);
    const image_c& top = image.Image(0);
    // Reads just the first byte of a pixel in the largest level, enough to tell 0xCC from 0xFF.
    const auto pixel = [&](int x, int y) { return top.Data()[y * top.Pitch() + x * 4]; };
    EXPECT_EQ(pixel(0, 0), 0xCC);
    EXPECT_EQ(pixel(8, 0), 0xFF);
    EXPECT_EQ(pixel(0, 8), 0xFF);
    EXPECT_EQ(pixel(15, 15), 0xCC);
    EXPECT_EQ(pixel(63, 0), 0xFF);
    EXPECT_EQ(pixel(63, 63), 0xCC);
  }

  // Without a name there is no file to try, so no checkerboard is made either and the image stays
  // null.
  texture_def_c unnamed;
  unnamed.LoadImage();
  EXPECT_FALSE(unnamed.IsLoaded());
  EXPECT_EQ(unnamed.GetImage(), nullptr);
}

}  // namespace
