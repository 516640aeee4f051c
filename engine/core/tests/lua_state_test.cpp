#include "core/lua_state.h"

#include <gtest/gtest.h>

#include "core/file_error.h"
#include "support.h"
#include "win32/work_account.h"

#include <atomic>
#include <ctime>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a chunk under lua_pcall; returns the status and leaves the error text (or "") in _error.
int RunChunk(lua_State* _state, const char* _chunk, std::string* _error = nullptr) {
  int status = luaL_loadbuffer(_state, _chunk, std::char_traits<char>::length(_chunk), "chunk");
  if (status == 0) status = lua_pcall(_state, 0, 0, 0);
  std::string message = status ? LuaPopError(_state) : std::string();
  if (_error) *_error = message;
  return status;
}

std::string GlobalType(lua_State* _state, const char* _name) {
  lua_getglobal(_state, _name);
  std::string type = lua_typename(_state, lua_type(_state, -1));
  lua_pop(_state, 1);
  return type;
}

int ThrowsRuntimeError(lua_State*) { throw std::runtime_error("disk on fire"); }
int ThrowsBadAlloc(lua_State*) { throw std::bad_alloc(); }
int ThrowsFileError(lua_State*) { throw file_error_c("data\\a.png", file_error_c::invalid_data, "Bad header"); }
int ThrowsInt(lua_State*) { throw 42; }
int RaisesLuaError(lua_State* _state) { return luaL_error(_state, "plain lua error %d", 7); }
int IndexesNumber(lua_State* _state) {
  lua_pushnumber(_state, 1);
  lua_pushnumber(_state, 1);
  lua_gettable(_state, -2);  // Lua's own error for indexing a number
  return 0;
}
int ReturnsTwo(lua_State* _state) {
  lua_pushnumber(_state, lua_tonumber(_state, 1) * 2);
  return 1;
}

}  // namespace

TEST(LuaState, OpensExactlyTheRequestedLibraries) {
  lua_state_c all;
  all.OpenLibraries(lua_library_base | lua_library_string | lua_library_table | lua_library_math | lua_library_io);
  for (const char* name : {"print", "coroutine", "string", "table", "math", "io", "os"}) {
    EXPECT_NE(GlobalType(all, name), "nil") << name;
  }
  EXPECT_EQ(GlobalType(all, "package"), "nil");
  EXPECT_EQ(GlobalType(all, "debug"), "nil");
  EXPECT_EQ(GlobalType(all, "require"), "nil");
  EXPECT_EQ(lua_gettop(all), 0);
  EXPECT_EQ(RunChunk(all, "assert(os.time() > 0) assert(io.write) assert(string.format('%d', 3) == '3')"), 0);

  lua_state_c base_only;
  base_only.OpenLibraries(lua_library_base);
  EXPECT_NE(GlobalType(base_only, "coroutine"), "nil");
  EXPECT_EQ(GlobalType(base_only, "string"), "nil");
  EXPECT_EQ(GlobalType(base_only, "os"), "nil");

  lua_state_c none;
  none.OpenLibraries(0);
  EXPECT_EQ(GlobalType(none, "print"), "nil");
}

TEST(LuaState, UnprotectedErrorThrowsInsteadOfEndingTheProcess) {
  lua_state_c state;
  lua_pushstring(state, "outside any protected call");
  try {
    lua_error(state);
    FAIL() << "lua_error returned";
  } catch (const lua_error_c& error) {
    EXPECT_STREQ(error.what(), "outside any protected call");
  }
  // The state stays usable and closes cleanly.
  state.OpenLibraries(lua_library_base);
  EXPECT_EQ(RunChunk(state, "x = 1 + 1"), 0);
}

TEST(LuaState, PopErrorFallsBackForValuesWithoutText) {
  lua_state_c state;
  lua_pushnumber(state, 12);
  EXPECT_EQ(LuaPopError(state), "12");
  lua_newtable(state);
  EXPECT_EQ(LuaPopError(state), "Unknown Lua error");
  lua_pushnil(state);
  EXPECT_EQ(LuaPopError(state, "other"), "other");
  EXPECT_EQ(lua_gettop(state), 0);
}

