/*
 * Makes the fixture the current level, and steps down only if no other replaced it.
 */
#include "world/testing/fixture_level.h"

fixture_level_c::fixture_level_c() : camera("camera") { SetWorldLevel(this); }

fixture_level_c::~fixture_level_c() {
  if (GetWorldLevel() == this) SetWorldLevel(nullptr);
}
