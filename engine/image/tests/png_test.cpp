/*
 * Checks ReadPng, WritePng and IsPngFile against ImageMagick, Pillow and hand-built files. The
 * PngInterop tests let MakeCorpus fill a scratch folder, load the files with LoadPng and compare
 * them with ImageMagickBgra, or write images and have both outside tools read them. Chunk and
 * HeaderOnly assemble small files byte by byte for size limits and chunk lengths that no encoder
 * would produce. Damaged input goes through PngFailure, which reports -1 for a load and otherwise
 * the cause and message of the error.
 */
#include "image/png.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "image/sub_image.h"

#include <gtest/gtest.h>

#include "peak_allocation.h"
#include "support.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::ReadBytes;
using test_support::RunCommand;
using test_support::ShellQuote;

struct png_load_t {
  format_e format;
  std::vector<uint8_t> pixels;
};

// Catches nothing: a file that should load but raises an error fails the calling test. PngFailure
// is the one to use when an error is expected.
png_load_t LoadPng(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  image_c image;
  ReadPng(image, file);
  return {image.Format(), std::vector<uint8_t>(image.Data(), image.Data() + image.Size())};
}

// Cause and message of the file_error_c that reading raises; cause -1 when it loads.
std::pair<int, std::string> PngFailure(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  // Holds pixels beforehand, so that the null check after a failure shows the reader released
  // them.
  image_c image(2, 2, bgra);
  try {
    ReadPng(image, file);
  } catch (const file_error_c& _error) {
    EXPECT_EQ(image.Data(), nullptr) << "a failed read leaves the image released";
    return {_error.GetCause(), _error.what()};
  }
  return {-1, ""};
}

// Test bytes that follow no plain step: the second term shifts the pattern after 8 values.
// Sample(7) is 206 and Sample(8) is 242, a step of 36 where the others are 29.
uint8_t Sample(int _i) { return uint8_t(_i * 29 + (_i >> 3) * 7 + 3); }

// Builds a chunk in file order: length, four-letter kind, data, checksum.
std::vector<uint8_t> Chunk(const char* _kind, const std::vector<uint8_t>& _data) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t _v) {
    // Big-endian, high byte first: a length of 13 becomes 00 00 00 0D.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(_v >> s));
  };
  // The length counts the data alone, without the kind or the checksum.
  put32(uint32_t(_data.size()));
  out.insert(out.end(), _kind, _kind + 4);
  out.insert(out.end(), _data.begin(), _data.end());
  // The checksum covers kind and data but not the length, hence the start at offset 4 and the 4
  // bytes added for the kind. A wrong one would make the reader fail before it reached what a test
  // is after.
  put32(uint32_t(crc32(0, out.data() + 4, uInt(_data.size() + 4))));
  return out;
}

// A PNG with a valid header of the given size and no image data.
std::vector<uint8_t> HeaderOnly(uint32_t _width, uint32_t _height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  for (uint32_t v : {_width, _height})
    for (int s = 24; s >= 0; s -= 8) header.push_back(uint8_t(v >> s));
  // Bit depth 8 and colour type 2, which is RGB, then 0 for compression, filter and interlacing.
  // With the two sizes that makes the 13 bytes of a header chunk.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  std::vector<uint8_t> ihdr = Chunk("IHDR", header);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  std::vector<uint8_t> iend = Chunk("IEND", {});
  png.insert(png.end(), iend.begin(), iend.end());
  return png;
}

class PngInterop : public ::testing::Test {
 protected:
  void SetUp() override { folder = test_support::ScratchDir(); }

  std::string Path(const std::string& _name) const { return folder + "/" + _name; }

