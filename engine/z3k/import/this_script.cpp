#include "z3k/import/this_script.h"

#include <exception>
#include <string>

#include "core/lua_state.h"
#include "core/math_lua.h"
#include "core/string.h"
#include "z3k/script/object_table.h"

namespace {

// The error value on top of the stack; a value that is no string gives the empty text.
const char* KeepError(lua_State* _state, std::string& _kept) {
  _kept = LuaPopError(_state, "");
  return _kept.c_str();
}

// Runs _text with "this" set by _push_this, which pushes one value.
template <typename push_this_t>
const char* RunWithThis(const char* _text, push_this_t _push_this) {
  static std::string load_error;
  static std::string run_error;
  if (!lua_import_scope_c::AllowsScripts()) return nullptr;
  string_c text(_text);
  if (text.Left(5) != "this:") text.Insert(0, "this:");
  try {
    lua_state_c lua(k_lua_memory_limit);
    RegisterMathFunctions(lua);
    lua_pushstring(lua, "this");
    _push_this(lua);
    lua_settable(lua, LUA_GLOBALSINDEX);
    if (luaL_loadbuffer(lua, text.GetData(), text.GetLength(), text.GetData()) != 0) {
      return KeepError(lua, load_error);
    }
    if (LuaLimitedCall(lua, 0, 0) != 0) return KeepError(lua, run_error);
    return nullptr;
  } catch (const std::exception& error) {
    run_error = error.what();
    return run_error.c_str();
  }
}

}  // namespace

const char* RunThisScript(const char* _text, surface_c& _surface) {
  return RunWithThis(_text, [&_surface](lua_State* _state) { LuaPushSurface(_state, &_surface); });
}

const char* RunThisScript(const char* _text, null_object_c& _object) {
  return RunWithThis(_text, [&_object](lua_State* _state) { LuaPushObject(_state, &_object); });
}
