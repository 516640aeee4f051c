// A Lua state with the base, string and math libraries and the maths functions, whose file layer works in a scratch
// folder of its own, for the object-table tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/directory_cache.h"
#include "core/file_path.h"
#include "core/lua_state.h"
#include "core/math_lua.h"
#include "support.h"

class ScriptFixture : public testing::Test {
 protected:
  ScriptFixture()
      : folder_(test_support::ScratchDir()),
        directory_(std::make_unique<directory_cache_c>(file_path_c(folder_ + "/"))) {
    state_.OpenLibraries(lua_library_base | lua_library_string | lua_library_math | lua_library_table);
    RegisterMathFunctions(state_);
  }

  // Runs a chunk; "" when it ran, else the error message.
  std::string Run(const std::string& _script) {
    if (luaL_loadbuffer(state_, _script.data(), _script.size(), "test") != 0 || lua_pcall(state_, 0, 0, 0) != 0)
      return LuaPopError(state_);
    return "";
  }

  // Calls _push(state, _object) and stores the result as the global _name.
  template <class T, class U>
  void SetGlobal(const char* _name, void (*_push)(lua_State*, T*), U* _object) {
    _push(state_, _object);
    lua_setglobal(state_, _name);
  }

  // A file of the scratch folder, and the name the file layer resolves it to.
  void WriteFile(const std::string& _name, const std::string& _text) {
    test_support::WriteText(folder_ + "/" + _name, _text);
  }
  static std::string FullPath(const char* _name) { return GetFullPath(_name).GetData(); }

  std::string folder_;
  // Held by pointer: its destructor may throw, which a test's destructor may not.
  std::unique_ptr<directory_cache_c> directory_;
  lua_state_c state_;
};