  // The corpus, made by Pillow and ImageMagick.
  std::vector<std::string> MakeCorpus() {
    // The script writes the first eight files of the list returned below; the commands after it
    // make the other five.
    EXPECT_EQ(test_support::RunPython(std::string(IMAGE_TEST_DIR) + "/png_corpus.py", {"write", folder}), 0);
    const std::vector<std::pair<std::string, std::string>> convert = {
        {"rgb16.png", "-size 23x9 gradient:#1234F0-#F0E011 -depth 16 PNG48:"},
        {"rgba16.png",
         "-size 23x9 gradient:#1234F0-#F0E011 \\( -size 9x23 gradient: -rotate 90 \\) -compose "
         "CopyOpacity -composite -depth 16 PNG64:"},
        {"interlaced.png", "-size 33x17 plasma:fractal -seed 3 -interlace PNG PNG24:"},
        {"grey2.png", "-size 21x6 gradient: -posterize 4 -define png:bit-depth=2 -define png:color-type=0 "},
        {"grey4.png", "-size 21x6 gradient: -posterize 16 -define png:bit-depth=4 -define png:color-type=0 "},
    };
    // The quoted path is appended straight to the arguments. They therefore end either in a format
    // prefix such as PNG48:, which must touch the path, or in a space.
    for (const auto& [name, arguments] : convert)
      EXPECT_EQ(RunCommand("convert -seed 3 " + arguments + ShellQuote(Path(name))), 0) << name;
    // The names matter: DecodesLikeImageMagick derives the expected format from them, so a new
    // file has to follow the same naming.
    return {"grey8.png",        "grey_alpha.png", "rgb8.png",   "rgba8.png", "palette.png",
            "palette_trns.png", "grey1.png",      "grey16.png", "rgb16.png", "rgba16.png",
            "interlaced.png",   "grey2.png",      "grey4.png"};
  }

  // ImageMagick's decoding as B, G, R, A per pixel, each the high byte of its 16-bit sample.
  std::vector<uint8_t> ImageMagickBgra(const std::string& _path) {
    std::string out;
    EXPECT_EQ(RunCommand("convert " + ShellQuote(_path) + " -depth 16 -endian LSB bgra:-", &out), 0);
    std::vector<uint8_t> bgra;
    // Samples are little-endian 16-bit values, so the high byte sits at the odd index: 0x1234 is
    // stored as 34 12 and gives 0x12. The loop starts at 1 and steps by 2 for that reason.
    for (size_t i = 1; i < out.size(); i += 2) bgra.push_back(uint8_t(out[i]));
    return bgra;
  }

  std::string folder;
};

TEST_F(PngInterop, DecodesLikeImageMagick) {
  for (const std::string& name : MakeCorpus()) {
    SCOPED_TRACE(name);
    png_load_t load = LoadPng(ReadBytes(Path(name)));
    std::vector<uint8_t> expected = ImageMagickBgra(Path(name));
    // rfind with position 0 tests for a prefix. Alpha is decided first, because grey_alpha.png
    // also begins with grey but loads as bgra.
    const bool alpha = name.find("alpha") != std::string::npos || name.rfind("rgba", 0) == 0;
    const format_e format = alpha ? bgra : name.rfind("grey", 0) == 0 ? grayscale : bgr;
    ASSERT_EQ(load.format, format);
    // Grayscale holds 1 byte per pixel against 4 in the reference; bgr and bgra both hold 4.
    ASSERT_EQ(load.pixels.size() * (format == grayscale ? 4 : 1), expected.size());
    if (format == grayscale) {
      for (size_t i = 0; i < load.pixels.size(); ++i) {
        // Blue, green and red are equal in a grey pixel, so comparing the first of the four is
        // enough.
        ASSERT_EQ(load.pixels[i], expected[i * 4]) << "pixel " << i;
      }
      if (name == "grey1.png" || name == "grey1_trns.png") {
        // One-bit samples must be stretched to the full range; a 1 left as 1 would look almost
        // black.
        for (uint8_t v : load.pixels) {
          ASSERT_TRUE(v == 0 || v == 255);
        }
      }
      continue;
    }
    // bgr keeps a fourth byte: 0, or a palette's transparency.
    for (size_t i = 0; i < expected.size(); i += 4) {
      // ImageMagick reports opaque pixels with alpha 255 where the reader leaves 0, so the
      // reference is adjusted except for the palette file with transparency.
      if (format == bgr) expected[i + 3] = name == "palette_trns.png" ? expected[i + 3] : 0;
      ASSERT_EQ(std::vector<uint8_t>(load.pixels.begin() + i, load.pixels.begin() + i + 4),
                std::vector<uint8_t>(expected.begin() + i, expected.begin() + i + 4))
          << "pixel " << i / 4;
    }
  }
}

