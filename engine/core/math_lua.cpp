/*
 * Gives Lua scripts global math functions and the constant pi, and converts vectors and Euler
 * angles between C++ and Lua tables. A script function reads its arguments from the Lua stack,
 * computes in C++ and leaves one result, either a number or a new table. Table conversions all go
 * through ReadComponents and PushComponents, which use array slots from 1 and hold components as
 * floats. RegisterMathFunctions has to run on a state before its scripts can call the functions by
 * name.
 */
#include "core/math_lua.h"

#include <algorithm>
#include <cmath>

#include "core/lua_state.h"
#include "core/random.h"
#include "core/scalar.h"

namespace {

// Fills _out from slots 1 to _count and leaves the stack as it found it. A slot that is missing or
// not numeric reads as 0, so {3, 4} read as three components gives 3, 4, 0; a value that cannot be
// indexed raises a Lua error instead.
void ReadComponents(lua_State* _state, int _index, float* _out, int _count) {
  const int top = lua_gettop(_state);
  // The copy lands at the fixed position top + 1, so a negative _index still means the caller's
  // value while the loop pushes more on top.
  lua_pushvalue(_state, _index);
  for (int k = 0; k < _count; ++k) {
    lua_pushnumber(_state, k + 1);
    lua_gettable(_state, top + 1);
    _out[k] = static_cast<float>(lua_tonumber(_state, -1));
  }
  lua_settop(_state, top);
}

// Leaves exactly one new table on the stack: each lua_settable pops its key and value, which puts
// the table back on top for the next round.
void PushComponents(lua_State* _state, const float* _in, int _count) {
  lua_newtable(_state);
  for (int k = 0; k < _count; ++k) {
    lua_pushnumber(_state, k + 1);
    lua_pushnumber(_state, _in[k]);
    lua_settable(_state, -3);
  }
}

// A missing or non-numeric argument counts as 0 rather than raising an error, and a numeric string
// is converted. Calling cos without arguments therefore gives 1.
double Arg(lua_State* _state, int _index) { return lua_tonumber(_state, _index); }

int Result(lua_State* _state, double _value) {
  lua_pushnumber(_state, _value);
  return 1;
}

int Radians(lua_State* L) { return Result(L, DegToRad(Arg(L, 1))); }
int Degrees(lua_State* L) { return Result(L, RadToDeg(Arg(L, 1))); }
int Abs(lua_State* L) { return Result(L, std::fabs(Arg(L, 1))); }
int Sin(lua_State* L) { return Result(L, std::sin(Arg(L, 1))); }
int Cos(lua_State* L) { return Result(L, std::cos(Arg(L, 1))); }
int Tan(lua_State* L) { return Result(L, std::tan(Arg(L, 1))); }
int Asin(lua_State* L) { return Result(L, std::asin(Arg(L, 1))); }
int Acos(lua_State* L) { return Result(L, std::acos(Arg(L, 1))); }
int Atan(lua_State* L) { return Result(L, std::atan2(Arg(L, 1), 1.0)); }
int Atan2(lua_State* L) { return Result(L, std::atan2(Arg(L, 1), Arg(L, 2))); }
int Ceil(lua_State* L) { return Result(L, std::ceil(Arg(L, 1))); }
int Floor(lua_State* L) { return Result(L, std::floor(Arg(L, 1))); }
int Round(lua_State* L) { return Result(L, RoundToInt(Arg(L, 1))); }
int Fmod(lua_State* L) { return Result(L, std::fmod(Arg(L, 1), Arg(L, 2))); }
int Sqrt(lua_State* L) { return Result(L, std::sqrt(Arg(L, 1))); }
int Pow(lua_State* L) { return Result(L, std::pow(Arg(L, 1), Arg(L, 2))); }
int Log(lua_State* L) { return Result(L, std::log(Arg(L, 1))); }
int Log10(lua_State* L) { return Result(L, std::log10(Arg(L, 1))); }
int Exp(lua_State* L) { return Result(L, std::exp(Arg(L, 1))); }
int LerpFunction(lua_State* L) { return Result(L, Lerp(Arg(L, 1), Arg(L, 2), Arg(L, 3))); }

int Min(lua_State* L) {
  const int count = lua_gettop(L);
  // The first argument seeds the result, so all-positive input is not pulled down to 0; only an
  // empty call returns 0. A NaN seed stays, since no comparison with it holds, while a later NaN
  // is passed over.
  double r = count > 0 ? Arg(L, 1) : 0.0;
  for (int i = 2; i <= count; ++i) {
    const double v = Arg(L, i);
    if (v < r) r = v;
  }
  return Result(L, r);
}

int Max(lua_State* L) {
  const int count = lua_gettop(L);
  // Seeding from the first argument matters for negative input: -5, -2 gives -2, where a seed of 0
  // would win wrongly.
  double r = count > 0 ? Arg(L, 1) : 0.0;
  for (int i = 2; i <= count; ++i) {
    const double v = Arg(L, i);
    if (v > r) r = v;
  }
  return Result(L, r);
}

int Clamp(lua_State* L) {
  const double x = Arg(L, 1), lo = Arg(L, 2), hi = Arg(L, 3);
  // The lower bound is applied first, so the upper one wins when they cross: x = 1, lo = 4, hi = 2
  // gives 4 here and then 2. A NaN x fails the comparison and becomes lo.
  const double r = x > lo ? x : lo;
  return Result(L, r < hi ? r : hi);
}

int RandomFunction(lua_State* L) {
  // The argument count picks the form, and an explicit nil counts: two nils ask for the range 0 to
  // 0, while a single argument falls to the default and gives 0.
  switch (lua_gettop(L)) {
    case 0:
      return Result(L, Random());
    case 2:
      return Result(L, RandomRange(static_cast<float>(Arg(L, 1)), static_cast<float>(Arg(L, 2))));
    default:
      return Result(L, 0.0);
  }
}

// Octaves past which the sum no longer changes: the scale is infinite after 128 doublings and the point after at most
// 277 (from then on every octave is NaN), so each further octave adds zero or keeps NaN. A larger count would only
// keep native code busy where no script limit can stop it.
constexpr int k_max_noise_octaves = 1024;

int Noise(lua_State* L) {
  switch (lua_gettop(L)) {
    case 1:
      return Result(L, Noise1Octaves(static_cast<float>(Arg(L, 1)), 1));
    case 2:
      // Only the top is capped: 5000 octaves become 1024, but a zero or negative count is passed
      // on unchanged.
      return Result(L, Noise1Octaves(static_cast<float>(Arg(L, 1)),
                                     std::min(TruncToInt(Arg(L, 2)), k_max_noise_octaves)));
    default:
      return Result(L, 0.0);
  }
}

int Magnitude(lua_State* L) { return Result(L, LuaToVector3(L, 1).Length()); }

int Normalize(lua_State* L) {
  LuaPushVector3(L, LuaToVector3(L, 1).Normalized());
  return 1;
}

// Two-vector functions read a, then b, so a bad first argument is the one reported.
int DistanceFunction(lua_State* L) {
  // Declarators in one declaration are evaluated left to right; reading both vectors inside a
  // call's argument list would leave that order open.
  const vector3_c a = LuaToVector3(L, 1), b = LuaToVector3(L, 2);
  return Result(L, Distance(b, a));
}

int Dot(lua_State* L) {
  const vector3_c a = LuaToVector3(L, 1), b = LuaToVector3(L, 2);
  return Result(L, a.Dot(b));
}

int Cross(lua_State* L) {
  const vector3_c a = LuaToVector3(L, 1), b = LuaToVector3(L, 2);
  vector3_c r;
  r.Cross(a, b);
  LuaPushVector3(L, r);
  return 1;
}

struct math_function_t {
  const char* name;
  lua_CFunction function;
};

// Registration order is part of the interface: scripts may walk the globals.
const math_function_t k_math_functions[] = {
    {"radians", LuaGuard<Radians>},
    {"degrees", LuaGuard<Degrees>},
    {"abs", LuaGuard<Abs>},
    {"sin", LuaGuard<Sin>},
    {"cos", LuaGuard<Cos>},
    {"tan", LuaGuard<Tan>},
    {"asin", LuaGuard<Asin>},
    {"acos", LuaGuard<Acos>},
    {"atan", LuaGuard<Atan>},
    {"atan2", LuaGuard<Atan2>},
    {"ceil", LuaGuard<Ceil>},
    {"floor", LuaGuard<Floor>},
    {"round", LuaGuard<Round>},
    {"fmod", LuaGuard<Fmod>},
    {"sqrt", LuaGuard<Sqrt>},
    {"pow", LuaGuard<Pow>},
    {"log", LuaGuard<Log>},
    {"log10", LuaGuard<Log10>},
    {"exp", LuaGuard<Exp>},
    {"lerp", LuaGuard<LerpFunction>},
    {"min", LuaGuard<Min>},
    {"max", LuaGuard<Max>},
    {"clamp", LuaGuard<Clamp>},
    {"random", LuaGuard<RandomFunction>},
    {"noise", LuaGuard<Noise>},
    {"magnitude", LuaGuard<Magnitude>},
    {"length", LuaGuard<Magnitude>},
    {"normalize", LuaGuard<Normalize>},
    {"distance", LuaGuard<DistanceFunction>},
    {"dot", LuaGuard<Dot>},
    {"cross", LuaGuard<Cross>},
};

}  // namespace

