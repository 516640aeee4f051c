// The "audio" script table: scripts load, place, play and delete sounds of the current sound system.
#pragma once

#include <lua.hpp>

class sound_system_c;

// Creates the table with the system as its light userdata "sound_system" and its functions, and stores it as
// the global "audio". The stack is left as it was.
void RegisterSoundScript(lua_State* _state, sound_system_c* _system);
