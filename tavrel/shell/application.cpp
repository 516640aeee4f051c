/*
 * Runs the frame and moves the program between states. Each Tick reads the clock, ticks the
 * current state, carries out a requested display reset, then updates sound and music and clears
 * the input. Changes of state go through SwitchState; Quit and RemoveState use it with id 0. While
 * a state is being left or entered, run_state and current_state must agree, since other methods
 * use the pointer without a check once run_state is in_state.
 */
#include "shell/application.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/vector.h"
#include "shell/app_state.h"
#include "shell/entry.h"
#include "shell/movie.h"
#include "z3k/renderer.h"

application_c* g_application = nullptr;

// Only the counts are reset. Old entries stay in keys and releases, so read them only below
// key_count and release_count.
void app_input_t::ClearFrame() {
  mouse_event = mouse_moved = false;
  button_changed = left_changed = right_changed = middle_changed = false;
  wheel_moved = false;
  wheel = 0.0f;
  key_count = 0;
  release_count = 0;
}

application_c::application_c(const app_startup_t& _startup) : instance(_startup.instance), window(_startup.window) {
  g_application = this;
  try {
    systems = std::make_unique<game_systems_c>(&window);
    systems->SetApplicationHook(this);
    profiler = systems->GetProfiler();
    resources = &systems->GetResources();
    LoadLocalStrings();
    profiles.Load();
    // Needs the localized texts, so it comes after LoadLocalStrings. With no saved profile, one is
    // made and selected.
    if (profiles.records.empty()) {
      profiles.AddPlayer(GetLocalString("player"));
      profiles.current_index = 0;
    }
    timer = std::make_unique<game_timer_c>(_startup.start_paused);
    // Set directly, because the timer was already built in this state and SetPaused would pass the
    // change on.
    paused = music_muted = _startup.start_paused;
    LoadCursors(instance);
    SetCursor(cursors_c::wait);
    std::fill(std::begin(input.key_down), std::end(input.key_down), false);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the clean-up is called here.
    Teardown();
    throw;
  }
}

application_c::~application_c() {
  // A state outlives us only when the window procedure did not delete it; it must not call back.
  for (app_state_c* state : states) state->application = nullptr;
  Teardown();
}

void application_c::Teardown() {
  local_strings = local_strings_c();
  // The music goes before the systems whose sound system made it, and the global pointer goes
  // last, so it stays valid while they shut down.
  if (music) {
    delete music;
    music = nullptr;
  }
  systems.reset();
  timer.reset();
  g_application = nullptr;
}

float application_c::MusicVolume() const { return systems->GetSettings().music_volume; }

void application_c::Tick() {
  const float t = static_cast<float>(timer->GetTime());
  frame_time = t - time;
  time = t;

  if (run_state == in_state) {
    // The count is 0 until the state's first tick, so the time spent entering does not show up as
    // one long frame.
    if (current_state->frames_since_enter == 0) frame_time = 0.0f;
    if (!paused) current_state->Tick(time);
  }

  if (systems->IsDisplayResetRequested()) {
    systems->SetDisplayResetRequest(false);
    // The state is left before the reset and entered again after it, with an empty argument. The
    // extra Tick runs even while paused.
    app_state_c* state = current_state;
    if (state) state->Leave();
    systems->ResetDisplay();
    if (state) {
      state->Enter("");
      state->Tick(time);
    }
  }

  sound_system_c* sound = systems->GetSoundSystem();
  if (paused && sound) sound->SetListenerPosition(vector3_c(k_parked_listener, 0.0f, k_parked_listener));
  if (sound) sound->Idle();

  float gain;
  // Also covers a fade of no length, which would otherwise divide by zero. A fade from 1 to 0
  // between 10 and 14 s gives 1 / 4 * (0 - 1) + 1 = 0.75 at 11 s.
  if (time >= fade_end_time) {
    gain = fade_target_gain;
    music_gain = fade_target_gain;
  } else {
    gain = (time - fade_start_time) / (fade_end_time - fade_start_time) * (fade_target_gain - fade_start_gain) +
           fade_start_gain;
  }
  // Muting changes only the gain sent out; the fade itself goes on with time.
  if (music_muted) gain = 0.0f;
  if (music) music->SetGain(gain * MusicVolume());

  input.ClearFrame();
}

bool application_c::SetPaused(bool _paused) {
  // Only a real change reaches the timer and the state. Resuming also unmutes the music, whoever
  // muted it.
  if (_paused == paused) return _paused;
  paused = _paused;
  SetMusicMuted(_paused);
  timer->SetPaused(_paused);
  if (current_state) current_state->Pause(_paused);
  return _paused;
}

