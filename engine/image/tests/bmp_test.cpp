/*
 * Checks ReadBmp and WriteBmp at two levels. The first tests build small files in memory with Bmp
 * from a bmp_spec_t, decode them with Read or CauseOf, and compare pixels and error causes with
 * values written in the tests; Written captures the writer's output for layout checks. The
 * BmpInterop tests compare with other software instead, and need ImageMagick's convert and
 * compare, python3 and Pillow on the machine. ExpectDamageHandled feeds cut and altered copies of
 * the corpus files to the reader.
 */
#include "image/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/file_error.h"
#include "image_checks.h"
#include "support.h"

namespace {

void Put16(std::vector<uint8_t>& _bytes, size_t _at, uint32_t _value) { PutLe16(&_bytes[_at], _value); }
void Put32(std::vector<uint8_t>& _bytes, size_t _at, uint32_t _value) { PutLe32(&_bytes[_at], _value); }

// A bitmap of the given header fields: header, then _extra (masks, colour table), then _pixels.
struct bmp_spec_t {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bits = 24;
  uint32_t compression = 0;
  // The header size also decides where masks go: with 40 bytes they belong in extra, from 56 on in
  // header_masks.
  uint32_t header_size = 40;
  uint32_t colours_used = 0;
  uint32_t header_masks[4] = {0, 0, 0, 0};  // at offsets 40..52 of a header of 56 bytes or more
  std::vector<uint8_t> extra;
  // Taken as they are, so the rows must include their padding to 4 bytes.
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Bmp(const bmp_spec_t& _spec) {
  // Header and table precede the pixels: a 40-byte header with a 1024-byte table puts them at 14 +
  // 40 + 1024 = 1078. Nothing is validated, so a test can describe a file that contradicts itself.
  const uint32_t offset = 14 + _spec.header_size + uint32_t(_spec.extra.size());
  std::vector<uint8_t> bytes(offset, 0);
  bytes[0] = 'B', bytes[1] = 'M';
  Put32(bytes, 2, offset + uint32_t(_spec.pixels.size()));
  Put32(bytes, 10, offset);
  Put32(bytes, 14, _spec.header_size);
  Put32(bytes, 18, uint32_t(_spec.width));
  Put32(bytes, 22, uint32_t(_spec.height));
  Put16(bytes, 26, 1);
  Put16(bytes, 28, _spec.bits);
  Put32(bytes, 30, _spec.compression);
  Put32(bytes, 46, _spec.colours_used);
  // A 40-byte header ends at offset 54, where these masks would start, so writing them would run
  // into extra.
  if (_spec.header_size >= 56)
    for (int i = 0; i < 4; ++i) Put32(bytes, 14 + 40 + 4 * i, _spec.header_masks[i]);
  std::copy(_spec.extra.begin(), _spec.extra.end(), bytes.begin() + 14 + _spec.header_size);
  bytes.insert(bytes.end(), _spec.pixels.begin(), _spec.pixels.end());
  return bytes;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> _words) {
  std::vector<uint8_t> bytes(_words.size() * 4);
  size_t at = 0;
  for (uint32_t w : _words) Put32(bytes, at, w), at += 4;
  return bytes;
}

// A 256-entry grey table (entry i = i, i, i, 0).
std::vector<uint8_t> GreyTable(size_t _entries = 256) {
  std::vector<uint8_t> table(_entries * 4, 0);
  for (size_t i = 0; i < _entries; ++i) table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = uint8_t(i);
  return table;
}

image_c Read(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  image_c image;
  ReadBmp(image, file);
  return image;
}

// The cause ReadBmp raises (-1 for none), with the message and the image left empty.
int CauseOf(const std::vector<uint8_t>& _bytes, std::string* _message = nullptr) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  // Starts out with pixels, so the null check in the handler shows that the reader emptied it and
  // not that it was empty all along.
  image_c image(4, 4, bgra);
  try {
    ReadBmp(image, file);
  } catch (const file_error_c& _error) {
    EXPECT_EQ(image.Data(), nullptr);
    if (_message) *_message = _error.what();
    return _error.GetCause();
  }
  return -1;
}

std::vector<uint8_t> Written(const image_c& _image) {
  ofs_file_c out;
  WriteBmp(_image, out);
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

TEST(BmpRead, PaletteFilesAreGreyOnlyWhenEveryEntryIs) {
  bmp_spec_t spec;
  spec.bits = 8;
  spec.extra = GreyTable();
  spec.pixels = {7, 200, 0, 0, 1, 2, 0, 0};  // bottom row first, rows of 4 bytes
  image_c grey = Read(Bmp(spec));
  EXPECT_EQ(grey.Format(), grayscale);
  EXPECT_EQ(Bytes(grey), (std::vector<uint8_t>{1, 2, 7, 200}));

  // Entry 200 is now blue 200, green 200, red 99; pixel 3, the bottom right one, uses it and reads
  // as 0x63C8C8.
  spec.extra[4 * 200 + 2] = 99;  // one red value off the grey line
  image_c colour = Read(Bmp(spec));
  EXPECT_EQ(colour.Format(), bgr);
  EXPECT_EQ(GetLe32(colour.Data() + 4 * 3), 0x63C8C8u);

  // A table that does not fit the info area is replaced by a grey ramp (4 bits: 17 per step).
  spec.bits = 4;
  spec.colours_used = 0;
  // Sixteen entries need 64 bytes and only 60 are there. The zeros would decode to black, so the
  // values expected below can come only from the ramp.
  spec.extra.assign(16 * 4 - 4, 0);
  // The second stored row is the top one: 0x20 holds indices 2 and 0, giving 34 and 0, and 0x1F
  // holds 1 and 15, giving 17 and 255.
  spec.pixels = {0x1F, 0, 0, 0, 0x20, 0, 0, 0};
  image_c ramp = Read(Bmp(spec));
  EXPECT_EQ(ramp.Format(), grayscale);
  EXPECT_EQ(Bytes(ramp), (std::vector<uint8_t>{34, 0, 17, 255}));

  // Colours used below the table size: the rest stays entry 0 (black), 1-bit rows read the high bit first.
  spec.bits = 1;
  spec.colours_used = 1;
  spec.extra = Words({0x00336699});
  // The top row 0x40 has bits 0, 1: the one given colour, then the black entry 1. The bottom row
  // 0x80 starts with entry 1.
  spec.pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  image_c one = Read(Bmp(spec));
  EXPECT_EQ(one.Format(), bgr);
  EXPECT_EQ(GetLe32(one.Data()), 0x336699u);
  EXPECT_EQ(GetLe32(one.Data() + 4), 0u);
  EXPECT_EQ(GetLe32(one.Data() + 8), 0u);
}

TEST(BmpRead, DirectColourDepths) {
  struct case_t {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    uint32_t header_size;
    std::vector<uint8_t> extra;
    uint32_t header_masks[4];
    std::vector<uint8_t> pixel;  // one stored pixel
    format_e format;
    std::vector<uint8_t> expected;
  };
  // Masks that match a packed 16-bit format keep the pixel's raw bytes; other masks are decoded to
  // 8 bits per channel. In 10-10-10-2 the word is 0x800003FF: blue 0x3FF keeps its top bits as
  // 255, green and red are 0, and alpha 2 of 3 becomes 2 * 255 / 3 = 170. In the odd 16-bit case
  // the word is 0x803F: blue is 31 of 31, red is 16 of 31, or 16 * 255 / 31 = 131 rounded down,
  // and the alpha bit gives 255.
  const case_t cases[] = {
      {"24 bits", 24, 0, 40, {}, {}, {1, 2, 3}, bgr, {1, 2, 3, 0}},
      {"32 bits plain", 32, 0, 40, {}, {}, {1, 2, 3, 4}, bgr, {1, 2, 3, 4}},
      {"16 bits plain", 16, 0, 40, {}, {}, {0x34, 0x12}, bgr_555, {0x34, 0x12}},
      {"565", 16, 3, 40, Words({0xF800, 0x7E0, 0x1F}), {}, {0x34, 0x12}, bgr_565, {0x34, 0x12}},
      {"5551 in a v4 header", 16, 3, 108, {}, {0x7C00, 0x3E0, 0x1F, 0x8000}, {0x34, 0x92}, bgra_5551, {0x34, 0x92}},
      {"444", 16, 3, 56, {}, {0xF00, 0xF0, 0xF, 0}, {0x34, 0x02}, bgr_444, {0x34, 0x02}},
      {"4444", 16, 3, 56, {}, {0xF00, 0xF0, 0xF, 0xF000}, {0x34, 0xF2}, bgra_4444, {0x34, 0xF2}},
      // Red and blue swapped: the decode puts the channels in B, G, R order.
      {"32 bits swapped", 32, 3, 40, Words({0xFF, 0xFF00, 0xFF0000}), {}, {1, 2, 3, 4}, bgr, {3, 2, 1, 0}},
      {"32 bits alpha", 32, 3, 124, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {1, 2, 3, 4}, bgra, {1, 2, 3, 4}},
      // 10-10-10-2: wide masks keep their top 8 bits, the 2-bit alpha is scaled to 0..255.
      {"10-10-10-2",
       32,
       3,
       56,
       {},
       {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
       {0xFF, 0x03, 0x00, 0x80},
       bgra,
       {0xFF, 0x00, 0x00, 170}},
      // 16 bits outside the table: 5-5-5-1 with alpha in bit 0 goes through the decode to bgra.
      {"16 bits odd", 16, 3, 56, {}, {0xF800, 0x7C0, 0x3E, 0x1}, {0x3F, 0x80}, bgra, {255, 0, 131, 255}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    bmp_spec_t spec;
    spec.width = 1;
    spec.height = 1;
    spec.bits = c.bits;
    spec.compression = c.compression;
    spec.header_size = c.header_size;
    spec.extra = c.extra;
    std::memcpy(spec.header_masks, c.header_masks, sizeof spec.header_masks);
    spec.pixels = c.pixel;
    spec.pixels.resize(4, 0);
    image_c image = Read(Bmp(spec));
    EXPECT_EQ(image.Format(), c.format);
    EXPECT_EQ(Bytes(image), c.expected);
  }
}

TEST(BmpRead, RowsBottomUpUnlessHeightIsNegative) {
  bmp_spec_t spec;
  spec.width = 1;
  spec.height = 2;
  // Two rows of one pixel each, three bytes and one of padding: the 1s are stored first, the 2s
  // second. With a positive height the second is the top row.
  spec.pixels = {1, 1, 1, 0, 2, 2, 2, 0};
  EXPECT_EQ(Read(Bmp(spec)).Data()[0], 2);
  spec.height = -2;
  image_c top_down = Read(Bmp(spec));
  EXPECT_EQ(top_down.Height(), 2);
  EXPECT_EQ(top_down.Data()[0], 1);
}

TEST(BmpRead, RunLengthRuns) {
  bmp_spec_t spec;
  spec.width = 8;
  spec.height = 2;
  spec.extra = GreyTable();
  spec.extra[0] = spec.extra[1] = spec.extra[2] = 9;  // entry 0 shows where nothing was written
  spec.bits = 8;
  spec.compression = 1;
  // Row 0: absolute run of 3 (1 padding byte), encoded run of 2; a run past the row's end is dropped.
  // Row 1: delta (+1, 0), absolute run of 4 (no padding), then end of bitmap.
  spec.pixels = {0, 3, 10, 11, 12, 0xEE, 2, 20, 9, 30, 0, 0, 0, 2, 1, 0, 0, 4, 40, 41, 42, 43, 0, 1};
  image_c rle8 = Read(Bmp(spec));
  EXPECT_EQ(Bytes(rle8), (std::vector<uint8_t>{9, 40, 41, 42, 43, 9, 9, 9, 10, 11, 12, 20, 20, 9, 9, 9}));

  spec.bits = 4;
  spec.compression = 2;
  spec.extra.resize(16 * 4);
  // Row 0: absolute runs of 3 (2 bytes, no padding) and 5 (3 bytes + 1 padding). Row 1: encoded run of 5.
  spec.pixels = {0, 3, 0x12, 0x30, 0, 5, 0x45, 0x67, 0x80, 0, 0, 0, 5, 0xAB, 0, 1};
  image_c rle4 = Read(Bmp(spec));
  EXPECT_EQ(Bytes(rle4), (std::vector<uint8_t>{10, 11, 10, 11, 10, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8}));

  spec.height = -2;
  EXPECT_EQ(CauseOf(Bmp(spec)), 12);
}

TEST(BmpRead, BadHeadersAndSizes) {
  bmp_spec_t good;
  good.width = 1;
  good.height = 1;
  good.pixels = {1, 2, 3, 0};
  const std::vector<uint8_t> base = Bmp(good);
  auto with = [&](size_t _at, uint32_t _value) {
    std::vector<uint8_t> bytes = base;
    Put32(bytes, _at, _value);
    return bytes;
  };
  std::string message;
  struct case_t {
    const char* name;
    std::vector<uint8_t> bytes;
    // In this table 10 goes with data that ends too early or a header that does not fit, 11 with a
    // wrong signature and 12 with values out of range.
    int cause;
  } cases[] = {
      {"short", std::vector<uint8_t>(base.begin(), base.begin() + 13), 10},
      {"not BM", with(0, 0x4D43), 11},
      {"file size past the end", with(2, uint32_t(base.size() + 1)), 10},
      {"pixel offset below 14", with(10, 13), 12},
      {"pixel offset past the end", with(10, uint32_t(base.size() + 1)), 10},
      {"info area below 40", with(10, 14 + 39), 10},
      {"header larger than the info area", with(14, 41), 10},
      {"rows missing", with(2, uint32_t(base.size() - 1)), 10},
      {"width 0", with(18, 0), 12},
      {"negative width", with(18, uint32_t(-3)), 12},
      {"height 0", with(22, 0), 12},
      {"height INT_MIN", with(22, uint32_t(INT_MIN)), 12},
      {"width above 32768", with(18, 32769), 12},
      {"height below -32768", with(22, uint32_t(-32769)), 12},
      {"too many pixels",
       [&] {
         // Either side alone is within the limit of 32768, so what is refused is the product,
         // 268,468,224 pixels.
         std::vector<uint8_t> bytes = with(18, 32768);
         Put32(bytes, 22, 8193);
         return bytes;
       }(),
       12},
      {"bit fields without masks",
       [&] {
         // Compression 3 calls for masks, but the pixels start right after the 40-byte header, so
         // there is no room for them.
         std::vector<uint8_t> bytes = with(30, 3);
         Put16(bytes, 28, 32);
         return bytes;
       }(),
       10},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CauseOf(c.bytes), c.cause);
  }
  // Depths and compressions outside the table.
  for (uint32_t bits_compression : {2u, 8u | 3u << 16, 24u | 1u << 16, 8u | 4u << 16}) {
    // Each number carries the depth in its low half and the compression in its high half: 8 | 3 <<
    // 16 is 8 bits with bit fields.
    std::vector<uint8_t> bytes = base;
    Put16(bytes, 28, bits_compression & 0xFFFF);
    Put32(bytes, 30, bits_compression >> 16);
    EXPECT_EQ(CauseOf(bytes, &message), 12) << bits_compression;
    EXPECT_NE(message.find("Unsupported color format"), std::string::npos);
  }
  // The largest side that passes still loads (only as many rows as the file holds are needed).
  good.width = 1;
  good.height = -32768;
  // Four bytes for each of the 32768 rows; a height of -32768 is still allowed, while -32769 fails
  // above.
  good.pixels.assign(4 * 32768, 7);
  EXPECT_EQ(Read(Bmp(good)).Height(), 32768);
}

TEST(BmpRead, ProbeAndPosition) {
  bmp_spec_t spec;
  spec.width = 1;
  spec.height = 1;
  spec.pixels = {1, 2, 3, 0};
  std::vector<uint8_t> bytes = Bmp(spec);
  const size_t size = bytes.size();
  // A byte past the size recorded in the header: the reader must stop at the recorded end, so the
  // position is checked against size and not the buffer's length.
  bytes.push_back(0x55);
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  EXPECT_TRUE(IsBmpFile(file));
  EXPECT_EQ(file.GetPosition(), 0u);
  image_c image;
  ReadBmp(image, file);
  EXPECT_EQ(file.GetPosition(), size);
  ifs_file_c short_file(bytes.data(), 13);
  EXPECT_FALSE(IsBmpFile(short_file));
  ifs_file_c other(bytes.data() + 1, 20);
  EXPECT_FALSE(IsBmpFile(other));
}

TEST(BmpWrite, LayoutsPerFormat) {
  // The offsets add up from the parts: 14 + 40 = 54 plain, 54 + 1024 = 1078 with the grey table,
  // and 14 + 56 + 12 = 82 where three masks follow the 56-byte header.
  struct case_t {
    format_e format;
    uint32_t offset, header_size, bits, compression;
    uint32_t masks[4];
  } cases[] = {
      {grayscale, 1078, 40, 8, 0, {0, 0, 0, 0}},
      {bgr, 54, 40, 24, 0, {0, 0, 0, 0}},
      {bgra, 82, 56, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {bgr_565, 82, 56, 16, 3, {0xF800, 0x7E0, 0x1F, 0}},
      {bgr_555, 54, 40, 16, 0, {0, 0, 0, 0}},
      {bgra_5551, 82, 56, 16, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}},
      {bgr_444, 82, 56, 16, 3, {0xF00, 0xF0, 0xF, 0}},
      {bgra_4444, 82, 56, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}},
      {alpha, 82, 56, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.format);
    const image_c source = Noise(3, 2, c.format, 5);
    const std::vector<uint8_t> bytes = Written(source);
    // Rows are rounded up to whole 32-bit words: three 24-bit pixels are 72 bits, and (72 + 31) /
    // 32 * 4 = 12 bytes.
    const uint32_t stride = (c.bits * 3 + 31) / 32 * 4;
    ASSERT_EQ(bytes.size(), c.offset + 2 * stride);
    const uint8_t* h = bytes.data() + 14;
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(GetLe32(bytes.data() + 2), bytes.size());
    EXPECT_EQ(GetLe32(bytes.data() + 10), c.offset);
    EXPECT_EQ(GetLe32(h), c.header_size);
    EXPECT_EQ(GetLe32(h + 4), 3u);
    EXPECT_EQ(GetLe32(h + 8), 2u);
    EXPECT_EQ(GetLe32(h + 12), 1u | c.bits << 16);
    EXPECT_EQ(GetLe32(h + 16), c.compression);
    EXPECT_EQ(GetLe32(h + 20), 2 * stride);
    EXPECT_EQ(GetLe32(h + 32), c.format == grayscale ? 256u : 0u);
    if (c.header_size == 56) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(GetLe32(h + 40 + 4 * i), c.masks[i]);
      // The colour masks are stored twice, inside the header and again right behind it; the alpha
      // mask is expected only in the header.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(GetLe32(h + 56 + 4 * i), c.masks[i]);
    }
    if (c.format == grayscale) {
      // Entry 77 of the table, 0x4D in all three colours and 0 in the fourth byte.
      EXPECT_EQ(GetLe32(h + 40 + 4 * 77), 0x4D4D4Du);
    }
    // Padding bytes are zero and the pixels read back (bgr through the 24-bit rows, alpha as bgra).
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t i = 3 * c.bits / 8; i < stride; ++i) EXPECT_EQ(bytes[c.offset + r * stride + i], 0) << r << i;
    const image_c back = Read(bytes);
    image_c expected(source);
    if (c.format == alpha) {
      // An alpha-only image comes back as bgra with black colours and the alpha in the fourth
      // byte.
      expected = image_c(3, 2, bgra);
      for (int i = 0; i < 6; ++i)
        std::memcpy(expected.Data() + 4 * i, "\0\0\0", 3), expected.Data()[4 * i + 3] = source.Data()[i];
    }
    // The 24-bit rows do not store bgr's fourth byte, so it is masked out of the comparison.
    if (c.format == bgr) {
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetLe32(back.Data() + 4 * i) & 0xFFFFFF, GetLe32(expected.Data() + 4 * i) & 0xFFFFFF);
    } else {
      EXPECT_EQ(back.Format(), expected.Format());
      EXPECT_EQ(Bytes(back), Bytes(expected));
    }
  }
  // Nothing for an invalid image; the output position ends after the file.
  EXPECT_TRUE(Written(image_c()).empty());
  // Begins at position 1 to show that the writer continues from there; 58 is 54 header bytes plus
  // one padded row.
  ofs_file_c out;
  out.WriteByte(1);
  WriteBmp(image_c(1, 1, bgr), out);
  EXPECT_EQ(out.GetPosition(), 1u + 58u);
}

