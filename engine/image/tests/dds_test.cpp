/*
 * Tests reading and writing of DDS files, first on bytes made in memory and then against other
 * programs. Header builds a valid file that the cases edit; ReadImage and ReadTexture parse it and
 * turn a raised file error into an outcome_t, while Saved collects what a save writes. The interop
 * tests work in a scratch directory and run ImageMagick's convert and Python scripts, so both have
 * to be installed. Mismatches compares decoded pixels with those of the other programs and demands
 * equality except for compressed bytes where the rounding rules may differ.
 */
#include "image/dds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/texture_image.h"
#include "image_checks.h"
#include "support.h"

namespace dds_test {

using bytes_t = std::vector<uint8_t>;

void Put32(bytes_t& _bytes, size_t _offset, uint32_t _value) { PutLe32(&_bytes[_offset], _value); }

// Header field offsets from the start of the file (after the 4-byte magic).
enum : size_t {
  k_flags = 8,
  k_height = 12,
  k_width = 16,
  k_pitch = 20,
  k_mipmap_count = 28,
  k_pixel_size = 76,
  k_pixel_flags = 80,
  k_four_cc = 84,
  k_bit_count = 88,
  k_red_mask = 92,
  k_green_mask = 96,
  k_blue_mask = 100,
  k_alpha_mask = 104,
  k_caps1 = 108,
  k_caps2 = 112,
};

// A 32-bit bgra file of one level, with room for _data_bytes bytes of pixels.
bytes_t Header(uint32_t _width, uint32_t _height, size_t _data_bytes) {
  // 4 bytes of magic and 124 of header make 128. Fields not set below stay 0, among them the
  // mipmap count, the pitch and the second caps word, which leaves a single image that is not a
  // cube.
  bytes_t file(128 + _data_bytes, 0);
  std::memcpy(file.data(), "DDS ", 4);
  Put32(file, 4, 124);
  // Caps 1, height 2, width 4, pitch 8 and pixel format 0x1000. The pitch flag is set although the
  // pitch stays 0, so tests that load these files also show that a pitch of 0 is accepted.
  Put32(file, k_flags, 0x100F);
  Put32(file, k_height, _height);
  Put32(file, k_width, _width);
  Put32(file, k_pixel_size, 32);
  Put32(file, k_pixel_flags, 0x41);
  Put32(file, k_bit_count, 32);
  Put32(file, k_red_mask, 0xFF0000);
  Put32(file, k_green_mask, 0xFF00);
  Put32(file, k_blue_mask, 0xFF);
  Put32(file, k_alpha_mask, 0xFF000000);
  Put32(file, k_caps1, 0x1000);
  for (size_t i = 128; i < file.size(); ++i) file[i] = uint8_t(i * 7);
  return file;
}

// Changes the header only; the caller has to supply the bytes of the further levels. 0x401008 is
// mipmap 0x400000, texture 0x1000 and complex 0x8, so it already holds the bit that MakeCube adds.
void MakeMipmapped(bytes_t& _file, uint32_t _count) {
  Put32(_file, k_flags, GetLe32(&_file[k_flags]) | 0x20000);
  Put32(_file, k_mipmap_count, _count);
  Put32(_file, k_caps1, 0x401008);
}

void MakeCube(bytes_t& _file) {
  Put32(_file, k_caps1, GetLe32(&_file[k_caps1]) | 0x8);
  // 0x200 marks a cube map, and 0x400 to 0x8000 are its six faces, one bit each.
  Put32(_file, k_caps2, 0xFE00);
}

// The cause and message a read raises, cause -1 when it raises nothing.
struct outcome_t {
  // The causes expected in these tests are 10 for an early end, 11 for an unknown format and 12
  // for bad or unsupported contents.
  int cause = -1;
  std::string message;
};

// Pass _image to look at the result; otherwise a local one is used. After a file error the image
// must be invalid, which is checked here on behalf of the callers. Other exceptions are not
// caught.
outcome_t ReadImage(const bytes_t& _file, image_c* _image = nullptr) {
  image_c local;
  image_c& image = _image ? *_image : local;
  ifs_file_c file(_file.data(), uint32_t(_file.size()));
  try {
    ReadDds(image, file);
  } catch (const file_error_c& _error) {
    EXPECT_FALSE(image.IsValid());
    return {_error.GetCause(), _error.what()};
  }
  return {};
}

outcome_t ReadTexture(const bytes_t& _file, texture_image_c* _texture = nullptr) {
  texture_image_c local;
  texture_image_c& texture = _texture ? *_texture : local;
  ifs_file_c file(_file.data(), uint32_t(_file.size()));
  try {
    ReadDdsTexture(texture, file);
  } catch (const file_error_c& _error) {
    EXPECT_FALSE(texture.IsValid());
    return {_error.GetCause(), _error.what()};
  }
  return {};
}

bytes_t Saved(const std::function<void(ofs_file_c&)>& _save) {
  ofs_file_c file;
  _save(file);
  return bytes_t(file.GetData(), file.GetData() + file.GetSize());
}

TEST(DdsTest, HeaderChecksRaiseTheirCauseAndMessage) {
  const std::string invalid = "Invalid file data", structure = "Unsupported file structure";
  struct case_t {
    const char* name;
    std::function<void(bytes_t&)> edit;
    int cause;
    std::string message;
  };
  // Each edit is applied to a fresh 4 x 4 file of 128 + 64 bytes. 20000 x 20000 is 400,000,000
  // pixels and is refused as a size, while 16384 x 16384, or 268,435,456, passes the header checks
  // and fails only for lack of data. A 4 x 4 chain has three levels, of side 4, 2 and 1, so a
  // count of 2 is short.
  const std::vector<case_t> cases = {
      {"127 bytes", [](bytes_t& _f) { _f.resize(127); }, 10, "Unexpected end of file"},
      {"magic", [](bytes_t& _f) { _f[3] = 'X'; }, 11, "Unknown file format"},
      {"header size", [](bytes_t& _f) { Put32(_f, 4, 123); }, 12, invalid},
      {"flags without caps", [](bytes_t& _f) { Put32(_f, k_flags, 0x6); }, 12, invalid},
      {"pixel format size", [](bytes_t& _f) { Put32(_f, k_pixel_size, 24); }, 12, invalid},
      {"no texture cap", [](bytes_t& _f) { Put32(_f, k_caps1, 0); }, 12, invalid},
      {"width 0", [](bytes_t& _f) { Put32(_f, k_width, 0); }, 12, invalid},
      {"width above 32768", [](bytes_t& _f) { Put32(_f, k_width, 32769); }, 12, invalid},
      {"width wraps an int", [](bytes_t& _f) { Put32(_f, k_width, 0x80000000u); }, 12, invalid},
      {"too many pixels", [](bytes_t& _f) { Put32(_f, k_width, 20000), Put32(_f, k_height, 20000); }, 12, invalid},
      {"DXT of side 12",
       [](bytes_t& _f) {
         // 0x31545844 is "DXT1" in little-endian order. A width of 12 is three whole blocks and is
         // refused all the same; 12 is not a power of two.
         Put32(_f, k_pixel_flags, 0x4), Put32(_f, k_four_cc, 0x31545844), Put32(_f, k_width, 12);
       },
       12, invalid},
      {"mip chain without complex cap", [](bytes_t& _f) { MakeMipmapped(_f, 3), Put32(_f, k_caps1, 0x401000); }, 12,
       invalid},
      {"mip chain of side 3", [](bytes_t& _f) { MakeMipmapped(_f, 2), Put32(_f, k_width, 3); }, 12, invalid},
      {"mip count short", [](bytes_t& _f) { MakeMipmapped(_f, 2); }, 12, structure},
      {"mip count flag missing", [](bytes_t& _f) { MakeMipmapped(_f, 3), Put32(_f, k_flags, 0x100F); }, 12,
       structure},
      {"cube of five faces", [](bytes_t& _f) { MakeCube(_f), Put32(_f, k_caps2, 0xEE00); }, 12, structure},
      {"cube not square", [](bytes_t& _f) { MakeCube(_f), Put32(_f, k_width, 8); }, 12, invalid},
      {"luminance with alpha bit",
       [](bytes_t& _f) {
         Put32(_f, k_pixel_flags, 0x20001), Put32(_f, k_bit_count, 8), Put32(_f, k_red_mask, 0xFF);
       },
       12, "Unsupported color format"},
      {"bgra with a wrong alpha mask", [](bytes_t& _f) { Put32(_f, k_alpha_mask, 0xFF); }, 12,
       "Unsupported color format"},
      {"unknown four-character code",
       [](bytes_t& _f) { Put32(_f, k_pixel_flags, 0x4), Put32(_f, k_four_cc, 0x32545844); }, 12,
       "Unsupported color format"},
      {"16-bit masks with 32-bit pixels",
       [](bytes_t& _f) {
         // The bit count stays 32, so masks that would name bgr_565 must not be enough on their
         // own.
         Put32(_f, k_pixel_flags, 0x40), Put32(_f, k_red_mask, 0xF800), Put32(_f, k_green_mask, 0x7E0);
         Put32(_f, k_blue_mask, 0x1F);
       },
       12, "Unsupported color format"},
      {"level cut short", [](bytes_t& _f) { _f.pop_back(); }, 10, "Unexpected end of file"},
      // The size check comes before the allocation: a large image over a short file is only an early end.
      {"large image, short file", [](bytes_t& _f) { Put32(_f, k_width, 16384), Put32(_f, k_height, 16384); }, 10,
       "Unexpected end of file"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t file = Header(4, 4, 64);
    c.edit(file);
    const outcome_t image = ReadImage(file), texture = ReadTexture(file);
    EXPECT_EQ(image.cause, c.cause);
    EXPECT_EQ(image.message, c.message);
    EXPECT_EQ(texture.cause, c.cause);
    EXPECT_EQ(texture.message, c.message);
    ifs_file_c input(file.data(), uint32_t(file.size()));
    // IsDdsFile is expected to need only 128 bytes and the right magic: a file with a damaged
    // field is still recognised, and the error is left to the readers.
    EXPECT_EQ(IsDdsFile(input), file.size() >= 128 && c.cause != 11);
  }
}

TEST(DdsTest, MipCountMustBeTheFullChain) {
  // 256 x 64 halves to 1 x 1 in nine levels.
  for (uint32_t count : {8u, 9u, 10u}) {
    // All three counts get the data of the true chain, 21847 pixels or 87388 bytes, so the count
    // alone decides. Each side stops at 1 on its own: 64 gets there after six halvings, 256 after
    // eight.
    size_t bytes = 0;
    for (uint32_t w = 256, h = 64;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      bytes += size_t(w) * h * 4;
      if (w == 1 && h == 1) break;
    }
    bytes_t file = Header(256, 64, bytes);
    MakeMipmapped(file, count);
    texture_image_c texture;
    const outcome_t outcome = ReadTexture(file, &texture);
    if (count == 9) {
      EXPECT_EQ(outcome.cause, -1);
      EXPECT_EQ(texture.Levels(), 9);
      EXPECT_TRUE(texture.IsValid());
      // Levels are stored from largest to smallest, so the 1 x 1 level is the last four bytes.
      EXPECT_EQ(Bytes(texture.Image(8)), bytes_t(file.end() - 4, file.end()));
    } else {
      EXPECT_EQ(outcome.message, "Unsupported file structure");
    }
  }
}

TEST(DdsTest, SixteenBitFormatsLookAtTheAlphaMaskOnlyWithTheAlphaFlag) {
  struct case_t {
    uint32_t flags, red, green, blue, alpha;
    format_e format;
  };
  // Without the 0x1 flag even a meaningless alpha mask such as 0x1234 is ignored. With it the mask
  // has to fit the colour masks: 4-bit fields with alpha 0x8000 match no format.
  const case_t cases[] = {
      {0x40, 0x7C00, 0x3E0, 0x1F, 0x8000, bgr_555}, {0x41, 0x7C00, 0x3E0, 0x1F, 0x8000, bgra_5551},
      {0x40, 0xF800, 0x7E0, 0x1F, 0x1234, bgr_565}, {0x41, 0xF00, 0xF0, 0xF, 0xF000, bgra_4444},
      {0x40, 0xF00, 0xF0, 0xF, 0xF000, bgr_444},    {0x41, 0xF00, 0xF0, 0xF, 0x8000, unspecified},
  };
  for (const case_t& c : cases) {
    bytes_t file = Header(4, 2, 16);
    Put32(file, k_pixel_flags, c.flags);
    Put32(file, k_bit_count, 16);
    Put32(file, k_red_mask, c.red);
    Put32(file, k_green_mask, c.green);
    Put32(file, k_blue_mask, c.blue);
    Put32(file, k_alpha_mask, c.alpha);
    image_c image;
    const outcome_t outcome = ReadImage(file, &image);
    if (c.format == unspecified) {
      EXPECT_EQ(outcome.message, "Unsupported color format");
      continue;
    }
    EXPECT_EQ(outcome.cause, -1);
    EXPECT_EQ(image.Format(), c.format);
    EXPECT_EQ(Bytes(image), bytes_t(file.begin() + 128, file.end()));
  }
}

TEST(DdsTest, TwentyFourBitPixelsWidenAndSaveAs32Bit) {
  // 3 x 2 pixels: rows of 9 bytes padded to 12; the last row may lack its padding at the end of the file, and a
  // file too short for padded rows but holding them unpadded is read unpadded.
  for (size_t size : {24u, 21u, 18u}) {
    const size_t stride = size == 18 ? 9 : 12;
    bytes_t file = Header(3, 2, size);
    Put32(file, k_pixel_flags, 0x40);
    Put32(file, k_bit_count, 24);
    image_c image;
    ASSERT_EQ(ReadImage(file, &image).cause, -1);
    ASSERT_EQ(image.Format(), bgr);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* pixel = image.Data() + y * image.Pitch() + x * 4;
        const uint8_t* stored = &file[128 + size_t(y) * stride + size_t(x) * 3];
        // In memory bgr takes four bytes per pixel, and the byte that the file does not have is
        // set to 0.
        EXPECT_EQ(bytes_t(pixel, pixel + 4), bytes_t({stored[0], stored[1], stored[2], 0}));
      }
  }
  image_c image;
  bytes_t file = Header(3, 2, 24);
  Put32(file, k_pixel_flags, 0x40);
  Put32(file, k_bit_count, 24);
  ReadImage(file, &image);
  const bytes_t saved = Saved([&](ofs_file_c& _out) { image.SaveDDS(_out); });
  ASSERT_EQ(saved.size(), 128u + 24u);
  EXPECT_EQ(GetLe32(&saved[k_flags]), 0x100Fu);
  // The image is saved with its in-memory layout, so 12 is 3 pixels of 4 bytes here, not a padded
  // row of 3-byte pixels. The alpha mask of 0 and the missing 0x1 flag keep the fourth byte from
  // being read as alpha.
  EXPECT_EQ(GetLe32(&saved[k_pitch]), 12u);
  EXPECT_EQ(GetLe32(&saved[k_pixel_flags]), 0x40u);
  EXPECT_EQ(GetLe32(&saved[k_bit_count]), 32u);
  EXPECT_EQ(GetLe32(&saved[k_alpha_mask]), 0u);
  EXPECT_EQ(bytes_t(saved.begin() + 128, saved.end()), Bytes(image));
}

TEST(DdsTest, NarrowRowsArePaddedToFourBytes) {
  image_c image = Noise(3, 5, grayscale, 9);
  const bytes_t saved = Saved([&](ofs_file_c& _out) { image.SaveDDS(_out); });
  ASSERT_EQ(saved.size(), 128u + 5 * 4);
  EXPECT_EQ(GetLe32(&saved[k_pitch]), 4u);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(bytes_t(&saved[128 + 4 * y], &saved[128 + 4 * y + 3]),
              bytes_t(image.Data() + 3 * y, image.Data() + 3 * y + 3));
    EXPECT_EQ(saved[128 + 4 * y + 3], 0);
  }
  image_c back;
  ASSERT_EQ(ReadImage(saved, &back).cause, -1);
  EXPECT_EQ(back.Format(), grayscale);
  EXPECT_EQ(Bytes(back), Bytes(image));
}

