/*
 * Checks ReadJpeg and WriteJpeg against cjpeg, djpeg and ImageMagick, and against damaged input.
 * The JpegInterop tests work in a scratch folder: MakeCorpus fills it with files, Djpeg decodes
 * one into a pnm_t, and ExpectDjpegPixels compares that with the loaded image. Damaged bytes go
 * through JpegFailure, which turns a file_error_c into a cause and a message so that a test can
 * accept either a load or a proper failure. The plain Jpeg tests need no outside tools and cover
 * windows, size limits and invalid images.
 */
#include "image/jpeg.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "image/sub_image.h"

#include <gtest/gtest.h>

#include "peak_allocation.h"
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace jpeg_test {

using test_support::ReadBytes;
using test_support::RunCommand;
using test_support::ShellQuote;

// Cause and message of the file_error_c that reading raises; cause -1 when it loads.
std::pair<int, std::string> JpegFailure(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  // Starts out valid so that the null check in the handler means something: an empty image would
  // pass it even if the reader released nothing.
  image_c image(2, 2, bgr);
  try {
    // Only file_error_c is turned into a result. Another exception type leaves this function and
    // fails the test.
    ReadJpeg(image, file);
  } catch (const file_error_c& _error) {
    EXPECT_EQ(image.Data(), nullptr) << "a failed read leaves the image released";
    return {_error.GetCause(), _error.what()};
  }
  return {-1, ""};
}

std::vector<uint8_t> Bytes(const ofs_file_c& _file) {
  return std::vector<uint8_t>(_file.GetData(), _file.GetData() + _file.GetSize());
}

// A binary PGM or PPM: its channel count (1 or 3), size and samples.
struct pnm_t {
  int channels = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;
};

// The header is text and the samples are binary, so the stream is used just to find where the
// samples begin; they are then cut from the string itself.
pnm_t ParsePnm(const std::string& _text) {
  pnm_t pnm;
  std::istringstream in(_text);
  std::string magic;
  int max = 0;
  in >> magic >> pnm.width >> pnm.height >> max;
  // Exactly one whitespace byte separates the header from the samples. Skipping whitespace with >>
  // would also swallow leading samples that happen to equal a space or a newline.
  in.get();
  // An unknown magic gives 0 channels, so the size check below fails as soon as there are any
  // samples.
  pnm.channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
  size_t offset = size_t(in.tellg());
  pnm.samples.assign(_text.begin() + long(offset), _text.end());
  EXPECT_EQ(pnm.samples.size(), size_t(pnm.width) * size_t(pnm.height) * size_t(pnm.channels));
  return pnm;
}

// Fixture for the tests that run outside tools. Path puts a name into the folder chosen in SetUp,
// so the other helpers rely on SetUp having run.
class JpegInterop : public ::testing::Test {
 protected:
  void SetUp() override { folder = test_support::ScratchDir(); }

  std::string Path(const std::string& _name) const { return folder + "/" + _name; }

  // Colour and grey sources made by ImageMagick, encoded by cjpeg and ImageMagick.
  std::vector<std::string> MakeCorpus() {
    // 45x29 is a multiple of 8 on neither side, so the files have partly filled blocks at the
    // right and bottom edges. The grey source is derived from this one and has to come second.
    EXPECT_EQ(RunCommand("convert -seed 5 -size 45x29 plasma:fractal " + ShellQuote(Path("colour.ppm"))), 0);
    EXPECT_EQ(
        RunCommand("convert " + ShellQuote(Path("colour.ppm")) + " -colorspace Gray " + ShellQuote(Path("grey.pgm"))),
        0);
    // Each pair is an output name and the cjpeg arguments, source included. Between them they vary
    // the scan type, restart markers, chroma sampling, colour space and transform.
    const std::vector<std::pair<std::string, std::string>> cjpeg = {
        {"colour.jpg", "colour.ppm"},
        {"grey.jpg", "grey.pgm"},
        {"progressive.jpg", "-progressive colour.ppm"},
        {"restart.jpg", "-restart 1 -sample 1x1 colour.ppm"},
        {"optimized.jpg", "-optimize -quality 95 -sample 2x1 grey.pgm"},
        {"wide.jpg", "-sample 2x1 colour.ppm"},
        {"tall.jpg", "-sample 1x2 colour.ppm"},
        {"rgb.jpg", "-rgb colour.ppm"},
        {"float.jpg", "-dct float -sample 2x2 -quality 30 colour.ppm"},
    };
    // The arguments go to the shell unquoted because they must split into words, and the cd lets
    // them name the sources without a path.
    for (const auto& [name, arguments] : cjpeg)
      EXPECT_EQ(RunCommand("cd " + ShellQuote(folder) + " && cjpeg " + arguments + " > " + name), 0) << name;
    // Only the JPEG names are returned; the PPM and PGM sources stay in the folder but would not
    // load as JPEG.
    std::vector<std::string> names;
    for (const auto& entry : cjpeg) names.push_back(entry.first);
    return names;
  }

  pnm_t Djpeg(const std::string& _path) {
    std::string out;
    // With -pnm, djpeg writes a PGM for a grey file and a PPM for a colour one, so the magic read
    // by ParsePnm also tells which kind the file was.
    EXPECT_EQ(RunCommand("djpeg -pnm " + ShellQuote(_path), &out), 0);
    return ParsePnm(out);
  }

  // Expects the image to hold djpeg's decoding: grey as it is, colour as B, G, R, 0.
  void ExpectDjpegPixels(const image_c& _image, const pnm_t& _pnm) {
    // A failing ASSERT leaves only this helper, and the calling test goes on. The size checks must
    // come first, because the loop indexes both buffers by the size of the PNM.
    ASSERT_EQ(_image.Format(), _pnm.channels == 1 ? grayscale : bgr);
    ASSERT_EQ(_image.Width(), _pnm.width);
    ASSERT_EQ(_image.Height(), _pnm.height);
    for (int y = 0; y < _pnm.height; ++y)
      for (int x = 0; x < _pnm.width; ++x) {
        // The image is addressed by its pitch and by whole pixels, 1 byte for grayscale and 4 for
        // bgr, while the PNM rows are packed with 1 or 3 bytes per pixel.
        const uint8_t* p = _image.Data() + size_t(y) * _image.Pitch() + size_t(x) * size_t(_image.Bpp() / 8);
        const uint8_t* s = _pnm.samples.data() + (size_t(y) * size_t(_pnm.width) + size_t(x)) * size_t(_pnm.channels);
        if (_pnm.channels == 1) {
          ASSERT_EQ(p[0], s[0]) << x << "," << y;
        } else {
          ASSERT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>({s[2], s[1], s[0], 0})) << x << "," << y;
        }
      }
  }

  std::string folder;
};