// Outside in_state the current id counts as 0, so asking for no state when there is none returns
// at once and uses up no film.
void application_c::SwitchState(uint32_t _id, const char* _argument) {
  const uint32_t current_id = run_state == in_state ? current_state->id : 0;
  if (_id == current_id) return;

  ClearScreen();
  if (current_state) current_state->Leave();
  current_state = nullptr;
  run_state = no_state;

  systems->ReleaseRendererResources();

  if (!film_queue.empty()) {
    const string_c path = film_queue.front();
    if (!path.IsEmpty() && !g_skip_films) {
      if (renderer_c* renderer = systems->GetRenderer()) renderer->ClearScreen();
      // The music source is deleted before the devices are released for the film.
      PlayMusic(nullptr, 0.0f, 0.0f);
      systems->ReleaseDevices();
      PlayMovie(path.GetData(), window);
      SetForegroundWindow(window);
      systems->RecreateDevices();
    }
    // The entry is dropped even when the film is skipped or its path is empty.
    film_queue.erase(film_queue.begin());
  }

  if (renderer_c* renderer = systems->GetRenderer()) renderer->SetBrightness(0.0f, true);
  if (_id == 0) return;

  // If two states share an id, the one registered first is taken.
  const auto found = std::find_if(states.begin(), states.end(), [&](app_state_c* _state) { return _state->id == _id; });
  if (found == states.end()) throw std::logic_error("Attempt to switch to not existing application state");
  (*found)->Enter(_argument);
  // Set only after Enter returns: if it throws, the application stays without a state.
  current_state = *found;
  run_state = in_state;
}

void application_c::Quit() {
  systems->GetSettings().Save();
  SwitchState(0, nullptr);
  // Comes after the switch, which sets run_state to no_state.
  run_state = quitting;
}

void application_c::AddState(app_state_c* _state) { states.push_back(_state); }

void application_c::RemoveState(app_state_c* _state) {
  // The state is left before it comes off the list, so current_state does not keep pointing at it.
  if (run_state == in_state && _state == current_state) SwitchState(0, nullptr);
  states.erase(std::remove(states.begin(), states.end(), _state), states.end());
}

namespace {

// "x.mp3" in any letter case of m and p; the last character must be the digit.
bool IsMp3Path(const char* _path) {
  const size_t n = std::strlen(_path);
  // Five characters at least, so ".mp3" alone does not count and the indices cannot run below
  // zero. The casts are needed because tolower is undefined for negative values.
  return n >= 5 && _path[n - 4] == '.' && std::tolower(static_cast<unsigned char>(_path[n - 3])) == 'm' &&
         std::tolower(static_cast<unsigned char>(_path[n - 2])) == 'p' && _path[n - 1] == '3';
}

}  // namespace

void application_c::PlayMusic(const char* _path, float _loop_start, float _volume_db) {
  delete music;
  music = nullptr;
  sound_system_c* sound = systems->GetSoundSystem();
  if (!_path || !*_path || !sound) return;

  music = IsMp3Path(_path) ? sound->CreateMp3Stream(_path, 1.0f, k_source_own_thread)
                           : sound->CreateOggStream(_path, 1.0f, k_source_own_thread);
  if (!music) return;
  music->SetLooping(_loop_start >= 0.0f);
  music->SetLoopStart(_loop_start);
  music->SetGain(static_cast<float>(DecibelToGain(_volume_db)) * MusicVolume());
  music->Play();

  // Equal times of 0 mark the fade as finished, so a fade of the previous piece does not carry
  // over.
  fade_target_gain = fade_start_gain = music_gain = 1.0f;
  fade_start_time = fade_end_time = 0.0f;
}

// Only records the fade; Tick applies it. Without music the call is ignored.
void application_c::FadeMusic(float _target_gain, float _duration) {
  if (!music) return;
  fade_start_time = time;
  fade_start_gain = music_gain;
  fade_target_gain = _target_gain;
  fade_end_time = time + _duration;
}

void application_c::SetMusicMuted(bool _muted) {
  music_muted = _muted;
  if (music) music->SetGain((_muted ? 0.0f : music_gain) * MusicVolume());
}

void application_c::ClearScreen() {
  renderer_c* renderer = systems->GetRenderer();
  if (!renderer) return;
  // The viewport is widened to the whole window first, so that the clear covers all of it.
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->Clear(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, true, false, false);
  renderer->Swap(false);
}

void application_c::LoadLocalStrings() {
  LoadMissionList(missions, k_mission_list_file);
  local_strings.Load(k_local_strings_file);
}

void application_c::LoadCursors(HINSTANCE) { cursors.Load(); }

void application_c::AddScore(const char* _category, float _score) {
  for (mission_score_t& entry : profiles.score_table)
    if (entry.name == _category) {
      entry.points += _score;
      return;
    }
  profiles.score_table.push_back({string_c(_category), _score});
}
