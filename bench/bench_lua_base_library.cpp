// The base library's functions that take whole numbers, ours against the system library's in the same run: a loop
// of ipairs, unpack, select and math.random as a mission's script would write it.
#include <benchmark/benchmark.h>

#include "core/lua_state.h"

namespace {

const char k_loop[] =
    "local t = {} for i = 1, 100 do t[i] = i end "
    "local s = 0 "
    "for k = 1, 1000 do "
    "  for i, v in ipairs(t) do s = s + v end "
    "  s = s + select('#', unpack(t)) + select(50, unpack(t, 1, 60)) + math.random(1, 6) "
    "end";

void Run(benchmark::State& _state, lua_state_c& _lua) {
  for (auto _ : _state) {
    luaL_loadstring(_lua, k_loop);
    if (lua_pcall(_lua, 0, 0, 0) != 0) _state.SkipWithError(lua_tostring(_lua, -1));
  }
}

void BM_OurBaseLibrary(benchmark::State& _state) {
  lua_state_c lua;
  lua.OpenLibraries(lua_library_base | lua_library_math);
  Run(_state, lua);
}
BENCHMARK(BM_OurBaseLibrary)->Unit(benchmark::kMillisecond);

void BM_SystemBaseLibrary(benchmark::State& _state) {
  lua_state_c lua;
  LuaOpenLibrary(lua, luaopen_base);
  LuaOpenLibrary(lua, luaopen_math);
  Run(_state, lua);
}
BENCHMARK(BM_SystemBaseLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
