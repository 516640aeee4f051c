// The console tool: "quillmesh lua_script [content_dir]" runs one Lua script over a content directory.
#pragma once

#include <lua.hpp>

// Installs native script libraries into a fresh state.
using script_registration_t = void (*)(lua_State* _state);

// The tool's native libraries, in their fixed order (see tool_libraries.cpp, where every library that scripts
// reach joins).
void RegisterToolLibraries(lua_State* _state);

// Runs the script in a new Lua state with the base (and coroutine), string, table, math, io and os libraries
// and the native libraries of _register. True when it was loaded and ran without error; otherwise its message
// (or "Unknown Lua error") and a line end go to standard error. The state is closed in every case.
bool RunScript(const char* _path, script_registration_t _register);

// The whole tool from its command line; returns the exit code (0 when the script ran, else 1). No exception
// leaves it.
int QuillmeshMain(int _argc, char** _argv, script_registration_t _register);
