// The front end: the application state "menu". While entered it owns the menu manager loaded with the menu set,
// forwards the window's input to it, runs the logic of the page on screen, plays the briefing of the mission
// described on the career page and draws the menus every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/string.h"
#include "d3d9/d3d_display_config.h"
#include "shell/app_state.h"

class any_menu_c;
class controllers_c;
class game_settings_c;
class menu_manager_c;
class renderer_c;
class scene_c;
class sound_source_c;
class sound_system_c;
struct player_record_t;

// The spoken briefing of the described mission: the old one fades out while the music goes down, then the new
// one plays; when it ends the music comes back.
class menu_voice_player_c {
 public:
  static constexpr float k_stream_seconds = 1.0f;
  static constexpr uint32_t k_stream_flags = 0x10000;

  explicit menu_voice_player_c(sound_system_c* _sound_system) : sound_system(_sound_system) {}
  ~menu_voice_player_c();
  menu_voice_player_c(const menu_voice_player_c&) = delete;
  menu_voice_player_c& operator=(const menu_voice_player_c&) = delete;

  void PlayVoice(const char* _name);
  void Process(float _time);

  sound_source_c* voice = nullptr;
  float voice_start_time = -1.0f;  // -1 or 0: no change pending
  float fade_duration = 1.0f;
  string_c voice_name;
  sound_system_c* sound_system = nullptr;

 private:
  void DeleteVoice();
};

class state_menu_c : public app_state_c {
 public:
  static constexpr const char* k_menu_set = "data\\menu\\all_menus.txt";
  static constexpr const char* k_loading_scene = "Data\\menu\\gfx\\loading%d.z3k";
  static constexpr const char* k_music = "data\\msx\\menu.ogg";
  static constexpr int k_menu_cursor = 3;
  static constexpr int k_escape = 27;
  // A release closer than this to the press, in both directions, is a click.
  static constexpr float k_click_distance = 0.04f;
  static constexpr float k_quit_delay = 0.55f;
  static constexpr float k_page_time = 0.5f;
  static constexpr float k_quick_dialog_time = 0.01f;

  enum page_code_e : int32_t {
    k_first_frame = 0,
    k_main = 1,
    k_players = 2,
    k_remove_player = 3,
    k_new_player = 4,
    k_career = 5,
    k_new_game = 6,
    k_options = 7,
    k_capture = 8,
    k_credits = 9,
    k_exit = 10,
  };

  explicit state_menu_c(uint32_t _id);
  ~state_menu_c() override;

  void Enter(const char* _argument) override;
  // Once: a state already left is left alone.
  void Leave() override;
  void Tick(float _time) override;

  void FillPlayerList();
  void FillMissionList();
  void ShowMissionDescription(int _mission);
  void FillControlsList();
  void FillOptionsPage();
  std::vector<d3d_display_config_c> ListDisplayModes();

  // The modes the Options page offers out of the adapter's list, in its order: at least 640 × 480, 32 bits, 4:3
  // within 0.01, one per size.
  static std::vector<d3d_display_config_c> FilterDisplayModes(const std::vector<d3d_display_config_c>& _modes);
  // One line of the controls list: the action's text, "|", the device's name (cut to 13 characters and ".."),
  // "|", the object's name.
  static std::u16string ControlsLine(const char16_t* _action_text, const char* _device, const char* _object);

  int32_t selected_resolution = 0;
  string_c return_request;
  string_c mission_script;
  bool escape_pressed = false;
  float press_x = -1.0f, press_y = -1.0f;
  int32_t page_code = k_first_frame;
  int32_t return_page_code = k_first_frame;
  menu_voice_player_c* voice_player = nullptr;
  float time = 0.0f;
  float quit_time = 0.0f;
  menu_manager_c* menu_manager = nullptr;
  int32_t described_mission = -1;

 private:
  void ForwardInput();
  void DrawLoadingFrame(scene_c* _scene, float _fraction);
  void RunPageLogic();
  void HandleMainBar(const char* _page);
  void HandlePlayersPage();
  void HandleRemovePlayer();
  void HandleNewPlayer();
  void HandleCareerPage();
  void HandleNewGame();
  void HandleOptionsPage();
  void HandleControlCapture();
  void HandleExit();

  any_menu_c* Page(const char* _name) const;
  // The control's state this frame reports an activation.
  bool Activated(const char* _page, const char* _control) const;
  int ControlIndex(const char* _page, const char* _control) const;
  void SetDialogText(const char* _dialog, const char* _key);
  void SaveProfiles();
  void DescribeSelectedMission();
  // The current player's record; null when the profile's index is damaged.
  player_record_t* CurrentPlayer() const;
  game_settings_c* Settings() const;
  controllers_c* Controllers() const;
  renderer_c* Renderer() const;
  sound_system_c* SoundSystem() const;

  bool entered_ = false;
};

namespace state_menu_seam {
// The adapter's display modes in place of the full-screen renderer's (which the recording renderer lacks); null
// goes back to the renderer.
using mode_lister_f = std::vector<d3d_display_config_c> (*)();
void SetModeLister(mode_lister_f _lister);
// Told the loading scene's time before each loading frame is drawn; null for none.
using loading_observer_f = void (*)(float _scene_time);
void SetLoadingObserver(loading_observer_f _observer);
}  // namespace state_menu_seam