TEST_F(JpegInterop, DecodesLikeDjpeg) {
  // djpeg's RGB samples are the bytes of the scanline-by-scanline RGB decoding the reader once did.
  std::vector<std::string> paths;
  for (const std::string& name : MakeCorpus()) paths.push_back(Path(name));
  const std::string seeds = std::string(IMAGE_TEST_DIR) + "/../../../fuzz/seeds/fuzz_jpeg";
  for (const std::string& name : test_support::FolderEntries(seeds)) paths.push_back(seeds + "/" + name);
  // MakeCorpus supplies 9 names, so this demands at least 4 seeds and keeps an empty seed folder
  // from passing unnoticed.
  ASSERT_GE(paths.size(), 13u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> bytes = ReadBytes(path);
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    image_c image;
    ReadJpeg(image, file);
    ExpectDjpegPixels(image, Djpeg(path));
    // The reader has to consume the file up to its last byte, neither stopping short nor leaving
    // its read-ahead uncounted.
    EXPECT_EQ(file.GetPosition(), bytes.size());
  }
}

TEST_F(JpegInterop, StopsAfterTheImageAndRefusesCmyk) {
  // Called for the files it leaves in the folder; the names are not needed.
  MakeCorpus();
  // Data after the image stays unread.
  std::vector<uint8_t> bytes = ReadBytes(Path("grey.jpg"));
  // Taken before the tail is added, as this is where reading must stop even though more data is
  // available.
  const size_t length = bytes.size();
  bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  image_c image;
  ReadJpeg(image, file);
  EXPECT_EQ(file.GetPosition(), length);
  EXPECT_EQ(image.Format(), grayscale);

  ASSERT_EQ(
      RunCommand("convert " + ShellQuote(Path("colour.ppm")) + " -colorspace CMYK " + ShellQuote(Path("cmyk.jpg"))), 0);
  std::pair<int, std::string> cmyk = JpegFailure(ReadBytes(Path("cmyk.jpg")));
  EXPECT_EQ(cmyk.first, file_error_c::invalid_data);
  EXPECT_NE(cmyk.second.find("Unsupported color depth"), std::string::npos) << cmyk.second;
}

