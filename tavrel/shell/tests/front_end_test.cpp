// The game program over the front end's content set, headless, driven by its input script: a new player, the
// career, the options, the credits, then Exit and Yes. What it stored is read back here; the grabs and the sound
// it captured as WAV (TAVREL_AUDIO_WAV) are checked by the content's own checker.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/registry_key.h"
#include "shell/game_settings.h"
#include "shell/player_profiles.h"
#include "support.h"
#include "win32/registry_api.h"

namespace {

TEST(FrontEnd, RunsHeadlessFromNewPlayerToExit) {
  const std::string dir = test_support::ScratchDir();
  const std::string scripts = FRONT_END_DIR;
  ASSERT_EQ(test_support::RunPython(scripts + "/make_content.py", {TAVREL_PROGRAM, QUILLMESH_PROGRAM, dir + "/game"}),
            0);
  std::filesystem::create_directories(dir + "/config");
  using test_support::ShellQuote;
  const std::string command = "cd " + ShellQuote(dir + "/game") + " && XDG_CONFIG_HOME=" + ShellQuote(dir + "/config") +
                              " TAVREL_HEADLESS=1 TAVREL_INPUT_SCRIPT=" + ShellQuote(scripts + "/front_end.txt") +
                              " TAVREL_AUDIO_WAV=" + ShellQuote(dir + "/audio.wav") +
                              " timeout -s KILL 600 ./tavrel skipmovies >" + ShellQuote(dir + "/output.txt") + " 2>&1";
  EXPECT_EQ(test_support::RunCommand(command), 0) << "see " << dir << "/output.txt";

  win32_registry_seam::UseStoreFile(dir + "/config/tavrel/registry.txt");
  {
    const registry_reader_c key(HKEY_CURRENT_USER, GameRegistryKey().c_str());
    ASSERT_TRUE(key.IsOpen());
    uint32_t version = 0, count = 0, size = 0, gamma_bits = 0;
    EXPECT_TRUE(key.ReadDword("version", &version));
    EXPECT_EQ(version, 4u);
    EXPECT_TRUE(key.ReadDword("players cnt", &count));
    EXPECT_TRUE(key.ReadDword("player size", &size));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 136u);
    std::vector<uint8_t> data(key.BinarySize("players data"));
    ASSERT_EQ(data.size(), 272u);
    ASSERT_TRUE(key.ReadBinary("players data", data.data(), uint32_t(data.size())));
    const player_record_t anna = player_record_t::Decode(data.data() + 136);
    EXPECT_EQ(std::u16string(anna.name), u"ANNA");
    EXPECT_EQ(anna.last_mission, 0u);
    // The slider was moved to about three quarters of its bar.
    EXPECT_TRUE(key.ReadDword("gamma", &gamma_bits));
    game_settings_c settings;
    settings.Load();
    EXPECT_NEAR(settings.gamma, 0.75f, 0.05f);
  }
  win32_registry_seam::UseStoreFile(dir + "/unused.txt");

  std::string failures;
  EXPECT_EQ(test_support::RunPython(scripts + "/check_front_end.py", {dir, dir + "/audio.wav"}, &failures), 0)
      << failures << "grabs in " << dir;
}

}  // namespace