TEST(DdsTest, TexturesRoundTripEveryFormatWithLevelsAndFaces) {
  const format_e formats[] = {grayscale, alpha,     bgr,  bgra, bgr_565, bgr_555, bgra_5551,
                              bgr_444,   bgra_4444, dxt1, dxt3, dxt5,    uv};
  for (format_e format : formats) {
    for (bool cubic : {false, true}) {
      for (bool mipmaps : {false, true}) {
        SCOPED_TRACE(testing::Message() << "format " << format << " cubic " << cubic << " mipmaps " << mipmaps);
        // A cube needs square faces. The flat case is 8 x 4, so its short side reaches 1 a level
        // before the long one and has to stay there.
        const int width = 8, height = cubic ? 8 : 4;
        texture_image_c texture(width, height, format, mipmaps, cubic);
        uint32_t seed = 5;
        for (int f = 0; f < texture.Faces(); ++f)
          for (int l = 0; l < texture.Levels(); ++l) {
            image_c& level = texture.Image(l, f);
            for (size_t i = 0; i < level.Size(); ++i) level.Data()[i] = uint8_t((seed = seed * 69069 + 1) >> 24);
          }
        const bytes_t saved = Saved([&](ofs_file_c& _out) { texture.SaveDDS(_out); });
        // A mip chain already sets complex 0x8 and mipmap 0x400000, so a cube with mipmaps has the
        // same first caps word as a flat chain; only the second word tells them apart.
        const uint32_t caps1 = mipmaps ? 0x401008u : cubic ? 0x1008u : 0x1000u;
        EXPECT_EQ(GetLe32(&saved[k_caps1]), caps1);
        EXPECT_EQ(GetLe32(&saved[k_caps2]), cubic ? 0xFE00u : 0u);
        EXPECT_EQ(GetLe32(&saved[k_mipmap_count]), mipmaps ? uint32_t(texture.Levels()) : 0u);
        texture_image_c back;
        ASSERT_EQ(ReadTexture(saved, &back).cause, -1);
        ASSERT_EQ(back.Format(), format);
        ASSERT_EQ(back.Faces(), texture.Faces());
        ASSERT_EQ(back.Levels(), texture.Levels());
        for (int f = 0; f < texture.Faces(); ++f)
          for (int l = 0; l < texture.Levels(); ++l) EXPECT_EQ(Bytes(back.Image(l, f)), Bytes(texture.Image(l, f)));
        // A plain image takes level 0 of a chain, and refuses a cube.
        image_c top;
        const outcome_t outcome = ReadImage(saved, &top);
        if (cubic) {
          EXPECT_EQ(outcome.message, "Unsupported texture format");
        } else {
          ASSERT_EQ(outcome.cause, -1);
          EXPECT_EQ(Bytes(top), Bytes(texture.Image(0)));
        }
      }
    }
  }
}

