// The application's tests: the game systems' scratch folder and window, a recording renderer and a sound system
// that logs the music calls, the game's data files (one mission, the texts, the cursors) and a manual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/testing/recording_sound_system.h"
#include "core/vector.h"
#include "game_systems_fixture.h"
#include "shell/app_state.h"
#include "shell/application.h"
#include "win32/clock.h"
#include "world/class_id.h"
#include "z3k/testing/recording_renderer.h"

// Logs, besides the sources' calls, the streams it makes, the listener's position and Idle.
class music_sound_system_c : public recording_sound_system_c {
 public:
  class stream_c : public source_c {
   public:
    stream_c(music_sound_system_c* _system, const char* _name) : source_c(_system, _name), system_(_system) {}
    bool SetLoopStart(float _seconds) override {
      system_->calls.push_back(GetName() + " SetLoopStart " + recording::Text("%g", _seconds));
      return true;
    }

   private:
    music_sound_system_c* system_;
  };

  sound_source_c* CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) override {
    calls.push_back(recording::Text("CreateMp3Stream %s %g 0x%x", _name, _seconds, _flags));
    return new stream_c(this, _name);
  }
  sound_source_c* CreateOggStream(const char* _name, float _seconds, uint32_t _flags) override {
    calls.push_back(recording::Text("CreateOggStream %s %g 0x%x", _name, _seconds, _flags));
    return new stream_c(this, _name);
  }
  bool SetListenerPosition(const vector3_c& _position) override {
    calls.push_back("SetListenerPosition " + recording::Vec(_position));
    return true;
  }
  bool Idle() override {
    calls.push_back("Idle");
    return true;
  }
};

// The devices the game systems made last, and how many.
struct made_devices_t {
  recording_renderer_c* renderer = nullptr;
  music_sound_system_c* sound = nullptr;
  int renderers = 0;
  int sounds = 0;
  bool with_sound = true;
};
inline made_devices_t g_made;

// A state that logs its calls into a list the test keeps.
class logged_state_c : public app_state_c {
 public:
  logged_state_c(uint32_t _id, std::vector<std::string>* _log) : app_state_c(_id), log_(_log) {}
  ~logged_state_c() override {
    Unregister();
    log_->push_back("destroyed");
  }
  void Enter(const char* _argument) override {
    app_state_c::Enter(_argument);
    log_->push_back(std::string("Enter ") + (_argument ? _argument : "(null)"));
  }
  void Leave() override {
    app_state_c::Leave();
    log_->push_back("Leave");
  }
  void Tick(float _time) override {
    app_state_c::Tick(_time);
    log_->push_back("Tick");
  }
  void Pause(bool _paused) override { log_->push_back(_paused ? "Pause 1" : "Pause 0"); }

 private:
  std::vector<std::string>* log_;
};

class application_test_c : public GameSystems {
 protected:
  static constexpr uint32_t k_level = MakeClassId("level");
  static constexpr uint32_t k_menu = MakeClassId("menu");

  static void SetUpTestSuite() {
    // The cursor files are made once a process (test processes run side by side); each test copies them. Not under
    // the shared "global" scratch folder, which another process may be clearing at this moment.
    cursor_dir_ = test_support::ScratchRoot() + "/application_cursors_" + std::to_string(getpid());
    std::filesystem::create_directories(cursor_dir_);
    for (const char* name : {"select.cur", "wait.ani", "move.ani", "attack.ani"}) {
      const std::string path = cursor_dir_ + "/" + name;
      if (std::filesystem::exists(path)) continue;
      const bool animated = std::string(name).find(".ani") != std::string::npos;
      ASSERT_EQ(test_support::RunPython(WIN32_CURSOR_WRITER, {animated ? "animated" : "palette", path}), 0);
    }
  }

  static void TearDownTestSuite() { std::filesystem::remove_all(cursor_dir_); }

  void SetUp() override {
    GameSystems::SetUp();
    g_made = made_devices_t{};
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          ++g_made.renderers;
          return g_made.renderer = new recording_renderer_c;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* {
          if (!g_made.with_sound) return g_made.sound = nullptr;
          ++g_made.sounds;
          return g_made.sound = new music_sound_system_c;
        });
    WriteDefaultBindings();
    WriteGameData(dir_);
  }
  void TearDown() override {
    game_systems_seam::SetMakers(nullptr, nullptr);
    GameSystems::TearDown();
  }

  // One mission, the texts and the cursors under _dir.
  static void WriteGameData(const std::string& _dir) {
    std::filesystem::create_directories(_dir + "/data/menu");
    std::filesystem::create_directories(_dir + "/data/common");
    std::filesystem::create_directories(_dir + "/movies");
    test_support::WriteText(_dir + "/data/menu/missions.txt",
                            "add_mission script=\"m01.lua\" map=\"m01.sce\" voice=\"v01.ogg\" premovie=\"p.mpg\"\n");
    const std::string texts = "player \"Pilot\"\r\n";
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char c : texts) bytes.insert(bytes.end(), {uint8_t(c), 0});
    test_support::WriteBytes(_dir + "/data/common/game_strings.txt", bytes);
    for (const auto& entry : std::filesystem::directory_iterator(cursor_dir_))
      std::filesystem::copy_file(entry.path(), _dir + "/movies/" + entry.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  }

  std::unique_ptr<application_c> MakeApplication(bool _start_paused = true) {
    return std::make_unique<application_c>(app_startup_t{nullptr, window_, _start_paused});
  }
  // The music lines the sound system logged since the last call.
  std::vector<std::string> TakeSoundCalls() {
    std::vector<std::string> out;
    if (g_made.sound) out.swap(g_made.sound->calls);
    return out;
  }

  static inline std::string cursor_dir_;
};
