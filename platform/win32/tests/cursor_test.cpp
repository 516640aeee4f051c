/*
 * Writes cursor files with a Python script or ImageMagick, loads them through the cursor calls and
 * compares the decoded frames, hot spots and step tables with values worked out here. Truncated
 * copies of the scripted files must load as null. The last test sets an animated cursor under a
 * manual clock and takes messages after each advance to see which frame is shown.
 */
#include "win32/cursor_api.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "offscreen_window.h"
#include "support.h"
#include "win32/clock.h"

namespace {

using win32_cursor_seam::Frames;

// Owns a loaded handle for one scope. The destructor unsets the cursor first if it is the current
// one, so the current cursor never outlives its handle here.
struct cursor_file_c {
  explicit cursor_file_c(const std::string& _path) : cursor(LoadCursorFromFileA(_path.c_str())) {}
  ~cursor_file_c() {
    if (GetCursor() == cursor) SetCursor(nullptr);
    DestroyCursor(cursor);
  }
  HCURSOR cursor;
};

// A failing script is only recorded, as ASSERT needs a void function; the path is returned all the
// same.
std::string Write(const std::string& _dir, const char* _kind, const char* _name) {
  const std::string path = _dir + "/" + _name;
  EXPECT_EQ(test_support::RunPython(WIN32_TEST_DIR "/cursor_writer.py", {_kind, path}), 0);
  return path;
}

TEST(Cursor, WrittenCursorsLoadWithTheirPixelsAndHotSpots) {
  const std::string dir = test_support::ScratchDir();
  const cursor_file_c palette(Write(dir, "palette", "select.cur"));
  ASSERT_NE(palette.cursor, nullptr);
  const win32_cursor_seam::frame_t& p = Frames(palette.cursor)->front();
  EXPECT_EQ(p.width, 32);
  EXPECT_EQ(p.hot_x, 5);
  EXPECT_EQ(p.hot_y, 7);
  for (int y : {0, 9, 31})
    for (int x : {0, 3, 4, 17, 31}) {
      const uint32_t i = static_cast<uint32_t>((x + y) % 16);
      // The first four columns are transparent, the rest opaque ARGB built from i. At x = 17, y =
      // 9, i is 26 % 16 = 10, so red is 160, green 95 and blue 10: 0xFFA05F0A.
      const uint32_t expected = x < 4 ? 0 : 0xFF000000u | (16 * i) << 16 | (255 - 16 * i) << 8 | i;
      EXPECT_EQ(p.pixels[static_cast<size_t>(y * 32 + x)], expected) << x << "," << y;
    }

  const cursor_file_c alpha(Write(dir, "alpha", "alpha.cur"));
  ASSERT_NE(alpha.cursor, nullptr);
  const win32_cursor_seam::frame_t& a = Frames(alpha.cursor)->front();
  EXPECT_EQ(a.height, 8);
  EXPECT_EQ(a.hot_x, 15);
  // Row 3, column 5 of a 16-wide image, with alpha 40. Blue is 0x33 = 51, more than the alpha, so
  // the colour is not premultiplied.
  EXPECT_EQ(a.pixels[3 * 16 + 5], (8u * 5) << 24 | 0x102033);

  const cursor_file_c animated(Write(dir, "animated", "wait.ani"));
  ASSERT_NE(animated.cursor, nullptr);
  ASSERT_EQ(Frames(animated.cursor)->size(), 3u);
  // The palette formula again with i = 2, the frame's own index: red 32, green 255 - 32 = 223,
  // blue 2.
  EXPECT_EQ((*Frames(animated.cursor))[2].pixels[0], 0xFF000000u | 32u << 16 | 223u << 8 | 2u);
  EXPECT_EQ(*win32_cursor_seam::Steps(animated.cursor), (std::vector<uint32_t>{2, 0, 1, 2}));
  EXPECT_EQ(*win32_cursor_seam::StepTimes(animated.cursor), (std::vector<uint32_t>{5, 6, 7, 8}));

  // The current cursor is the handle last set.
  EXPECT_EQ(SetCursor(palette.cursor), nullptr);
  EXPECT_EQ(SetCursor(animated.cursor), palette.cursor);
  EXPECT_EQ(GetCursor(), animated.cursor);
  SetCursor(nullptr);
}

TEST(CursorInterop, ImageMagickIconDirectoriesLoadWithTheHotSpotInTheMiddle) {
  const std::string path = test_support::ScratchDir() + "/im.cur";
  ASSERT_EQ(test_support::RunCommand("convert -size 32x32 gradient:red-blue cur:" + path), 0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  ASSERT_GE(bytes.size(), 6u);
  // An icon entry has no hot spot to read, hence the middle, 32 / 2 = 16, expected below.
  EXPECT_EQ(bytes[2], 1);  // ImageMagick writes an icon directory
  const cursor_file_c im(path);
  ASSERT_NE(im.cursor, nullptr);
  const win32_cursor_seam::frame_t& f = Frames(im.cursor)->front();
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.hot_x, 16);
  EXPECT_EQ(f.hot_y, 16);
  EXPECT_GT((f.pixels.front() >> 16) & 0xFF, 200u);  // red on top
  EXPECT_GT(f.pixels.back() & 0xFF, 200u);           // blue at the bottom
}

TEST(Cursor, MissingAndMalformedFilesGiveNull) {
  const std::string dir = test_support::ScratchDir();
  EXPECT_EQ(LoadCursorFromFileA((dir + "/missing.cur").c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);
  const std::string good = Write(dir, "palette", "good.cur"), ani = Write(dir, "animated", "good.ani");
  for (const std::string& source : {good, ani}) {
    const std::vector<uint8_t> bytes = test_support::ReadBytes(source);
    // In a one-image .cur, 5 ends inside the 6-byte directory header, 22 right after the directory
    // and 61 one byte short of the bitmap header's end. The last cut shows that even one missing
    // byte is refused.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{22}, size_t{61}, bytes.size() / 2, bytes.size() - 1}) {
      test_support::WriteBytes(dir + "/cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
      EXPECT_EQ(LoadCursorFromFileA((dir + "/cut").c_str()), nullptr) << source << " cut at " << cut;
    }
  }
  // Letter case and backslashes follow the run-time library's path rules.
  const cursor_file_c found(dir + "\\GOOD.CUR");
  EXPECT_NE(found.cursor, nullptr);
}

// SDL video starts once per process, on the driver named when it first does: asked for before any test runs.
const bool k_offscreen = setenv("SDL_VIDEODRIVER", "offscreen", 1) == 0;

TEST(CursorSdl, AnAnimatedCursorStepsThroughItsFramesAsMessagesAreTaken) {
  ASSERT_TRUE(k_offscreen);
  ASSERT_NE(win32_test::MakeOffscreenWindow(), nullptr);
  const cursor_file_c animated(Write(test_support::ScratchDir(), "animated", "wait.ani"));
  ASSERT_NE(animated.cursor, nullptr);

  // Steps show frames 2, 0, 1, 2 for 5, 6, 7 and 8 sixtieths of a second: a cycle of 26.
  manual_clock_c clock;
  // Set once the manual clock is in place, so the first step begins at the clock's present
  // reading.
  SetCursor(animated.cursor);
  std::vector<int> shown = {win32_cursor_seam::ShownFrame()};  // at each time below
  const uint64_t k_sixtieth = 1000000000ull / 60;
  uint64_t at = 0;
  // Times fall inside steps, away from their edges at 5, 11, 18 and 26, so the rounding of
  // k_sixtieth cannot matter. 34 is 8 into the second cycle, frame 0; the last jumps about a
  // thousand cycles at once and lands at 14, frame 1.
  for (uint64_t when : {4, 8, 14, 22, 28, 34, 26 * 1000 + 14}) {
    clock.AdvanceNanoseconds((when - at) * k_sixtieth);
    at = when;
    MSG message;
    // Called for its side effect: the animation moves on when messages are taken, whether or not
    // there is one.
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    shown.push_back(win32_cursor_seam::ShownFrame());
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 2, 0, 1, 2, 2, 0, 1}));
  SetCursor(nullptr);
  EXPECT_EQ(win32_cursor_seam::ShownFrame(), -1);
  win32_window_seam::Reset();
  // The mode is shared by the whole process, so later tests must not inherit the SDL one.
  win32_window_seam::SetMode(win32_window_seam::mode_e::automatic);
}

}  // namespace