TEST(DdsTest, CompressedHeaderCarriesTheLinearSize) {
  texture_image_c texture(16, 8, dxt1, true, false);
  for (int l = 0; l < texture.Levels(); ++l) std::memset(texture.Image(l).Data(), 0, texture.Image(l).Size());
  const bytes_t saved = Saved([&](ofs_file_c& _out) { texture.SaveDDS(_out); });
  // Caps, height and width 0x7, pixel format 0x1000, mipmap count 0x20000 and linear size 0x80000;
  // the pitch flag 0x8 is absent because the field at k_pitch now holds the size of level 0.
  EXPECT_EQ(GetLe32(&saved[k_flags]), 0xA1007u);
  // 16 x 8 pixels are 4 x 2 blocks of 8 bytes, 64 in all; the smaller levels are not counted.
  EXPECT_EQ(GetLe32(&saved[k_pitch]), 8u * 4 * 2);
  EXPECT_EQ(GetLe32(&saved[k_four_cc]), 0x31545844u);
  EXPECT_EQ(GetLe32(&saved[k_bit_count]), 0u);
}

TEST(DdsTest, MagicIsWrittenAtAnUnalignedPosition) {
  image_c image = Noise(4, 4, alpha, 3);
  const bytes_t saved = Saved([&](ofs_file_c& _out) {
    // One byte in front moves the whole DDS file to offset 1, so neither the writer nor the reader
    // may assume that it starts at 0 or on a four-byte boundary.
    _out.WriteByte(0x55);
    image.SaveDDS(_out);
  });
  ASSERT_EQ(saved.size(), 1u + 128 + 16);
  EXPECT_EQ(std::string(saved.begin() + 1, saved.begin() + 5), "DDS ");
  ifs_file_c input(saved.data(), uint32_t(saved.size()));
  input.Seek(1, 0);
  image_c back;
  ReadDds(back, input);
  EXPECT_EQ(Bytes(back), Bytes(image));
}

