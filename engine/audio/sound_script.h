// The "audio" script table: scripts load, place, play and delete sounds of the current sound system.
#pragma once

#include <lua.hpp>

class sound_system_c;

// Creates the table of functions over the system and stores it as the global "audio". The system is held by the
// functions themselves, so no script can swap it; a sound table's "this" must name a live source of it, or the
// call is a script error. The stack is left as it was.
void RegisterSoundScript(lua_State* _state, sound_system_c* _system);