void RegisterMathFunctions(lua_State* _state) {
  for (const math_function_t& f : k_math_functions) LuaSetGlobalFunction(_state, f.name, f.function);
  lua_pushlstring(_state, "pi", 2);
  lua_pushnumber(_state, 3.141592653589793);
  // Pops the key and the value, so registration of pi leaves nothing on the stack.
  lua_settable(_state, LUA_GLOBALSINDEX);
}

vector2_c LuaToVector2(lua_State* _state, int _index) {
  float c[2];
  ReadComponents(_state, _index, c, 2);
  return vector2_c(c[0], c[1]);
}

vector3_c LuaToVector3(lua_State* _state, int _index) {
  float c[3];
  ReadComponents(_state, _index, c, 3);
  return vector3_c(c[0], c[1], c[2]);
}

vector4_c LuaToVector4(lua_State* _state, int _index) {
  float c[4];
  ReadComponents(_state, _index, c, 4);
  return vector4_c(c[0], c[1], c[2], c[3]);
}

euler_c LuaToEuler(lua_State* _state, int _index) {
  float c[3];
  ReadComponents(_state, _index, c, 3);
  return euler_c(c[0], c[1], c[2]);
}

void LuaPushVector2(lua_State* _state, const vector2_c& _v) {
  const float c[] = {_v.x, _v.y};
  PushComponents(_state, c, 2);
}

void LuaPushVector3(lua_State* _state, const vector3_c& _v) {
  const float c[] = {_v.x, _v.y, _v.z};
  PushComponents(_state, c, 3);
}

void LuaPushVector4(lua_State* _state, const vector4_c& _v) {
  const float c[] = {_v.x, _v.y, _v.z, _v.w};
  PushComponents(_state, c, 4);
}

// Writes heading, pitch, bank to slots 1 to 3 with no unit conversion; LuaToEuler passes the slots
// on in the same order, so the two must change together.
void LuaPushEuler(lua_State* _state, const euler_c& _e) {
  const float c[] = {_e.heading, _e.pitch, _e.bank};
  PushComponents(_state, c, 3);
}
