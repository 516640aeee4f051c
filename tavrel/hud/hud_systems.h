// What the HUD reaches above the game world: the current systems (renderer, sound system, resources), the game
// systems' controllers and settings, and the playing state. Each may be missing; callers check.
#pragma once

#include "shell/game_settings.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "world/world_systems.h"

namespace hud_systems {

inline renderer_c* Renderer() {
  world_systems_c* systems = GetWorldSystems();
  return systems ? systems->GetRenderer() : nullptr;
}

inline sound_system_c* SoundSystem() {
  world_systems_c* systems = GetWorldSystems();
  return systems ? systems->GetSoundSystem() : nullptr;
}

inline controllers_c* Controllers() { return g_game_systems ? g_game_systems->GetControllers() : nullptr; }

// The stored settings, or the defaults without game systems.
inline const game_settings_c& Settings() {
  static const game_settings_c defaults;
  return g_game_systems ? g_game_systems->GetSettings() : defaults;
}

inline state_game_c* Level() { return g_current_level; }
inline float Now() { return g_current_level ? g_current_level->level_time : 0.0f; }
inline float FrameTime() { return g_current_level ? g_current_level->frame_time : 0.0f; }

}  // namespace hud_systems
