// Small helpers shared by the robot's source files.
#pragma once

#include <cmath>

#include "core/vector.h"
#include "world/world_level.h"

namespace robot_steps {

// A steering term counts as zero when every component is below this in magnitude.
constexpr float k_zero_component = 1.1920928955078125e-7f;

inline bool IsZero(const vector3_c& _v) {
  return std::fabs(_v.x) < k_zero_component && std::fabs(_v.y) < k_zero_component && std::fabs(_v.z) < k_zero_component;
}

inline float FrameTime() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetFrameTime() : 0.0f;
}

inline float LevelTime() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetLevelTime() : 0.0f;
}

}  // namespace robot_steps
