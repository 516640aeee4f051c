/*
 * Makes the recorder the current systems, and releases its resources before it steps down.
 */
#include "world/testing/recording_world_systems.h"

recording_world_systems_c::recording_world_systems_c() { SetWorldSystems(this); }

recording_world_systems_c::~recording_world_systems_c() {
  resources.ReleaseAll();
  if (GetWorldSystems() == this) SetWorldSystems(nullptr);
}
