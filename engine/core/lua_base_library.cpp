// The base and math functions that take whole numbers, in versions that read them as doubles. The system library
// converts such arguments to int, so a number past the int range wraps to another (select(2^32 + 1, ...) selects
// the first value, math.ldexp(1, 2^31) gives 0), and unpack counts e - i + 1 in an int whose overflow the
// optimised library no longer checks, writing past the stack. Within the int range every function gives what the
// library's gives.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/lua_state.h"

namespace {

// A whole-number argument as luaL_checkint reads it (truncated toward zero), but in a double, so that a number past
// the int range keeps its size; infinities and NaN stay what they are, and every caller's own range check (written
// so that NaN fails it) decides what they mean. ipairs' iterator reads one at every step of a loop, so a number
// within the int range costs one call into the library, as in the library's own functions.
lua_Number CheckWhole(lua_State* _state, int _arg) {
  lua_Number number = lua_tonumber(_state, _arg);
  if (number == 0 && !lua_isnumber(_state, _arg)) number = luaL_checknumber(_state, _arg);
  if (number > -2147483649.0 && number < 2147483648.0) return static_cast<int>(number);
  return std::trunc(number);
}

lua_Number OptWhole(lua_State* _state, int _arg, lua_Number _default) {
  return lua_isnoneornil(_state, _arg) ? _default : CheckWhole(_state, _arg);
}

// A whole number held within the int range: past it, a level or an exponent means what the end of the range means.
// Callers have refused NaN.
int SaturatedInt(lua_Number _whole) {
  if (_whole <= INT_MIN) return INT_MIN;
  if (_whole >= INT_MAX) return INT_MAX;
  return static_cast<int>(_whole);
}

// t[_key] without metamethods, for any whole-number key: lua_rawgeti takes an int.
void PushRawIndex(lua_State* _state, int _table, lua_Number _key) {
  if (_key >= INT_MIN && _key <= INT_MAX) {
    lua_rawgeti(_state, _table, static_cast<int>(_key));
    return;
  }
  lua_pushnumber(_state, _key);
  lua_rawget(_state, _table);
}

// The ends mean what they would in a numeric for from i to e: NaN never enters the loop, so no results, and a range
// that reaches an infinity never ends, so too many.
int Unpack(lua_State* _state) {
  luaL_checktype(_state, 1, LUA_TTABLE);
  const lua_Number first = OptWhole(_state, 2, 1);
  const lua_Number last = lua_isnoneornil(_state, 3) ? luaL_getn(_state, 1) : CheckWhole(_state, 3);
  if (!(first <= last)) return 0;
  const lua_Number count = last - first + 1;
  if (!(count <= INT_MAX) || !lua_checkstack(_state, static_cast<int>(count)))
    return luaL_error(_state, "too many results to unpack");
  const int n = static_cast<int>(count);
  if (first >= INT_MIN && last <= INT_MAX) {
    for (int i = static_cast<int>(first), k = 0; k < n; ++k) lua_rawgeti(_state, 1, i + k);
  } else {
    for (int k = 0; k < n; ++k) PushRawIndex(_state, 1, first + k);
  }
  return n;
}

int Select(lua_State* _state) {
  const int n = lua_gettop(_state);
  if (lua_type(_state, 1) == LUA_TSTRING && *lua_tostring(_state, 1) == '#') {
    lua_pushinteger(_state, n - 1);
    return 1;
  }
  lua_Number i = CheckWhole(_state, 1);
  if (i < 0)
    i = n + i;
  else if (i > n)
    i = n;
  luaL_argcheck(_state, 1 <= i, 1, "index out of range");
  return n - static_cast<int>(i);
}

int Error(lua_State* _state) {
  const lua_Number level = OptWhole(_state, 2, 1);
  lua_settop(_state, 1);
  if (lua_isstring(_state, 1) && level > 0) {
    luaL_where(_state, SaturatedInt(level));
    lua_pushvalue(_state, 1);
    lua_concat(_state, 2);
  }
  return lua_error(_state);
}

// Pushes the function that getfenv or setfenv names by its first argument: a function, or a level of the stack.
void PushNamedFunction(lua_State* _state, bool _optional) {
  if (lua_isfunction(_state, 1)) {
    lua_pushvalue(_state, 1);
    return;
  }
  const lua_Number level = _optional ? OptWhole(_state, 1, 1) : CheckWhole(_state, 1);
  luaL_argcheck(_state, level >= 0, 1, "level must be non-negative");
  lua_Debug debug;
  if (lua_getstack(_state, SaturatedInt(level), &debug) == 0) luaL_argerror(_state, 1, "invalid level");
  lua_getinfo(_state, "f", &debug);
  if (lua_isnil(_state, -1))
    luaL_error(_state, "no function environment for tail call at level %d", SaturatedInt(level));
}

int GetFEnv(lua_State* _state) {
  PushNamedFunction(_state, true);
  if (lua_iscfunction(_state, -1))
    lua_pushvalue(_state, LUA_GLOBALSINDEX);
  else
    lua_getfenv(_state, -1);
  return 1;
}

int SetFEnv(lua_State* _state) {
  luaL_checktype(_state, 2, LUA_TTABLE);
  PushNamedFunction(_state, false);
  lua_pushvalue(_state, 2);
  if (lua_isnumber(_state, 1) && lua_tonumber(_state, 1) == 0) {
    // Level 0 is the running thread.
    lua_pushthread(_state);
    lua_insert(_state, -2);
    lua_setfenv(_state, -2);
    return 0;
  }
  if (lua_iscfunction(_state, -2) || lua_setfenv(_state, -2) == 0)
    return luaL_error(_state, LUA_QL("setfenv") " cannot change environment of given object");
  return 1;
}

int ToNumber(lua_State* _state) {
  const lua_Number base = OptWhole(_state, 2, 10);
  if (base == 10) {
    luaL_checkany(_state, 1);
    if (lua_isnumber(_state, 1)) {
      lua_pushnumber(_state, lua_tonumber(_state, 1));
      return 1;
    }
  } else {
    const char* text = luaL_checkstring(_state, 1);
    luaL_argcheck(_state, 2 <= base && base <= 36, 2, "base out of range");
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, static_cast<int>(base));
    if (end != text) {
      while (std::isspace(static_cast<unsigned char>(*end))) ++end;
      if (*end == '\0') {
        lua_pushnumber(_state, static_cast<lua_Number>(n));
        return 1;
      }
    }
  }
  lua_pushnil(_state);
  return 1;
}