TEST(LuaState, NativeExceptionsBecomeLuaErrorsWithTheirMessage) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base | lua_library_string);
  LuaSetGlobalFunction(state, "runtime", LuaGuard<ThrowsRuntimeError>);
  LuaSetGlobalFunction(state, "nomemory", LuaGuard<ThrowsBadAlloc>);
  LuaSetGlobalFunction(state, "fileerror", LuaGuard<ThrowsFileError>);
  LuaSetGlobalFunction(state, "integer", LuaGuard<ThrowsInt>);
  LuaSetGlobalFunction(state, "luaerror", LuaGuard<RaisesLuaError>);
  LuaSetGlobalFunction(state, "badindex", LuaGuard<IndexesNumber>);
  LuaSetGlobalFunction(state, "twice", LuaGuard<ReturnsTwo>);

  struct {
    const char* chunk;
    const char* message;
  } const cases[] = {
      {"runtime()", "[string \"chunk\"]:1: disk on fire"},
      {"\n\nnomemory()", "[string \"chunk\"]:3: std::bad_alloc"},
      {"fileerror()", "[string \"chunk\"]:1: file_error_c: path=\"data\\a.png\" cause=12 message=\"Bad header\""},
      {"integer()", "[string \"chunk\"]:1: Unknown native exception"},
      // Lua's own errors keep their text: no second position, no "unknown" in their place.
      {"luaerror()", "[string \"chunk\"]:1: plain lua error 7"},
      {"badindex()", "attempt to index a number value"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(RunChunk(state, c.chunk, &error), LUA_ERRRUN) << c.chunk;
    EXPECT_EQ(error, c.message) << c.chunk;
    EXPECT_EQ(lua_gettop(state), 0);
  }

  // Caught inside the script as well, and the state goes on working.
  EXPECT_EQ(RunChunk(state,
                     "local ok, e = pcall(runtime) assert(not ok and e:find('disk on fire'))"
                     "assert(twice(21) == 42)"),
            0);
}

TEST(LuaState, ResumeTellsYieldFromEndAndThrowsErrors) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base);
  ASSERT_EQ(RunChunk(state, "function body(a) local b = coroutine.yield(a + 1) if b then error('stop ' .. b) end end"),
            0);

  lua_State* thread = lua_newthread(state);
  lua_getglobal(thread, "body");
  lua_pushnumber(thread, 1);
  EXPECT_EQ(LuaResume(thread, 1), lua_resume_yielded);
  EXPECT_EQ(lua_tonumber(thread, -1), 2);
  lua_settop(thread, 0);
  EXPECT_EQ(LuaResume(thread, 0), lua_resume_finished);

  lua_State* failing = lua_newthread(state);
  lua_getglobal(failing, "body");
  lua_pushnumber(failing, 1);
  ASSERT_EQ(LuaResume(failing, 1), lua_resume_yielded);
  lua_settop(failing, 0);
  lua_pushstring(failing, "now");
  try {
    LuaResume(failing, 1);
    FAIL() << "no error";
  } catch (const lua_error_c& error) {
    EXPECT_STREQ(error.what(), "[string \"chunk\"]:1: stop now");
  }
}

namespace {

// Loads _chunk and runs it through LuaLimitedCall; the error text, or "" when it ran to its end.
std::string RunLimited(lua_State* _state, const char* _chunk, const lua_limits_t& _limits = k_lua_file_limits) {
  if (luaL_loadbuffer(_state, _chunk, std::char_traits<char>::length(_chunk), "chunk") != 0) return LuaPopError(_state);
  return LuaLimitedCall(_state, 0, 0, _limits) == 0 ? std::string() : LuaPopError(_state);
}

// One instruction copies half a megabyte here (small enough that the collector keeps up within the live limit),
// so the instruction limit alone would allow a minute of copying.
const char k_copier[] =
    "local s = 'x' for i = 1, 19 do s = s .. s end local i = 0 while true do i = i + 1 local t = s .. i end";
const char k_recopier[] = "local s = 'x' for i = 1, 21 do s = s .. s end while true do local t = s .. 'y' end";
// Compares two long strings without allocating: slow instructions that only the processor time stops.
const char k_comparer[] =
    "local s = 'x' for i = 1, 21 do s = s .. s end local u = s .. 'y' while true do local b = s < u end";

}  // namespace

