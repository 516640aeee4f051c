/*
 * Checks sub_image_c, a window onto a rectangle of pixels that belong to a parent image or to a
 * caller's memory. The tests cover how the rectangle is clipped or refused, how rows are stepped
 * through, and which operations write through to the parent. Numbered gives pixels values that
 * reveal their coordinates, so reading one byte shows where a window points. Several tests end by
 * comparing the parent with a fresh Numbered image to show that it was left untouched.
 */
#include "image/sub_image.h"

#include "core/ifs_file.h"

#include <gtest/gtest.h>

#include "image_checks.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// A grayscale image whose pixel (x, y) holds 10 * y + x.
image_c Numbered(int _width, int _height) {
  // Values tell pixels apart up to a width of 10, and the cast wraps above 255. The largest image
  // used here, 10 x 10, ends at 99.
  image_c image(_width, _height, grayscale);
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width; ++x) image.Data()[y * _width + x] = uint8_t(10 * y + x);
  return image;
}

const char* const rectangle_message =
    "sub_image_c::sub_image_c(const image_c& _image, int _x, int _y, int _width, int _height)";

}  // namespace

TEST(SubImage, RectangleIsClippedAtTheRightAndBottom) {
  image_c parent = Numbered(10, 10);
  // Holds the requested rectangle, then the expected window. The modulo is the number of parent
  // pixels skipped between two window rows, here 10 minus the clipped width, and first is 10 * y +
  // x of the top left pixel. For 7, 8, 5, 5 that gives width 10 - 7 = 3, height 10 - 8 = 2, modulo
  // 7 and first 87.
  struct case_t {
    int x, y, width, height;
    int expect_width, expect_height, expect_modulo, first;
  } cases[] = {
      {7, 8, 5, 5, 3, 2, 7, 87},    // runs over the right and bottom edges
      {20, 20, 4, 4, 1, 1, 9, 99},  // starts outside: moved onto the last pixel
      {2, 3, 4, 5, 4, 5, 6, 32},    // inside
      {0, 0, 10, 10, 10, 10, 0, 0},
  };
  for (const case_t& c : cases) {
    sub_image_c window(parent, c.x, c.y, c.width, c.height);
    // The cases share the same checks, so the trace names the rectangle that failed.
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    EXPECT_TRUE(window.IsValid());
    EXPECT_EQ(window.Width(), c.expect_width);
    EXPECT_EQ(window.Height(), c.expect_height);
    EXPECT_EQ(window.Modulo(), c.expect_modulo);
    EXPECT_EQ(window.Format(), grayscale);
    EXPECT_EQ(window.Data()[0], c.first);
  }
}

TEST(SubImage, WindowOfAWindowKeepsTheParentsRowLength) {
  image_c parent = Numbered(10, 6);
  sub_image_c outer(parent, 2, 1, 6, 4);
  // The start of the inner window counts from the outer one: (2 + 1, 1 + 1) is parent pixel (3,
  // 2).
  sub_image_c inner(outer, 1, 1, 3, 2);
  EXPECT_EQ(outer.Width() + outer.Modulo(), 10);
  EXPECT_EQ(inner.Width() + inner.Modulo(), 10);
  EXPECT_EQ(inner.Data()[0], 23);                  // parent pixel (3, 2)
  // Pitch() is 10 bytes here, the full parent row, so adding it moves one row down inside the
  // window.
  EXPECT_EQ(inner.Data()[inner.Pitch() + 2], 35);  // second row, third column: parent pixel (5, 3)
  image_c copy(inner);                             // compact copy
  EXPECT_EQ(copy.Modulo(), 0);
  // In the copy the second row follows directly after the first, without the seven skipped pixels.
  const uint8_t expect[] = {23, 24, 25, 33, 34, 35};
  EXPECT_EQ(std::memcmp(copy.Data(), expect, sizeof expect), 0);
}

TEST(SubImage, NegativeStartIsRefused) {
  image_c parent = Numbered(10, 10);
  // A start before the left or top edge is refused, while one beyond the right or bottom edge is
  // moved inside.
  ExpectMessage<std::invalid_argument>([&] { sub_image_c w(parent, -1, 0, 3, 3); }, rectangle_message);
  ExpectMessage<std::invalid_argument>([&] { sub_image_c w(parent, 0, -4, 3, 3); }, rectangle_message);
}

