/*
 * Checks the PSD reader and writer from both ends: documents assembled byte by byte with known
 * pixels, and documents exchanged with ImageMagick and Pillow. A plain struct describes a document
 * or a layer, the builders serialise it big-endian, and the loaders read the bytes back from
 * memory. Refusal tests start from a valid description, change one aspect and expect a particular
 * error cause, with the target image left empty. The valid samples are also cut short and
 * corrupted in bulk, so a new sample adds robustness coverage as well as a pixel comparison.
 */
#include "image/psd.h"

#include "core/core_startup.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image_layer.h"

#include <gtest/gtest.h>

#include "image_checks.h"
#include "support.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

// Big-endian byte builder for hand-made documents.
struct be_c {
  bytes_t b;
  be_c& U8(int _v) {
    b.push_back(uint8_t(_v));
    return *this;
  }
  // High byte first. Bits above the sixteenth fall away in the casts, so 0x1234 becomes 0x12,
  // 0x34.
  be_c& U16(int _v) { return U8(_v >> 8).U8(_v); }
  // The 64-bit parameter lets a test pass 0xFFFFFFFF as a width, and negative layer coordinates
  // come out in two's complement: -1 is written as four 0xFF bytes.
  be_c& U32(int64_t _v) { return U16(int(_v >> 16 & 0xffff)).U16(int(_v & 0xffff)); }
  be_c& Raw(const bytes_t& _v) {
    b.insert(b.end(), _v.begin(), _v.end());
    return *this;
  }
  // The terminating zero is not written: signatures have a fixed length, and layer names carry a
  // length byte that the caller writes first.
  be_c& Text(const char* _v) {
    while (*_v) U8(*_v++);
    return *this;
  }
};

// The defaults describe a 1 x 1 RGB document of 8 bits per channel, uncompressed, but without
// pixel data, so a test of the merged image has to fill in image itself. Some tests initialise
// this by position, which ties them to the order of the fields.
struct doc_t {
  uint32_t signature_version = 1;
  int channels = 3;
  int64_t height = 1;
  int64_t width = 1;
  int depth = 8;
  int mode = 3;
  bytes_t mode_data;
  bytes_t layers;  // the layer-and-mask section's contents
  int compression = 0;
  bytes_t image;
};

// Section lengths are taken from the vectors and so always agree with their contents. The image
// data has no length field in the format: nothing here compares it with the dimensions, which is
// what lets tests describe documents that end too early.
bytes_t Build(const doc_t& _d) {
  be_c o;
  o.Text("8BPS").U16(int(_d.signature_version)).U32(0).U16(0).U16(_d.channels).U32(_d.height).U32(_d.width);
  o.U16(_d.depth).U16(_d.mode);
  o.U32(int64_t(_d.mode_data.size())).Raw(_d.mode_data);
  // The image resources section, left empty.
  o.U32(0);
  o.U32(int64_t(_d.layers.size())).Raw(_d.layers);
  o.U16(_d.compression).Raw(_d.image);
  return o.b;
}

// The cause of the file_error_c a call raises, -1 for none.
int CauseOf(const std::function<void()>& _call, std::string* _message = nullptr) {
  // Only file_error_c is turned into a number. Another exception type passes through and fails the
  // running test, so a loader that throws something unexpected cannot be mistaken for a refusal.
  try {
    _call();
  } catch (const file_error_c& _error) {
    if (_message) *_message = _error.what();
    return _error.GetCause();
  }
  return -1;
}

// The pixel bytes without the fourth byte of bgr pixels, which the readers leave unwritten.
bytes_t Colours(const image_c& _image) {
  bytes_t bytes = Bytes(_image);
  // Only bgr has an unused byte in its four; the fourth byte of bgra is alpha and has to stay in
  // the comparison.
  if (_image.Format() != bgr) return bytes;
  bytes_t colours;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i % 4 != 3) colours.push_back(bytes[i]);
  return colours;
}

image_c Merged(const bytes_t& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  image_c image;
  ReadPsd(image, file);
  // The reader must stop exactly at the end of the document, so input given to this helper cannot
  // have trailing bytes. The check is not fatal, and the image is returned for further comparison
  // either way.
  EXPECT_EQ(file.GetPosition(), _bytes.size());
  return image;
}

