// A script run by the built tool converts an image made by ImageMagick; ImageMagick reads back what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

using test_support::RunCommand;
using test_support::ShellQuote;

// The file's type and size as ImageMagick sees them, "PNG 16x12" ("BMP3" for a BMP with the 40-byte header).
std::string Identify(const std::string& _path) {
  std::string out;
  EXPECT_EQ(RunCommand("identify -format '%m %wx%h' " + ShellQuote(_path), &out), 0) << _path;
  return out;
}

// The file's pixels as red, green, blue bytes, row by row.
std::string Rgb(const std::string& _path) {
  std::string out;
  EXPECT_EQ(RunCommand("convert " + ShellQuote(_path) + " -depth 8 rgb:-", &out), 0) << _path;
  return out;
}

const char k_script[] =
    "local a = image.load('in.png')\n"
    "print(a:width(), a:height())\n"
    "local w = image.new(a, 4, 3, 5, 4)\n"
    "w:fill({1, 0.5, 0})\n"
    "local c = image.clone(a)\n"
    "c:scale(32, 20, 'Bicubic')\n"
    "image.save(a, 'filled.bmp')\n"
    "image.save(a, 'filled.PNG')\n"
    "image.save(c, 'scaled.png')\n"
    "image.save(c, 'scaled.bmp')\n"
    "image.save(a, 'ignored.jpeg')\n"
    "image.delete(w)\n"
    "image.delete(a)\n"
    "image.delete(c)\n";

TEST(ImageScriptInterop, LoadFillScaleAndSaveReadBackInImageMagick) {
  const std::string dir = test_support::ScratchDir();
  const std::string source = "convert -size 16x12 gradient:'#102030-#f0c080' -swirl 90 PNG24:in.png";
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir) + " && " + source), 0);
  test_support::WriteText(dir + "/s.lua", k_script);
  std::string out;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(QUILLMESH_PATH) + " s.lua 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("16\t12\n"), std::string::npos) << out;

  EXPECT_EQ(Identify(dir + "/filled.bmp"), "BMP3 16x12");
  EXPECT_EQ(Identify(dir + "/filled.PNG"), "PNG 16x12");
  EXPECT_EQ(Identify(dir + "/scaled.png"), "PNG 32x20");
  EXPECT_EQ(Identify(dir + "/scaled.bmp"), "BMP3 32x20");
  EXPECT_FALSE(std::filesystem::exists(dir + "/ignored.jpeg"));

  // Only the window's 5 x 4 pixels at (4, 3) changed, to red 255, green 127, blue 0.
  const std::string before = Rgb(dir + "/in.png"), after = Rgb(dir + "/filled.bmp");
  ASSERT_EQ(before.size(), 16u * 12 * 3);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Rgb(dir + "/filled.PNG"), after);
  int changed = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const size_t at = size_t(y * 16 + x) * 3;
      const bool inside = x >= 4 && x < 9 && y >= 3 && y < 7;
      const std::string expect = inside ? std::string("\xff\x7f\x00", 3) : before.substr(at, 3);
      changed += inside;
      EXPECT_EQ(after.substr(at, 3), expect) << x << "," << y;
    }
  }
  EXPECT_EQ(changed, 20);
  EXPECT_EQ(Rgb(dir + "/scaled.png"), Rgb(dir + "/scaled.bmp"));
}

}  // namespace