namespace {

std::string Shell(const std::string& _command) {
  std::string out;
  EXPECT_EQ(test_support::RunCommand(_command, &out), 0) << _command;
  return out;
}

// ImageMagick's decoding: B, G, R, A bytes from the top row down.
std::string MagickBgra(const std::string& _path) {
  return Shell("convert " + test_support::ShellQuote(_path) + " -depth 8 bgra:-");
}

image_c LoadFile(const std::string& _path) {
  const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  image_c image;
  EXPECT_EQ(image.Load(file), image_base_c::bmp) << _path;
  return image;
}

// Compares an 8-bit-channel image with B, G, R, A bytes; grayscale against blue, bgr without its fourth byte.
void ExpectPixels(const image_c& _image, const std::string& _bgra) {
  const size_t count = size_t(_image.Width()) * size_t(_image.Height());
  ASSERT_EQ(_bgra.size(), count * 4);
  int bad = 0;
  for (size_t i = 0; i < count && bad < 5; ++i) {
    const uint8_t* want = reinterpret_cast<const uint8_t*>(_bgra.data()) + 4 * i;
    const uint8_t* got = _image.Data() + i * size_t(_image.Bpp() / 8);
    const int channels = _image.Format() == grayscale ? 1 : _image.Format() == bgr ? 3 : 4;
    for (int c = 0; c < channels; ++c) {
      if (got[c] != want[c]) {
        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << int(got[c]) << " != " << int(want[c]);
        ++bad;
      }
    }
  }
}

// A 16-bit image against ImageMagick's 8-bit decoding: every channel's raw bits are the top bits of its byte.
void ExpectPacked(const image_c& _image, const std::string& _bgra) {
  // Bit positions per channel within the 16-bit pixel; a width of 0 marks a channel the format
  // lacks, which is skipped.
  struct layout_t {
    int shift[4], bits[4];  // blue, green, red, alpha
  };
  const layout_t layout = _image.Format() == bgr_565     ? layout_t{{0, 5, 11, 0}, {5, 6, 5, 0}}
                          : _image.Format() == bgr_444   ? layout_t{{0, 4, 8, 0}, {4, 4, 4, 0}}
                          : _image.Format() == bgra_4444 ? layout_t{{0, 4, 8, 12}, {4, 4, 4, 4}}
                          : _image.Format() == bgra_5551 ? layout_t{{0, 5, 10, 15}, {5, 5, 5, 1}}
                                                         : layout_t{{0, 5, 10, 0}, {5, 5, 5, 0}};
  const size_t count = size_t(_image.Width()) * size_t(_image.Height());
  ASSERT_EQ(_bgra.size(), count * 4);
  int bad = 0;
  for (size_t i = 0; i < count && bad < 5; ++i) {
    const uint32_t raw = GetLe16(_image.Data() + 2 * i);
    for (int c = 0; c < 4; ++c) {
      if (layout.bits[c] == 0) continue;
      const uint32_t value = (raw >> layout.shift[c]) & ((1u << layout.bits[c]) - 1);
      // Comparing the top bits makes the way of widening irrelevant: a 5-bit 16 widened to 131 or
      // 132 gives 16 again when shifted right by 3.
      const uint32_t magick = uint8_t(_bgra[4 * i + size_t(c)]) >> (8 - layout.bits[c]);
      if (value != magick) {
        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << value << " != " << magick;
        ++bad;
      }
    }
  }
}

// Every truncation and a spread of byte changes either loads or raises cause 10, 11 or 12.
void ExpectDamageHandled(const std::vector<uint8_t>& _bytes) {
  // An error must have a cause from 10 to 12 and leave the image empty; an exception of another
  // type is not caught and fails the test.
  auto check = [](const std::vector<uint8_t>& _damaged) {
    ifs_file_c file(_damaged.data(), uint32_t(_damaged.size()));
    image_c image;
    try {
      ReadBmp(image, file);
    } catch (const file_error_c& _error) {
      EXPECT_GE(_error.GetCause(), 10);
      EXPECT_LE(_error.GetCause(), 12);
      EXPECT_EQ(image.Data(), nullptr);
    }
  };
  // Cuts at every length up to 140, where the headers lie, then at every 97th byte.
  for (size_t length = 0; length < _bytes.size(); length += length < 140 ? 1 : 97)
    check(std::vector<uint8_t>(_bytes.begin(), _bytes.begin() + long(length)));
  uint32_t seed = 11;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> damaged = _bytes;
    seed = seed * 214013 + 2531011;
    // Mostly the headers and tables, where the sizes live.
    const size_t at = (seed >> 8) % (i % 3 == 0 ? damaged.size() : std::min<size_t>(damaged.size(), 140));
    // Odd rounds write a pseudo-random byte; even rounds flip one bit, number i % 8.
    damaged[at] = uint8_t(i % 2 ? seed >> 24 : damaged[at] ^ (1u << (i % 8)));
    check(damaged);
  }
}

}  // namespace