// Ids 0, 1 and 2 are red, green and blue, -1 is transparency and -2 the layer mask. Compression 0
// means raw rows and 1 run-length rows; in the latter case data begins with the table of two-byte
// row lengths.
struct channel_t {
  int id;
  int compression;
  bytes_t data;  // after the compression word
};

struct layer_t {
  // In the order the file records them, with bottom and right exclusive: {1, 2, 3, 7} is 5 pixels
  // wide and 2 high.
  int top, left, bottom, right;
  std::vector<channel_t> channels;
  int opacity = 255;
  std::string name;
  const char* signature = "8BIM";
  int64_t length_adjust = 0;  // added to every recorded channel length
};

// A layer-and-mask section holding these layers, with a negative count as some writers use.
bytes_t LayerSection(const std::vector<layer_t>& _layers) {
  be_c info;
  // The count is stored as a 16-bit negative number: three layers give -3, written as 0xFFFD.
  info.U16(-int(_layers.size()) & 0xffff);
  for (const layer_t& l : _layers) {
    info.U32(l.top).U32(l.left).U32(l.bottom).U32(l.right).U16(int(l.channels.size()));
    // A recorded length covers the two-byte compression word as well as the data, so 12 bytes of
    // rows are recorded as 14. The adjustment makes that length wrong on purpose while the data
    // stays intact.
    for (const channel_t& c : l.channels) info.U16(c.id & 0xffff).U32(int64_t(c.data.size()) + 2 + l.length_adjust);
    info.Text(l.signature).Text("norm").U8(l.opacity).U8(0).U8(0).U8(0);
    // Extra data of a record: an empty mask block, empty blending ranges, then the name with its
    // length byte. Padding brings the total to a multiple of 4: for "Base" it is 8 + 1 + 4 = 13
    // bytes, padded to 16.
    be_c extra;
    extra.U32(0).U32(0).U8(int(l.name.size())).Text(l.name.c_str());
    while (extra.b.size() % 4) extra.U8(0);
    info.U32(int64_t(extra.b.size())).Raw(extra.b);
  }
  // Channel data follows only after the last record, in the order of the records and their
  // channels. A reader finds each block purely by adding up the recorded lengths, so this loop
  // must visit the channels exactly as the one above does.
  for (const layer_t& l : _layers)
    for (const channel_t& c : l.channels) info.U16(c.compression).Raw(c.data);
  be_c section;
  // The layer block with its length, then a global mask block of length zero.
  section.U32(int64_t(info.b.size())).Raw(info.b).U32(0);
  return section.b;
}

layered_image_c Layers(const bytes_t& _bytes) {
  ifs_file_c file(_bytes.data(), uint32_t(_bytes.size()));
  layered_image_c layers;
  EXPECT_EQ(LoadImageLayers(layers, file), image_base_c::psd);
  return layers;
}

// Every prefix and a spread of corrupted copies either loads or raises causes 10 to 12, leaving the target
// empty on failure.
void ExpectRobust(const bytes_t& _bytes) {
  // Runs both loaders on the same bytes, each with its own file object so that the second does not
  // start where the first stopped. A successful load is accepted whatever its pixels, because a
  // changed byte may well leave a valid document.
  auto check = [](const bytes_t& _copy) {
    ifs_file_c file(_copy.data(), uint32_t(_copy.size()));
    image_c image;
    int cause = CauseOf([&] { ReadPsd(image, file); });
    if (cause != -1) {
      EXPECT_TRUE(cause >= 10 && cause <= 12) << cause;
      EXPECT_EQ(image.Data(), nullptr);
    }
    ifs_file_c again(_copy.data(), uint32_t(_copy.size()));
    // Starts with a size of its own, so that a width of 0 after a failure shows the loader cleared
    // it.
    layered_image_c layers(3, 3);
    cause = CauseOf([&] { LoadImageLayers(layers, again); });
    if (cause != -1) {
      EXPECT_TRUE(cause >= 10 && cause <= 12) << cause;
      EXPECT_EQ(layers.LayerCount(), 0);
      EXPECT_EQ(layers.Width(), 0);
    }
  };
  // Lengths run from 0 to one byte short of the whole document, so the empty file is included and
  // the intact one is not.
  for (size_t n = 0; n < _bytes.size(); ++n) check(bytes_t(_bytes.begin(), _bytes.begin() + long(n)));
  // The fixed seed gives the same corrupted copies in each run, which keeps a failure
  // reproducible.
  std::mt19937 random(7);
  for (int i = 0; i < 400 && !_bytes.empty(); ++i) {
    bytes_t copy = _bytes;
    for (int k = 0; k < 3; ++k) copy[random() % copy.size()] = uint8_t(random());
    check(copy);
  }
}

