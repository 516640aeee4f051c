/*
 * Runs the front end from loading to clean-up. Enter loads the menu set while a loading scene
 * shows the progress, then starts the music and creates the voice player; Leave stops the music
 * and deletes what Enter created. In between, Tick passes on the input, runs the page logic,
 * advances the briefing and draws, in that order. The page logic can leave the state in the middle
 * of a Tick, so the pointers are tested again after it. The briefing uses the application's clock
 * and lowers or restores the music through the application's fade.
 */
#include "shell/state_menu.h"

#include <cstdio>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/random.h"
#include "core/vector.h"
#include "menu/menu_manager.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"

namespace {

state_menu_seam::loading_observer_f g_loading_observer = nullptr;

// The game's settings; the defaults while no game systems exist.
const game_settings_c& CurrentSettings() {
  // Static, because the caller gets a reference that has to outlive the call.
  static const game_settings_c k_defaults;
  return g_game_systems ? g_game_systems->GetSettings() : k_defaults;
}

float ApplicationTime(float _fallback) { return g_application ? g_application->time : _fallback; }

// The target is a factor of the player's music volume, which the application applies.
void FadeMusic(float _target, float _duration) {
  if (g_application) g_application->FadeMusic(_target, _duration);
}

// Back to the player's music volume once no briefing speaks.
void RestoreMusic(float _duration) { FadeMusic(1.0f, _duration); }

}  // namespace

namespace state_menu_seam {
void SetLoadingObserver(loading_observer_f _observer) { g_loading_observer = _observer; }
}  // namespace state_menu_seam

menu_voice_player_c::~menu_voice_player_c() { DeleteVoice(); }

void menu_voice_player_c::DeleteVoice() {
  if (!voice) return;
  voice->Stop();
  delete voice;
  voice = nullptr;
}

// Only records the request; Process changes the voice once the fade is over. A null or empty name
// asks for silence after the old voice, and a second call during the fade replaces the name and
// restarts the countdown.
void menu_voice_player_c::PlayVoice(const char* _name) {
  voice_start_time = ApplicationTime(0.0f);
  fade_duration = 1.0f;
  voice_name = _name ? _name : "";
  // With a sound volume of 0.5 the music heads for a factor of 0.1 within half a second, so it is
  // down before the new voice starts.
  if (!voice_name.IsEmpty()) FadeMusic(0.2f * CurrentSettings().sound_volume, 0.5f * fade_duration);
}

void menu_voice_player_c::Process(float _time) {
  const float t = ApplicationTime(_time);
  const game_settings_c& settings = CurrentSettings();
  if (voice_start_time > 0.0f && t < voice_start_time + fade_duration) {
    // The old voice falls in a straight line: 0.25 s into a fade of 1 s, at a sound volume of 0.8,
    // its gain is 0.75 * 0.8 = 0.6.
    if (voice) voice->SetGain((1.0f - (t - voice_start_time) / fade_duration) * settings.sound_volume);
  }
  if (voice_start_time > 0.0f && t > voice_start_time + fade_duration) {
    // The old voice goes first, whether or not a new one follows, since the pointer is about to be
    // reused.
    DeleteVoice();
    if (!voice_name.IsEmpty()) {
      if (sound_system) voice = sound_system->CreateOggStream(voice_name.GetData(), k_stream_seconds, k_stream_flags);
      if (voice) {
        voice->SetLooping(false);
        voice->SetGain(settings.sound_volume);
        voice->Play();
      }
    } else {
      RestoreMusic(0.5f * fade_duration);
    }
    // Marks the change as done; otherwise the voice would be created anew on the next frame.
    voice_start_time = -1.0f;
  }
  // A briefing that has run out is deleted here, which also makes the music's return a single
  // event.
  if (voice && !voice->IsPlaying()) {
    DeleteVoice();
    RestoreMusic(0.5f * fade_duration);
  }
}

state_menu_c::state_menu_c(uint32_t _id) : app_state_c(_id) {}

state_menu_c::~state_menu_c() {
  // Leave does nothing if the state was already left. It has to run while this class's members
  // still exist.
  Leave();
  Unregister();
}

renderer_c* state_menu_c::Renderer() const { return g_game_systems ? g_game_systems->GetRenderer() : nullptr; }

sound_system_c* state_menu_c::SoundSystem() const {
  return g_game_systems ? g_game_systems->GetSoundSystem() : nullptr;
}

