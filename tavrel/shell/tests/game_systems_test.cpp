// The game systems' renderer side (apart from the controllers: the stand-ins' declarations do not mix).
#include "shell/game_systems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/waveout/waveout_sound_system.h"
#include "core/file_error.h"
#include "d3d9/fullscreen_d3d_renderer.h"
#include "game_systems_fixture.h"
#include "shell/profiler.h"

namespace {

// The makers are plain functions without an object to keep state in, so the counts are global and
// a test clears them before use. Both makers return real devices, so the code under test runs as
// usual while being counted.
struct counts_t {
  int renderers = 0;
  int sounds = 0;
} g_counts;

renderer_c* CountedRenderer(HWND _window, const d3d_render_config_c& _options, const d3d_display_config_c& _mode) {
  ++g_counts.renderers;
  return new fullscreen_d3d_renderer_c(_window, _options, _mode);
}

// The settings are ignored: a counted sound system is a waveOut one whatever sound_system says.
sound_system_c* CountedSound(HWND, const game_settings_c&) {
  ++g_counts.sounds;
  return new waveout_sound_system_c(2, 22050, 16);
}

class hook_c : public application_hook_c {
 public:
  float GetApplicationTime() override { return 2.5f; }
  float GetApplicationFrameTime() override { return 0.02f; }
  // std::to_string writes six decimals, so a score of 1 for "kills" is kept as "kills1.000000".
  void AddScore(const char* _category, float _score) override { scores.push_back(_category + std::to_string(_score)); }
  std::vector<std::string> scores;
};

TEST_F(GameSystems, AFirstStartStoresTheDefaultsAndTheDefaultBindingsAndTheEndWritesTheProfile) {
  WriteDefaultBindings();
  {
    // The inner scope ends the game systems within the test, so the cleared globals and the
    // written profile can be checked after the destructor has run.
    game_systems_c systems(&window_);
    EXPECT_EQ(g_game_systems, &systems);
    EXPECT_EQ(GetWorldSystems(), &systems);
    EXPECT_NE(dynamic_cast<fullscreen_d3d_renderer_c*>(systems.GetRenderer()), nullptr);
    EXPECT_FLOAT_EQ(systems.GetRenderer()->GetGammaLevel(), 1.0f);  // "gamma" 1/3
    EXPECT_NE(systems.GetControllers(), nullptr);
    EXPECT_EQ(systems.GetResources().GetMode(), 2);
    uint32_t value = 0;
    EXPECT_TRUE(Stored("version", &value));
    EXPECT_EQ(value, 4u);
    EXPECT_TRUE(Stored("controllers_version", &value));
    EXPECT_EQ(value, 100u);
    EXPECT_TRUE(Stored("controllers_size", &value));
    const std::vector<uint8_t> defaults = test_support::ReadBytes(dir_ + "/actions.accfg");
    EXPECT_EQ(value, defaults.size());
    EXPECT_EQ(StoredBindings(), defaults);

    // The application's clock and scores arrive once it sets its hook.
    EXPECT_EQ(systems.GetApplicationTime(), 0.0f);
    // There is no hook yet, so this score is dropped; the list checked later holds just the second
    // one.
    systems.AddScore("kills", 3.0f);
    hook_c hook;
    systems.SetApplicationHook(&hook);
    EXPECT_EQ(systems.GetApplicationTime(), 2.5f);
    EXPECT_EQ(systems.GetApplicationFrameTime(), 0.02f);
    systems.AddScore("kills", 1.0f);
    EXPECT_EQ(hook.scores, (std::vector<std::string>{"kills1.000000"}));
    // The hook is declared after the systems and so is destroyed before them. Clearing the pointer
    // keeps their destructor from seeing a dead hook.
    systems.SetApplicationHook(nullptr);
    systems.BeginBlock("World");
    systems.EndBlock();
    // The profile must not exist yet, even with a finished block; it is written when the systems
    // end.
    const std::vector<std::string> files = test_support::FolderEntries(dir_);
    EXPECT_EQ(std::find(files.begin(), files.end(), "profiler.txt"), files.end());
  }
  EXPECT_EQ(g_game_systems, nullptr);
  EXPECT_EQ(GetWorldSystems(), nullptr);
  const std::vector<std::string> files = test_support::FolderEntries(dir_);
  EXPECT_NE(std::find(files.begin(), files.end(), "profiler.txt"), files.end());
}

TEST_F(GameSystems, TheDisplayIsResetAndTheDevicesReleasedAndMadeAgain) {
  WriteDefaultBindings();
  // The size differs from the fixture's 640 by 480 window, so the client area checked later shows
  // that the reset applied the stored mode.
  Settings([](game_settings_c& _s) {
    _s.sound_system = 2;
    _s.display_config.Set(800, 600, 32, 0);
  });
  game_systems_c systems(&window_);
  sound_system_c* sound = systems.GetSoundSystem();
  controllers_c* controllers = systems.GetControllers();
  ASSERT_NE(sound, nullptr);
  systems.SetDisplayResetRequest(true);
  EXPECT_TRUE(systems.IsDisplayResetRequested());
  // Cleared and installed after the start, so the devices made by the constructor are not counted.
  g_counts = {};
  game_systems_seam::SetMakers(CountedRenderer, CountedSound);
  // Just the renderer is made again. The sound system and controllers must keep their addresses,
  // since other code may hold pointers to them.
  systems.ResetDisplay();
  EXPECT_EQ(g_counts.renderers, 1);
  EXPECT_EQ(g_counts.sounds, 0);
  EXPECT_EQ(systems.GetSoundSystem(), sound);
  EXPECT_EQ(systems.GetControllers(), controllers);
  ASSERT_NE(systems.GetRenderer(), nullptr);
  RECT client{};
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);

