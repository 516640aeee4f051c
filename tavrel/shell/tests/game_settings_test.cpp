/*
 * Checks what game_settings_c reads from and writes to the registry store, by seeding raw values,
 * loading, saving and looking at the store again. The stored version decides what a load does: 4
 * reads the values, 3 or 5 deletes the whole key, and no version keeps the defaults. Display and
 * render values sit under the renderer's own key, which is why some calls pass k_renderer_key. The
 * last tests make the store refuse writes and check that neither the stored settings nor the ones
 * in memory are damaged.
 */
#include "shell/game_settings.h"

#include <cstring>
#include <filesystem>

#include "d3d9/d3d_render_config.h"
#include "shell_fixture.h"
#include "z3k/mesh.h"

namespace {

using GameSettings = shell_test_c;

// Floats are stored as the 32 bits of a DWORD, so 0.25f is stored as 0x3E800000. The copy with
// memcpy reads those bits without breaking the aliasing rules.
uint32_t Bits(float _value) {
  uint32_t bits;
  std::memcpy(&bits, &_value, 4);
  return bits;
}

const std::string k_renderer_key = d3d_render_config_c::RegistryKey(k_company_name, k_product_name);

// Used for a first start, for a reload after saving and after a deletion, so a changed default has
// to be changed here once for all three.
void ExpectDefaults(const game_settings_c& _s) {
  EXPECT_TRUE(_s.always_on_top);
  EXPECT_TRUE(_s.secondary_camera);
  EXPECT_FALSE(_s.glow || _s.blur || _s.invert_x_axis || _s.invert_y_axis || _s.software_mixing ||
               _s.show_planes_info || _s.tips_unlocked);
  EXPECT_EQ(_s.render_config.Flags(), d3d_render_config_c::k_stencil_buffer);
  EXPECT_EQ(_s.sound_system, 1);
  EXPECT_EQ(_s.sound_frequency, 44100);
  EXPECT_EQ(_s.sound_bits, 16);
  EXPECT_EQ(_s.sound_refresh_frequency, 10);
  EXPECT_EQ(_s.texture_quality, 1);
  EXPECT_EQ(_s.detail_quality, 1);
  // This is the float nearest to one third. Comparing bits shows that a save and a load keep even
  // the last one.
  EXPECT_EQ(Bits(_s.gamma), 0x3EAAAAABu);
  EXPECT_EQ(_s.mouse_sensitivity, 0.5f);
  EXPECT_EQ(_s.music_volume, 1.0f);
  EXPECT_EQ(_s.sound_volume, 1.0f);
}

TEST_F(GameSettings, TheFirstStartHasTheDefaultsAndTheDesktopAt32Bits) {
  // Set to another value first, so that the 1 below proves the constructor applied the default
  // detail level before any load.
  SetDetailLevel(0);
  game_settings_c settings;
  EXPECT_EQ(GetDetailLevel(), 1);
  // The constructor leaves the display size at 0; it is Load that takes over the desktop's size.
  EXPECT_EQ(settings.display_config.width, 0u);
  settings.Load();
  ExpectDefaults(settings);
  EXPECT_EQ(settings.display_config.width, 1280u);
  EXPECT_EQ(settings.display_config.height, 1024u);
  EXPECT_EQ(settings.display_config.color_bits, 32u);
  EXPECT_EQ(settings.display_config.frequency, 0u);
  EXPECT_FALSE(KeyExists(GameRegistryKey()));  // loading writes nothing

  // The raw values are read next, to pin the stored names and keys themselves. A load alone would
  // also pass if both directions used the same wrong name.
  settings.Save();
  uint32_t value;
  ASSERT_TRUE(Stored("version", &value));
  EXPECT_EQ(value, 4u);
  ASSERT_TRUE(Stored("refresh frequency", &value));
  EXPECT_EQ(value, 10u);
  ASSERT_TRUE(Stored("Width", &value, k_renderer_key));
  EXPECT_EQ(value, 1280u);
  game_settings_c again;
  again.Load();
  ExpectDefaults(again);
}

TEST_F(GameSettings, AnotherVersionDeletesTheWholeKeyAndNoVersionDeletesNothing) {
  const std::string profiles_below = GameRegistryKey() + "\\Extra";
  // One version below 4 and one above it: a newer store is discarded just like an older one.
  for (uint32_t version : {3u, 5u}) {
    Store("version", version);
    Store("glow", 1);
    Store("players cnt", 1);
    Store("controllers", 7);
    Store("Width", 640, k_renderer_key);
    // A key one level further down makes sure that the deletion reaches nested keys. The players
    // and controllers values go too, although they are not settings, while the company's key above
    // has to stay.
    Store("x", 1, profiles_below);
    testing::internal::CaptureStdout();
    game_settings_c settings;
    settings.Load();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Software\\Vellorin\\Pelmar] Settings of version " + std::to_string(version) + " deleted\n");
    ExpectDefaults(settings);
    EXPECT_FALSE(KeyExists(GameRegistryKey()));
    EXPECT_FALSE(KeyExists(k_renderer_key));
    EXPECT_TRUE(KeyExists("Software\\Vellorin"));
  }