void state_menu_c::Enter(const char* _argument) {
  app_state_c::Enter(_argument);
  // Set before loading, so that a Leave after a failed Enter still cleans up; Leave copes with a
  // manager and a voice player that are still null.
  entered_ = true;

  char path[64];
  std::snprintf(path, sizeof path, k_loading_scene, RandomInt(1, 3));
  std::unique_ptr<scene_c> loading;
  {
    // The inner block closes the file before the menus load or the error is thrown.
    ifs_file_c file(path);
    loading.reset(scene_c::Load(file, Renderer()));
  }
  if (!loading) throw file_error_c(path, file_error_c::does_not_exist);

  menu_manager = new menu_manager_c(Renderer(), SoundSystem());
  static const local_strings_c k_no_texts;
  const local_strings_c& texts = application ? application->GetLocalStrings() : k_no_texts;
  float fraction;
  do {
    // Load is repeated until it reports 1; each result draws one loading frame, so at least one is
    // drawn.
    fraction = menu_manager->Load(k_menu_set, 1, texts);
    DrawLoadingFrame(loading.get(), fraction);
  } while (fraction < 1.0f);

  page_code = k_first_frame;
  // A new manager shows nothing yet: the career page describes its mission again.
  described_mission = -1;
  if (application) application->PlayMusic(k_music, 0.0f, float(GainToDecibel(1.0f)));
  loading.reset();
  voice_player = new menu_voice_player_c(SoundSystem());
  if (application) application->SetCursor(k_menu_cursor);
}

void state_menu_c::DrawLoadingFrame(scene_c* _scene, float _fraction) {
  renderer_c* renderer = Renderer();
  // The fraction scales the scene's length: for a scene from 0 to 4, a fraction of 0.25 gives the
  // time 1.
  const float scene_time = (_scene->GetTimeEnd() - _scene->GetTimeStart()) * _fraction;
  // Told before the renderer is tested, so the observer hears of frames that cannot be drawn too.
  if (g_loading_observer) g_loading_observer(scene_time);
  if (!renderer) return;
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->Clear(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, true, true, true);
  renderer->BeginRender();
  _scene->Process(scene_time, true);
  _scene->Prepare();
  _scene->Render();
  renderer->EndRender();
  renderer->Swap(false);
}

void state_menu_c::Leave() {
  if (!entered_) return;
  entered_ = false;
  // A quit still waiting for its delay must not carry over into the next Enter.
  quit_time = 0.0f;
  if (application) application->PlayMusic(nullptr, 0.0f, 0.0f);
  if (menu_manager) {
    menu_manager->Unload();
    delete menu_manager;
    menu_manager = nullptr;
  }
  app_state_c::Leave();
  delete voice_player;
  voice_player = nullptr;
  // The caches are purged after the manager is deleted, when the menus no longer hold their
  // resources.
  if (renderer_c* renderer = Renderer()) {
    renderer->PurgeFonts(0);
    renderer->PurgeGeometries(0);
    renderer->PurgeTextures(0);
  }
}

void state_menu_c::Tick(float _time) {
  time = _time;
  app_state_c::Tick(_time);
  ForwardInput();
  if (menu_manager) {
    menu_manager->SetVolume(float(GainToDecibel(1.0f)));
    RunPageLogic();
    // The page logic may have left the state ("Start"), deleting the manager and the voice player.
    if (quit_time != 0.0f && time > quit_time + k_quit_delay && application) application->Quit();
    if (voice_player) voice_player->Process(time);
    if (menu_manager) menu_manager->Process(time);
  }
  renderer_c* renderer = Renderer();
  if (menu_manager && renderer) {
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Clear(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, true, true, true);
    renderer->BeginRender();
    menu_manager->Render(true);
    renderer->EndRender();
    renderer->Swap(false);
  }
}

void state_menu_c::ForwardInput() {
  if (!application) return;
  const app_input_t& input = application->input;
  // Escape is noted before the manager is tested, and this method never clears the flag.
  for (int i = 0; i < input.key_count; ++i)
    if (input.keys[i].virtual_key == k_escape) escape_pressed = true;
  if (!menu_manager) return;

  if (input.mouse_event) {
    const float x = input.mouse_x, y = input.mouse_y;
    // The button calls carry no position, so the move has to be passed on before them.
    if (input.mouse_moved) menu_manager->MouseMove(x, y, 0, 0);
    if (input.button_changed) {
      if (input.left_down) {
        press_x = x;
        press_y = y;
        menu_manager->MouseDown();
      } else {
        menu_manager->MouseUp();
        // Both comparisons are strict: pressed at x = 0.50, a release at 0.53 clicks and one at
        // 0.55 does not. MouseUp is sent either way.
        if (press_x - k_click_distance < x && x < press_x + k_click_distance && press_y - k_click_distance < y &&
            y < press_y + k_click_distance)
          menu_manager->MouseClick();
      }
    }
  }
  for (int i = 0; i < input.key_count; ++i) {
    menu_manager->KeyDown(input.keys[i].virtual_key);
    menu_manager->KeyChar(input.keys[i].virtual_key);
  }
  for (int i = 0; i < input.release_count; ++i) menu_manager->KeyUp(int(input.releases[i]));
}