TEST(DdsTest, TexturesLoadOtherImageFilesAsOneLevel) {
  const image_c image = Noise(5, 3, bgr, 4);
  const bytes_t bmp = Saved([&](ofs_file_c& _out) { image.Save(_out, image_base_c::bmp); });
  ifs_file_c input(bmp.data(), uint32_t(bmp.size()));
  texture_image_c texture(input);
  ASSERT_TRUE(texture.IsValid());
  EXPECT_EQ(texture.Levels(), 1);
  EXPECT_EQ(texture.Width(), 5);
  EXPECT_EQ(texture.Format(), texture.Image(0).Format());
  // A texture that fails to load is left empty.
  const bytes_t broken(bmp.begin(), bmp.begin() + 40);
  ifs_file_c short_input(broken.data(), uint32_t(broken.size()));
  // The 40 bytes end inside the BMP headers, which take 14 + 40 bytes. The texture still holds the
  // image loaded above, so the failing load has to clear that one as well.
  EXPECT_THROW(texture.Load(short_input), file_error_c);
  EXPECT_FALSE(texture.IsValid());
  EXPECT_EQ(texture.Width(), 0);
}

TEST(DdsTest, InvalidImagesWriteNothingAndUvwIsRefused) {
  image_c empty;
  texture_image_c no_texture;
  EXPECT_TRUE(Saved([&](ofs_file_c& _out) { empty.SaveDDS(_out); }).empty());
  EXPECT_TRUE(Saved([&](ofs_file_c& _out) { no_texture.SaveDDS(_out); }).empty());
  image_c normals(4, 4, uvw);
  texture_image_c normal_texture(4, 4, uvw, false, false);
  ofs_file_c out;
  ExpectInvalid([&] { normals.SaveDDS(out); }, "void image_c::SaveDDS(ofs_file_c& _file) const");
  ExpectInvalid([&] { normal_texture.SaveDDS(out); }, "void texture_image_c::SaveDDS(ofs_file_c& _file) const");
  // Both refusals share this file, so a size of 0 shows that they come before any header byte is
  // written.
  EXPECT_EQ(out.GetSize(), 0u);
}

}  // namespace dds_test

