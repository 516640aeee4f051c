#include "quillmesh.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/lua_state.h"
#include "crt/file_io.h"

namespace {

const char k_banner[] =
    "Quillmesh 3.3.0 [06-02-2004]\n"
    "Copyright (C) 2004 The Vellorin developers. All rights reserved.\n";

const char k_syntax[] = "\nSyntax: quillmesh lua_script [content_dir]\n";

void PrintError(const std::string& _text) {
  std::fflush(stdout);  // what was said before comes first on a shared console
  std::fputs(_text.c_str(), stderr);
}

}  // namespace

bool RunScript(const char* _path, script_registration_t _register) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string | lua_library_table | lua_library_math | lua_library_io);
  _register(state);
  int status = luaL_loadfile(state, _path);
  if (status == 0) status = lua_pcall(state, 0, 0, 0);
  if (status == 0) return true;
  PrintError(LuaPopError(state, "Unknown Lua error") + "\n");
  return false;
}

int QuillmeshMain(int _argc, char** _argv, script_registration_t _register) {
  // Line by line, so the tool's lines, the script's prints and the output of programs it starts keep their order
  // when the output is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::fputs(k_banner, stdout);
  if (_argc < 2) {
    std::fputs(k_syntax, stdout);
    return 1;
  }
  std::fputs("\n", stdout);

  const char* content_dir = _argc > 2 ? _argv[2] : std::getenv("quillmesh_content_dir");
  if (content_dir) {
    std::printf("Content directory: \"%s\"\n", content_dir);
    if (crt_chdir(content_dir) != 0) {
      PrintError("Invalid directory\n");
      return 1;
    }
  }
  std::printf("Processing script: \"%s\"\n", _argv[1]);

  // Bindings turn their exceptions into script errors; what still arrives here (no memory for a state, an error
  // outside any protected call) is reported the same way instead of ending the process.
  try {
    return RunScript(_argv[1], _register) ? 0 : 1;
  } catch (...) {
    PrintError(NativeExceptionText(std::current_exception()) + "\n");
  }
  return 1;
}