TEST(SubImage, InvalidParentOrSizeGivesAnInertWindow) {
  image_c empty;
  sub_image_c from_empty(empty, -1, 0, 3, 3);  // nothing to point into, so nothing to refuse
  EXPECT_FALSE(from_empty.IsValid());
  EXPECT_EQ(from_empty.Data(), nullptr);

  image_c parent = Numbered(4, 4);
  // A width of zero gives an invalid window instead of an exception, and drawing through it must
  // not change the parent.
  sub_image_c zero_width(parent, 1, 1, 0, 2);
  EXPECT_FALSE(zero_width.IsValid());
  zero_width.Fill(bgra_c(9, 9, 9, 9));
  zero_width.GaussianBlur(1.0f, false);
  image_c expect = Numbered(4, 4);
  EXPECT_EQ(std::memcmp(parent.Data(), expect.Data(), 16), 0);
}

TEST(SubImage, FillAndAssignmentReachOnlyTheWindowsRectangle) {
  image_c parent(5, 4, bgra);
  parent.Fill(bgra_c(0x11111111));
  sub_image_c window(parent, 1, 1, 3, 2);
  window.Fill(bgra_c(1, 2, 3, 4));
  // This pointer is read again after each step, because writes through a window land in the
  // parent's own memory.
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(parent.Data());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      // The bytes 1, 2, 3, 4 read as one little-endian 32-bit value give 0x04030201.
      EXPECT_EQ(pixels[y * 5 + x], inside ? 0x04030201u : 0x11111111u) << x << "," << y;
    }

  image_c source(3, 2, bgra);
  for (int i = 0; i < 6; ++i) reinterpret_cast<uint32_t*>(source.Data())[i] = 0xA0000000u + i;
  // Assignment copies pixels into the rectangle; it does not make the window point at the source.
  window = source;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      // Source pixels are numbered row by row, so parent pixel (3, 2) holds number (2 - 1) * 3 +
      // (3 - 1) = 5.
      EXPECT_EQ(pixels[y * 5 + x], inside ? 0xA0000000u + (y - 1) * 3 + (x - 1) : 0x11111111u) << x << "," << y;
    }

  // A window onto another part of the same parent, overlapping this one.
  sub_image_c shifted(parent, 2, 2, 3, 2);
  sub_image_c overlapping(parent, 1, 1, 3, 2);
  shifted = overlapping;
  EXPECT_EQ(pixels[2 * 5 + 2], 0xA0000000u);
  // Parent pixel (3, 2) is both the last source pixel and part of the first target row. A plain
  // copy from the top would overwrite it before reading it, and 0xA0000001 would end up here
  // instead.
  EXPECT_EQ(pixels[3 * 5 + 4], 0xA0000005u);

  image_c wrong(3, 3, bgra);
  // Sizes must match exactly, 3 x 3 does not fit 3 x 2. The two assignment operators have their
  // own messages, so both are tried.
  ExpectMessage<std::logic_error>([&] { window = wrong; }, "image_c& sub_image_c::operator=(const image_c& _image)");
  sub_image_c wrong_window(parent, 0, 0, 2, 2);
  ExpectMessage<std::logic_error>([&] { window = wrong_window; },
                                  "sub_image_c& sub_image_c::operator=(const sub_image_c& _sub_image)");
  sub_image_c empty;
  ExpectMessage<std::logic_error>([&] { empty = source; }, "image_c& sub_image_c::operator=(const image_c& _image)");
}

