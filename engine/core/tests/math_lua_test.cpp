/*
 * Checks the maths functions that RegisterMathFunctions gives to Lua and the C++ helpers that turn
 * vectors and Euler angles into Lua tables and back. Most tests hand an expression as text to the
 * fixture, which compiles it, runs it in its own state and reads the result off the Lua stack.
 * Eval, Error and Table empty that stack when done, so calls can follow each other freely, while
 * Push leaves its result for the caller to clear.
 */
#include "core/math_lua.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/lua_state.h"
#include "crt/crt_rand.h"

namespace {

// Functions only: pi is also registered, but as a number, so it is checked separately.
const char* const k_names[] = {"radians", "degrees",   "abs",    "sin",       "cos",      "tan",  "asin",  "acos",
                               "atan",    "atan2",     "ceil",   "floor",     "round",    "fmod", "sqrt",  "pow",
                               "log",     "log10",     "exp",    "lerp",      "min",      "max",  "clamp", "random",
                               "noise",   "magnitude", "length", "normalize", "distance", "dot",  "cross"};

class MathLua : public ::testing::Test {
 protected:
  MathLua() {
    // The scripts below need assert, tostring, setmetatable and rawequal, which come from the base
    // library.
    state_.OpenLibraries(lua_library_base);
    RegisterMathFunctions(state_);
  }

  // Runs "return <_expression>" and leaves its one result on the stack; fails the test on a Lua error.
  void Push(const std::string& _expression) {
    std::string chunk = "return " + _expression;
    int status = luaL_loadbuffer(state_, chunk.data(), chunk.size(), "test");
    if (status == 0) status = lua_pcall(state_, 0, 1, 0);
    // ASSERT_EQ may only be used in a function returning void, which is why the result stays on
    // the stack instead of being returned. LuaPopError runs only when the check fails.
    ASSERT_EQ(status, 0) << _expression << ": " << LuaPopError(state_);
  }

  double Eval(const std::string& _expression) {
    Push(_expression);
    double value = lua_tonumber(state_, -1);
    lua_settop(state_, 0);
    return value;
  }

  // The error text of a failing expression ("" when it does not fail).
  std::string Error(const std::string& _expression) {
    std::string chunk = "return " + _expression;
    int status = luaL_loadbuffer(state_, chunk.data(), chunk.size(), "test");
    // Compile and runtime errors both end up in status. Push is not reused here because it would
    // fail the test on the very error being asked for.
    if (status == 0) status = lua_pcall(state_, 0, 1, 0);
    std::string error = status ? LuaPopError(state_) : std::string();
    lua_settop(state_, 0);
    return error;
  }

  // The plain (raw) entries 1..n of a table result, and the number of keys it has.
  std::vector<double> Table(const std::string& _expression, int _count, int* _keys) {
    Push(_expression);
    std::vector<double> values;
    EXPECT_TRUE(lua_istable(state_, -1)) << _expression;
    for (int k = 1; k <= _count; ++k) {
      // Raw access bypasses metamethods, so only entries really stored in the table are seen.
      // Popping each value keeps the table at index -1 for the next round.
      lua_rawgeti(state_, -1, k);
      values.push_back(lua_tonumber(state_, -1));
      lua_pop(state_, 1);
    }
    *_keys = 0;
    // A nil key starts the traversal. Each lua_next replaces the key with the next key and its
    // value, so the loop pops only the value, and at the end nothing is left above the table.
    lua_pushnil(state_);
    while (lua_next(state_, -2)) {
      ++*_keys;
      lua_pop(state_, 1);
    }
    lua_settop(state_, 0);
    return values;
  }