TEST_F(JpegInterop, ProgressiveImagesWithHugeCoefficientBuffersFailFast) {
  // Without counting, PeakAllocation returns 0 and the limit at the end would hold for any reader.
  if (!k_counts_allocations) GTEST_SKIP() << "allocations are counted only under AddressSanitizer";
  ASSERT_EQ(RunCommand("convert -size 16x16 gradient: " + ShellQuote(Path("small.ppm"))), 0);
  // -progressive makes the decoder keep coefficients for the whole image, and -sample 1x1 keeps
  // the chroma components at full size.
  ASSERT_EQ(RunCommand("cjpeg -progressive -sample 1x1 " + ShellQuote(Path("small.ppm")) + " > " +
                       ShellQuote(Path("small.jpg"))),
            0);
  // The frame header claims 16384 x 16384 pixels in three full-size components: 1.5 GiB of coefficients.
  std::vector<uint8_t> bytes = ReadBytes(Path("small.jpg"));
  // The search starts behind the 2-byte start marker and looks for FF C2, the progressive frame
  // header. The bound of 9 keeps the bytes patched below inside the vector.
  size_t frame = 2;
  while (frame + 9 < bytes.size() && !(bytes[frame] == 0xFF && bytes[frame + 1] == 0xC2)) ++frame;
  ASSERT_LT(frame + 9, bytes.size());
  // Height is at offset 5 and width at 7, after the marker, the length and the precision byte.
  // Both are big-endian, so 40 00 is 16384.
  for (size_t i : {frame + 5, frame + 7}) {
    bytes[i] = 0x40;
    bytes[i + 1] = 0x00;
  }
  std::pair<int, std::string> failure;
  const size_t peak = PeakAllocation([&] { failure = JpegFailure(bytes); });
  EXPECT_EQ(failure.first, file_error_c::invalid_data);
  EXPECT_NE(failure.second.find("too large"), std::string::npos) << failure.second;
  // 64 MiB is a 24th of the claimed coefficients, so the refusal must come before they are
  // allocated.
  EXPECT_LT(peak, size_t(64) << 20);
}

TEST_F(JpegInterop, TruncatedAndCorruptCopiesLoadOrFail) {
  for (const std::string& name : MakeCorpus()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(Path(name));
    // Half a file still has its start, so the cause must be the missing rest and not an
    // unrecognised format.
    std::pair<int, std::string> middle =
        JpegFailure(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
    EXPECT_EQ(middle.first, file_error_c::invalid_data);
    EXPECT_NE(middle.second.find("Premature end of input file"), std::string::npos) << middle.second;
    // The step grows with the position: the first 64 lengths are tried one by one, while around
    // 640 the step is 11. That covers the headers densely and keeps the run short.
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 64) {
      int cause = JpegFailure(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length))).first;
      // A cut file must never load, so -1 is not accepted here, unlike for the changed bytes
      // below.
      ASSERT_TRUE(cause >= 10 && cause <= 12) << "cut at " << length;
    }
    for (size_t i = 0; i < bytes.size(); i += 1 + i / 128) {
      std::vector<uint8_t> corrupt = bytes;
      // The mask runs from 1 to 255 and is never 0, so the byte really changes. Some changes still
      // leave a file that decodes.
      corrupt[i] ^= uint8_t(1 + i % 255);
      int cause = JpegFailure(corrupt).first;
      ASSERT_TRUE(cause == -1 || (cause >= 10 && cause <= 12)) << "byte " << i;
    }
  }
}

