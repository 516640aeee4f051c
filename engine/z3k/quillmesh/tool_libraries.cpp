#include "core/math_lua.h"
#include "image/image_lua.h"
#include "quillmesh.h"

namespace {

// The native libraries of the tool's Lua state, registered in this order after the standard ones. Each later
// library joins by adding its registration here; the engine table "z3k" comes next, without a renderer (a
// captureless lambda passes the null renderer).
const script_registration_t k_tool_libraries[] = {
    RegisterMathFunctions,
    RegisterImageLibrary,
};

}  // namespace

void RegisterToolLibraries(lua_State* _state) {
  for (script_registration_t registration : k_tool_libraries) registration(_state);
}