  // GoogleTest builds a new fixture for each test, so globals set by one script are not visible to
  // another test.
  lua_state_c state_;
};

TEST_F(MathLua, RegistersThirtyOneFunctionsAndPi) {
  // A state without the base library, so that the globals counted are just those
  // RegisterMathFunctions adds: 31 functions plus pi.
  lua_state_c bare;
  RegisterMathFunctions(bare);
  int globals = 0;
  lua_pushnil(bare);
  while (lua_next(bare, LUA_GLOBALSINDEX)) {
    ++globals;
    lua_pop(bare, 1);
  }
  EXPECT_EQ(globals, 32);
  ASSERT_EQ(std::size(k_names), 31u);
  for (const char* name : k_names) {
    lua_getglobal(bare, name);
    EXPECT_TRUE(lua_iscfunction(bare, -1)) << name;
    lua_pop(bare, 1);
  }
  lua_getglobal(bare, "pi");
  EXPECT_EQ(lua_type(bare, -1), LUA_TNUMBER);
  EXPECT_EQ(lua_tonumber(bare, -1), 3.141592653589793);
  // The two names must share one C function. The loop above has already shown both to be C
  // functions, so this cannot pass by comparing two nulls.
  lua_getglobal(bare, "length");
  lua_getglobal(bare, "magnitude");
  EXPECT_EQ(lua_tocfunction(bare, -1), lua_tocfunction(bare, -2));
  lua_settop(bare, 0);
}

TEST_F(MathLua, ScalarFunctionsGiveTheirResults) {
  const double pi = 3.141592653589793;
  // A tolerance of 0 demands the exact value. The round cases pin ties to the even neighbour (2.5
  // gives 2, 3.5 gives 4) and -2147483648 for NaN and for values outside the signed 32-bit range
  // on either side. The noise cases give 0 for a whole-number input, zero octaves, or an argument
  // count other than one or two.
  struct {
    const char* expression;
    double expected;
    double tolerance;
  } const cases[] = {
      {"degrees(radians(90))", 90, 1e-12},
      {"radians(180)", pi, 0},
      {"abs(-3.5)", 3.5, 0},
      {"sin(pi / 2) + cos(0) + tan(0)", 2, 1e-15},
      {"asin(1) + acos(1)", pi / 2, 1e-15},
      {"atan(1)", pi / 4, 1e-15},
      {"atan2(1, 0)", pi / 2, 1e-15},
      {"atan2(0, -1)", pi, 1e-15},  // y first
      {"atan2(-1, 0)", -pi / 2, 1e-15},
      {"ceil(1.2) + floor(-1.5)", 0, 0},
      {"round(2.5)", 2, 0},
      {"round(-2.5)", -2, 0},
      {"round(3.5)", 4, 0},
      {"round(2147483647.4)", 2147483647, 0},
      {"round(1e10)", -2147483648.0, 0},
      {"round(-1e10)", -2147483648.0, 0},
      {"round(0 / 0)", -2147483648.0, 0},
      {"fmod(7, 3)", 1, 0},
      {"fmod(-7, 3)", -1, 0},
      {"sqrt(16) + pow(2, 10)", 1028, 0},
      {"log(exp(2))", 2, 1e-15},
      {"log10(1000)", 3, 1e-15},
      {"lerp(2, 4, 0.25)", 2.5, 0},
      {"min(3, 1, 2)", 1, 0},
      {"min(5)", 5, 0},
      {"min()", 0, 0},
      {"max(1, 3, 2)", 3, 0},
      {"max()", 0, 0},
      {"clamp(5, 0, 1)", 1, 0},
      {"clamp(-1, 0, 1)", 0, 0},
      {"clamp(0.25, 0, 1)", 0.25, 0},
      // Arguments are read with lua_tonumber: numeric strings count, anything else and missing ones are 0.
      {"sqrt('16')", 4, 0},
      {"abs('x') + abs() + abs({})", 0, 0},
      {"noise(3)", 0, 0},
      {"noise(0.5, 0)", 0, 0},
      {"noise(0.5, 1, 2)", 0, 0},
      {"noise()", 0, 0},
      {"length({3, 0, 4})", 5, 0},
      {"magnitude({3, 4})", 5, 0},  // missing z reads as 0
      {"distance({1, 2, 3}, {1, 2, 3})", 0, 0},
      {"distance({1, 1, 1}, {4, 5, 1})", 5, 0},
      {"dot({1, 2, 3}, {4, 5, 6})", 32, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Eval(c.expression), c.expected, c.tolerance) << c.expression;

  // NaN compares unequal to everything, itself included, so these cases cannot go through
  // EXPECT_NEAR.
  EXPECT_TRUE(std::isnan(Eval("sqrt(-1)")));
  EXPECT_TRUE(std::isnan(Eval("asin(2)")));
  // A nonzero value here shows that the zeros above for x = 0.5 come from the other arguments, and
  // keeps the next equality from being merely 0 == 0.
  EXPECT_NE(Eval("noise(0.5)"), 0);
  EXPECT_EQ(Eval("noise(0.5, 1.9)"), Eval("noise(0.5)"));  // octaves truncated toward zero
}

TEST_F(MathLua, NoiseOfAnyOctaveCountEndsWithinAScriptsLimits) {
  // By 300 octaves the sum no longer changes (it may be NaN): a larger count gives the same, and returns before a
  // limit that only the next instruction can apply has passed.
  const lua_limits_t limits{1000, size_t{1} << 20, 1.0, "noise"};
  for (const char* x : {"0", "0.3", "-7.5", "1e-40", "1e30", "1/0"}) {
    // x is pasted in as Lua source, so "1/0" becomes infinity. The second half of the assert
    // accepts two NaN results, since only NaN differs from itself.
    const std::string chunk = std::string("local a, b = noise(") + x + ", 2^31 - 1), noise(" + x + ", 300) " +
                              "assert(a == b or (a ~= a and b ~= b), tostring(a) .. ' ' .. tostring(b))";
    ASSERT_EQ(luaL_loadstring(state_, chunk.c_str()), 0);
    EXPECT_EQ(LuaLimitedCall(state_, 0, 0, limits), 0) << x << ": " << LuaPopError(state_);
  }
}

TEST_F(MathLua, RandomDrawsOnlyWithNoneOrTwoArguments) {
  crt_srand(1);  // the next draws are k = 41, 18467, 6334
  // These four calls must not consume a draw: if one did, the later random() would not see k = 41.
  // With an upper bound not above the lower one, the lower bound comes back.
  EXPECT_EQ(Eval("random(1, 2, 3)"), 0);
  EXPECT_EQ(Eval("random(7)"), 0);
  EXPECT_EQ(Eval("random(5, 2)"), 5);
  EXPECT_EQ(Eval("random(5, 5)"), 5);
  EXPECT_EQ(Eval("random()"), 41 * (1.0f / 32767.0f));
  // 18467 / 32767 is about 0.5636, scaled by the width 2 and added to 2, giving about 3.127. The
  // expectation uses float arithmetic because the comparison is exact.
  EXPECT_EQ(Eval("random(2, 4)"), 2.0f + 18467 * (1.0f / 32767.0f) * 2.0f);
  EXPECT_EQ(Eval("random()"), 6334 * (1.0f / 32767.0f));
}

TEST_F(MathLua, VectorFunctionsReturnNewTables) {
  struct {
    const char* expression;
    double x, y, z;
  } const cases[] = {
      {"normalize({0, 0, 0})", 0, 0, 0},         {"normalize({3, 0, 4})", 0.6, 0, 0.8},
      {"normalize({0, -2, 0})", 0, -1, 0},       {"cross({1, 0, 0}, {0, 1, 0})", 0, 0, 1},
      {"cross({0, 1, 0}, {1, 0, 0})", 0, 0, -1},
  };
  for (const auto& c : cases) {
    int keys = 0;
    std::vector<double> v = Table(c.expression, 3, &keys);
    // Counting keys catches a missing entry, which would otherwise read as 0 and pass where 0 is
    // expected, and also any extra field.
    EXPECT_EQ(keys, 3) << c.expression;
    EXPECT_NEAR(v[0], c.x, 1e-6) << c.expression;
    EXPECT_NEAR(v[1], c.y, 1e-6) << c.expression;
    EXPECT_NEAR(v[2], c.z, 1e-6) << c.expression;
  }
  // Assignments are statements, so they cannot go through Eval; the results are kept in globals
  // and read afterwards.
  ASSERT_EQ(luaL_dostring(state_, "a = {3, 0, 4} b = normalize(a) same = rawequal(a, b) ax = a[1]"), 0);
  EXPECT_EQ(Eval("same"), 0);  // false: a new table
  EXPECT_EQ(Eval("ax"), 3);    // the argument is untouched

  // Something other than a table raises Lua's indexing error.
  EXPECT_NE(Error("length(5)").find("attempt to index a number value"), std::string::npos);
  // An omitted vector is nil and raises an error, unlike an omitted scalar, which reads as 0.
  EXPECT_NE(Error("dot({1, 2, 3})").find("attempt to index a nil value"), std::string::npos);
}

TEST_F(MathLua, TableReadersLeaveTheStackAndHonourMetamethods) {
  ASSERT_EQ(luaL_dostring(state_, "proxy = setmetatable({7}, {__index = function(t, k) return k * 10 end})"), 0);
  // A value underneath the table, so the later height check of 2 shows the reader neither popped
  // nor left anything.
  lua_pushstring(state_, "below");
  lua_getglobal(state_, "proxy");
  // Entry 1 is stored and gives 7; entries 2 to 4 are absent, so __index supplies 20, 30 and 40.
  // Raw reads would miss those.
  const vector4_c v = LuaToVector4(state_, -1);
  EXPECT_EQ(v.x, 7);
  EXPECT_EQ(v.y, 20);
  EXPECT_EQ(v.z, 30);
  EXPECT_EQ(v.w, 40);
  EXPECT_EQ(lua_gettop(state_), 2);

  lua_newtable(state_);  // {[1] = "2.5", [3] = "x"}: numeric text counts, other text is 0
  lua_pushstring(state_, "2.5");
  lua_rawseti(state_, -2, 1);
  lua_pushstring(state_, "x");
  lua_rawseti(state_, -2, 3);
  // The new table sits at index 3, above the string and the proxy. Its entry 2 was never set and
  // reads as 0.
  const vector3_c w = LuaToVector3(state_, 3);
  EXPECT_EQ(w.x, 2.5f);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.z, 0);
  EXPECT_EQ(lua_gettop(state_), 3);
  lua_settop(state_, 0);

  LuaPushVector2(state_, vector2_c(1.5f, -2));
  LuaPushVector3(state_, vector3_c(1, 2, 3));
  LuaPushVector4(state_, vector4_c(4, 3, 2, 1));
  LuaPushEuler(state_, euler_c(0.25f, -0.5f, 0.75f));
  ASSERT_EQ(lua_gettop(state_), 4);
  const vector2_c a = LuaToVector2(state_, 1);
  const vector3_c b = LuaToVector3(state_, 2);
  const vector4_c c = LuaToVector4(state_, 3);
  const euler_c e = LuaToEuler(state_, 4);
  EXPECT_EQ(a.x, 1.5f);
  EXPECT_EQ(a.y, -2);
  // Weighting each component by a power of ten checks value and order at once: 1 + 20 + 300 = 321,
  // and any swap changes the sum.
  EXPECT_EQ(b.x + b.y * 10 + b.z * 100, 321);
  EXPECT_EQ(c.x + c.y * 10 + c.z * 100 + c.w * 1000, 1234);
  EXPECT_EQ(e.heading, 0.25f);
  EXPECT_EQ(e.pitch, -0.5f);
  EXPECT_EQ(e.bank, 0.75f);
  // The length matches the type's component count, so a two-component vector is not padded to
  // three entries.
  EXPECT_EQ(lua_objlen(state_, 1), 2u);
  EXPECT_EQ(lua_objlen(state_, 4), 3u);
  EXPECT_EQ(lua_gettop(state_), 4);
}

}  // namespace
