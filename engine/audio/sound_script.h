// The "audio" script table: scripts load, place, play and delete sounds of the current sound system.
#pragma once

#include <cstddef>

#include <lua.hpp>

class sound_system_c;

// The sounds one table holds at most: each is memory outside the script's own budget. "load" and "clone" past it
// raise "audio.load(): too many sounds" ("audio.clone(): ...").
constexpr size_t k_max_script_sounds = 256;

// Creates the table of functions over the system and stores it as the global "audio". The system is held by the
// functions themselves, so no script can swap it; a sound table's "this" must name a live sound that this table
// made, or the call is a script error. A sound goes when the collector takes its sound table, or, when it still
// plays then, once it has played out (it keeps its place in the count until a later "load" or "clone" finds it
// stopped). The sounds the table still holds are deleted when it is collected, at the latest when the state closes,
// so the system must outlive the state. The stack is left as it was.
void RegisterSoundScript(lua_State* _state, sound_system_c* _system);
