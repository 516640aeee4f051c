/*
 * Keeps the current level as a plain pointer that owns nothing.
 */
#include "world/world_level.h"

namespace {
world_level_c* g_level = nullptr;
}

world_level_c::~world_level_c() = default;

world_level_c* GetWorldLevel() { return g_level; }
void SetWorldLevel(world_level_c* _level) { g_level = _level; }