namespace dds_test {

const std::string k_test_dir = IMAGE_TEST_DIR;

bytes_t Packed(const image_c& _image) {
  const image_c decoded(_image, bgra);
  return Bytes(decoded);
}

// ImageMagick's decoding of a file as B, G, R, A bytes.
bytes_t MagickPixels(const std::string& _path) {
  // The raw file lies beside its source under a suffix of its own, so the outputs of both decoders
  // for one DDS file can coexist. The "bgra:" prefix asks for bare pixels without a header.
  const std::string raw = _path + ".magick.raw";
  EXPECT_EQ(
      test_support::RunCommand("convert " + test_support::ShellQuote(_path) + " bgra:" + test_support::ShellQuote(raw)),
      0);
  return test_support::ReadBytes(raw);
}

bytes_t PillowPixels(const std::string& _path) {
  const std::string raw = _path + ".pillow.raw";
  EXPECT_EQ(test_support::RunPython(k_test_dir + "/dds_pillow.py", {_path, raw}), 0);
  return test_support::ReadBytes(raw);
}

image_c LoadDds(const bytes_t& _file) {
  image_c image;
  ifs_file_c input(_file.data(), uint32_t(_file.size()));
  ReadDds(image, input);
  return image;
}

// The colours of a colour block under two rules: ours (endpoints c * 2106 >> 8 and c * 1037 >> 8, rounded thirds)
// and the common one of ImageMagick and Pillow (bit replication, truncated thirds).
void BlockPalettes(const uint8_t* _colour, bool _three_colour_allowed, int _ours[4][3], int _common[4][3]) {
  // A colour block is two 16-bit 5-6-5 endpoints followed by sixteen 2-bit indices. The order of
  // the endpoints selects the mode: if three colours are allowed and c0 <= c1, the third entry is
  // the midpoint and the fourth is black.
  const int c0 = GetLe16(_colour), c1 = GetLe16(_colour + 2);
  const bool four = !_three_colour_allowed || c0 > c1;
  const int bits[3] = {5, 6, 5}, shifts[3] = {0, 5, 11};
  for (int ch = 0; ch < 3; ++ch) {
    const int mask = (1 << bits[ch]) - 1, f0 = (c0 >> shifts[ch]) & mask, f1 = (c1 >> shifts[ch]) & mask;
    // Replication fills the low bits from the top of the field: for 5 bits up is 3 and down is 2,
    // so 16 gives 128 | 4 = 132, against 16 * 2106 >> 8 = 131 in our rule.
    const int mul = bits[ch] == 5 ? 2106 : 1037, up = 8 - bits[ch], down = bits[ch] - up;
    const int o0 = (f0 * mul) >> 8, o1 = (f1 * mul) >> 8;
    const int m0 = (f0 << up) | (f0 >> down), m1 = (f1 << up) | (f1 >> down);
    _ours[0][ch] = o0, _ours[1][ch] = o1, _common[0][ch] = m0, _common[1][ch] = m1;
    if (four) {
      // The + 1 is the rounding: from endpoints 16 and 0 our third is 33 / 3 = 11, the common one
      // 32 / 3 = 10.
      _ours[2][ch] = (2 * o0 + o1 + 1) / 3, _ours[3][ch] = (o0 + 2 * o1 + 1) / 3;
      _common[2][ch] = (2 * m0 + m1) / 3, _common[3][ch] = (m0 + 2 * m1) / 3;
    } else {
      _ours[2][ch] = (o0 + o1) / 2, _ours[3][ch] = 0, _common[2][ch] = (m0 + m1) / 2, _common[3][ch] = 0;
    }
  }
}

// For each byte of a block-compressed image decoded to bgra: true where both rules give the same value, so that
// the decoders must agree exactly. Interpolated DXT5 alphas are left to the tolerance.
std::vector<bool> SharedRuleBytes(const image_c& _image) {
  const int blocks_x = _image.Width() / 4;
  const size_t block_bytes = _image.Format() == dxt1 ? 8 : 16;
  std::vector<bool> exact(size_t(_image.Width()) * _image.Height() * 4, false);
  for (int by = 0; by < _image.Height() / 4; ++by)
    for (int bx = 0; bx < blocks_x; ++bx) {
      const uint8_t* block = _image.Data() + (size_t(by) * blocks_x + bx) * block_bytes;
      // The colours are the last 8 bytes: the whole block in dxt1, the second half where an 8-byte
      // alpha part comes first.
      const uint8_t* colour = block + block_bytes - 8;
      int ours[4][3], common[4][3];
      BlockPalettes(colour, _image.Format() == dxt1, ours, common);
      const uint32_t bits = GetLe32(colour + 4);
      uint64_t alpha_bits = 0;
      // In dxt5 the six bytes after the two alpha endpoints hold sixteen 3-bit indices, lowest
      // bits first. For dxt1 the loop stays within the 8-byte block and its result has no effect.
      for (int i = 0; i < 6; ++i) alpha_bits |= uint64_t(block[2 + i]) << (8 * i);
      for (int i = 0; i < 16; ++i) {
        // Pixel i sits in row i / 4 and column i % 4 of its block. With a width of 64, block 1 of
        // the top row and i = 5 give (64 + 4 + 1) * 4 = 276.
        const size_t at = ((size_t(by) * 4 + i / 4) * _image.Width() + bx * 4 + i % 4) * 4;
        const uint32_t index = (bits >> (2 * i)) & 3;
        for (int ch = 0; ch < 3; ++ch) exact[at + ch] = ours[index][ch] == common[index][ch];
        const uint32_t alpha_index = uint32_t(alpha_bits >> (3 * i)) & 7;
        // Indices 0 and 1 name the stored alpha endpoints, which need no interpolation. The alpha
        // of dxt3 gets no exact mark.
        exact[at + 3] = _image.Format() == dxt1 || (_image.Format() == dxt5 && alpha_index < 2);
      }
    }
  return exact;
}

// Bytes outside the tolerance; compressed bytes that both rules decode alike must match exactly.
int Mismatches(const image_c& _image, const bytes_t& _theirs, int _tolerance) {
  const bytes_t ours = Packed(_image);
  EXPECT_EQ(ours.size(), _theirs.size());
  // The tolerance has no effect on uncompressed images, as all their bytes are marked exact.
  const std::vector<bool> exact = _image.Compressed() ? SharedRuleBytes(_image) : std::vector<bool>(ours.size(), true);
  int count = 0;
  for (size_t i = 0; i < ours.size() && i < _theirs.size(); ++i) {
    // The fourth byte has no meaning without alpha, and another decoder may fill it with a value
    // of its own.
    if (!_image.AlphaChannel() && i % 4 == 3) continue;
    count += std::abs(int(ours[i]) - int(_theirs[i])) > (exact[i] ? 0 : _tolerance);
  }
  return count;
}

struct magick_file_t {
  const char* name;
  const char* options;
  format_e format;
  // Counts the top level: 64 halves six times to reach 1, so a request for 6 mipmaps makes 7
  // levels.
  int levels;
};

// Rose at 64 x 64; the alpha files carry a left-to-right ramp.
const magick_file_t k_magick_files[] = {
    {"none.dds", "-define dds:compression=none -define dds:mipmaps=0", bgr, 1},
    {"none_mip.dds", "-define dds:compression=none -define dds:mipmaps=6", bgr, 7},
    {"alpha_mip.dds", "-alpha set -channel A -fx i/w +channel -define dds:compression=none", bgra, 7},
    {"dxt1.dds", "-define dds:compression=dxt1 -define dds:mipmaps=0", dxt1, 1},
    {"dxt1_mip.dds", "-define dds:compression=dxt1 -define dds:mipmaps=6", dxt1, 7},
    {"dxt5.dds", "-alpha set -channel A -fx i/w +channel -define dds:compression=dxt5 -define dds:mipmaps=0", dxt5, 1},
    {"dxt5_mip.dds", "-alpha set -channel A -fx i/w +channel -define dds:compression=dxt5", dxt5, 7},
};

std::string MakeMagickFile(const std::string& _dir, const magick_file_t& _file) {
  const std::string path = _dir + "/" + _file.name;
  // "rose:" is an image built into ImageMagick, so no input file is needed. It is not square, and
  // the ! forces 64 x 64 against its proportions. The options stay unquoted because the shell has
  // to split them into arguments.
  EXPECT_EQ(test_support::RunCommand(std::string("convert rose: -resize 64x64! ") + _file.options + " " +
                                     test_support::ShellQuote(path)),
            0);
  return path;
}

TEST(DdsInteropTest, ImageMagickFilesDecodeAsImageMagickDoes) {
  const std::string dir = test_support::ScratchDir();
  for (const magick_file_t& m : k_magick_files) {
    SCOPED_TRACE(m.name);
    const std::string path = MakeMagickFile(dir, m);
    const bytes_t file = test_support::ReadBytes(path);
    const image_c image = LoadDds(file);
    ASSERT_EQ(image.Format(), m.format);
    ASSERT_EQ(image.Width(), 64);
    // ImageMagick reads its own file back here, so the comparison covers our decoder and not the
    // quality of the compression.
    EXPECT_EQ(Mismatches(image, MagickPixels(path), 1), 0);
    texture_image_c texture;
    ifs_file_c input(file.data(), uint32_t(file.size()));
    EXPECT_EQ(texture.Load(input), image_base_c::dds);
    ASSERT_TRUE(texture.IsValid());
    EXPECT_EQ(texture.Levels(), m.levels);
    EXPECT_EQ(Bytes(texture.Image(0)), Bytes(image));
  }
}

TEST(DdsInteropTest, IndependentlyWrittenLayoutsLoadEveryLevelAndFace) {
  const std::string dir = test_support::ScratchDir();
  struct case_t {
    const char* kind;
    int width, height;
    bool mipmaps, cubic;
    format_e format;
  };
  const case_t cases[] = {
      {"bgra", 16, 16, true, true, bgra},     {"dxt1", 8, 8, true, true, dxt1},
      {"dxt5", 16, 4, true, false, dxt5},     {"bgr24", 5, 3, false, false, bgr},
      {"bgr24", 8, 2, true, false, bgr},      {"gray", 3, 5, false, false, grayscale},
      {"gray", 8, 8, false, true, grayscale}, {"bgr565", 4, 4, true, false, bgr_565},
      {"bgr32", 7, 1, false, false, bgr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.width << "x" << c.height);
    const std::string path = dir + "/" + c.kind + std::to_string(c.width) + ".dds", raw = path + ".raw";
    // The script writes the DDS file and, beside it, the bytes that the levels are expected to
    // hold in memory. The expectation thus does not come from our own writer.
    ASSERT_EQ(test_support::RunPython(k_test_dir + "/dds_writer.py",
                                      {path, raw, c.kind, std::to_string(c.width), std::to_string(c.height),
                                       c.mipmaps ? "1" : "0", c.cubic ? "1" : "0"}),
              0);
    texture_image_c texture;
    texture.Load(path.c_str());
    ASSERT_TRUE(texture.IsValid());
    EXPECT_EQ(texture.Format(), c.format);
    EXPECT_EQ(texture.Faces(), c.cubic ? 6 : 1);
    bytes_t levels;
    // Levels run inside faces, the order of the DDS file and of the raw file.
    for (int f = 0; f < texture.Faces(); ++f)
      for (int l = 0; l < texture.Levels(); ++l) {
        const bytes_t level = Bytes(texture.Image(l, f));
        levels.insert(levels.end(), level.begin(), level.end());
      }
    EXPECT_EQ(levels, test_support::ReadBytes(raw));
  }
}

TEST(DdsInteropTest, WrittenFilesReadBackInPillowAndImageMagick) {
  const std::string dir = test_support::ScratchDir();
  // Index 2 is alpha_mip.dds, which carries the alpha ramp; the choice depends on the order of the
  // table.
  const magick_file_t& source = k_magick_files[2];
  const bytes_t rose = MagickPixels(MakeMagickFile(dir, source));
  ASSERT_EQ(rose.size(), 64u * 64 * 4);
  for (format_e format : {bgra, dxt1, dxt5}) {
    for (bool mipmaps : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " mipmaps " << mipmaps);
      texture_image_c texture(64, 64, bgra, mipmaps, false);
      std::memcpy(texture.Image(0).Data(), rose.data(), rose.size());
      if (mipmaps) {
        texture_image_c top(64, 64, bgra, false, false);
        std::memcpy(top.Image(0).Data(), rose.data(), rose.size());
        top.CreateMipmaps();
        texture = top;
      }
      // The chain has to exist before this call, so that the smaller levels are computed from bgra
      // pixels and not from compressed ones.
      texture.ChangeFormat(format);
      const std::string path = dir + "/ours_" + std::to_string(format) + (mipmaps ? "_mip" : "") + ".dds";
      texture.SaveDDS(path.c_str());
      // Our decoding of the texture in memory is set against theirs of the saved file, so loss
      // from compression affects both alike.
      EXPECT_EQ(Mismatches(texture.Image(0), MagickPixels(path), 1), 0);
      EXPECT_EQ(Mismatches(texture.Image(0), PillowPixels(path), 1), 0);
    }
  }
}

