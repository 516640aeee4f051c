/*
 * Pins down the contract of image_c: format tables, pitch and size arithmetic, validity rules,
 * creation, and the copying, converting, scaling and moving constructors. The static functions are
 * checked on plain numbers first; the later tests build real images, often filled by Pattern, and
 * compare their bytes with memcmp. Comparing Data() pointers is how the tests tell a reused or
 * taken-over buffer from a new one. Refusals mostly go through InvalidArgument, whose result must
 * equal the exact message text.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "refusal.h"

namespace {

const char* const create_message = "void image_c::Create(int _width, int _height, format_e _format)";

TEST(ImageFormats, TablesOfEveryFormat) {
  struct row_t {
    format_e format;
    int bpp;
    int channels;
    bool alpha;
    bool compressed;
  };
  // Padding counts towards the bits: bgr has 3 colour channels but takes 32 bits, so its pixels
  // are 4 bytes like those of bgra. The DXT rows give an average: 4 bits for dxt1 is 8 bytes per
  // block of 16 pixels.
  const row_t rows[] = {
      {unspecified, 0, 0, false, false}, {grayscale, 8, 1, false, false}, {alpha, 8, 0, true, false},
      {bgr, 32, 3, false, false},        {bgra, 32, 3, true, false},      {bgr_565, 16, 3, false, false},
      {bgr_555, 16, 3, false, false},    {bgra_5551, 16, 3, true, false}, {bgr_444, 16, 3, false, false},
      {bgra_4444, 16, 3, true, false},   {dxt1, 4, 3, true, true},        {dxt3, 8, 3, true, true},
      {dxt5, 8, 3, true, true},          {uv, 16, 0, false, false},       {uvw, 32, 0, false, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(int(row.format));
    EXPECT_EQ(image_c::Bpp(row.format), row.bpp);
    EXPECT_EQ(image_c::ColorChannels(row.format), row.channels);
    EXPECT_EQ(image_c::AlphaChannel(row.format), row.alpha);
    EXPECT_EQ(image_c::Compressed(row.format), row.compressed);
  }
  // Values that name no format have to give 0 bits, below the range as well as above it.
  EXPECT_EQ(image_c::Bpp(format_e(15)), 0);
  EXPECT_EQ(image_c::Bpp(format_e(-1)), 0);
}

TEST(ImageFormats, PowerOfTwo) {
  for (int n : {1, 2, 4, 1024, 1 << 30}) EXPECT_TRUE(IsPowerOfTwo(n)) << n;
  // 0 and the lowest int are the edge cases: neither has more than one bit set, so a test of the
  // bits alone would accept both.
  for (int n : {0, -2, 3, 6, 1023, int(0x80000000u)}) EXPECT_FALSE(IsPowerOfTwo(n)) << n;
}

TEST(ImageSizes, PitchAndSize) {
  // The second argument is a modulo in pixels, added to the width: (3 + 5) * 2 bytes = 16.
  EXPECT_EQ(image_c::Pitch(3, 5, bgr_565), 16u);
  // DXT pitch counts 4x4 blocks: width 8 is two blocks of 8 bytes. A modulo gives 0 here, and
  // width 2 still takes one whole 16-byte dxt5 block.
  EXPECT_EQ(image_c::Pitch(8, 0, dxt1), 16u);
  EXPECT_EQ(image_c::Pitch(8, 1, dxt1), 0u);
  EXPECT_EQ(image_c::Pitch(2, 0, dxt5), 16u);
  EXPECT_EQ(image_c::Pitch(3, 0, grayscale), 3u);
  EXPECT_EQ(image_c::Size(1, 1, dxt5), 16u);
  EXPECT_EQ(image_c::Size(8, 4, dxt1), 16u);
  EXPECT_EQ(image_c::Size(3, 3, grayscale), 9u);
  // Both sides round up to whole blocks: 5 wide is 2 blocks, 3 high is 1.
  EXPECT_EQ(image_c::Size(5, 3, dxt3), 2u * 1u * 16u);
  // Byte counts beyond 32 bits.
  EXPECT_EQ(image_c::Size(100000, 100000, bgra), size_t(40000000000ull));
  EXPECT_EQ(image_c::Pitch(0x40000000, 0x3fffffff, bgra), size_t(0x7fffffffull) * 4);
  // The result fits in 32 bits but the pixel count, 2^32, does not, so multiplying the sides in 32
  // bits would give 0.
  EXPECT_EQ(image_c::Size(65536, 65536, dxt1), size_t(1) << 31);
}

TEST(ImageSizes, Validity) {
  // One byte is enough for a 3x3 image here, because the check can see whether the pointer is null
  // but not how much it points to.
  uint8_t byte = 0;
  EXPECT_TRUE(image_c::IsValid(3, 3, 2, bgra, &byte));
  EXPECT_FALSE(image_c::IsValid(0, 3, 0, bgra, &byte));
  EXPECT_FALSE(image_c::IsValid(3, 0, 0, bgra, &byte));
  EXPECT_FALSE(image_c::IsValid(3, 3, -1, bgra, &byte));
  EXPECT_FALSE(image_c::IsValid(3, 3, 0, unspecified, &byte));
  EXPECT_FALSE(image_c::IsValid(3, 3, 0, bgra, nullptr));
  // Compressed sides must be powers of two, not multiples of 4: height 2 passes and width 6 does
  // not. A modulo is refused as well.
  EXPECT_TRUE(image_c::IsValid(8, 2, 0, dxt1, &byte));
  EXPECT_FALSE(image_c::IsValid(6, 4, 0, dxt1, &byte));
  EXPECT_FALSE(image_c::IsValid(8, 4, 4, dxt1, &byte));
}

TEST(ImageCreate, EmptyRefusedAndAllocated) {
  image_c image;
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.Data(), nullptr);

  // A zero side or an unspecified format raises nothing, unlike the DXT sides refused below.
  image.Create(0, 5, bgra);
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Data(), nullptr);
  image.Create(5, 5, unspecified);
  EXPECT_EQ(image.Format(), unspecified);

  // Gives the refused call a buffer to lose; on an empty image the null check after it would prove
  // nothing.
  image.Create(4, 4, bgra);
  EXPECT_EQ(InvalidArgument([&] { image.Create(6, 4, dxt1); }), create_message);
  EXPECT_EQ(image.Data(), nullptr);  // released before the refusal
  EXPECT_EQ(image.Width(), 0);

  image.Create(8, 4, dxt1);
  EXPECT_TRUE(image.IsValid());
  EXPECT_EQ(image.Size(), 16u);

  image_c constructed(3, 3, grayscale);
  EXPECT_TRUE(constructed.IsValid());
  // The constructor fails with the message of Create, so callers see one text for both.
  EXPECT_EQ(InvalidArgument([] { image_c refused(3, 4, dxt5); }), create_message);
}

TEST(ImageCreate, SameArgumentsKeepBufferAndPixels) {
  image_c image(4, 2, bgra);
  uint8_t* buffer = image.Data();
  std::memset(buffer, 0x5a, image.Size());
  image.Create(4, 2, bgra);
  EXPECT_EQ(image.Data(), buffer);
  // Byte 31 is the last of the 4 * 2 * 4 bytes, so the fill has survived to the end of the buffer.
  EXPECT_EQ(image.Data()[31], 0x5a);
  image.Release();
  EXPECT_EQ(image.Data(), nullptr);
  EXPECT_EQ(image.Width() + image.Height() + image.Modulo() + int(image.Format()), 0);
}

image_c Pattern(int _width, int _height, format_e _format) {
  image_c image(_width, _height, _format);
  // The bytes wrap modulo 256. As 7 is odd, a value comes back only after 256 bytes, so a copy
  // shifted by a few bytes is noticed.
  for (size_t i = 0; i < image.Size(); ++i) image.Data()[i] = uint8_t(i * 7 + 3);
  return image;
}

TEST(ImageCopy, CopyAndAssignment) {
  image_c source = Pattern(3, 2, bgra);
  image_c copy(source);
  ASSERT_TRUE(copy.IsValid());
  EXPECT_NE(copy.Data(), source.Data());
  EXPECT_EQ(std::memcmp(copy.Data(), source.Data(), source.Size()), 0);

  // Same size and format reuse the buffer.
  image_c target(3, 2, bgra);
  // Taken before the assignment, since only the old address can show that the buffer was kept.
  uint8_t* buffer = target.Data();
  target = source;
  EXPECT_EQ(target.Data(), buffer);
  EXPECT_EQ(std::memcmp(target.Data(), source.Data(), source.Size()), 0);

  // Another size takes a new buffer.
  image_c other = Pattern(5, 1, grayscale);
  target = other;
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.Format(), grayscale);
  EXPECT_EQ(std::memcmp(target.Data(), other.Data(), other.Size()), 0);

  // Self-assignment must leave the pixels alone; an operator that released its buffer before
  // copying would lose them.
  image_c& self = target;
  target = self;
  EXPECT_EQ(std::memcmp(target.Data(), other.Data(), other.Size()), 0);

  // An invalid source gives its sizes and format without pixels.
  image_c invalid;
  image_c from_invalid(invalid);
  EXPECT_EQ(from_invalid.Data(), nullptr);
  target = invalid;
  EXPECT_EQ(target.Data(), nullptr);
  EXPECT_EQ(target.Width(), 0);
}

TEST(ImageCopy, ConvertingCopy) {
  image_c source = Pattern(2, 2, bgr);
  // As a target, unspecified means the format of the source.
  image_c same(source, unspecified);
  EXPECT_EQ(same.Format(), bgr);
  EXPECT_EQ(std::memcmp(same.Data(), source.Data(), source.Size()), 0);

  // A relabelled pair keeps the bytes, the fourth byte included.
  image_c relabelled(source, bgra);
  EXPECT_EQ(relabelled.Format(), bgra);
  EXPECT_EQ(std::memcmp(relabelled.Data(), source.Data(), source.Size()), 0);

  image_c grey(source, grayscale);
  EXPECT_EQ(grey.Format(), grayscale);
  EXPECT_EQ(grey.Size(), 4u);
  const uint8_t* p = source.Data();
  // The weights for red, green and blue add up to 65536, so the shift by 16 divides by their sum.
  // The first pixel is B 3, G 10, R 17, which gives 742524 >> 16 = 11.
  EXPECT_EQ(grey.Data()[0], (p[2] * 19661 + p[1] * 38666 + p[0] * 7209) >> 16);

  EXPECT_EQ(InvalidArgument([&] { image_c refused(source, alpha); }), "void image_c::ChangeFormat(...)");
  // A DXT copy of sides that are not powers of two is refused rather than left unwritten.
  image_c odd = Pattern(6, 4, bgra);
  EXPECT_EQ(InvalidArgument([&] { image_c refused(odd, dxt1); }), "void image_c::ChangeFormat(...)");
}

TEST(ImageCopy, ScaledCopy) {
  image_c source = Pattern(4, 2, grayscale);
  // Sides of 0 or less stand for the side of the source.
  image_c same(source, 0, -1, resample_point);
  EXPECT_EQ(same.Width(), 4);
  EXPECT_EQ(same.Height(), 2);
  EXPECT_EQ(std::memcmp(same.Data(), source.Data(), source.Size()), 0);

  image_c halved(source, 2, 1, resample_point);
  ASSERT_TRUE(halved.IsValid());
  // Each target pixel covers 2x2 source pixels, so the first has its centre at x 1, y 1, and row 1
  // starts at offset 4.
  EXPECT_EQ(halved.Data()[0], source.Data()[4 + 1]);  // the pixel under the centre
  EXPECT_EQ(halved.Data()[1], source.Data()[4 + 3]);

  image_c packed(4, 4, bgr_565);
  EXPECT_THROW(image_c refused(packed, 2, 2, resample_point), std::invalid_argument);
  // A compressed image at sides that are not powers of two gets no unwritten pixels.
  image_c compressed(4, 4, dxt1);
  image_c odd(compressed, 3, 3, resample_point);
  EXPECT_EQ(odd.Data(), nullptr);
  EXPECT_FALSE(odd.IsValid());
  // So does an unknown filter, which would write nothing.
  image_c unknown(source, 8, 4, resample_e(7));
  EXPECT_EQ(unknown.Data(), nullptr);
}

TEST(ImageCopy, MoveLeavesSourceEmpty) {
  image_c source = Pattern(2, 2, bgra);
  uint8_t* buffer = source.Data();
  image_c moved(std::move(source));
  // The same address shows that the buffer changed hands and no pixels were copied.
  EXPECT_EQ(moved.Data(), buffer);
  EXPECT_EQ(source.Data(), nullptr);
  EXPECT_EQ(source.Width(), 0);
}

}  // namespace
