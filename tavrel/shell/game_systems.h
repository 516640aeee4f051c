// The holder of the game's engine systems: the full-screen renderer, the sound system, the controllers, the
// profiler, the shared resource pool and the settings. One lives for the application's life, reached through
// g_game_systems (and, for the game world, GetWorldSystems); it tears the devices down and builds them again around
// films, for new display settings and for default controls.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/game_settings.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"

class controllers_c;
class profiler_c;
class renderer_c;
class sound_system_c;
class d3d_render_config_c;
class d3d_display_config_c;
using HWND = struct window_handle_t*;

// What the application tells the game world: its clock and its score table.
class application_hook_c {
 public:
  virtual ~application_hook_c() = default;
  virtual float GetApplicationTime() = 0;
  virtual float GetApplicationFrameTime() = 0;
  virtual void AddScore(const char* _category, float _score) = 0;
};

class game_systems_c : public world_systems_c {
 public:
  static constexpr uint32_t k_bindings_version = 100;
  static constexpr int32_t k_pool_warning_level = 2;

  // Nothing is caught: a renderer or sound back end that cannot start, or a registry or file error, leaves as an
  // exception, with what was made deleted and the global pointer cleared.
  explicit game_systems_c(HWND* _window);
  ~game_systems_c() override;
  game_systems_c(const game_systems_c&) = delete;
  game_systems_c& operator=(const game_systems_c&) = delete;

  void ResetDisplay();
  void ReleaseDevices();
  void RecreateDevices();
  // The bindings of "actions.accfg", stored; a file that cannot be read is logged and keeps the bindings as they
  // are, stored unless there are none.
  void ResetControls();
  void ReleaseRendererResources();

  renderer_c* GetRenderer() override { return renderer_.get(); }
  sound_system_c* GetSoundSystem() override { return sound_system_.get(); }
  resource_registry_tmpl_c& GetResources() override { return resources_; }
  controllers_c* GetControllers() { return controllers_.get(); }
  profiler_c* GetProfiler() { return profiler_.get(); }
  game_settings_c& GetSettings() { return settings_; }
  HWND GetWindow() const { return window_; }

  // Set by the menu when new display settings were applied; the application's tick clears it and resets the display.
  bool IsDisplayResetRequested() const { return display_reset_request_; }
  void SetDisplayResetRequest(bool _request) { display_reset_request_ = _request; }

  // Until the application sets its hook the clocks read 0 and scores are dropped.
  void SetApplicationHook(application_hook_c* _hook) { application_hook_ = _hook; }

  float GetSoundVolume() override;
  int32_t GetLodQuality() override;
  float GetApplicationTime() override;
  float GetApplicationFrameTime() override;
  void AddScore(const char* _category, float _score) override;
  void BeginBlock(const char* _label) override;
  void EndBlock() override;

  // "gamma" × 1.5 + 0.5, and (1 − 2 × "mouse_sensitivity") × 400 + 500.
  static float GammaLevel(float _gamma) { return _gamma * 1.5f + 0.5f; }
  static float MouseScale(float _sensitivity) { return (1.0f - 2.0f * _sensitivity) * 400.0f + 500.0f; }
  static renderer_c* MakeFullScreenRenderer(HWND _window, const d3d_render_config_c& _options,
                                            const d3d_display_config_c& _mode);
  // The back end "sound_system" names: 0 DirectSound, 1 A3D, 2 waveOut, any other value none.
  static sound_system_c* MakeNamedSoundSystem(HWND _window, const game_settings_c& _settings);

 private:
  void MakeRenderer();
  void MakeSoundSystem();
  void PurgeAndDeleteRenderer();
  void MoveGameWindow();
  void DeleteAll();
  // The stored bindings; when the store has none (or an empty set), those of the default file.
  void LoadBindings();

  std::unique_ptr<renderer_c> renderer_;
  std::unique_ptr<sound_system_c> sound_system_;
  std::unique_ptr<controllers_c> controllers_;
  std::unique_ptr<profiler_c> profiler_;
  resource_registry_tmpl_c resources_;
  game_settings_c settings_;
  HWND window_ = nullptr;
  bool display_reset_request_ = false;
  application_hook_c* application_hook_ = nullptr;
};

// The one instance, from the start of its constructor to the end of its destructor.
extern game_systems_c* g_game_systems;

namespace game_systems_seam {
// Makers of the devices in place of the full-screen renderer and the sound system chosen by "sound_system"; a
// sound maker may answer null. Null makers go back to the real ones.
using renderer_maker_f = renderer_c* (*)(HWND _window, const d3d_render_config_c& _options,
                                        const d3d_display_config_c& _mode);
using sound_maker_f = sound_system_c* (*)(HWND _window, const game_settings_c& _settings);
void SetMakers(renderer_maker_f _renderer, sound_maker_f _sound);
}  // namespace game_systems_seam
