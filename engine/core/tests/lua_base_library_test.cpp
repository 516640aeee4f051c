/*
 * Checks the base and math functions that OpenLibraries installs, first against written results
 * for numbers beyond the int range, then against Lua's own libraries for numbers within it. A case
 * is a Lua expression in text form: Call wraps it in a function, runs that under pcall and hands
 * the outcome to Show, which the scripts know as show and which turns it into one comparable line.
 * The libraries must be open and Prepare must have run before the first Call, since the chunk uses
 * pcall, show and the prelude's tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/lua_state.h"

namespace lua_base_library_test {
namespace {

// What pcall gave back as one line: the results separated by spaces, or "error: " and the message. Tables and
// functions show their type only.
int Show(lua_State* _state) {
  std::string text;
  const int count = lua_gettop(_state);
  // Slot 1 holds pcall's status, so the results start at slot 2. A call without results gives an
  // empty line, which stays distinct from one that returns nil.
  const bool ok = lua_toboolean(_state, 1) != 0;
  for (int i = 2; i <= count; ++i) {
    if (i > 2) text += ' ';
    const int type = lua_type(_state, i);
    // The type is read first because lua_tostring turns a number into a string in its stack slot;
    // no slot is visited twice, so the change goes unnoticed.
    if (type == LUA_TNUMBER || type == LUA_TSTRING)
      text += lua_tostring(_state, i);
    else if (type == LUA_TBOOLEAN)
      text += lua_toboolean(_state, i) ? "true" : "false";
    else
      text += lua_typename(_state, type);
  }
  if (!ok) text = "error: " + text;
  lua_pushstring(_state, text.c_str());
  return 1;
}

// The table wide has values just around the ends of the int range and at 2^53, so an index that
// wrapped to another int would find nil or the wrong letter. NaN is the one value that differs
// from itself, which is what isnan relies on. When inrange fails it returns the offending draw, so
// the test's message shows it.
const char k_prelude[] =
    "t3 = {1, 2, 3} "
    "wide = {[2^31 - 1] = 'a', [2^31] = 'b', [2^31 + 1] = 'c', [-2^31 - 1] = 'd', [2^53] = 'e'} "
    "function isnan(v) return v ~= v end "
    // A hundred draws, each whole and within [l, u]: true, or the first draw that is not.
    "function inrange(l, u, draw) "
    "  draw = draw or function() return math.random(l, u) end "
    "  for k = 1, 100 do local v = draw() if not (v >= l and v <= u and v == math.floor(v)) then return v end end "
    "  return true "
    "end";

void Prepare(lua_State* _state) {
  lua_pushcfunction(_state, Show);
  lua_setglobal(_state, "show");
  // A failed ASSERT leaves this function but not the calling test, which would go on without the
  // prelude.
  ASSERT_EQ(luaL_dostring(_state, k_prelude), 0) << lua_tostring(_state, -1);
}

// The call's results as Show gives them; the call runs inside a Lua function of the chunk "case".
std::string Call(lua_State* _state, const std::string& _call) {
  // The return passes on every result of the call, and the inner function gives error, getfenv and
  // setfenv a Lua caller at level 1.
  const std::string chunk = "return show(pcall(function() return " + _call + " end))";
  // The leading "=" makes Lua use the chunk name as it stands, so positions read "case:1:" in the
  // expected texts.
  if (luaL_loadbuffer(_state, chunk.data(), chunk.size(), "=case") != 0 || lua_pcall(_state, 0, 1, 0) != 0)
    return "(chunk failed: " + LuaPopError(_state) + ")";
  // Used here for an ordinary result: it takes the string that show returned off the stack, so the
  // state is level again for the next case.
  return LuaPopError(_state);
}

struct case_t {
  const char* call;
  const char* expected;
};

}  // namespace

// Arguments past the int range, infinities and NaN, which the system library wraps to other ints (unpack's count
// overflowing past its check and writing beyond the stack).
TEST(LuaBaseLibrary, WholeNumberArgumentsKeepTheirSize) {
  // Many numbers are 2^32 plus a small valid one, which a cut to 32 bits would make acceptable:
  // base 2^32 + 16 would pass as 16, and unpack from 2^32 + 1 to 2^32 + 3 would give 1 2 3 instead
  // of three nils. The range 0 to 2^31 - 1 holds 2^31 values, one more than an int can count. A
  // NaN bound makes unpack's range empty, and an exponent of 2^32 + 3 must give inf, not 8.
  const case_t cases[] = {
      {"unpack({}, -2^31, 2^31 - 1)", "error: case:1: too many results to unpack"},
      {"unpack(t3, 0, 2^31 - 1)", "error: case:1: too many results to unpack"},
      {"unpack(t3, 2^31, 2^31 - 2)", ""},
      {"unpack(t3, -2^53, 2^53)", "error: case:1: too many results to unpack"},
      {"unpack(t3, 1, 1/0)", "error: case:1: too many results to unpack"},
      {"unpack(t3, -1/0, 1)", "error: case:1: too many results to unpack"},
      {"unpack(t3, 1/0, 1/0)", "error: case:1: too many results to unpack"},
      {"unpack(t3, 1/0)", ""},
      {"unpack(t3, 1, -1/0)", ""},
      {"unpack(t3, 0/0)", ""},
      {"unpack(t3, 1, 0/0)", ""},
      {"unpack(t3, 2^32 + 1, 2^32 + 3)", "nil nil nil"},
      {"unpack(wide, 2^31 - 1, 2^31 + 1)", "a b c"},
      {"unpack(wide, -2^31 - 1, -2^31)", "d nil"},
      {"unpack(wide, 2^53, 2^53)", "e"},
      {"select(2^31, 'a', 'b')", ""},
      {"select(2^32 + 1, 'a', 'b')", ""},
      {"select(1/0, 'a')", ""},
      {"select(-2^32 + 1, 'a')", "error: case:1: bad argument #1 to 'select' (index out of range)"},
      {"select(-1/0, 'a')", "error: case:1: bad argument #1 to 'select' (index out of range)"},
      {"select(0/0, 'a')", "error: case:1: bad argument #1 to 'select' (index out of range)"},
      {"error('x', 2^32 + 1)", "error: x"},
      {"error('x', -2^32 + 1)", "error: x"},
      {"error('x', 1/0)", "error: x"},
      {"error('x', 0/0)", "error: x"},
      {"getfenv(2^32)", "error: case:1: bad argument #1 to 'getfenv' (invalid level)"},
      {"getfenv(2^32 + 1)", "error: case:1: bad argument #1 to 'getfenv' (invalid level)"},
      {"getfenv(1/0)", "error: case:1: bad argument #1 to 'getfenv' (invalid level)"},
      {"getfenv(-1/0)", "error: case:1: bad argument #1 to 'getfenv' (level must be non-negative)"},
      {"getfenv(0/0)", "error: case:1: bad argument #1 to 'getfenv' (level must be non-negative)"},
      {"setfenv(2^32 + 1, {})", "error: case:1: bad argument #1 to 'setfenv' (invalid level)"},
      {"setfenv(-2^32 + 1, {})", "error: case:1: bad argument #1 to 'setfenv' (level must be non-negative)"},
      {"tonumber('10', 2^32 + 10)", "error: case:1: bad argument #2 to 'tonumber' (base out of range)"},
      {"tonumber('10', 2^32 + 16)", "error: case:1: bad argument #2 to 'tonumber' (base out of range)"},
      {"tonumber('10', -2^32 + 16)", "error: case:1: bad argument #2 to 'tonumber' (base out of range)"},
      {"tonumber('10', 1/0)", "error: case:1: bad argument #2 to 'tonumber' (base out of range)"},
      {"tonumber('10', 0/0)", "error: case:1: bad argument #2 to 'tonumber' (base out of range)"},
      {"(ipairs(t3))(t3, 2^32)", ""},
      {"(ipairs(t3))(wide, 2^31 - 2)", "2147483647 a"},
      {"(ipairs(t3))(wide, 2^31 - 1)", "2147483648 b"},
      {"(ipairs(t3))(wide, -2^31 - 2)", "-2147483649 d"},
      {"(ipairs(t3))(t3, 0/0)", ""},
      {"(ipairs(t3))(t3, -1/0)", ""},
      {"inrange(0, 2^31 - 1)", "true"},
      {"inrange(-2^31, 2^31 - 1)", "true"},
      {"inrange(2^40, 2^40 + 5)", "true"},
      {"inrange(-2^53, 2^53)", "true"},
      {"inrange(1, 2^31, function() return math.random(2^31) end)", "true"},
      {"inrange(1, 2^40, function() return math.random(2^40) end)", "true"},
      {"math.random(1/0)", "error: case:1: bad argument #1 to 'random' (interval is too large)"},
      {"math.random(-1/0, 0)", "error: case:1: bad argument #2 to 'random' (interval is too large)"},
      {"math.random(0/0)", "error: case:1: bad argument #1 to 'random' (interval is empty)"},
      {"math.random(1, 0/0)", "error: case:1: bad argument #2 to 'random' (interval is empty)"},
      {"math.ldexp(1, 2^31)", "inf"},
      {"math.ldexp(1, 2^32 + 3)", "inf"},
      {"math.ldexp(1, -2^32 + 3)", "0"},
      {"math.ldexp(1, -1/0)", "0"},
      {"math.ldexp(0, 1/0)", "0"},
      {"math.ldexp(-1/0, -2^40)", "-inf"},
      {"isnan(math.ldexp(1, 0/0))", "true"},
  };
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_math);
  Prepare(state);
  // All cases share one state, so a case added here must not leave changed globals or environments
  // behind for the ones after it.
  for (const case_t& c : cases) EXPECT_EQ(Call(state, c.call), c.expected) << c.call;
}

// Within the int range the replacements give what the system library's functions give, errors included.
TEST(LuaBaseLibrary, ArgumentsWithinTheIntRangeGiveTheSystemLibrarysResults) {
  // Fractions, numeric strings, nil and missing arguments are included because their conversion,
  // and the wording of the errors, must match too. The case with several draws seeds the generator
  // inside its own expression, so both states start from the same point whichever runs first.
  const char* const calls[] = {
      "unpack(t3)",
      "unpack(t3, 2)",
      "unpack(t3, 0, 4)",
      "unpack(t3, 3, 2)",
      "unpack(t3, 1.9, 2.9)",
      "unpack(t3, -1.5, 1)",
      "unpack(t3, '2', '3')",
      "unpack(t3, nil, 2)",
      "unpack({n = 1, 5, 6})",
      "unpack(setmetatable({}, {__index = t3}), 1, 2)",
      "unpack(wide, 2^31 - 2, 2^31 - 1)",
      "select('#', unpack({}, 1, 7000))",
      "unpack(t3, 1, 1e4)",
      "unpack(1)",
      "unpack(t3, 'x')",
      "select('#')",
      "select('#', nil, nil)",
      "select(2, 'a', 'b', 'c')",
      "select(-1, 'a', 'b')",
      "select(5, 'a')",
      "select(-3, 'a', 'b')",
      "select(0, 'a')",
      "select(1.7, 'a', 'b')",
      "select('2', 'a', 'b')",
      "select(-2^31, 'a')",
      "select({})",
      "error('x')",
      "error('x', 0)",
      "error('x', 2)",
      "error('x', 1.5)",
      "error('x', -2^31)",
      "error(5)",
      "error({})",
      "error()",
      "error('x', 'y')",
      "getfenv() == _G",
      "getfenv(0) == _G",
      "getfenv(1) == _G",
      "getfenv(2) == _G",
      "getfenv(print) == _G",
      "getfenv(-1)",
      "getfenv(100)",
      "getfenv(2^31 - 1)",
      "getfenv('x')",
      "setfenv(1, _G)",
      "setfenv(0, _G)",
      "setfenv(print, {})",
      "setfenv(100, {})",
      "setfenv(1)",
      "setfenv(function() end, {})",
      "tonumber('10')",
      "tonumber('0x10')",
      "tonumber(' 12 ')",
      "tonumber('1e1')",
      "tonumber('z', 36)",
      "tonumber('ff', 16)",
      "tonumber('8', 8)",
      "tonumber('  11  ', 2)",
      "tonumber('11x', 2)",
      "tonumber('', 2)",
      "tonumber(10, 16)",
      "tonumber('10', 10.5)",
      "tonumber('-1', 16)",
      "tonumber(nil)",
      "tonumber()",
      "tonumber('10', 1)",
      "tonumber('10', 37)",
      "tonumber({}, 16)",
      "ipairs(t3)",
      "ipairs()",
      "(ipairs(t3))(t3, 0)",
      "(ipairs(t3))(t3, 2)",
      "(ipairs(t3))(t3, 3)",
      "(ipairs(t3))(t3, 1.5)",
      "(ipairs(t3))(t3)",
      "(ipairs(t3))(1, 1)",
      "(function() local s = 0 for i, v in ipairs(t3) do s = s + i * v end return s end)()",
      "(function() math.randomseed(9) return math.random(), math.random(6), math.random(-3, 3), "
      "math.random(0, 2^30), math.random(2^31 - 1), math.random(-2^29, 2^29) end)()",
      "math.random(0)",
      "math.random(3, 2)",
      "math.random(1, 2, 3)",
      "math.random('x')",
      "math.ldexp(1, 10)",
      "math.ldexp(3, -2)",
      "math.ldexp(1, 1024)",
      "math.ldexp(1, 2.9)",
      "math.ldexp(1)",
  };
  lua_state_c ours;
  ours.OpenLibraries(lua_library_base | lua_library_math);
  Prepare(ours);
  // The expected side is produced rather than written down: a second state gets Lua's own
  // luaopen_base and luaopen_math, so a new case needs nothing but its text.
  lua_state_c stock;
  LuaOpenLibrary(stock, luaopen_base);
  LuaOpenLibrary(stock, luaopen_math);
  // The same prelude and show in both states leave the library functions as the one difference
  // between them.
  Prepare(stock);
  // Tables and functions appear by type alone, which is needed here because their addresses differ
  // between the two states.
  for (const char* call : calls) EXPECT_EQ(Call(ours, call), Call(stock, call)) << call;
}

}  // namespace lua_base_library_test