TEST(BmpInterop, CorpusDecodesLikeImageMagick) {
  const std::string dir = test_support::ScratchDir();
  const std::string src = dir + "/src.png";
  // At 13 pixels a 24-bit row takes 39 bytes, so it needs a byte of padding. The seed fixes the
  // noise.
  Shell("convert -size 13x7 xc:red -seed 3 +noise Random -depth 8 PNG24:" + src);
  struct case_t {
    const char* name;
    const char* options;  // ImageMagick's; null for the files of the Python writer
    format_e format;
  } cases[] = {
      {"rgb24", "-compress None BMP3:", bgr},
      {"v5_24", "BMP:", bgr},
      {"palette8", "-colors 200 -type Palette -compress None BMP3:", bgr},
      {"grey8", "-colorspace Gray -type Palette -compress None BMP3:", grayscale},
      {"palette4", "-colors 12 -type Palette -compress None BMP3:", bgr},
      {"mono1", "-monochrome -compress None BMP3:", grayscale},
      {"rle8", "-colors 200 -type Palette -compress RLE BMP3:", bgr},
      {"rgb565", "-type TrueColor -define bmp:subtype=RGB565 BMP:", bgr_565},
      {"alpha32", "-alpha set -channel A -fx i/w +channel BMP:", bgra},
      {"topdown24", nullptr, bgr},
      {"rle4", nullptr, bgr},
      {"bf16", nullptr, bgra},
      {"bf32", nullptr, bgr},
  };
  // Writes the files whose options are null, and the .expect files that hold the pixels of the bf
  // ones.
  ASSERT_EQ(test_support::RunPython(IMAGE_TEST_DIR "/bmp_corpus.py", {dir}), 0);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".bmp";
    // The options end in a format prefix such as BMP3: and the path is joined on directly, without
    // a space.
    if (c.options) Shell("convert " + src + " " + c.options + path);
    const image_c image = LoadFile(path);
    ASSERT_EQ(image.Format(), c.format);
    const std::string expect = dir + "/" + c.name + ".expect";
    if (c.format == bgr_565) {
      ExpectPacked(image, MagickBgra(path));
    } else if (!c.options && std::string(c.name).rfind("bf", 0) == 0) {
      // The bf files are compared with the script's own pixels rather than with ImageMagick's
      // decoding.
      const std::vector<uint8_t> model = test_support::ReadBytes(expect);
      ExpectPixels(image, std::string(model.begin(), model.end()));
    } else {
      ExpectPixels(image, MagickBgra(path));
    }
    ExpectDamageHandled(test_support::ReadBytes(path));
  }
}

