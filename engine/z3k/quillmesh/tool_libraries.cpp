#include "core/math_lua.h"
#include "image/image_lua.h"
#include "quillmesh.h"
#include "z3k/script/engine_table.h"

namespace {

// The native libraries of the tool's Lua state, registered in this order after the standard ones. The tool has no
// renderer, so the engine table comes without its render functions.
const script_registration_t k_tool_libraries[] = {
    RegisterMathFunctions,
    RegisterImageLibrary,
    [](lua_State* _state) { RegisterEngineLibrary(_state, nullptr); },
};

}  // namespace

void RegisterToolLibraries(lua_State* _state) {
  for (script_registration_t registration : k_tool_libraries) registration(_state);
}