TEST_F(PngInterop, TruncatedAndCorruptCopiesLoadOrFail) {
  for (const std::string& name : MakeCorpus()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(Path(name));
    // The files are small enough to try each length. Even a cut that only loses the end of the
    // closing chunk must fail.
    for (size_t length = 0; length < bytes.size(); ++length) {
      std::pair<int, std::string> failure = PngFailure(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
      ASSERT_NE(failure.first, -1) << "cut at " << length;
      ASSERT_TRUE(failure.first >= 10 && failure.first <= 12) << failure.second;
    }
    // Starts behind the 8-byte signature, so the changes hit chunks and not the file type check.
    for (size_t i = 8; i < bytes.size(); ++i) {
      std::vector<uint8_t> corrupt = bytes;
      // The mask is between 1 and 255, so the byte is different in each copy.
      corrupt[i] ^= uint8_t(1 + i % 255);
      int cause = PngFailure(corrupt).first;
      ASSERT_TRUE(cause == -1 || (cause >= 10 && cause <= 12)) << "byte " << i;
    }
  }
}

// One written format with what the file must then contain: the mode Pillow should report and the
// samples per pixel. bgr_565 expects RGB with 3, because PNG has no packed 16-bit pixels.
struct png_write_case_t {
  const char* name;
  format_e format;
  const char* pillow_mode;
  int channels;  // of the expected RGB(A)/L raw bytes
};

TEST_F(PngInterop, WrittenFilesReadBackInImageMagickAndPillow) {
  const int w = 13, h = 5;
  const png_write_case_t cases[] = {
      {"grayscale", grayscale, "L", 1},    {"bgr", bgr, "RGB", 3},
      {"bgra", bgra, "RGBA", 4},           {"bgr_565", bgr_565, "RGB", 3},
      {"bgra_4444", bgra_4444, "RGBA", 4},
  };
  for (const png_write_case_t& test : cases) {
    SCOPED_TRACE(test.name);
    image_c image(w, h, test.format);
    for (size_t i = 0; i < image.Size(); ++i) image.Data()[i] = Sample(int(i));
    // What the file must hold: the image as 8-bit samples, in file order (grey, or R, G, B and maybe A).
    image_c reference(image, test.channels == 1 ? grayscale : test.channels == 3 ? bgr : bgra);
    std::vector<uint8_t> raw;
    // Rebuilds the samples independently of the writer: the fourth byte of bgr is dropped, that of
    // bgra kept, and the colours turned round to R, G, B.
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = reference.Data() + size_t(i) * size_t(reference.Bpp() / 8);
      if (test.channels == 1) {
        raw.push_back(p[0]);
        continue;
      }
      raw.insert(raw.end(), {p[2], p[1], p[0]});
      if (test.channels == 4) raw.push_back(p[3]);
    }
    ofs_file_c out;
    WritePng(image, out);
    std::string png = Path(std::string(test.name) + ".png"), raw_path = Path(std::string(test.name) + ".raw");
    test_support::WriteBytes(png, std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()));
    test_support::WriteBytes(raw_path, raw);
    // The raw file has no header, so its size, depth and channel order must be given on the
    // command line.
    std::string type = test.channels == 1 ? "gray" : test.channels == 3 ? "rgb" : "rgba";
    std::string metric;
    // compare prints its count of differing pixels on the error stream, hence 2>&1. The exit
    // status is left unchecked because the printed number is the result.
    RunCommand("compare -metric AE -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 " + type + ":" +
                   ShellQuote(raw_path) + " " + ShellQuote(png) + " null: 2>&1",
               &metric);
    EXPECT_EQ(metric, "0");
    EXPECT_EQ(test_support::RunPython(std::string(IMAGE_TEST_DIR) + "/png_corpus.py",
                                      {"check", png, raw_path, test.pillow_mode}),
              0);
    std::string identify;
    RunCommand("identify -format %[channels] " + ShellQuote(png), &identify);
    // Equal pixels could also come from a grey image stored as RGB, so the kind of channels in the
    // file is checked separately.
    EXPECT_EQ(identify, test.channels == 1 ? "gray" : test.channels == 3 ? "srgb" : "srgba");
  }
}

}  // namespace

TEST(Png, ReadsBackWhatItWritesAndWindowsWriteOnlyTheirPixels) {
  image_c parent(9, 6, bgra);
  for (size_t i = 0; i < parent.Size(); ++i) parent.Data()[i] = Sample(int(i));
  sub_image_c window(parent, 2, 1, 5, 4);
  ofs_file_c out;
  WritePng(window, out);
  png_load_t load = LoadPng(std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()));
  ASSERT_EQ(load.format, bgra);
  ASSERT_EQ(load.pixels.size(), 5u * 4u * 4u);
  // A window row is 5 * 4 = 20 bytes. In the parent it starts one row down and 2 pixels, 8 bytes,
  // to the right, matching the window's offset of 2, 1.
  for (int y = 0; y < 4; ++y)
    EXPECT_EQ(0, std::memcmp(load.pixels.data() + y * 20, parent.Data() + (y + 1) * parent.Pitch() + 8, 20)) << y;
}

