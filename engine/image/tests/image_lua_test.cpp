/*
 * Runs small scripts against the image table registered in a Lua state and checks what they did,
 * both with asserts inside the script and by reading the pixels from C++. Run gives back the error
 * text, or an empty string on success, and Global fetches the image behind a global script
 * variable. The tests cover constructors and methods, use after image.delete, limits on sizes and
 * file names, windows that keep their parent's pixels alive, and filter arguments. Objects a test
 * wants to look at must be globals, since a script's locals are gone once its chunk ends.
 */
#include "image/image_lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/file_loader.h"
#include "core/lua_state.h"
#include "image/color.h"
#include "image/sub_image.h"
#include "support.h"

namespace {

// A state with the base library and the image table.
class ImageLua : public testing::Test {
 protected:
  ImageLua() {
    // The scripts need pcall, assert and ipairs from the base library and string.find from the
    // string library.
    state_.OpenLibraries(lua_library_base | lua_library_string);
    RegisterImageLibrary(state_);
  }

  // Runs a chunk; "" when it ran, else the error message.
  std::string Run(const char* _script) {
    // Both calls return 0 on success and otherwise leave one message on the stack, which
    // LuaPopError takes off. A chunk that fails to compile is not run, because the second call is
    // skipped.
    if (luaL_loadstring(state_, _script) != 0 || lua_pcall(state_, 0, 0, 0) != 0) return LuaPopError(state_);
    return "";
  }

  // The live image of a global object table (null when there is none).
  image_c* Global(const char* _name) {
    lua_getglobal(state_, _name);
    image_c* image = LuaGetImage(state_, -1);
    // Restores the stack. The global variable still refers to the table, so popping it does not
    // end the image's life.
    lua_pop(state_, 1);
    return image;
  }

  lua_state_c state_;
};

TEST(ColorToBgra, ScalesTruncatesAndClampsEachChannel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    vector3_c colour;
    // x, y and z are red, green and blue, so the expected values stand in reverse order. Alpha
    // comes out as 0.
    bgra_c expect;  // blue, green, red, alpha
  } cases[] = {
      {{1.0f, 0.5f, 0.0f}, {0, 127, 255, 0}},
      {{0.999f, -0.5f, 1.5f}, {255, 0, 254, 0}},
      {{1e30f, -1e30f, nan}, {0, 0, 255, 0}},
      {{0.2f, 0.4f, 0.6f}, {153, 102, 51, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colour.x << " " << c.colour.y << " " << c.colour.z);
    EXPECT_EQ(ColorToBgra(c.colour).Value(), c.expect.Value());
  }
}

TEST_F(ImageLua, ConstructorsMethodsAndFormatNames) {
  // Names are accepted in any letter case and reported in lower case; an unknown one such as rgba
  // gives an empty image and no error. The window is 2 pixels wide in a parent 4 wide, so its
  // modulo is 4 - 2 = 2 pixels. Scaling, changing the format or reaching outside the parent is
  // refused for a window.
  ASSERT_EQ(Run("a = image.new(4, 2, 'BGRA')\n"
                "assert(a.class == 'image' and a:width() == 4 and a:height() == 2 and a:modulo() == 0)\n"
                "assert(a:format() == 'bgra' and a:bpp() == 32 and a:color_channels() == 3)\n"
                "assert(a:alpha_channel() == true and a:compressed() == false)\n"
                "a:fill({1, 0.5, 0})\n"
                "w = image.new(a, 1, 1, 2, 2)\n"
                "assert(w.class == 'sub_image' and w:width() == 2 and w:modulo() == 2)\n"
                "w:fill({0, 0, 1})\n"
                "for _, call in ipairs({function() w:scale(1, 1) end, function() w:change_format('bgr') end,\n"
                "                       function() image.new(a, -1, 0, 2, 2) end}) do\n"
                "  local ok, message = pcall(call)\n"
                "  assert(not ok and string.find(message, 'sub_image_c::'), message)\n"
                "end\n"
                "c = image.clone(w)\n"
                "assert(c.class == 'image' and c:modulo() == 0 and c:width() == 2)\n"
                "e = image.new(4, 2, 'rgba')\n"
                "assert(e:format() == 'unspecified' and e:width() == 0)\n"),
            "");
  image_c* a = Global("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(bgra_c(*reinterpret_cast<const uint32_t*>(a->Data())).Value(), bgra_c(0, 127, 255, 0).Value());
  // The window's fill reached the parent's row 1, columns 1 and 2.
  EXPECT_EQ(bgra_c(*reinterpret_cast<const uint32_t*>(a->Data() + 16 + 4)).Value(), bgra_c(255, 0, 0, 0).Value());
  // Row 1 starts at byte 16 and column 3 lies 12 bytes further, just right of the window, so it
  // keeps the first colour.
  EXPECT_EQ(bgra_c(*reinterpret_cast<const uint32_t*>(a->Data() + 16 + 12)).Value(), bgra_c(0, 127, 255, 0).Value());
  // The script object must hold a real window and not a copy of the pixels.
  EXPECT_TRUE(dynamic_cast<sub_image_c*>(Global("w")));

  EXPECT_STREQ(FormatName(uvw), "uvw");
  EXPECT_STREQ(FormatName(format_e(99)), "unspecified");
  EXPECT_EQ(FormatFromName("BGRA_5551"), bgra_5551);
  EXPECT_EQ(FormatFromName("unspecified"), unspecified);
  EXPECT_EQ(FormatFromName(nullptr), unspecified);
}

// A deleted object and a value that was never an image get different messages. The last case puts
// a function into the field this, which must not pass for an image.
TEST_F(ImageLua, DeletedOrMissingObjectsRaiseScriptErrors) {
  ASSERT_EQ(Run("a = image.new(2, 2, 'bgra') image.delete(a)"), "");
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"a:width()", "image object used after image.delete"},
      {"a:fill({1, 1, 1})", "image object used after image.delete"},
      {"image.clone(a)", "image object used after image.delete"},
      {"image.new(a, 0, 0, 1, 1)", "image object used after image.delete"},
      {"image.save(a, 'x.bmp')", "image object used after image.delete"},
      {"local b = image.new(2, 2, 'bgra') b.width()", "not an image object"},
      {"image.clone({})", "not an image object"},
      {"image.new({}, 0, 0, 1, 1)", "not an image object"},
      {"local b = image.new(2, 2, 'bgra') b.scale(nil, 1, 1)", "not an image object"},
      {"image.clone({this = a.width})", "not an image object"},
  };
  for (const auto& c : cases) {
    const std::string error = Run(c.script);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    // Lua names a chunk after its own text, so an error with a position starts with the script.
    // The 17 characters compared are the 9 of the opening [string " and the first 8 of the script.
    EXPECT_EQ(error.compare(0, 17, "[string \"" + std::string(c.script).substr(0, 8)), 0) << error;
  }
  // delete ignores whatever is no live object, a second delete of the same one included.
  EXPECT_EQ(Run("image.delete(a) image.delete(42) image.delete({}) image.delete()"), "");
}

