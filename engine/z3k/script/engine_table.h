// The engine table "z3k": scripts make, delete, copy, load and save engine objects through it, import LightWave,
// 3D Studio and ASCII-export files, and, when a renderer is given, drive that renderer directly.
#pragma once

#include <lua.hpp>

class renderer_c;

// Stores the global table "z3k" with "renderer" (the pointer as light userdata, null included) and its functions;
// the render functions only with a renderer. The stack is left as it was.
void RegisterEngineLibrary(lua_State* _state, renderer_c* _renderer);