TEST(LuaState, LimitedCallsStopAtEachLimitWithTheScriptsPosition) {
  const struct {
    const char* chunk;
    lua_limits_t limits;
    const char* error;
  } cases[] = {
      {"while true do end", k_lua_file_limits, "[string \"chunk\"]:1: expression stopped after 1000000 instructions"},
      {"while true do end",
       {100, size_t{1} << 20, 1.0},
       "[string \"chunk\"]:1: expression stopped after 100 instructions"},
      {k_copier, k_lua_file_limits, "[string \"chunk\"]:1: expression stopped after allocating 67108864 bytes"},
      // The same copy each time gives the same string, which Lua keeps once: nothing is allocated, time stops it.
      {k_recopier, k_lua_file_limits, "[string \"chunk\"]:1: expression stopped after 0.5 s of processor time"},
      {k_comparer, k_lua_file_limits, "[string \"chunk\"]:1: expression stopped after 0.5 s of processor time"},
      {"local n = 0 for i = 1, 5000 do n = n + i end", k_lua_file_limits, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    lua_state_c state(k_lua_memory_limit);
    EXPECT_EQ(RunLimited(state, c.chunk, c.limits), c.error);
    // The hook is gone after the call: the state runs freely again.
    EXPECT_EQ(lua_gethook(state), nullptr);
  }

  // Each call counts afresh: calls that together pass every limit all run.
  lua_state_c state(k_lua_memory_limit);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(RunLimited(state, "local s = 'x' for i = 1, 20 do s = s .. s end"), "") << i;
}

TEST(LuaState, LimitedResumeCountsEachResumeUnderItsLabel) {
  lua_state_c state(k_lua_memory_limit);
  state.OpenLibraries(lua_library_base);
  ASSERT_EQ(RunChunk(state, "function body() for i = 1, 3 do for j = 1, 20 do end coroutine.yield() end "
                            "while true do end end"),
            0);
  const lua_limits_t limits{200, size_t{1} << 20, 10.0, "script"};
  lua_State* thread = lua_newthread(state);
  lua_getglobal(thread, "body");
  // Three resumes of about sixty instructions each stay below the limit, which each resume counts afresh.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(LuaLimitedResume(thread, 0, limits), lua_resume_yielded) << i;
  try {
    LuaLimitedResume(thread, 0, limits);
    FAIL() << "no error";
  } catch (const lua_error_c& error) {
    EXPECT_STREQ(error.what(), "[string \"chunk\"]:1: script stopped after 200 instructions");
  }
  EXPECT_EQ(lua_gethook(thread), nullptr);
}

TEST(LuaState, ImportScopeSharesItsScriptTimeAndLogsTheFirstRefusal) {
  EXPECT_TRUE(lua_import_scope_c::AllowsScripts());
  testing::internal::CaptureStdout();
  {
    lua_import_scope_c scope("a.lwo", 0.2);
    lua_import_scope_c inner("b.lwo");  // joins the outer scope
    lua_state_c state(k_lua_memory_limit);
    EXPECT_TRUE(lua_import_scope_c::AllowsScripts());
    // The call's own half second is cut to what the import has left.
    EXPECT_EQ(RunLimited(state, k_comparer), "[string \"chunk\"]:1: expression stopped after 0.2 s of processor time");
    EXPECT_FALSE(lua_import_scope_c::AllowsScripts());
    EXPECT_FALSE(lua_import_scope_c::AllowsScripts());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[a.lwo] Scripts skipped after 0.2 s of script time\n");
  EXPECT_TRUE(lua_import_scope_c::AllowsScripts());
}

namespace {

// Burn a tenth of a second of processor time, as host work or as the script's own.
int BurnsAsHost(lua_State* _state) {
  lua_host_time_c host_time(_state);
  test_support::BurnCpuSeconds(0.1);
  return 0;
}
int BurnsAsScript(lua_State*) {
  test_support::BurnCpuSeconds(0.1);
  return 0;
}

}  // namespace

TEST(LuaState, PassedLimitsHoldUntilTheCallReturns) {
  const lua_limits_t limits{1000, size_t{1} << 20, 10.0, "script"};
  for (const char* chunk : {"while true do pcall(function() while true do end end) end",
                            "local function f() pcall(f) pcall(f) end f()",
                            "while true do pcall(coroutine.wrap(function() while true do end end)) end",
                            // The handler of an error raised by the limit would run with Lua's hooks off.
                            "while true do xpcall(function() while true do end end, function() while true do end "
                            "end) end",
                            "local s = 'x' for i = 1, 10 do s = s .. s end local i = 0 "
                            "while true do pcall(function() while true do i = i + 1 local t = s .. i end end) end"}) {
    SCOPED_TRACE(chunk);
    lua_state_c state(k_lua_memory_limit);
    state.OpenLibraries(lua_library_base);
    const std::string error = RunLimited(state, chunk, limits);
    EXPECT_TRUE(error.find("script stopped after 1000 instructions") != std::string::npos ||
                error.find("script stopped after allocating 1048576 bytes") != std::string::npos)
        << error;
    // The next call counts afresh, and xpcall hands its handler's result back as before.
    EXPECT_EQ(RunLimited(state, "local ok, e = xpcall(function() error('x', 0) end, function(m) return m .. '!' end) "
                                "assert(not ok and e == 'x!')",
                         limits),
              "");
  }
}

TEST(LuaState, HostTimeIsNotTheScripts) {
  const lua_limits_t limits{1000000, size_t{1} << 20, 0.35, "script"};
  lua_state_c state(k_lua_memory_limit);
  LuaSetGlobalFunction(state, "host", BurnsAsHost);
  LuaSetGlobalFunction(state, "own", BurnsAsScript);
  // The limits are looked at every few thousand instructions: the inner loops reach the next look.
  EXPECT_EQ(RunLimited(state, "for i = 1, 6 do host() for j = 1, 5000 do end end", limits), "");
  EXPECT_EQ(RunLimited(state, "for i = 1, 6 do own() for j = 1, 5000 do end end", limits),
            "[string \"chunk\"]:1: script stopped after 0.35 s of processor time");
}

namespace {

struct cp_call_data_t {
  int seen = 0;
};
int CountsItsCall(lua_State* _state) {
  ++static_cast<cp_call_data_t*>(lua_touserdata(_state, 1))->seen;
  lua_pushstring(_state, "while true do end");
  luaL_loadstring(_state, lua_tostring(_state, -1));
  lua_call(_state, 0, 0);
  return 0;
}

}  // namespace

TEST(LuaState, LimitedCPCallRunsItsFunctionUnderTheLimits) {
  lua_state_c state(k_lua_memory_limit);
  cp_call_data_t data;
  const lua_limits_t limits{500, size_t{1} << 20, 10.0, "callback"};
  ASSERT_NE(LuaLimitedCPCall(state, CountsItsCall, &data, limits), 0);
  EXPECT_EQ(LuaPopError(state), "[string \"while true do end\"]:1: callback stopped after 500 instructions");
  EXPECT_EQ(data.seen, 1);
  EXPECT_EQ(lua_gettop(state), 0);
}

TEST(LuaState, ProxyFinalizersRunUnderTheLimits) {
  const lua_limits_t limits{1000, size_t{1} << 20, 10.0, "script"};
  testing::internal::CaptureStderr();
  {
    lua_state_c state(k_lua_memory_limit);
    state.OpenLibraries(lua_library_base);
    // While the state runs: the collecting call stops.
    EXPECT_EQ(RunLimited(state, "do local p = newproxy(true) getmetatable(p).__gc = function() while true do end end "
                                "end collectgarbage()",
                         limits),
              "[string \"chunk\"]:1: script stopped after 1000 instructions");
    // The view: fields reach the proxy, the finalizer reads back, proxies share a metatable, bad arguments fail.
    EXPECT_EQ(RunLimited(state, "p = newproxy(true) local m = getmetatable(p) m.__index = function(_, k) return k end "
                                "assert(p.a == 'a') m.__gc = function() ran = (ran or 0) + 1 end "
                                "assert(type(m.__gc) == 'function') q = newproxy(p) assert(getmetatable(q) == m) "
                                "assert(getmetatable(newproxy()) == nil) assert(not pcall(newproxy, {})) "
                                "keep = newproxy(true) getmetatable(keep).__gc = function() while true do end end",
                         limits),
              "");
    state.Close(limits);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script finalizer: [string \"chunk\"]:1: script stopped after 1000 instructions\n");
}

namespace {

// Runs a line of Lua on the state as a limited run from inside a native function, with limits of its own.
int NestedRun(lua_State* _state) {
  const lua_limits_t own{1000000, size_t{1} << 30, 100.0, "nested"};
  luaL_loadstring(_state, lua_tostring(_state, 1));
  if (LuaLimitedCall(_state, 0, 0, own) != 0) return lua_error(_state);
  return 0;
}

int CallsGlobal(lua_State* _state) {
  lua_pushboolean(_state, LuaCallGlobal(_state, lua_tostring(_state, 1), {7.0}));
  return 1;
}

int SleepsAsHost(lua_State* _state) {
  lua_host_time_c host_time(_state);
  timespec pause{0, 300000000};
  nanosleep(&pause, nullptr);
  return 0;
}

}  // namespace

TEST(LuaState, EveryRunNestedInAnEntryDrawsFromItsBudget) {
  const lua_limits_t limits{1000000, size_t{1} << 30, 100.0, "script"};
  // Each nested run alone stays far below the entry's million instructions; together they pass them.
  for (const char* chunk : {
           "for k = 1, 50 do xpcall(error, function() for i = 1, 100000 do end end) end",
           "for k = 1, 50 do nested('for i = 1, 100000 do end') end",
           "function f() for i = 1, 100000 do end end for k = 1, 50 do callglobal('f') end",
           "for k = 1, 50 do coroutine.wrap(function() for i = 1, 100000 do end end)() end",
           "for k = 1, 50 do local c = coroutine.create(function() for i = 1, 100000 do end end) "
           "coroutine.resume(c) end",
           "for k = 1, 50 do local p = newproxy(true) getmetatable(p).__gc = function() for i = 1, 100000 do end end "
           "end collectgarbage()",
       }) {
    SCOPED_TRACE(chunk);
    lua_state_c state(size_t{64} << 20);
    state.OpenLibraries(lua_library_base);
    LuaSetGlobalFunction(state, "nested", NestedRun);
    LuaSetGlobalFunction(state, "callglobal", LuaGuard<CallsGlobal>);
    EXPECT_NE(RunLimited(state, chunk, limits).find("script stopped after 1000000 instructions"), std::string::npos);
  }
}

TEST(LuaState, ACallOfAGlobalIsARawLookupThatFailsAsAnException) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base);
  state.SetLimits({1000, size_t{1} << 20, 10.0, "callback"});
  ASSERT_EQ(RunChunk(state, "function f(n) got = n end function loops() while true do end end "
                            "function fails() error('broken', 0) end "
                            "setmetatable(_G, {__index = function(t, k) error('undefined global ' .. k) end})"),
            0);
  EXPECT_TRUE(LuaCallGlobal(state, "f", {7.0}));
  lua_getglobal(state, "got");
  EXPECT_EQ(lua_tonumber(state, -1), 7.0);
  lua_pop(state, 1);
  // A missing global is no call, and the guard on the globals does not run.
  EXPECT_FALSE(LuaCallGlobal(state, "missing", {}));
  // Outside any entry the call is one, under the state's own limits.
  try {
    LuaCallGlobal(state, "loops", {});
    FAIL() << "no error";
  } catch (const lua_error_c& error) {
    EXPECT_STREQ(error.what(), "[string \"chunk\"]:1: callback stopped after 1000 instructions");
  }
  try {
    LuaCallGlobal(state, "fails", {});
    FAIL() << "no error";
  } catch (const lua_error_c& error) {
    EXPECT_STREQ(error.what(), "broken");
  }
  EXPECT_EQ(lua_gettop(state), 0);
}

TEST(LuaState, TheTimeBoundHoldsWhateverOneInstructionCosts) {
  const lua_limits_t limits{100000000, size_t{1} << 40, 0.5, "script"};
  const char* const chunks[] = {
      // A copy of 16 MB that Lua finds in its string table: nothing is allocated.
      "local s = 'x' for i = 1, 24 do s = s .. s end while true do local t = s .. 'y' end",
      // Lua compares strings piece by piece between NUL bytes.
      "local s = '\\0' for i = 1, 22 do s = s .. s end while true do local b = s < s end",
      "local t = {} for i = 1, 300000 do t[i] = {} end while true do collectgarbage() end",
      "local c = 'x' for i = 1, 23 do c = c .. c end c = '--' .. c while true do loadstring(c) end",
      "local d = '1' for i = 1, 23 do d = d .. d end while true do tonumber(d) end",
      // Inside a coroutine, and inside a coroutine's error handler.
      "coroutine.wrap(function() local s = 'x' for i = 1, 24 do s = s .. s end "
      "while true do local t = s .. 'y' end end)()",
      "xpcall(error, function() local s = 'x' for i = 1, 24 do s = s .. s end "
      "while true do local t = s .. 'y' end end)",
  };
  for (const char* chunk : chunks) {
    SCOPED_TRACE(chunk);
    lua_state_c state(size_t{256} << 20);
    state.OpenLibraries(lua_library_base);
    const double start = test_support::ThreadCpuSeconds();
    const std::string error = RunLimited(state, chunk, limits);
    const double used = test_support::ThreadCpuSeconds() - start;
    EXPECT_NE(error.find("script stopped after 0.5 s of processor time"), std::string::npos) << error;
    // The instruction that runs when the time passes ends first: one costly copy, collection or parse under ASan
    // with other tests beside it.
    EXPECT_LT(used, 0.6);
  }
}

TEST(LuaState, BlockedHostWorkGivesTheScriptNoExtraTime) {
  const lua_limits_t limits{100000000, size_t{1} << 40, 0.3, "script"};
  lua_state_c state(size_t{64} << 20);
  LuaSetGlobalFunction(state, "host", SleepsAsHost);
  const double start = test_support::ThreadCpuSeconds();
  EXPECT_EQ(RunLimited(state, "host() host() local s = 'x' for i = 1, 22 do s = s .. s end "
                              "while true do local t = s .. 'y' end",
                       limits),
            "[string \"chunk\"]:1: script stopped after 0.3 s of processor time");
  EXPECT_LT(test_support::ThreadCpuSeconds() - start, 0.33);
}

TEST(LuaState, HandlersAndFinalizersShareTheCallersCStackDepth) {
  lua_state_c state(size_t{64} << 20);
  state.OpenLibraries(lua_library_base);
  // Each level of handler on a thread of its own: stopped as Lua stops nested C calls.
  EXPECT_EQ(RunLimited(state, "local function h() return xpcall(error, h) end local ok, e = xpcall(error, h) "
                              "assert(ok == false) depth = 0 "
                              "local function n() depth = depth + 1 return xpcall(error, n) end xpcall(error, n) "
                              "assert(depth > 20 and depth < 200, depth)"),
            "");
  // A chain of finalizers, each collecting: the chain ends with Lua's error, during the run and at the close.
  const std::string error = RunLimited(
      state, "local p = newproxy(true) getmetatable(p).__gc = function() collectgarbage() end "
             "for i = 1, 20000 do newproxy(p) end p = nil collectgarbage()");
  EXPECT_NE(error.find("C stack overflow"), std::string::npos) << error;
  lua_state_c closing(size_t{64} << 20);
  closing.OpenLibraries(lua_library_base);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunLimited(closing, "local p = newproxy(true) getmetatable(p).__gc = function() collectgarbage() end "
                                "keep = {} for i = 1, 20000 do keep[i] = newproxy(p) end"),
            "");
  closing.Close(k_lua_file_limits);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("expression finalizer: "), std::string::npos);
}

