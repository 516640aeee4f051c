// Every game option, with its registry value name and default, kept under the game's key of the current user.
#pragma once

#include <cstdint>
#include <string>

#include "d3d9/d3d_display_config.h"
#include "d3d9/d3d_render_config.h"

constexpr const char* k_company_name = "Vellorin";
constexpr const char* k_product_name = "Pelmar";

// "Software\Vellorin\Pelmar": the game's key, which also holds the profiles and the controller bindings.
std::string GameRegistryKey();

class game_settings_c {
 public:
  static constexpr uint32_t k_version = 4;

  game_settings_c();

  // A key that cannot be opened leaves the settings as they are.
  void Load();
  // A save the store refuses is logged.
  void Save() const;

  bool always_on_top = true;
  d3d_render_config_c render_config;
  d3d_display_config_c display_config;
  bool glow = false;
  bool blur = false;
  bool secondary_camera = true;
  float gamma = 1.0f / 3.0f;
  int32_t texture_quality = 1;
  int32_t detail_quality = 1;
  float mouse_sensitivity = 0.5f;
  bool invert_x_axis = false;
  bool invert_y_axis = false;
  int32_t sound_system = 1;  // 0 DirectSound, 1 A3D, 2 waveOut, another value none
  int32_t sound_frequency = 44100;
  int32_t sound_bits = 16;
  bool software_mixing = false;
  int32_t sound_refresh_frequency = 10;
  float music_volume = 1.0f;
  float sound_volume = 1.0f;
  bool show_planes_info = false;
  bool tips_unlocked = false;
};
