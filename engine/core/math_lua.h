// The maths functions every script state gets as globals, and the conversions of vectors and angle triples
// between Lua tables ({[1] = x, [2] = y, ...}) and native values that every binding shares.
#pragma once

#include <lua.hpp>

#include "core/euler.h"
#include "core/vector.h"

// Registers "radians" to "cross" (31 native functions without upvalues) and the number "pi" in the globals.
void RegisterMathFunctions(lua_State* _state);

// Read the keys 1 to n of the table at _index through lua_gettable (metamethods apply); a missing or
// non-numeric entry reads as 0. The stack is left as it was; a value that is not a table raises Lua's indexing
// error.
vector2_c LuaToVector2(lua_State* _state, int _index);
vector3_c LuaToVector3(lua_State* _state, int _index);
vector4_c LuaToVector4(lua_State* _state, int _index);
euler_c LuaToEuler(lua_State* _state, int _index);  // heading, pitch, bank in radians

// Push a new table holding the components under the keys 1 to n.
void LuaPushVector2(lua_State* _state, const vector2_c& _v);
void LuaPushVector3(lua_State* _state, const vector3_c& _v);
void LuaPushVector4(lua_State* _state, const vector4_c& _v);
void LuaPushEuler(lua_State* _state, const euler_c& _e);
