// The tool with one more binding, so that tests can make a native function throw file_error_c the way a
// loading binding does for a missing file.
#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "core/lua_state.h"
#include "quillmesh.h"
#include "z3k/z3k_startup.h"

namespace {

// open_file(name): opens the file through the file layer and returns its size.
int OpenFile(lua_State* _state) {
  ifs_file_c file(luaL_checkstring(_state, 1));
  lua_pushnumber(_state, file.GetSize());
  return 1;
}

void RegisterProbeLibraries(lua_State* _state) {
  RegisterToolLibraries(_state);
  LuaSetGlobalFunction(_state, "open_file", LuaGuard<OpenFile>);
}

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  return QuillmeshMain(_argc, _argv, RegisterProbeLibraries);
}
