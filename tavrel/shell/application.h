// The one application object: it owns the engine systems, the game clock, the music, the localized texts, the
// mission list, the player profiles and the films queued between states; it keeps the states and the current one,
// and the input the window procedure writes between frames. Reached through g_application while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"
#include "core/timer.h"
#include "menu/local_strings.h"
#include "shell/cursors.h"
#include "shell/game_systems.h"
#include "shell/mission.h"
#include "shell/player_profiles.h"
#include "win32/window_api.h"

class app_state_c;
class profiler_c;
class sound_source_c;

struct app_startup_t {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  bool start_paused = true;
};

struct key_event_t {
  int32_t virtual_key = 0;
  int32_t repeat_count = 0;  // the low word of the key message's lParam
  uint8_t previously_down = 0;
};

// The window's input. Every tick clears the per-frame fields after the state has run; the mouse position, the
// button-down flags and the key table stay.
struct app_input_t {
  static constexpr int32_t k_queue_size = 20;

  void ClearFrame();

  bool mouse_event = false;  // any mouse message this frame
  bool mouse_moved = false;
  float mouse_x = 0.5f, mouse_y = 0.5f;  // fractions of the client width and height
  bool button_changed = false, left_changed = false, right_changed = false, middle_changed = false;
  bool left_down = false, right_down = false, middle_down = false;
  bool wheel_moved = false;
  float wheel = 0.0f;  // notches this frame
  key_event_t keys[k_queue_size] = {};
  int32_t key_count = 0;
  uint32_t releases[k_queue_size] = {};
  int32_t release_count = 0;
  bool key_down[256] = {};
};

class application_c : public application_hook_c {
 public:
  enum run_state_e : int32_t { just_created = 0, no_state = 1, in_state = 2, quitting = 3 };
  static constexpr const char* k_mission_list_file = "data\\menu\\missions.txt";
  static constexpr const char* k_local_strings_file = "data\\common\\game_strings.txt";
  // Where the listener waits while the game is paused, away from every positioned sound.
  static constexpr float k_parked_listener = -100000.0f;

  // Nothing is caught: what was made is deleted again and the global pointer cleared.
  explicit application_c(const app_startup_t& _startup);
  // The states go first (the window procedure deletes them); nothing is saved here.
  ~application_c() override;
  application_c(const application_c&) = delete;
  application_c& operator=(const application_c&) = delete;

  void Tick();
  bool SetPaused(bool _paused);
  // To the state of a class id, or to none with 0. The film queue gives up one entry per switch.
  void SwitchState(uint32_t _id, const char* _argument);
  void Quit();
  void AddState(app_state_c* _state);
  void RemoveState(app_state_c* _state);

  // A null or empty path only stops the music. A negative loop start plays the piece once.
  void PlayMusic(const char* _path, float _loop_start, float _volume_db);
  void FadeMusic(float _target_gain, float _duration);
  void SetMusicMuted(bool _muted);
  // A black frame, presented once.
  void ClearScreen();

  // The mission list, then the localized texts.
  void LoadLocalStrings();
  const char16_t* GetLocalString(const char* _key) const { return local_strings.Get(_key); }
  const local_strings_c& GetLocalStrings() const { return local_strings; }
  void LoadCursors(HINSTANCE _instance);
  void SetCursor(int _index) { cursors.Set(_index); }
  int GetCursorIndex() const { return cursors.CurrentIndex(); }
  const cursors_c& GetCursors() const { return cursors; }

  // What the game world reads through the systems.
  float GetApplicationTime() override { return time; }
  float GetApplicationFrameTime() override { return frame_time; }
  // Into the profiles' score table: the first entry of the category (letter case ignored) grows, else one is added.
  void AddScore(const char* _category, float _score) override;

  game_systems_c* GetSystems() const { return systems.get(); }
  sound_source_c* GetMusic() const { return music; }
  float GetMusicGain() const { return music_gain; }
  bool IsPaused() const { return paused; }
  bool IsMusicMuted() const { return music_muted; }
  int32_t GetRunState() const { return run_state; }
  app_state_c* GetCurrentState() const { return current_state; }
  const std::vector<app_state_c*>& GetStates() const { return states; }

  HINSTANCE instance;
  HWND window;
  std::vector<string_c> film_queue;  // oldest first
  mission_list_t missions;
  player_profiles_c profiles;
  profiler_c* profiler = nullptr;
  resource_registry_tmpl_c* resources = nullptr;
  float time = 0.0f;
  float frame_time = 0.0f;
  app_input_t input;

 private:
  void Teardown();
  float MusicVolume() const;

  std::unique_ptr<game_systems_c> systems;
  std::unique_ptr<game_timer_c> timer;
  bool paused = false;
  bool music_muted = false;
  sound_source_c* music = nullptr;
  float fade_start_time = 0.0f, fade_end_time = 0.0f;
  float fade_target_gain = 0.0f, fade_start_gain = 0.0f;
  float music_gain = 0.0f;
  int32_t run_state = just_created;
  std::vector<app_state_c*> states;  // construction order
  app_state_c* current_state = nullptr;
  cursors_c cursors;
  local_strings_c local_strings;
};

// The one application, from the start of its constructor to the end of its destructor.
extern application_c* g_application;