// The iterator ipairs returns, which a script may also call with an index of its own.
int IPairsNext(lua_State* _state) {
  const lua_Number next = CheckWhole(_state, 2) + 1;
  if (lua_type(_state, 1) != LUA_TTABLE) luaL_checktype(_state, 1, LUA_TTABLE);
  if (std::isnan(next)) return 0;
  lua_pushnumber(_state, next);
  PushRawIndex(_state, 1, next);
  return lua_isnil(_state, -1) ? 0 : 2;
}

int IPairs(lua_State* _state) {
  luaL_checktype(_state, 1, LUA_TTABLE);
  lua_pushvalue(_state, lua_upvalueindex(1));
  lua_pushvalue(_state, 1);
  lua_pushinteger(_state, 0);
  return 3;
}

// The draw and the formulas of the library's, on doubles: the interval's size (u - l + 1) does not fit an int
// everywhere the ends do. A draw is held within the interval where rounding of a wide one would pass it.
int Random(lua_State* _state) {
  const lua_Number r = static_cast<lua_Number>(std::rand() % RAND_MAX) / static_cast<lua_Number>(RAND_MAX);
  lua_Number lower = 1;
  lua_Number upper = 0;
  switch (lua_gettop(_state)) {
    case 0:
      lua_pushnumber(_state, r);
      return 1;
    case 1:
      upper = CheckWhole(_state, 1);
      luaL_argcheck(_state, 1 <= upper, 1, "interval is empty");
      break;
    case 2:
      lower = CheckWhole(_state, 1);
      upper = CheckWhole(_state, 2);
      luaL_argcheck(_state, lower <= upper, 2, "interval is empty");
      break;
    default:
      return luaL_error(_state, "wrong number of arguments");
  }
  const lua_Number size = upper - lower + 1;
  luaL_argcheck(_state, std::isfinite(size), lua_gettop(_state), "interval is too large");
  const lua_Number draw = std::floor(r * size) + lower;
  lua_pushnumber(_state, draw < upper ? draw : upper);
  return 1;
}

int LdExp(lua_State* _state) {
  const lua_Number x = luaL_checknumber(_state, 1);
  const lua_Number exponent = CheckWhole(_state, 2);
  lua_pushnumber(_state, std::isnan(exponent) ? exponent : std::ldexp(x, SaturatedInt(exponent)));
  return 1;
}

void SetField(lua_State* _state, const char* _name, lua_CFunction _function) {
  lua_pushstring(_state, _name);
  lua_pushcfunction(_state, _function);
  lua_rawset(_state, -3);
}

}  // namespace

void LuaReplaceNumberFunctions(lua_State* _state, unsigned _libraries) {
  if (_libraries & lua_library_base) {
    lua_pushvalue(_state, LUA_GLOBALSINDEX);
    SetField(_state, "unpack", Unpack);
    SetField(_state, "select", Select);
    SetField(_state, "error", Error);
    SetField(_state, "getfenv", GetFEnv);
    SetField(_state, "setfenv", SetFEnv);
    SetField(_state, "tonumber", ToNumber);
    lua_pushstring(_state, "ipairs");
    lua_pushcfunction(_state, IPairsNext);
    lua_pushcclosure(_state, IPairs, 1);
    lua_rawset(_state, -3);
    lua_pop(_state, 1);
  }
  if (_libraries & lua_library_math) {
    lua_pushstring(_state, "math");
    lua_rawget(_state, LUA_GLOBALSINDEX);
    if (lua_istable(_state, -1)) {
      SetField(_state, "random", Random);
      SetField(_state, "ldexp", LdExp);
    }
    lua_pop(_state, 1);
  }
}