  systems.ReleaseDevices();
  // Releasing twice is allowed; the second call finds nothing left to release.
  systems.ReleaseDevices();
  EXPECT_EQ(systems.GetRenderer(), nullptr);
  EXPECT_EQ(systems.GetSoundSystem(), nullptr);
  EXPECT_EQ(systems.GetControllers(), nullptr);
  EXPECT_NE(systems.GetProfiler(), nullptr);
  // Both calls run here with no renderer and no controllers, and must cope with the null pointers.
  systems.ReleaseRendererResources();
  systems.ResetControls();

  // Everything was released, so this makes one renderer, the second counted, and the first counted
  // sound system.
  systems.RecreateDevices();
  EXPECT_EQ(g_counts.renderers, 2);
  EXPECT_EQ(g_counts.sounds, 1);
  ASSERT_NE(systems.GetRenderer(), nullptr);
  EXPECT_NE(systems.GetSoundSystem(), nullptr);
  EXPECT_NE(systems.GetControllers(), nullptr);
  // From the devices present: all three made again, the gamma level not set again.
  systems.GetRenderer()->SetGammaLevel(2.0f, false);
  // The level of 2 marks the old renderer. The new one must not have it, which shows that a
  // present device is replaced and its gamma level is not carried over.
  systems.RecreateDevices();
  // The makers outlast the test, so null puts the usual ones back for the tests that follow.
  game_systems_seam::SetMakers(nullptr, nullptr);
  EXPECT_EQ(g_counts.renderers, 3);
  EXPECT_EQ(g_counts.sounds, 2);
  EXPECT_NE(systems.GetRenderer()->GetGammaLevel(), 2.0f);
}

TEST_F(GameSystems, AMissingFileRaisesWhenNotPooledAndANullResourceIsIgnored) {
  WriteDefaultBindings();
  game_systems_c systems(&window_);
  // With false for pooling, a missing file reaches the caller as an exception and not as a null
  // pointer.
  EXPECT_THROW(systems.GetObject("models\\missing.z3k", false), file_error_c);
  EXPECT_THROW(systems.GetScene("models\\missing.z3k", false), file_error_c);
  systems.ReleaseResource(nullptr);
  systems.ReleaseResourceInstance(nullptr);
}

// Stands in for a machine where no device can be made, and so stops the constructor of the game
// systems partway.
renderer_c* FailingRenderer(HWND, const d3d_render_config_c&, const d3d_display_config_c&) {
  throw std::runtime_error("no device");
}

TEST_F(GameSystems, AFailedStartLeavesNothingBehind) {
  WriteDefaultBindings();
  game_systems_seam::SetMakers(FailingRenderer, nullptr);
  // The destructor does not run after this exception, so the constructor has to clear both global
  // pointers itself. Otherwise they would point to an object that was not finished.
  EXPECT_THROW(game_systems_c systems(&window_), std::runtime_error);
  game_systems_seam::SetMakers(nullptr, nullptr);
  EXPECT_EQ(g_game_systems, nullptr);
  EXPECT_EQ(GetWorldSystems(), nullptr);
}

}  // namespace