// Every corpus file cut short and with bytes changed either loads or raises one of the reading causes.
TEST(DdsInteropTest, TruncatedAndCorruptCopiesLoadOrRaise) {
  const std::string dir = test_support::ScratchDir();
  std::vector<bytes_t> corpus;
  for (const magick_file_t& m : k_magick_files) corpus.push_back(test_support::ReadBytes(MakeMagickFile(dir, m)));
  const std::string cube = dir + "/cube.dds";
  ASSERT_EQ(test_support::RunPython(k_test_dir + "/dds_writer.py", {cube, cube + ".raw", "bgr24", "4", "4", "1", "1"}),
            0);
  corpus.push_back(test_support::ReadBytes(cube));
  // Loading may succeed, since a changed pixel byte can leave a valid file. What is ruled out is
  // any other cause, and any exception that is not a file error, as it would escape ReadImage or
  // ReadTexture.
  auto check = [](const bytes_t& _file) {
    const outcome_t image = ReadImage(_file), texture = ReadTexture(_file);
    for (const outcome_t& o : {image, texture}) EXPECT_TRUE(o.cause == -1 || (o.cause >= 10 && o.cause <= 12));
  };
  uint32_t seed = 1;
  for (const bytes_t& file : corpus) {
    // Each length up to 160 is tried, which covers the 128-byte header and the first pixels; after
    // that steps of 61 keep the number of loads down.
    for (size_t size = 0; size < file.size(); size += size < 160 ? 1 : 61)
      check(bytes_t(file.begin(), file.begin() + size));
    for (int i = 0; i < 300; ++i) {
      bytes_t copy = file;
      for (int k = 0; k < 3; ++k) {
        // The fixed start value makes the damage the same on each run. The offset comes from bits
        // 8 and up and the new value from the top byte, as the lowest bits of such a generator
        // repeat soonest.
        seed = seed * 1103515245 + 12345;
        // Mostly the header, where the checks are.
        const size_t at = (seed >> 8) % (i % 2 ? 128 : copy.size());
        copy[at] = uint8_t(seed >> 24);
      }
      check(copy);
    }
  }
}

}  // namespace dds_test
