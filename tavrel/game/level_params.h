// The reader of "data\\common\\common_params.txt": the level's tuning values and the four values only the set-up
// reads.
#pragma once

#include <cstdint>

#include "shell/state_game.h"

// The set-up's own values, at their defaults.
struct level_setup_params_t {
  float doppler_factor = 1.0f;
  float rolloff_factor = 0.5f;
  int32_t max_simultaneous_sounds = 15;
  float camera_doppler_factor = 0.0f;
};

// Every key with its place and maximum; the later line wins, values are clamped to [0, maximum], other keys are
// ignored. A key line without a value raises command_error_c; a missing file the file layer's error.
void ReadLevelParams(const char* _path, level_params_t& _params, level_setup_params_t& _setup);

// The values Leave puts back: some as the constructor has them, the others as the last file set them.
void RestoreLevelParams(level_params_t& _params);