// A side of 32768 is accepted and 32769 is not. 16385 is fine for each side, so 16385 by 16385 is
// refused for its 268468225 pixels. A number like 1e12 does not fit an int and has to be caught as
// well.
TEST_F(ImageLua, SizesPastTheCapsAndNamesWithZerosAreRefused) {
  ASSERT_EQ(Run("g = image.new(2, 2, 'grayscale') edge = image.new(32768, 1, 'grayscale')"), "");
  for (const char* script :
       {"image.new(32769, 1, 'grayscale')", "image.new(1, 32769, 'bgra')", "image.new(16385, 16385, 'grayscale')",
        "image.new(1e12, 1e12, 'bgra')", "g:scale(32769, 1)", "g:scale(16385, 16385, 'bicubic')"}) {
    const std::string error = Run(script);
    EXPECT_NE(error.find("Image too large"), std::string::npos) << script << ": " << error;
  }
  // The refused scale calls must leave the image at its old size.
  EXPECT_EQ(Global("g")->Width(), 2);

  // A name cut at its 0 byte would be another file: loading and saving refuse it, and nothing is written.
  ill_access_c loader;
  disk_saver_c saver;
  const std::string dir = test_support::ScratchDir();
  // This file makes the load case meaningful: a name cut at the zero byte would find it and load
  // without complaint.
  image_c(2, 2, bgr).Save((dir + "/rgb.png").c_str());
  for (const std::string& script :
       {"image.load('" + dir + "/rgb.png\\0x')", "image.save(g, '" + dir + "/out.png\\0.bmp')"}) {
    const std::string error = Run(script.c_str());
    EXPECT_NE(error.find("holds a 0 byte"), std::string::npos) << script << ": " << error;
  }
  // A save under the cut name would have left out.png here.
  EXPECT_EQ(test_support::FolderEntries(dir), std::vector<std::string>{"rgb.png"});
}

