/*
 * Publishes the playing state through a global pointer for its lifetime and borrows the
 * application's shared services, which stay null without an application.
 */
#include "shell/state_game.h"

#include "shell/application.h"
#include "shell/entry.h"

state_game_c* g_current_level = nullptr;

state_game_c::state_game_c(uint32_t _id)
    : app_state_c(_id),
      systems(application ? application->GetSystems() : nullptr),
      profiler(application ? application->profiler : nullptr),
      resources(application ? application->resources : nullptr) {
  g_current_level = this;
  random.SetSeed(int(g_start_stamp));
}

state_game_c::~state_game_c() {
  // A state constructed later may hold the pointer by now and must keep it.
  if (g_current_level == this) g_current_level = nullptr;
}
