// The game systems' controllers and sound back ends (apart from the renderer: the stand-ins' declarations do not
// mix).
#include "shell/game_systems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/a3d/a3d_sound_system.h"
#include "audio/dsound/dsound_sound_system.h"
#include "audio/waveout/waveout_sound_system.h"
#include "game_systems_fixture.h"
#include "input/controllers.h"

namespace {

// The stored version 99 differs from the expected 100, so the stored set is dropped, the default
// file is read, and its bytes are stored under the new version.
TEST_F(GameSystems, AStoreOfAnOldVersionIsReplacedByTheDefaultFileWithVersion100) {
  WriteDefaultBindings(0x437A0000u);  // a mouse scale of 250 in the file
  Store("controllers_version", 99);
  Store("controllers_size", 8);
  // The tag acac followed by a payload length of 0, in the layout that Chunk builds, which makes
  // the 8 bytes given as controllers_size.
  const uint8_t empty[8] = {'a', 'c', 'a', 'c', 0, 0, 0, 0};
  ASSERT_TRUE(registry_writer_c(HKEY_CURRENT_USER, GameRegistryKey().c_str()).WriteBinary("controllers", empty, 8));
  game_systems_c systems(&window_);
  uint32_t version = 0;
  EXPECT_TRUE(Stored("controllers_version", &version));
  EXPECT_EQ(version, 100u);
  // The file goes into the store byte for byte, with its scale of 250, even though the running
  // controllers use the scale from the settings.
  EXPECT_EQ(StoredBindings(), test_support::ReadBytes(dir_ + "/actions.accfg"));
  ASSERT_EQ(systems.GetControllers()->GetActionCount(), 2);
  EXPECT_STREQ(systems.GetControllers()->GetAction(1).name.GetData(), "right");
  EXPECT_EQ(systems.GetControllers()->GetMouseScale(), 500.0f);  // the setting's scale, not the file's
}

TEST_F(GameSystems, TheSoundSettingChoosesTheBackEndOrNone) {
  WriteDefaultBindings();
  // 3 and -1 lie on either side of the known range and must both give no sound system, not a
  // fallback.
  for (int32_t choice : {0, 1, 2, 3, -1}) {
    Settings([&](game_settings_c& _s) { _s.sound_system = choice; });
    game_systems_c systems(&window_);
    sound_system_c* sound = systems.GetSoundSystem();
    // A dynamic_cast of a null pointer gives null, so these three checks also hold for the choices
    // without sound: each cast fails, as expected.
    EXPECT_EQ(dynamic_cast<dsound_sound_system_c*>(sound) != nullptr, choice == 0) << choice;
    EXPECT_EQ(dynamic_cast<a3d_sound_system_c*>(sound) != nullptr, choice == 1) << choice;
    EXPECT_EQ(dynamic_cast<waveout_sound_system_c*>(sound) != nullptr, choice == 2) << choice;
    if (choice == 3 || choice == -1) {
      EXPECT_EQ(sound, nullptr);
      // Callers may ask for a sound without checking for a sound system first; they get null,
      // whatever the last argument is.
      EXPECT_EQ(systems.GetStaticSound("sounds\\hit.wav", 0.5f, 0, true), nullptr);
      EXPECT_EQ(systems.GetStaticSound("sounds\\hit.wav", 0.5f, 0, false), nullptr);
    }
  }
}

TEST_F(GameSystems, TheMouseScaleFollowsTheSensitivityAtStartAndAfterARecreation) {
  WriteDefaultBindings();
  // The scale falls in a straight line as the sensitivity rises, 900 - 800 * sensitivity: 0.25
  // gives 900 - 200 = 700. The default file holds 500, so the rows other than 0.5 tell the
  // setting's scale from the file's.
  for (const auto& c : {std::pair<float, float>{0.0f, 900.0f}, {0.25f, 700.0f}, {0.5f, 500.0f}, {1.0f, 100.0f}}) {
    Settings([&](game_settings_c& _s) { _s.mouse_sensitivity = c.first; });
    game_systems_c systems(&window_);
    EXPECT_FLOAT_EQ(systems.GetControllers()->GetMouseScale(), c.second) << c.first;
    // Marks the present controllers. Reading 0 after the recreation shows that they were replaced
    // and not reused.
    systems.GetControllers()->Actions()[0].value = 0.75f;
    systems.RecreateDevices();
    EXPECT_FLOAT_EQ(systems.GetControllers()->GetMouseScale(), c.second) << c.first;
    EXPECT_EQ(systems.GetControllers()->GetValue(0), 0.0f);  // new controllers, with the stored bindings
    EXPECT_EQ(systems.GetControllers()->GetActionCount(), 2);
  }
}

TEST_F(GameSystems, ResetControlsWithoutTheDefaultFileKeepsAndStoresTheBindings) {
  WriteDefaultBindings();
  game_systems_c systems(&window_);
  // Removed after the start, so the bindings are already in memory when the reset fails to find
  // the file.
  ASSERT_EQ(std::remove((dir_ + "/actions.accfg").c_str()), 0);
  controllers_c& controllers = *systems.GetControllers();
  // The default file gives this action 0x1F. The different value shows whether the reset kept the
  // current binding or went back to the default.
  controllers.Actions()[1].object_id = 0x20;
  systems.ResetControls();
  ASSERT_EQ(controllers.GetActionCount(), 2);
  EXPECT_EQ(controllers.GetAction(1).object_id, 0x20u);
  // A separate object that reads just the registry, so the check covers what was stored and not
  // what is still in memory.
  controllers_c stored(nullptr);
  ASSERT_TRUE(stored.LoadFromRegistry("Vellorin", "Pelmar", "controllers", 100));
  EXPECT_EQ(stored.GetAction(1).object_id, 0x20u);
}

// A start without the default file loses nothing for good: nothing is stored, and the next start with the file
// back (also over an empty set an earlier start stored) reads it.
TEST_F(GameSystems, AMissingDefaultFileIsLoggedAndStoresNoEmptySet) {
  testing::internal::CaptureStdout();
  {
    game_systems_c systems(&window_);
    EXPECT_EQ(systems.GetControllers()->GetActionCount(), 0);
    // A reset with no file and no bindings must not store an empty set either; the missing
    // controllers_size below covers both the start and the reset.
    systems.ResetControls();
  }
  const std::string log = testing::internal::GetCapturedStdout();
  const std::string line = "[actions.accfg] Cannot read the default controls\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find(line, log.find(line) + 1), std::string::npos) << log;  // the reset's too
  uint32_t size = 0;
  EXPECT_FALSE(Stored("controllers_size", &size));

  WriteDefaultBindings();
  // The second round writes an empty set over the good one stored by the first. The size of 32
  // confirms that the overwrite happened before the game systems start.
  for (const bool empty_stored : {false, true}) {
    SCOPED_TRACE(empty_stored ? "an empty set stored" : "nothing stored");
    if (empty_stored) {
      controllers_c none(nullptr);
      none.SaveToRegistry("Vellorin", "Pelmar", "controllers", 100);
      ASSERT_TRUE(Stored("controllers_size", &size));
      ASSERT_EQ(size, 32u);
    }
    game_systems_c systems(&window_);
    EXPECT_EQ(systems.GetControllers()->GetActionCount(), 2);
    EXPECT_EQ(StoredBindings(), test_support::ReadBytes(dir_ + "/actions.accfg"));
    // The recreated controllers load from the store, so this shows that the repaired set was
    // stored and not just held in memory.
    systems.RecreateDevices();
    EXPECT_EQ(systems.GetControllers()->GetActionCount(), 2);
  }
}

}  // namespace