TEST(BmpInterop, WrittenFilesReadBackInImageMagickAndPillow) {
  const std::string dir = test_support::ScratchDir();
  for (format_e format : {grayscale, bgr, bgra, bgr_565, bgr_555, bgra_5551, bgr_444, bgra_4444}) {
    SCOPED_TRACE(format);
    image_c image = Noise(7, 5, format, 21 + format);
    if (format == bgr_555 || format == bgr_444) {
      // The unused top bits are not part of the colour.
      for (size_t i = 1; i < image.Size(); i += 2) image.Data()[i] &= format == bgr_555 ? 0x7F : 0x0F;
    }
    const std::string path = dir + "/out" + std::to_string(format) + ".bmp";
    const std::vector<uint8_t> bytes = Written(image);
    test_support::WriteBytes(path, bytes);
    if (image.Bpp() == 16) {
      ExpectPacked(image, MagickBgra(path));
      continue;
    }
    // ImageMagick's own comparison against the raw pixels.
    const char* raw_format = format == grayscale ? "gray" : format == bgr ? "bgr" : "bgra";
    std::vector<uint8_t> raw;
    for (int i = 0; i < 35; ++i) {
      const uint8_t* p = image.Data() + i * image.Bpp() / 8;
      // Drops bgr's fourth byte, since the raw format named bgr has three bytes per pixel.
      raw.insert(raw.end(), p, p + (format == grayscale ? 1 : format == bgr ? 3 : 4));
    }
    test_support::WriteBytes(dir + "/raw", raw);
    std::string out;
    // compare prints the number of differing pixels to stderr, hence the redirection. Its exit
    // status is not checked; the printed 0 is.
    test_support::RunCommand(
        "compare -metric AE -size 7x5 -depth 8 " + std::string(raw_format) + ":" + dir + "/raw " + path + " null: 2>&1",
        &out);
    EXPECT_EQ(out, "0");
    if (format == bgr) {
      std::string pillow;
      ASSERT_EQ(
          test_support::RunCommand("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                                   "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes(\"raw\", \"BGR\"))' " +
                                       path,
                                   &pillow),
          0);
      EXPECT_EQ(pillow, std::string(raw.begin(), raw.end()));
    }
  }
}