TEST(Png, SignatureProbeAndEmptyInput) {
  const std::vector<uint8_t> png = HeaderOnly(4, 4);
  // The probe says no only when a byte that is present differs from the signature: a short prefix
  // and even empty input count as PNG. It looks from the current position, so a file passes at 0
  // but not at 8, behind its signature.
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t position;
    bool is_png;
  } probes[] = {
      {png, 0, true},
      {{0x89, 'P', 'N'}, 0, true},
      {{0x89, 'P', 'X'}, 0, false},
      {{}, 0, true},
      {{'B', 'M'}, 0, false},
      {png, 8, false},
      {{'x', 0x89, 'P', 'N', 'G'}, 1, true},
  };
  for (const auto& probe : probes) {
    ifs_file_c file(probe.bytes.data(), uint32_t(probe.bytes.size()));
    file.Seek(int32_t(probe.position), 0);
    EXPECT_EQ(IsPngFile(file), probe.is_png);
    EXPECT_EQ(file.GetPosition(), probe.position) << "the probe consumes nothing";
  }
  // Empty input gets past the probe, so the error has to come from reading, as an unexpected end
  // and not as a wrong file type.
  std::pair<int, std::string> failure = PngFailure({});
  EXPECT_EQ(failure.first, file_error_c::invalid_data);
  EXPECT_NE(failure.second.find("Unexpected end of file"), std::string::npos) << failure.second;
}

TEST(Png, OversizedImagesAreRefusedBeforeAllocating) {
  const struct { uint32_t width, height; } sizes[] = {{32769, 1}, {1, 32769}, {16385, 16385}, {200000, 200000}};
  for (const auto& size : sizes) {
    // HeaderOnly computes a correct checksum, so the claimed size is what gets the file refused.
    // 16385x16385 breaks the limit on pixels with sides that are each allowed.
    std::pair<int, std::string> failure = PngFailure(HeaderOnly(size.width, size.height));
    EXPECT_EQ(failure.first, file_error_c::invalid_data) << size.width << "x" << size.height;
  }
  // At the limit the header is accepted; this file then lacks its image data.
  std::pair<int, std::string> failure = PngFailure(HeaderOnly(32768, 1));
  EXPECT_EQ(failure.first, file_error_c::invalid_data);
  // The failure is expected, but for another reason: 32768 is still an allowed side.
  EXPECT_EQ(failure.second.find("too large"), std::string::npos) << failure.second;
}

TEST(Png, ChunkLengthsAreBoundedBeforeLibpngAllocates) {
  // An uncounted run would report a peak of 0 and pass without measuring anything.
  if (!k_counts_allocations) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
  // 53 bytes: a 1x1 header, then a text chunk that declares almost 2 GiB and holds 12 bytes.
  std::vector<uint8_t> bytes = HeaderOnly(1, 1);
  // Drops the closing chunk, 12 bytes of length, kind and checksum, leaving 8 + 25 = 33. The 20
  // bytes below bring the file to 53.
  bytes.resize(bytes.size() - 12);
  // The length 7F FF FF F0 is just below 2^31, the most PNG allows, so the format itself does not
  // rule it out. After the kind follow the keyword, its zero and four letters.
  const uint8_t text[] = {0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'C', 'o',
                          'm',  'm',  'e',  'n',  't', 0,   'a', 'b', 'c', 'd'};
  bytes.insert(bytes.end(), text, text + sizeof text);
  ASSERT_EQ(bytes.size(), 53u);
  std::pair<int, std::string> failure;
  const size_t peak = PeakAllocation([&] { failure = PngFailure(bytes); });
  EXPECT_EQ(failure.first, file_error_c::invalid_data);
  EXPECT_FALSE(failure.second.empty());
  // Far below the declared length, so a reader that allocated the chunk before checking what the
  // file holds would exceed it.
  EXPECT_LT(peak, size_t(64) << 20);
}

TEST(Png, InvalidImageWritesNothing) {
  ofs_file_c out;
  // Not even the signature may be written for an image without pixels.
  WritePng(image_c(), out);
  EXPECT_EQ(out.GetSize(), 0u);
}