TEST(LuaState, LoadersTakeSourceTextOnly) {
  lua_state_c state;
  state.OpenLibraries(lua_library_base);
  std::string error;
  EXPECT_EQ(RunChunk(state,
                     "local f, e = loadstring('\\27LuaQ\\0\\1\\4\\8\\4\\8\\0') "
                     "assert(f == nil and e == 'binary chunks are not accepted', e) "
                     "local sent = false "
                     "f, e = load(function() if not sent then sent = true return '\\27Lua' end end) "
                     "assert(f == nil and e == 'binary chunks are not accepted', e) "
                     
                     ""
                     "f, e = loadstring('return 6 * 7', 'answer') assert(f() == 42) "
                     "f, e = loadstring('return +', 'broken') assert(f == nil and e, e) "
                     "local parts = {'return ', '6 ', '* 7'} local i = 0 "
                     "f = load(function() i = i + 1 return parts[i] end) assert(f() == 42)",
                     &error),
            0)
      << error;
}

namespace {

int BurnsFifthAsScript(lua_State*) {
  test_support::BurnCpuSeconds(0.2);
  return 0;
}
int BurnsFifthAsHost(lua_State* _state) {
  lua_host_time_c host_time(_state);
  test_support::BurnCpuSeconds(0.2);
  return 0;
}

}  // namespace

