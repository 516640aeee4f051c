// The mission host's frame step with 100 timers, 20 control points and 200 moving objects, and a command call from
// Lua (GetMissionTime) against a bare native function that makes the same reads, and the script's own instructions
// against a bare Lua state.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_scratch.h"
#include "core/core_startup.h"
#include "level/control_point_object.h"
#include "mission/mission_script.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/z3k_startup.h"

namespace {

// Times a mission's frame step, a command called from Lua and plain Lua instructions. Each host
// benchmark builds a mission_level_t, which joins a level, an object manager with 200 movers and a
// script holder, and loads a script from disk. The frame benchmark sets the level time, begins the
// mission frame and then runs the script. The others begin a frame, compile a chunk and run it
// through the host's CallFunction. The baselines are a native closure registered in the same Lua
// state and a separate state without a host.
class mover_c : public game_object_c {
 public:
  void Place(const vector3_c& _position) { StorePosition(_position); }
};

const class_registry_t& Classes() {
  // Static, so the reference given to each object manager stays valid for the whole run.
  static const class_registry_t registry = [] {
    class_registry_t r;
    for (const char* name : {"aipl", "robo"}) r.RegisterClass(MakeClassId(name), {CreateGameObject<mover_c>, 2});
    return r;
  }();
  return registry;
}

// A level of 200 movers and a mission of 100 timers and 20 control points.
struct mission_level_t {
  explicit mission_level_t(const std::string& _lua) : objects(Classes()) {
    // A new mission_level_t is built each time a benchmark function is entered, but the static
    // initializer runs the engine startup only once per process.
    static const bool started = [] {
      CoreStartup();
      Z3kStartup();
      return true;
    }();
    (void)started;
    objects.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 4);
    level.object_manager = &objects;
    for (int i = 0; i < 200; ++i) {
      game_object_desc_t desc;
      desc.class_id = MakeClassId(i % 2 ? "robo" : "aipl");
      desc.params_id = MakeClassId("set1");
      const int32_t id = objects.AddGameObject(desc, 0);
      // The cast holds because both class ids are registered with the mover_c factory. Mover 47
      // goes to x 350, z 100; the grid ends at x 950, z 450, well inside the octree.
      static_cast<mover_c*>(objects.GetGameObject(id))->Place(vector3_c(float(i % 20) * 50.0f, 0.0f, float(i / 20) * 50.0f));
    }
    const std::string file = bench_scratch::Folder() + "/mission.lua";
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(_lua.data(), 1, _lua.size(), out);
    // Closed before the holder is given the path, so the whole script is on disk when it is read.
    std::fclose(out);
    holder.CreateMissionScript(file.c_str());
    for (int i = 0; i < 20; ++i) {
      auto* point = new control_point_object_c;
      // Point 3 becomes P3, the name that OnEnterP3 in TimersScript carries.
      point->name = string_c("P%d", i);
      point->size = 40.0f;
      point->shape_type = static_cast<uint32_t>(i % 3);
      point->position = vector3_c(float(i) * 50.0f, 0.0f, float(i) * 25.0f);
      holder.Get()->AddControlPoint(point);
    }
  }
  ~mission_level_t() {
    // The script goes first, while the level and its objects still exist; then the level drops its
    // pointer, and the objects are removed last.
    holder.DestroyMissionScript();
    level.object_manager = nullptr;
    objects.RemoveAllGameObjects();
  }

  test_level_c level;
  gom_c objects;
  // Declared last because it takes the level's address; it is also the first member to be
  // destroyed.
  mission_script_holder_c holder{&level};
};

std::string TimersScript() {
  std::string lua = "n = 0 function F() n = n + 1 end function OnEnterP3(id) n = n + 1 end ";
  // The second argument runs from 0.5 to 1.49 in steps of 0.01, so no two timers are given the
  // same value.
  for (int i = 0; i < 100; ++i) lua += "Timer('F', " + std::to_string(0.5 + i * 0.01) + ", 2) ";
  return lua + "Wait(1e9)";
}

void BM_MissionProcess(benchmark::State& _state) {
  mission_level_t mission(TimersScript());
  float time = 0.0f;
  for (auto _ : _state) {
    time += 1.0f / 60.0f;
    // The level's clock and the time passed to RunMissionScript are kept equal.
    mission.level.level_time = time;
    mission.holder.BeginMissionFrame();
    mission.holder.RunMissionScript(time);
  }
}
BENCHMARK(BM_MissionProcess)->Unit(benchmark::kMicrosecond);

// The same reads as the command: the host from the closure, the level from the host, its mission time.
int BareMissionTime(lua_State* _state) {
  lua_pushnumber(_state, mission_script_c::FromCommand(_state)->level->level_time);
  return 1;
}

void CallFromLua(benchmark::State& _state, const char* _function) {
  mission_level_t mission("Wait(1e9)");
  mission_script_c* host = mission.holder.Get();
  lua_State* L = host->GetLuaState();
  // The host pointer becomes the closure's single upvalue, from which FromCommand recovers it.
  // lua_setglobal then pops the closure, leaving the stack as it was.
  lua_pushlightuserdata(L, host);
  lua_pushcclosure(L, BareMissionTime, 1);
  lua_setglobal(L, "BareMissionTime");
  // One benchmark iteration is 100,000 calls, so a result of 1 ms means 10 ns per call, loop
  // overhead included. Compiling this short chunk is timed too, but is spread over all of them.
  const std::string loop = std::string("for i = 1, 100000 do ") + _function + "() end";
  for (auto _ : _state) {
    mission.holder.BeginMissionFrame();
    luaL_loadstring(L, loop.c_str());
    host->CallFunction(0);
  }
}

void BM_GetMissionTimeCommand(benchmark::State& _state) { CallFromLua(_state, "GetMissionTime"); }
BENCHMARK(BM_GetMissionTimeCommand)->Unit(benchmark::kMillisecond);

void BM_GetMissionTimeBare(benchmark::State& _state) { CallFromLua(_state, "BareMissionTime"); }
BENCHMARK(BM_GetMissionTimeBare)->Unit(benchmark::kMillisecond);

// Script instructions in the host (one entry with its budget) against a bare Lua state running the same chunk.
const char k_instructions[] = "local n = 0 for i = 1, 1000000 do n = n + i * 0.5 end";

void BM_MissionInstructions(benchmark::State& _state) {
  mission_level_t mission("Wait(1e9)");
  mission_script_c* host = mission.holder.Get();
  lua_State* L = host->GetLuaState();
  for (auto _ : _state) {
    mission.holder.BeginMissionFrame();
    luaL_loadstring(L, k_instructions);
    host->CallFunction(0);
  }
}
BENCHMARK(BM_MissionInstructions)->Unit(benchmark::kMillisecond);

void BM_BareLuaInstructions(benchmark::State& _state) {
  lua_State* L = luaL_newstate();
  // The base library is opened as an ordinary Lua call with its results dropped, so the stack
  // starts empty.
  lua_pushcfunction(L, luaopen_base);
  lua_call(L, 0, 0);
  for (auto _ : _state) {
    // Compiled on every pass, as in the host benchmark, so both sides carry the same extra cost.
    luaL_loadstring(L, k_instructions);
    lua_pcall(L, 0, 0, 0);
  }
  lua_close(L);
}
BENCHMARK(BM_BareLuaInstructions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