TEST(SubImage, OperationsThatOwnPixelsAreRefused) {
  image_c parent = Numbered(4, 4);
  sub_image_c window(parent, 1, 1, 2, 2);
  int mask[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  const uint8_t bmp[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ifs_file_c file(bmp, sizeof bmp);
  image_c& as_image = window;  // through the virtual table
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { as_image.Create(2, 2, bgra); }, "void sub_image_c::Create(int _width, int _height, format_e _format)"},
      {[&] { as_image.Release(); }, "void sub_image_c::Release()"},
      {[&] { as_image.ChangeFormat(bgra); }, "void sub_image_c::ChangeFormat(format_e _format)"},
      {[&] { as_image.MakeNormalMap(bgra, false); }, "void sub_image_c::MakeNormalMap(format_e _format, bool _wrap"},
      {[&] { as_image.Scale(4, 4, resample_point); },
       "void sub_image_c::Scale(int _width, int _height, resample_e _resample)"},
      {[&] { as_image.Load("picture.png"); }, "image_base_c::type_e sub_image_c::Load(const char* _path)"},
      {[&] { as_image.Load(file); }, "image_base_c::type_e sub_image_c::Load(ifs_file_c& _file)"},
      {[&] { as_image.Filter(mask, false); }, "void sub_image_c::Filter(int _mask[3][3], bool _wrap)"},
  };
  // The cases run on one window, so a refusal that changed it would show in the checks after the
  // loop.
  for (const auto& c : cases) ExpectMessage<std::logic_error>(c.call, c.message);
  EXPECT_EQ(window.Width(), 2);
  EXPECT_EQ(window.Format(), grayscale);
  // Pixel (1, 1) of a parent four pixels wide lies at 1 * 4 + 1 = 5.
  EXPECT_EQ(window.Data(), parent.Data() + 5);
  image_c expect = Numbered(4, 4);
  EXPECT_EQ(std::memcmp(parent.Data(), expect.Data(), 16), 0);
}

TEST(SubImage, DestroyingAWindowLeavesTheParent) {
  image_c parent = Numbered(4, 4);
  {
    sub_image_c window(parent, 0, 0, 4, 4);
    sub_image_c copy(window);
    sub_image_c from_image(parent);
    EXPECT_EQ(copy.Data(), parent.Data());
    EXPECT_EQ(from_image.Data(), parent.Data());
    EXPECT_EQ(from_image.Width(), 4);
    // Moving a window into an image copies the rectangle; the parent keeps its pixels.
    sub_image_c corner(parent, 1, 2, 2, 2);
    // The window does not own its pixels, so its memory cannot be handed over and the image needs
    // its own.
    image_c moved(std::move(corner));
    ASSERT_TRUE(moved.IsValid());
    EXPECT_NE(moved.Data(), parent.Data());
    EXPECT_EQ(moved.Modulo(), 0);
    EXPECT_EQ(moved.Data()[0], 21);
    // Index 3 is the second pixel of the second row in the compact 2 x 2 copy, parent pixel (2,
    // 3).
    EXPECT_EQ(moved.Data()[3], 32);
  }
  // By now the windows have been destroyed, and the parent must still be readable with its old
  // values.
  image_c expect = Numbered(4, 4);
  EXPECT_EQ(std::memcmp(parent.Data(), expect.Data(), 16), 0);
}

TEST(SubImage, CompressedPixels) {
  image_c dxt(8, 8, dxt1);
  // Refused even though the rectangle covers exactly one block: pixels in 4 x 4 blocks cannot be
  // reached by row and column.
  ExpectMessage<std::invalid_argument>([&] { sub_image_c w(dxt, 0, 0, 4, 4); }, rectangle_message);

  const char* const memory_message =
      "sub_image_c::sub_image_c(void* _data, format_e _format, int _width, int _height, int _modulo)";
  // An 8 x 8 dxt1 image is four blocks of eight bytes, 32 in all.
  uint8_t memory[32] = {};
  sub_image_c accepted(memory, dxt1, 8, 8, 0);
  EXPECT_TRUE(accepted.IsValid());
  EXPECT_EQ(accepted.Data(), memory);
  ExpectMessage<std::invalid_argument>([&] { sub_image_c w(memory, dxt1, 6, 8, 0); }, memory_message);
  // The size is the accepted 8 x 8; the modulo of 4 is what compressed pixels do not allow.
  ExpectMessage<std::invalid_argument>([&] { sub_image_c w(memory, dxt5, 8, 8, 4); }, memory_message);

  sub_image_c plain(memory, bgr_565, 3, 2, 1);
  EXPECT_TRUE(plain.IsValid());
  // Three pixels plus one skipped, at two bytes each.
  EXPECT_EQ(plain.Pitch(), 8u);
  sub_image_c null_memory(nullptr, bgra, 3, 2, 0);
  EXPECT_FALSE(null_memory.IsValid());
  EXPECT_EQ(null_memory.Width(), 0);
}