TEST(LuaState, EntriesShareTheAllowanceUntilItIsSetAgain) {
  const lua_limits_t own{1000000, size_t{1} << 30, 10.0, "script", 10.0};
  const struct {
    const char* name;
    const char* chunk;  // one entry: within its own limits, not twice within the allowance
    lua_limits_t allowance;
    const char* error;
  } cases[] = {
      {"instructions", "for i = 1, 150000 do end", {500000, size_t{1} << 30, 10.0, "", 10.0},
       "script stopped after 500000 instructions in one frame"},
      {"bytes", "local s = 'x' for i = 1, 19 do s = s .. s end", {1000000, size_t{3} << 20, 10.0, "", 10.0},
       "script stopped after allocating 3145728 bytes in one frame"},
      {"script time", "own()", {1000000, size_t{1} << 30, 0.3, "", 10.0},
       "script stopped after 0.3 s of processor time in one frame"},
      {"host work", "host()", {1000000, size_t{1} << 30, 10.0, "", 0.3},
       "script stopped after 0.3 s of host work in one frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lua_state_c state(size_t{64} << 20);
    state.OpenLibraries(lua_library_base);
    LuaSetGlobalFunction(state, "own", BurnsFifthAsScript);
    LuaSetGlobalFunction(state, "host", BurnsFifthAsHost);
    state.SetAllowance(c.allowance, " in one frame");
    EXPECT_EQ(RunLimited(state, c.chunk, own), "");
    std::string error;
    for (int i = 0; i < 4 && error.empty(); ++i) error = RunLimited(state, c.chunk, own);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A new allowance: the entry runs again, and its own limits keep their own words.
    state.SetAllowance(c.allowance, " in one frame");
    EXPECT_EQ(RunLimited(state, c.chunk, own), "");
    EXPECT_EQ(RunLimited(state, "while true do end", {1000, size_t{1} << 30, 10.0, "script"}),
              "[string \"chunk\"]:1: script stopped after 1000 instructions");
  }
}

namespace {

// Host work of 0.1 s on the command's thread, handed on to _helpers threads that join its account and each do as
// much, with _busy threads of the process spinning beside it for nothing.
struct host_work_t {
  int helpers;
  int busy;
};

int WorksWithHelpers(lua_State* _state) {
  const auto* work = static_cast<const host_work_t*>(lua_touserdata(_state, lua_upvalueindex(1)));
  lua_host_time_c host_time(_state);
  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < work->busy; ++i)
    busy.emplace_back([&] {
      while (!done) {
      }
    });
  std::vector<std::thread> helpers;
  for (int i = 0; i < work->helpers; ++i)
    helpers.emplace_back([account = work_account_c::Current()] {
      work_account_c::helper_c joined(account);
      test_support::BurnCpuSeconds(0.1);
    });
  test_support::BurnCpuSeconds(0.1);
  for (std::thread& helper : helpers) helper.join();
  done = true;
  for (std::thread& thread : busy) thread.join();
  return 0;
}

}  // namespace