TEST_F(ImageLua, WindowKeepsItsParentAlive) {
  // inner is a window on w, which is itself a window on p, so the pixels must outlast the deletion
  // of both p and w. While a window exists, p may not be scaled or given another format, as that
  // would replace the buffer the window points into.
  ASSERT_EQ(Run("p = image.new(4, 4, 'bgra') p:fill({0, 0, 0})\n"
                "w = image.new(p, 1, 1, 2, 2)\n"
                "inner = image.new(w, 1, 1, 1, 1)\n"
                "local ok, message = pcall(p.scale, p, 8, 8)\n"
                "assert(not ok and string.find(message, 'in use by a window'), message)\n"
                "ok, message = pcall(p.change_format, p, 'bgr')\n"
                "assert(not ok and string.find(message, 'in use by a window'), message)\n"
                "image.delete(p)\n"
                "assert(not pcall(p.width, p))\n"
                "w:fill({1, 1, 1})\n"
                "image.delete(w)\n"
                "inner:fill({0, 1, 0})\n"
                "c = image.clone(inner)\n"
                "image.delete(inner)\n"),
            "");
  // The window's pixels are still the parent's after the parent was deleted (ASan would see a freed read).
  image_c* c = Global("c");
  // The clone was taken after p and w were deleted, and it holds the green that was written
  // through inner.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Width(), 1);
  EXPECT_EQ(bgra_c(*reinterpret_cast<const uint32_t*>(c->Data())).Value(), bgra_c(0, 255, 0, 0).Value());
  EXPECT_FALSE(Global("p"));
  EXPECT_FALSE(Global("w"));
  // The parent's own limits stand once its windows are gone.
  EXPECT_EQ(Run("q = image.new(4, 4, 'bgra') local v = image.new(q, 0, 0, 1, 1) image.delete(v) q:scale(2, 2)\n"
                "assert(q:width() == 2)"),
            "");
}

TEST_F(ImageLua, ScaleFiltersAndBlurWrapFollowTheArguments) {
  // A 4x1 ramp doubled: point sampling repeats values, the smoothing filters give new ones.
  ASSERT_EQ(Run("r = image.new(4, 1, 'grayscale')"), "");
  image_c* r = Global("r");
  ASSERT_TRUE(r);
  const uint8_t ramp[] = {0, 80, 160, 240};
  // Loads the ramp into the current r, runs the call and returns the first row. r is looked up
  // anew each time because the scripts below delete and recreate it.
  const auto Scaled = [&](const char* _call) {
    std::copy(ramp, ramp + 4, Global("r")->Data());
    EXPECT_EQ(Run(_call), "") << _call;
    image_c* image = Global("r");
    return std::vector<uint8_t>(image->Data(), image->Data() + image->Width());
  };
  image_c ramp_image(4, 1, grayscale);
  std::copy(ramp, ramp + 4, ramp_image.Data());
  // Scales the same ramp directly with the library, so the test depends on the filter chosen and
  // not on its exact values.
  const auto Expected = [&](resample_e _resample) {
    image_c expect(ramp_image, 8, 1, _resample);
    return std::vector<uint8_t>(expect.Data(), expect.Data() + 8);
  };
  // Without a filter name the script gets point sampling.
  EXPECT_EQ(Scaled("r:scale(8, 1)"), Expected(resample_point));
  // The last call left r eight pixels wide, so a fresh 4x1 image is needed before the next one.
  ASSERT_EQ(Run("image.delete(r) r = image.new(4, 1, 'grayscale')"), "");
  EXPECT_EQ(Scaled("r:scale(8, 1, 'BiCubic')"), Expected(resample_bicubic));
  ASSERT_EQ(Run("image.delete(r) r = image.new(4, 1, 'grayscale')"), "");
  // Fractions are cut, so 8.9 by 1.9 means 8 by 1, and filter names may use any letter case.
  EXPECT_EQ(Scaled("r:scale(8.9, 1.9, 'bilinear')"), Expected(resample_bilinear));
  // Guards the checks above: if the two filters agreed on this ramp, a wrongly chosen one would go
  // unnoticed.
  EXPECT_NE(Expected(resample_bicubic), Expected(resample_point));

  // Blur without and with wrap, against the library called directly.
  for (const char* call : {"g:gaussian_blur(1)", "g:gaussian_blur(1, true)"}) {
    // In the first round g does not exist yet, which image.delete ignores.
    ASSERT_EQ(Run("image.delete(g) g = image.new(8, 1, 'grayscale')"), "");
    image_c* g = Global("g");
    // The bright pixel sits at the left edge, where the modes differ: without wrap it repeats
    // beyond the edge, with wrap it spreads into the last columns.
    for (int x = 0; x < 8; ++x) g->Data()[x] = x == 0 ? 255 : 0;
    // Has to be copied before the script runs, as the blur changes g itself.
    image_c expect(*g);
    expect.GaussianBlur(1.0f, std::string(call).find("true") != std::string::npos);
    ASSERT_EQ(Run(call), "");
    EXPECT_EQ(std::vector<uint8_t>(g->Data(), g->Data() + 8), std::vector<uint8_t>(expect.Data(), expect.Data() + 8))
        << call;
  }
}

}  // namespace