  // No version: this start keeps the defaults and deletes nothing; the next save writes version 4 over the key.
  Store("glow", 1);
  Store("controllers", 7);
  game_settings_c settings;
  settings.Load();
  EXPECT_FALSE(settings.glow);
  uint32_t value;
  EXPECT_TRUE(Stored("controllers", &value));
  settings.Save();
  ASSERT_TRUE(Stored("version", &value));
  EXPECT_EQ(value, 4u);
  ASSERT_TRUE(Stored("glow", &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(Stored("controllers", &value));  // values no setting names are kept
}

TEST_F(GameSettings, AVersion4KeyReadsEveryValueAsStored) {
  Store("version", 4);
  Store("always_on_top", 0);
  // The same bits as the default gamma, read back below as 0.33333334f.
  Store("gamma", 0x3EAAAAAB);
  Store("lod_quality", 2);
  Store("glow", 5);  // any non-zero flag is on
  Store("sound_volume", Bits(0.25f));
  Store("bits", 8);
  Store("tips_unlocked", 1);
  Store("ColorBits", 16, k_renderer_key);
  Store("Width", 800, k_renderer_key);
  Store("Antialiasing", 1, k_renderer_key);
  Store("StencilBuffer", 0, k_renderer_key);
  // Read as a short little-endian number these bytes would give 1. The 0 expected for
  // sound_frequency therefore shows that a value of the wrong size is rejected, not partly used.
  const BYTE two[2] = {1, 0};
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, GameRegistryKey().c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExA(key, "frequency", 0, REG_DWORD, two, 2);  // the wrong size reads 0
  RegCloseKey(key);

  // Moved away from 2 so that the check after the load shows lod_quality being applied and not
  // just read.
  SetDetailLevel(0);
  game_settings_c settings;
  settings.Load();
  EXPECT_FALSE(settings.always_on_top);
  EXPECT_EQ(settings.gamma, 0.33333334f);
  EXPECT_EQ(settings.detail_quality, 2);
  EXPECT_EQ(GetDetailLevel(), 2);
  EXPECT_TRUE(settings.glow);
  EXPECT_TRUE(settings.tips_unlocked);
  EXPECT_EQ(settings.sound_volume, 0.25f);
  EXPECT_EQ(settings.sound_bits, 8);
  // Missing values read 0, not their defaults.
  EXPECT_EQ(settings.music_volume, 0.0f);
  EXPECT_EQ(settings.sound_system, 0);
  EXPECT_EQ(settings.sound_frequency, 0);
  EXPECT_FALSE(settings.secondary_camera);
  EXPECT_EQ(settings.mouse_sensitivity, 0.0f);
  // The renderer's subkey: 32 bits and no antialiasing whatever it says; what it lacks keeps the desktop's.
  EXPECT_EQ(settings.display_config.width, 800u);
  EXPECT_EQ(settings.display_config.height, 1024u);
  EXPECT_EQ(settings.display_config.color_bits, 32u);
  EXPECT_FALSE(settings.render_config.HasFlag(d3d_render_config_c::k_antialiasing));
  EXPECT_FALSE(settings.render_config.HasFlag(d3d_render_config_c::k_stencil_buffer));
}

TEST_F(GameSettings, AStoreThatCannotBeWrittenChangesNothing) {
  // A folder where the store's file should be: the key cannot be made, and nothing throws.
  const std::string folder = test_support::ScratchDir() + "/blocked";
  std::filesystem::create_directories(folder + "/registry.txt");
  win32_registry_seam::UseStoreFile(folder + "/registry.txt");
  game_settings_c settings;
  settings.glow = true;
  settings.Save();
  // With no key to read, Load leaves the members as they are; it does not put the defaults back,
  // so glow stays on.
  settings.Load();
  EXPECT_TRUE(settings.glow);
  EXPECT_FALSE(KeyExists(GameRegistryKey()));
}

TEST_F(GameSettings, ASaveIsOneReplaceAndAFailedOneKeepsEveryStoredSetting) {
  game_settings_c settings;
  settings.gamma = 0.75f;
  settings.render_config.SetFlag(d3d_render_config_c::k_stencil_buffer, false);
  // A save writes under both the game's key and the renderer's, yet may replace the store file
  // just once. Two replaces would allow a state with one key new and the other old.
  int replaces = win32_registry_seam::StoreReplaces();
  settings.Save();
  EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
  const std::vector<uint8_t> before = test_support::ReadBytes(file_);

  // The changes touch values of both keys, so a partly stored save would show up in either.
  game_settings_c changed = settings;
  changed.gamma = 0.25f;
  changed.glow = true;
  changed.sound_frequency = 22050;
  changed.render_config.SetFlag(d3d_render_config_c::k_stencil_buffer, true);
  for (const store_failure_e failure : {full_disk, file_size_limit}) {
    SCOPED_TRACE(failure == full_disk ? "full disk" : "file size limit");
    replaces = win32_registry_seam::StoreReplaces();
    WithoutRoom(failure, before.size() / 2, [&] { changed.Save(); });
    // The counter goes up for a failed save as well, so it cannot tell success from failure. The
    // byte comparison that follows does that.
    EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
    EXPECT_EQ(test_support::ReadBytes(file_), before);
    game_settings_c loaded;
    loaded.Load();
    EXPECT_EQ(loaded.gamma, 0.75f);
    EXPECT_FALSE(loaded.glow);
    EXPECT_EQ(loaded.sound_frequency, 44100);
    EXPECT_FALSE(loaded.render_config.HasFlag(d3d_render_config_c::k_stencil_buffer));
  }
}

TEST_F(GameSettings, AFailedSaveSaysWhereAndWhy) {
  game_settings_c settings;
  // A good save comes first, and the flag then changes, so the refused save has something new to
  // write over an existing store.
  settings.Save();
  settings.glow = true;
  ExpectRefusedSavesLogged("Settings", [&] { settings.Save(); });
}

}  // namespace