TEST(PsdRead, ComposesTheMergedFormats) {
  struct case_t {
    const char* what;
    doc_t doc;
    format_e format;
    bytes_t pixels;
  };
  doc_t rgb5;  // 2 x 1, R G B A and a channel that multiplies the alpha
  rgb5.channels = 5;
  rgb5.width = 2;
  // One plane after another: red 10, 11, green 20, 21, blue 30, 31, alpha 200, 255, and the extra
  // channel 128, 0. The first alpha becomes 200 * 128 / 255 = 100, the second 255 * 0 = 0.
  rgb5.image = {10, 11, 20, 21, 30, 31, 200, 255, 128, 0};
  doc_t grey2;
  grey2.mode = 1;
  grey2.channels = 2;
  grey2.width = 2;
  grey2.image = {7, 8, 100, 101};
  doc_t indexed;
  indexed.mode = 2;
  indexed.channels = 1;
  indexed.width = 2;
  indexed.mode_data.assign(768, 0);
  indexed.mode_data[1] = 1;  // entry 1: red 1, green 2, blue 3, planes one after the other
  indexed.mode_data[256 + 1] = 2;
  indexed.mode_data[512 + 1] = 3;
  indexed.mode_data[255] = 9;
  // Index 1 picks blue 3, green 2, red 1; index 255 picks only the red 9, giving 0, 0, 9 in bgr
  // order.
  indexed.image = {1, 255};
  doc_t bitmap;  // width 10: rows of 2 bytes, the first pixel in the top bit, 1 black
  bitmap.mode = 0;
  bitmap.depth = 1;
  bitmap.channels = 1;
  bitmap.width = 10;
  bitmap.height = 2;
  // 0xA0 is 1010 0000, which gives 0, 255, 0 and then five times 255; the top two bits of 0x40
  // supply the last two pixels, 255 and 0. The other six bits of that byte are padding and must
  // not become pixels.
  bitmap.image = {0xA0, 0x40, 0xFF, 0x00};
  doc_t rle;  // RGB run-length: row counts for 3 channels x 2 rows, then the rows
  rle.width = 3;
  rle.height = 2;
  rle.compression = 1;
  // A control byte of 0xFE repeats the next byte 257 - 254 = 3 times, 0x80 does nothing, and 0x02
  // copies the next three bytes. The second red row uses the latter two and takes 5 bytes: 0x80,
  // 0x02, 1, 2, 3. The last blue row joins a single 1 with a run of two 2s.
  rle.image = {0,    2, 0,    5,    0, 2, 0, 2,    0, 2,    0, 4,  // counts
               0xFE, 9, 0x80, 0x02, 1, 2, 3, 0xFE, 5, 0xFE, 6, 0xFE, 7, 0x00, 1, 0xFF, 2};
  doc_t grey1;
  grey1.mode = 1;
  grey1.channels = 1;
  grey1.width = 3;
  grey1.image = {1, 2, 3};
  const case_t cases[] = {
      {"rgb5", rgb5, bgra, {30, 20, 10, 100, 31, 21, 11, 0}},
      {"grey2", grey2, bgra, {7, 7, 7, 100, 8, 8, 8, 101}},
      {"indexed", indexed, bgr, {3, 2, 1, 0, 0, 9}},
      {"bitmap", bitmap, grayscale, {0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}},
      {"rle", rle, bgr, {7, 5, 9, 7, 5, 9, 7, 5, 9, 1, 6, 1, 2, 6, 2, 2, 6, 3}},
      {"grey1", grey1, grayscale, {1, 2, 3}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    image_c image = Merged(Build(c.doc));
    EXPECT_EQ(image.Format(), c.format);
    EXPECT_EQ(image.Width(), c.doc.width);
    EXPECT_EQ(image.Height(), c.doc.height);
    EXPECT_EQ(Colours(image), c.pixels);
  }
}

TEST(PsdRead, RefusesWithTheCauseAndMessage) {
  struct case_t {
    const char* what;
    std::function<void(doc_t&)> change;
    int cause;
    // Null where only the cause is compared.
    const char* message;
  };
  // Cause 11 stands for a signature or version that is not accepted, 12 for contents that are
  // invalid or unsupported, and 10 for pixel data that runs out.
  const case_t cases[] = {
      {"version", [](doc_t& _d) { _d.signature_version = 2; }, 11, nullptr},
      {"16-bit", [](doc_t& _d) { _d.depth = 16; }, 12, "Unsupported color depth"},
      {"cmyk", [](doc_t& _d) { _d.mode = 4; }, 12, "Unsupported color mode"},
      {"lab", [](doc_t& _d) { _d.mode = 9; }, 12, "Unsupported color mode"},
      {"rgb of two channels", [](doc_t& _d) { _d.channels = 2; }, 12, "Unsupported color format"},
      {"1-bit rgb", [](doc_t& _d) { _d.depth = 1; }, 12, "Unsupported color format"},
      {"indexed 769",
       [](doc_t& _d) {
         _d.mode = 2;
         _d.channels = 1;
         _d.mode_data.assign(769, 0);
       },
       12, "Invalid color mode data length"},
      {"compression 2", [](doc_t& _d) { _d.compression = 2; }, 12, "Unsupported compression method"},
      {"run-length bitmap",
       [](doc_t& _d) {
         _d.mode = 0;
         _d.depth = 1;
         _d.channels = 1;
         _d.compression = 1;
       },
       12, "Unsupported compression method"},
      {"wide", [](doc_t& _d) { _d.width = 40000; }, 12, nullptr},
      {"huge width", [](doc_t& _d) { _d.width = 0xFFFFFFFFll; }, 12, nullptr},
      {"too many pixels",
       [](doc_t& _d) {
         // Neither side is too long by itself, as the 30000 used in later cases gets past the size
         // check; the 400 million pixels together are refused.
         _d.width = 20000;
         _d.height = 20000;
       },
       12, nullptr},
      {"no width", [](doc_t& _d) { _d.width = 0; }, 12, nullptr},
      {"short planes", [](doc_t& _d) { _d.image.pop_back(); }, 10, nullptr},
      {"planes claimed past the end",
       [](doc_t& _d) {
         // The planes would take 30000 * 8000 * 60000 = 14.4 million million bytes, far beyond 32
         // bits, while the document holds three. The dimensions themselves are acceptable, so the
         // cause is missing data rather than size.
         _d.width = 30000;
         _d.height = 8000;
         _d.channels = 60000;
       },
       10, nullptr},
      {"row-count table past the end",
       [](doc_t& _d) {
         // The table alone would need 30000 rows * 3 channels * 2 bytes = 180000 bytes.
         _d.compression = 1;
         _d.height = 30000;
       },
       10, nullptr},
      {"run-length rows too short for a large image",
       [](doc_t& _d) {
         _d.compression = 1;
         _d.width = 30000;
         _d.height = 8000;
         // Exactly the row-length table and nothing after it: 48000 zero bytes, so each row claims
         // no data although it should yield 30000 pixels.
         _d.image.assign(2 * 8000 * 3, 0);
       },
       10, nullptr},
      {"run-length row of the wrong width",
       [](doc_t& _d) {
         _d.compression = 1;
         _d.image = {0, 2, 0, 2, 0, 3, 0x00, 1, 0x00, 1, 0xFF, 2};
       },
       10, nullptr},
      {"run-length row past the end",
       [](doc_t& _d) {
         _d.compression = 1;
         // The third row claims 9 bytes where a single one is left.
         _d.image = {0, 2, 0, 2, 0, 9, 0x00, 1, 0x00, 1, 0x00};
       },
       10, nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    doc_t doc;
    doc.image = {1, 2, 3};
    c.change(doc);
    bytes_t bytes = Build(doc);
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    // Holds pixels beforehand, so the null data pointer checked after the call proves that a
    // refusal empties the target.
    image_c image(2, 2, bgr);
    std::string message;
    EXPECT_EQ(CauseOf([&] { ReadPsd(image, file); }, &message), c.cause);
    if (c.message) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(image.Data(), nullptr);
  }
  bytes_t bad = Build(doc_t());
  bad[0] = '9';
  ifs_file_c file(bad.data(), uint32_t(bad.size()));
  EXPECT_FALSE(IsPsdFile(file));
  image_c image;
  EXPECT_EQ(CauseOf([&] { ReadPsd(image, file); }), 11);
  // A valid run-length RGBA document, 3 wide and 2 high: eight row lengths of 2, then eight runs
  // of three equal bytes.
  ExpectRobust(Build(
      doc_t{1, 4, 2, 3, 8, 3, {}, {}, 1, {0,    2, 0,    2, 0,    2, 0,    2, 0,    2, 0,    2, 0,    2, 0,    2,
                                          0xFE, 1, 0xFE, 2, 0xFE, 3, 0xFE, 4, 0xFE, 5, 0xFE, 6, 0xFE, 7, 0xFE, 8}}));
}

TEST(PsdWrite, WritesPlanesThatReadBack) {
  const image_c bgra_image = Pixels(2, 2, bgra, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  ofs_file_c out;
  WritePsd(bgra_image, out);
  bytes_t bytes(out.GetData(), out.GetData() + out.GetSize());
  be_c header;
  // After the header come empty mode data and resources, then an 8-byte layer section made of two
  // zero lengths.
  header.Text("8BPS").U16(1).U32(0).U16(0).U16(4).U32(2).U32(2).U16(8).U16(3).U32(0).U32(0).U32(8).U32(0).U32(0);
  // The bgra pixels are split into planes in the order red, green, blue, alpha, so the first plane
  // collects the third byte of each pixel: 3, 7, 11, 15.
  header.U16(0).Raw({3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 4, 8, 12, 16});
  EXPECT_EQ(bytes, header.b);
  EXPECT_EQ(Bytes(Merged(bytes)), Bytes(bgra_image));

  const image_c grey = Pixels(3, 2, grayscale, {1, 2, 3, 4, 5, 6});
  const image_c bgr_image = Pixels(3, 1, bgr, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const image_c* image : {&grey, &bgr_image}) {
    ofs_file_c file;
    WritePsd(*image, file);
    image_c back = Merged(bytes_t(file.GetData(), file.GetData() + file.GetSize()));
    EXPECT_EQ(back.Format(), image->Format());
    EXPECT_EQ(Colours(back), Colours(*image));
  }

  // bgr_565 goes through a bgr copy and is written with 3 channels.
  const image_c wide(image_c(Pixels(2, 1, bgr, {0, 0, 255, 255, 255, 255}), bgr_565));
  ofs_file_c file;
  WritePsd(wide, file);
  bytes_t wide_bytes(file.GetData(), file.GetData() + file.GetSize());
  // The low byte of the channel count, which follows 4 bytes of signature, 2 of version and 6
  // reserved.
  EXPECT_EQ(wide_bytes[13], 3);
  EXPECT_EQ(Colours(Merged(wide_bytes)), Colours(image_c(wide, bgr)));

  ofs_file_c nothing;
  WritePsd(image_c(), nothing);
  EXPECT_EQ(nothing.GetSize(), 0u);
}

layer_t Opaque() {
  // Width 5: raw rows padded to 6 bytes.
  layer_t l{1, 2, 3, 7, {}, 200, "Base"};
  // The green channel is run-length coded between two raw ones, so compression is chosen per
  // channel. Its table gives two rows of 2 bytes, and 0xFC repeats the next byte 257 - 252 = 5
  // times, the full width.
  l.channels = {{0, 0, {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0}},
                {1, 1, {0, 2, 0, 2, 0xFC, 20, 0xFC, 21}},
                {2, 0, {30, 31, 32, 33, 34, 0, 35, 36, 37, 38, 39, 0}}};
  return l;
}

layer_t Masked() {
  layer_t l{0, -1, 1, 1, {}, 128, "With mask"};
  // Transparency comes first, so channels have to be matched by id and not by position. The mask
  // is a run of two 128s, which makes the alphas 255 * 128 / 255 = 128 and 100 * 128 / 255 = 50.
  l.channels = {{-1, 0, {255, 100}}, {0, 0, {9, 8}}, {-2, 1, {0, 2, 0xFF, 128}}};
  return l;
}

TEST(PsdLayers, LoadsRecordsAndChannels) {
  doc_t doc;
  doc.width = 8;
  doc.height = 4;
  // Top equals bottom, so the height is 0; its channel still occupies a compression word in the
  // file.
  layer_t empty{2, 2, 2, 5, {{0, 0, {}}}, 255, ""};
  doc.layers = LayerSection({Opaque(), Masked(), empty});
  doc.image.assign(96, 7);
  bytes_t bytes = Build(doc);
  layered_image_c layers = Layers(bytes);
  EXPECT_EQ(layers.Width(), 8);
  EXPECT_EQ(layers.Height(), 4);
  ASSERT_EQ(layers.LayerCount(), 3);

  const image_layer_c& base = layers.Layer(0);
  EXPECT_STREQ(base.Name().GetData(), "Base");
  EXPECT_EQ(base.Left(), 2);
  EXPECT_EQ(base.Top(), 1);
  EXPECT_EQ(base.Opacity(), 200);
  EXPECT_EQ(base.Format(), bgr);
  EXPECT_EQ(base.Width(), 5);
  EXPECT_EQ(base.Height(), 2);
  bytes_t expected;
  // Blue and red count up along the pixels, skipping the padding byte of each raw row; green
  // changes once per row, hence i / 5.
  for (int i = 0; i < 10; ++i) expected.insert(expected.end(), {uint8_t(30 + i), uint8_t(20 + i / 5), uint8_t(1 + i)});
  EXPECT_EQ(Colours(base), expected);

  // Transparency times mask, and blue left at the white fill.
  const image_layer_c& masked = layers.Layer(1);
  EXPECT_STREQ(masked.Name().GetData(), "With mask");
  EXPECT_EQ(masked.Left(), -1);
  EXPECT_EQ(masked.Opacity(), 128);
  EXPECT_EQ(masked.Format(), bgra);
  EXPECT_EQ(Bytes(masked), (bytes_t{255, 255, 9, 128, 255, 255, 8, 50}));

  // An empty rectangle stays as a layer without pixels.
  EXPECT_EQ(layers.Layer(2).Data(), nullptr);
  EXPECT_FALSE(layers.IsValid());

  ExpectRobust(bytes);
}

TEST(PsdLayers, RawRowsUnpaddedOnlyWhereTheLengthSaysSo) {
  layer_t unpadded{0, 0, 2, 3, {{0, 0, {1, 2, 3, 4, 5, 6}}}, 255, "u"};
  doc_t doc;
  // The document has no merged image data at all, and the layer is larger than its 1 x 1 canvas:
  // loading layers depends on neither.
  doc.layers = LayerSection({unpadded});
  layered_image_c layers = Layers(Build(doc));
  EXPECT_EQ(Colours(layers.Layer(0)),
            (bytes_t{255, 255, 1, 255, 255, 2, 255, 255, 3, 255, 255, 4, 255, 255, 5, 255, 255, 6}));

  // Any other length is refused.
  unpadded.channels[0].data.push_back(0);
  // 7 bytes match neither the 6 of tight rows nor the 8 of two rows padded to 4.
  doc.layers = LayerSection({unpadded});
  bytes_t bytes = Build(doc);
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(CauseOf([&] { LoadImageLayers(layers, file); }), 12);
}

TEST(PsdLayers, RefusesBadRecords) {
  struct case_t {
    const char* what;
    std::function<void(layer_t&)> change;
    int cause;
    const char* message;
  };
  // Ids 3 and -3 lie one step outside the range -2 to 2 that the loading test uses. In the packed
  // row, 0xFB yields 6 pixels for a width of 5.
  const case_t cases[] = {
      {"channel id 3", [](layer_t& _l) { _l.channels[0].id = 3; }, 12, "Invalid channel id"},
      {"channel id -3", [](layer_t& _l) { _l.channels[0].id = -3; }, 12, "Invalid channel id"},
      {"blend signature", [](layer_t& _l) { _l.signature = "8BIN"; }, 12, "Invalid blend mode signature"},
      {"channel length", [](layer_t& _l) { _l.length_adjust = 2; }, 12, "Invalid file data"},
      {"compression", [](layer_t& _l) { _l.channels[1].compression = 3; }, 12, "Unsupported compression method"},
      {"packed row too long", [](layer_t& _l) { _l.channels[1].data = {0, 2, 0, 2, 0xFB, 20, 0xFC, 21}; }, 10, nullptr},
      {"no channels", [](layer_t& _l) { _l.channels.clear(); }, 12, nullptr},
      {"large rectangle, little data",
       [](layer_t& _l) {
         _l.right = _l.left + 30000;
         _l.bottom = _l.top + 8000;
       },
       12, nullptr},
      {"huge rectangle",
       [](layer_t& _l) {
         // The width would be 4294967294, which does not fit a signed 32-bit difference.
         _l.right = 0x7FFFFFFF;
         _l.left = -0x7FFFFFFF;
       },
       12, nullptr},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    layer_t layer = Opaque();
    c.change(layer);
    doc_t doc;
    // The faulty layer comes second, after a good one, so a failure has to discard work already
    // done.
    doc.layers = LayerSection({Masked(), layer});
    bytes_t bytes = Build(doc);
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    layered_image_c layers(4, 4);
    // Gives the target a layer of its own, so that a count of 0 afterwards shows it was cleared.
    layers.InsertLayer(-1);
    std::string message;
    EXPECT_EQ(CauseOf([&] { LoadImageLayers(layers, file); }, &message), c.cause);
    if (c.message) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(layers.LayerCount(), 0);
    EXPECT_EQ(layers.Width(), 0);
  }
  // The opening bytes of a JPEG file: a known image format, yet refused as a source of layers.
  bytes_t jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  ifs_file_c file(jpeg.data(), uint32_t(jpeg.size()));
  layered_image_c layers;
  EXPECT_EQ(CauseOf([&] { LoadImageLayers(layers, file); }), 11);
}

// Documents written by ImageMagick, decoded by it for comparison.
class PsdInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    dir_ = test_support::ScratchDir();
  }
  std::string Path(const std::string& _name) const { return dir_ + "/" + _name; }
  // The assertion inside returns only from this helper. A failed command marks the test as failed,
  // but the caller carries on.
  void Run(const std::string& _command) const {
    std::string out;
    ASSERT_EQ(test_support::RunCommand("cd " + test_support::ShellQuote(dir_) + " && " + _command, &out), 0)
        << _command;
  }
  // Each call overwrites the same output file, so the bytes are read before returning. Quoting
  // keeps the shell from treating an index such as [0] as a file pattern.
  bytes_t Decoded(const std::string& _spec) const {
    // The merged image's colours are taken as stored, not divided by the alpha against white.
    Run("convert -define psd:alpha-unblend=off " + test_support::ShellQuote(_spec) + " -depth 8 bgra:out.bgra");
    return test_support::ReadBytes(Path("out.bgra"));
  }
  // Four bytes per pixel as ImageMagick gives them: grey spread, opaque where the image has no alpha.
  static bytes_t AsBgra(const image_c& _image) {
    bytes_t colours = Colours(_image), out;
    // Colours has already dropped the unused byte of bgr, which leaves 3 bytes per pixel there.
    const int step = _image.Format() == grayscale ? 1 : _image.Format() == bgr ? 3 : 4;
    for (size_t i = 0; i < colours.size(); i += step) {
      if (step == 1)
        out.insert(out.end(), {colours[i], colours[i], colours[i], 255});
      else
        out.insert(out.end(), {colours[i], colours[i + 1], colours[i + 2], step == 4 ? colours[i + 3] : uint8_t(255)});
    }
    return out;
  }

  std::string dir_;
};

TEST_F(PsdInterop, MergedImagesEqualImageMagicksDecoding) {
  const char* commands[] = {
      "convert -size 13x7 plasma:fractal -depth 8 -compress RLE rgb_rle.psd",
      "convert -size 13x7 plasma:fractal -depth 8 -compress None rgb_raw.psd",
      "convert -size 9x4 gradient: -colorspace Gray -depth 8 -compress RLE grey.psd",
      // ImageMagick cannot read its own indexed documents: the source stands in for them.
      "convert -size 9x5 plasma:fractal -colors 5 -type Palette -depth 8 src.png && convert src.png indexed.psd",
      "convert -size 11x6 plasma:fractal -alpha set -channel A -fx 'i/11' +channel -depth 8 -compress RLE rgba.psd",
      "convert -size 10x3 pattern:gray50 -type Bilevel -depth 1 -compress None bitmap.psd",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Run(command);
    // The last word of the command is taken as the document's name, so a new command must end with
    // its output file.
    std::string name = std::string(command).substr(std::string(command).rfind(' ') + 1);
    bytes_t bytes = test_support::ReadBytes(Path(name));
    image_c image = Merged(bytes);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(AsBgra(image), Decoded(name == "indexed.psd" ? Path("src.png") : Path(name) + "[0]"));
    ExpectRobust(bytes);
  }
}

TEST_F(PsdInterop, LayersLoadWithNamesPositionsAndPixels) {
  for (const char* compression : {"RLE", "None"}) {
    SCOPED_TRACE(compression);
    // The red picture becomes the merged image, and the two in parentheses become layers. An
    // offset of +5+7 is expected back as left 5 and top 7.
    Run(std::string("convert -size 40x30 xc:red \\( -size 21x10 plasma:fractal -set label L1 -repage +5+7 \\) "
                    "\\( -size 7x5 xc:'rgba(0,255,0,0.5)' -set label Layer2 -repage +30+20 \\) -depth 8 -compress ") +
        compression + " layers.psd");
    bytes_t bytes = test_support::ReadBytes(Path("layers.psd"));
    layered_image_c layers;
    EXPECT_EQ(LoadImageLayers(layers, Path("layers.psd").c_str()), image_base_c::psd);
    EXPECT_EQ(layers.Width(), 40);
    EXPECT_EQ(layers.Height(), 30);
    ASSERT_EQ(layers.LayerCount(), 2);
    const char* names[] = {"L1", "Layer2"};
    const int lefts[] = {5, 30}, tops[] = {7, 20};
    for (int i = 0; i < 2; ++i) {
      const image_layer_c& layer = layers.Layer(i);
      EXPECT_STREQ(layer.Name().GetData(), names[i]);
      EXPECT_EQ(layer.Left(), lefts[i]);
      EXPECT_EQ(layer.Top(), tops[i]);
      EXPECT_EQ(layer.Opacity(), 255);
      // Index 0 in ImageMagick's numbering is the merged image, so layer i is found at i + 1.
      EXPECT_EQ(AsBgra(layer), Decoded(Path("layers.psd") + "[" + std::to_string(i + 1) + "]"));
    }
    EXPECT_EQ(layers.Layer(1).Format(), bgra);
    EXPECT_EQ(AsBgra(Merged(bytes)), Decoded(Path("layers.psd") + "[0]"));
    // The target still holds the two layers loaded above, so this also shows that a file which
    // cannot be opened clears it.
    EXPECT_EQ(CauseOf([&] { LoadImageLayers(layers, Path("missing.psd").c_str()); }), 2);
    EXPECT_EQ(layers.LayerCount(), 0);
    ExpectRobust(bytes);
  }
}

TEST_F(PsdInterop, WrittenDocumentsReadBackInImageMagickAndPillow) {
  std::mt19937 random(3);
  for (format_e format : {grayscale, bgr, bgra, bgr_565}) {
    SCOPED_TRACE(format);
    image_c image(17, 9, format);
    for (size_t i = 0; i < image.Size(); ++i) image.Data()[i] = uint8_t(random());
    {
      // The inner scope destroys the file object before other programs open the document.
      ofs_file_c out(Path("ours.psd").c_str());
      WritePsd(image, out);
    }
    // The format the document is expected to hold: bgr_565 is stored as bgr, so the comparison
    // uses the expanded colours.
    const image_c expected(image, format == grayscale ? grayscale : format == bgra ? bgra : bgr);
    const bytes_t bgra_bytes = AsBgra(expected);
    // ImageMagick takes a fourth channel without layers for a spare channel, not transparency: it compares the
    // colours, Pillow the alpha as well.
    bytes_t colours;
    // Alpha is left out, and a grey pixel, spread over three equal bytes, is reduced to one to
    // suit the gray raw format.
    for (size_t i = 0; i < bgra_bytes.size(); ++i)
      if (i % 4 != 3 && (format != grayscale || i % 4 == 0)) colours.push_back(bgra_bytes[i]);
    test_support::WriteBytes(Path("ref.raw"), colours);
    // The exit status of compare is not checked; the printed count has to be exactly 0.
    std::string out;
    // compare prints the count of differing pixels on its error stream.
    test_support::RunCommand("cd " + test_support::ShellQuote(dir_) + " && compare -metric AE -size 17x9 -depth 8 " +
                                 (format == grayscale ? "gray" : "bgr") + ":ref.raw ours.psd null: 2>&1",
                             &out);
    EXPECT_EQ(out, "0");

    ASSERT_EQ(test_support::RunCommand("cd " + test_support::ShellQuote(dir_) +
                                       " && /usr/bin/python3 -c \"from PIL import Image; "
                                       "open('pillow.raw', 'wb').write(Image.open('ours.psd').convert('RGBA')"
                                       ".tobytes('raw', 'BGRA'))\""),
              0);
    // Pillow's conversion supplies an alpha of 255 where the document has none, as AsBgra does.
    EXPECT_EQ(test_support::ReadBytes(Path("pillow.raw")), bgra_bytes);
  }
}

}  // namespace
