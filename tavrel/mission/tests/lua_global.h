// A mission's global as the tests read it.
#pragma once

#include <string>

#include "mission/mission_script.h"

// The global _name of _state as Lua's tostring gives it ("nil" when absent).
inline std::string LuaGlobalText(lua_State* _state, const char* _name) {
  lua_getglobal(_state, "tostring");
  lua_getglobal(_state, _name);
  lua_call(_state, 1, 1);
  std::string text = lua_tostring(_state, -1);
  lua_pop(_state, 1);
  return text;
}