TEST(LuaState, HostTimeIsTheTimeOfTheThreadsThatDoTheWork) {
  const struct {
    const char* name;
    host_work_t work;
    double seconds;
  } cases[] = {
      {"on its own thread", {0, 0}, 0.1},
      {"beside busy threads", {0, 2}, 0.1},
      {"with helpers", {2, 0}, 0.3},
      {"with helpers beside busy threads", {2, 2}, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lua_state_c state(size_t{64} << 20);
    lua_pushlightuserdata(state, const_cast<host_work_t*>(&c.work));
    lua_pushcclosure(state, WorksWithHelpers, 1);
    lua_setglobal(state, "work");
    EXPECT_EQ(RunLimited(state, "work()", {1000000, size_t{1} << 30, 10.0, "script", 10.0}), "");
    EXPECT_NEAR(state.HostSeconds(), c.seconds, 0.03);
  }
}

TEST(LuaState, TheCloseRunsItsFirstStepAndTheFinalizersInOneEntry) {
  testing::internal::CaptureStderr();
  std::string first;
  {
    lua_state_c state(size_t{64} << 20);
    state.OpenLibraries(lua_library_base);
    LuaSetGlobalFunction(state, "own", BurnsFifthAsScript);
    ASSERT_EQ(RunChunk(state, "function clean() own() end keep = newproxy(true) "
                              "getmetatable(keep).__gc = function() own() end"),
              0);
    // Each of the two alone stays within the 0.3 s; together they do not.
    state.Close({1000000, size_t{1} << 30, 0.3, "script"}, [&] {
      try {
        LuaCallGlobal(state, "clean", {});
        first = "called";
      } catch (const lua_error_c& error) {
        first = error.what();
      }
    });
  }
  EXPECT_EQ(first, "called");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script finalizer: [string \"chunk\"]:1: script stopped after 0.3 s of processor time\n");
}
