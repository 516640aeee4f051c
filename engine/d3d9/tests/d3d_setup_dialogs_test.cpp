/*
 * Checks the setup dialogs' logic without opening a window. The texts come from a file or fall
 * back to the English set, a display mode travels through one packed 32-bit item value and back,
 * and a wanted mode is matched to the closest list entry. The last test calls both dialogs with
 * null arguments and expects neither a dialog nor a registry key.
 */
#include "d3d9/d3d_setup_dialogs.h"

#include <gtest/gtest.h>

#include "core/registry_key.h"
#include "support.h"

namespace {

using namespace d3d_setup_dialogs;

d3d_display_config_c Mode(uint32_t _width, uint32_t _height, uint32_t _bits, uint32_t _frequency) {
  d3d_display_config_c mode;
  mode.Set(_width, _height, _bits, _frequency);
  return mode;
}

TEST(SetupDialogs, TextsFileIsUsedOnlyWithTheRightCount) {
  const std::string dir = test_support::ScratchDir();
  // Trimming has to cope with blanks, tabs and CRLF, and the empty and blank-only lines must not
  // count, which leaves exactly six texts.
  test_support::WriteText(dir + "/six.txt", "  Anzeige\t\n\nOK\r\n\t \nAbbrechen\nModus\n Aktuell \nHz");
  test_support::WriteText(dir + "/five.txt", "a\nb\nc\nd\ne\n");
  const std::vector<std::string> german = {"Anzeige", "OK", "Abbrechen", "Modus", "Aktuell", "Hz"};
  EXPECT_EQ(ReadTexts((dir + "/six.txt").c_str(), k_display_text_count), german);
  const std::vector<std::string> display = {"Display Setup", "OK", "Cancel", "Display Mode", "Current", "Hz"};
  EXPECT_EQ(ReadTexts((dir + "/five.txt").c_str(), k_display_text_count), display);
  EXPECT_EQ(ReadTexts(nullptr, k_display_text_count), display);
  EXPECT_EQ(ReadTexts((dir + "/missing.txt").c_str(), k_display_text_count), display);
  // Six lines against seven wanted texts: the file is dropped whole, so no German text mixes into
  // the defaults.
  const std::vector<std::string> graphics = ReadTexts((dir + "/six.txt").c_str(), k_graphics_text_count);
  ASSERT_EQ(graphics.size(), 7u);
  EXPECT_EQ(graphics[0], "DirectX Graphics Setup");
  EXPECT_EQ(graphics[6], "Antialiasing");
}

TEST(SetupDialogs, ModesPackIntoItemDataAndTheNearestIsSelected) {
  // The width survives only in steps of 4: 1366 = 4 * 341 + 2 comes back as 1364.
  struct {
    d3d_display_config_c mode, unpacked;
  } const packs[] = {
      {Mode(1024, 768, 32, 85), Mode(1024, 768, 32, 85)},
      {Mode(1366, 768, 32, 60), Mode(1364, 768, 32, 60)},
      {Mode(640, 480, 16, 0), Mode(640, 480, 16, 0)},
      {Mode(4096, 480, 16, 0), Mode(0, 480, 16, 0)},  // too wide: masked, not spilled into the height
  };
  for (const auto& c : packs) {
    const d3d_display_config_c back = UnpackMode(PackMode(c.mode));
    EXPECT_FALSE(back < c.unpacked || c.unpacked < back) << c.mode.width << " " << back.width << "x" << back.height;
  }
  const std::vector<uint32_t> entries = {0, PackMode(Mode(640, 480, 32, 60)), PackMode(Mode(800, 600, 32, 60)),
                                         PackMode(Mode(800, 600, 32, 75)), PackMode(Mode(800, 600, 32, 85))};
  EXPECT_EQ(NearestEntry(entries, Mode(0, 0, 0, 0)), 0u);
  EXPECT_EQ(NearestEntry(entries, Mode(800, 600, 32, 75)), 3u);
  EXPECT_EQ(NearestEntry(entries, Mode(800, 600, 32, 80)), 3u);  // 75 and 85 tie: the first wins
  // Both widths are 80 away, so the height decides: 600 is 40 off, 480 is 80 off.
  EXPECT_EQ(NearestEntry(entries, Mode(720, 560, 32, 60)), 2u);
}

TEST(SetupDialogs, WithoutTemplatesNothingIsShownOrSaved) {
  const std::string file = test_support::ScratchDir() + "/registry.txt";
  win32_registry_seam::UseStoreFile(file);
  EXPECT_FALSE(ShowDisplaySetup(nullptr, "Vellorin", "Pelmar", nullptr, nullptr));
  EXPECT_FALSE(ShowGraphicsSetup(nullptr, "Vellorin", "Pelmar", "caption", nullptr, 0x303083));
  EXPECT_FALSE(registry_reader_c(HKEY_CURRENT_USER, "Software\\Vellorin\\Pelmar").IsOpen());
}

}  // namespace