TEST_F(JpegInterop, WritesWhatCjpegWritesAtTheDefaultQuality) {
  const int w = 220, h = 90;  // several 4096-byte buffers of output
  struct write_case_t {
    const char* name;
    format_e format;
    bool grey;
  } cases[] = {{"grayscale", grayscale, true}, {"bgr", bgr, false}, {"bgra", bgra, false}, {"bgr_565", bgr_565, false}};
  for (const write_case_t& test : cases) {
    SCOPED_TRACE(test.name);
    image_c image(w, h, test.format);
    uint32_t seed = 7;
    for (size_t i = 0; i < image.Size(); ++i) {
      seed = seed * 1103515245 + 12345;
      // Bits 20 to 27 are used because the low bits of such a generator repeat after short cycles.
      // The fixed seed gives the same bytes on each run.
      image.Data()[i] = uint8_t(seed >> 20);
    }
    // cjpeg gets the same pixels as a PGM or PPM: the library defaults on both sides make the same bytes.
    image_c reference(image, test.grey ? grayscale : bgr);
    std::string pnm =
        std::string(test.grey ? "P5" : "P6") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // The samples come from the converted copy, so bgr_565 is already widened to 8 bits per
    // channel here. Colour is turned round from B, G, R to the R, G, B of a PPM.
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* p = reference.Data() + size_t(i) * size_t(reference.Bpp() / 8);
      if (test.grey)
        pnm += char(p[0]);
      else
        pnm += {char(p[2]), char(p[1]), char(p[0])};
    }
    test_support::WriteText(Path("source.pnm"), pnm);
    ASSERT_EQ(RunCommand("cjpeg " + ShellQuote(Path("source.pnm")) + " > " + ShellQuote(Path("cjpeg.jpg"))), 0);

    ofs_file_c out;
    WriteJpeg(image, out);
    std::vector<uint8_t> ours = Bytes(out);
    EXPECT_GT(ours.size(), 8192u);
    EXPECT_EQ(ours, ReadBytes(Path("cjpeg.jpg")));

    test_support::WriteBytes(Path("ours.jpg"), ours);
    // JPEG loses detail, so the file read back is compared with djpeg's decoding of the same file
    // and not with the source pixels.
    ifs_file_c file(ours.data(), uint32_t(ours.size()));
    image_c back;
    ReadJpeg(back, file);
    ExpectDjpegPixels(back, Djpeg(Path("ours.jpg")));
  }
}

TEST(Jpeg, WindowsWriteOnlyTheirPixels) {
  image_c parent(40, 30, bgr);
  // A row is 40 * 4 = 160 bytes, so i / 160 adds the row number. Without it the rows would repeat
  // every 8 lines, as 160 * 13 is 32 modulo 256.
  for (size_t i = 0; i < parent.Size(); ++i) parent.Data()[i] = uint8_t(i * 13 + i / 160);
  // 24x17 pixels from column 3, row 5. Between two of its rows lie 16 pixels of the parent, which
  // a writer ignoring the modulo would encode.
  sub_image_c window(parent, 3, 5, 24, 17);
  image_c copy(window);  // the same pixels without a modulo
  ofs_file_c from_window, from_copy;
  WriteJpeg(window, from_window);
  WriteJpeg(copy, from_copy);
  EXPECT_EQ(Bytes(from_window), Bytes(from_copy));
}

TEST(Jpeg, RefusesWhatIsNoJpegAndOversizedImages) {
  std::pair<int, std::string> failure = JpegFailure({'G', 'I', 'F', '8', '9', 'a'});
  EXPECT_EQ(failure.first, file_error_c::invalid_data);
  // The message quotes the first two bytes: 0x47 is G and 0x49 is I.
  EXPECT_NE(failure.second.find("Not a JPEG file: starts with 0x47 0x49"), std::string::npos) << failure.second;
  EXPECT_EQ(JpegFailure({}).first, file_error_c::invalid_data);

  // A small grey JPEG whose frame header claims other sizes.
  image_c grey(8, 8, grayscale);
  std::memset(grey.Data(), 90, grey.Size());
  ofs_file_c out;
  WriteJpeg(grey, out);
  std::vector<uint8_t> bytes = Bytes(out);
  // The same search as in the progressive test, but for FF C0, the baseline frame header that the
  // writer produces.
  size_t frame = 2;
  while (frame + 9 < bytes.size() && !(bytes[frame] == 0xFF && bytes[frame + 1] == 0xC0)) ++frame;
  ASSERT_LT(frame + 9, bytes.size());
  // The first two exceed the limit on one side. 16385x16385 has sides that are small enough but
  // just over 2^28 pixels, and 65000x65000 comes close to the largest size the 16-bit fields can
  // hold.
  const struct { int width, height; } sizes[] = {{32769, 1}, {1, 32769}, {16385, 16385}, {65000, 65000}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> patched = bytes;
    // Height precedes width, high byte first: 32769 becomes 80 01.
    patched[frame + 5] = uint8_t(size.height >> 8);
    patched[frame + 6] = uint8_t(size.height);
    patched[frame + 7] = uint8_t(size.width >> 8);
    patched[frame + 8] = uint8_t(size.width);
    failure = JpegFailure(patched);
    EXPECT_EQ(failure.first, file_error_c::invalid_data) << size.width << "x" << size.height;
    EXPECT_NE(failure.second.find("too large"), std::string::npos) << failure.second;
  }
}

TEST(Jpeg, InvalidImageWritesNothing) {
  ofs_file_c out;
  // A default image has no pixels; writing it raises nothing and leaves the output empty.
  WriteJpeg(image_c(), out);
  EXPECT_EQ(out.GetSize(), 0u);
}

}  // namespace jpeg_test
