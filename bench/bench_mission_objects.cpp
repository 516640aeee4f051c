// Object creation from a mission: 1,000 CreateObject calls from Lua against 1,000 direct adds of the same records
// to the object manager, and CreateObjectsFromSce over a scene of 1,000 instances. The objects read their own
// parameter file when they are set up, as the game's do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_scratch.h"
#include "core/core_startup.h"
#include "core/ofs_file.h"
#include "mission/mission_script.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/null_object.h"
#include "z3k/z3k_startup.h"

namespace {

// Times filling an object manager with 1,000 units by three routes: a Lua loop of CreateObject,
// direct AddGameObject calls, and one CreateObjectsFromSce call on a generated scene. Each
// benchmark owns a level_t holding the level, the manager and a mission script that only waits;
// the Lua routes run their own chunks through its host. The input files are written once, on first
// use, and shared. After each pass the timer is paused while Reset empties the manager, so every
// pass starts from the same state.
class unit_c : public game_object_c {
 protected:
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    // The text carries the path of the parameter file; an object whose text is empty skips the
    // read.
    if (!_init->text.IsEmpty()) LoadParams(_init->text.GetData());
    StorePosition(_init->position);
  }
};

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(MakeClassId("buil"), {CreateGameObject<unit_c>, 2});
    return r;
  }();
  return registry;
}

void Write(const std::string& _file, const std::string& _text) {
  FILE* out = std::fopen(_file.c_str(), "wb");
  std::fwrite(_text.data(), 1, _text.size(), out);
  std::fclose(out);
}

// The first call writes the file and later calls return the stored path. Its class and subtype,
// buil and tank, are the ids that the direct benchmark puts in its records by hand.
const std::string& UnitFile() {
  static const std::string file = [] {
    const std::string path = bench_scratch::Path("unit.txt");
    Write(path, "class buil\nsubtype tank\nstart_energy 20\nstart_shield 5\nmass 3000\n");
    return path;
  }();
  return file;
}

struct level_t {
  level_t() : objects(Classes()) {
    // Guards the engine startup, since level_t is built again each time a benchmark function is
    // entered.
    static const bool started = [] {
      CoreStartup();
      Z3kStartup();
      return true;
    }();
    (void)started;
    objects.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 4);
    level.object_manager = &objects;
    const std::string file = bench_scratch::Path("mission.lua");
    // The mission script has nothing to do but wait; it is there so that a host and its Lua state
    // exist.
    Write(file, "Wait(1e9)");
    holder.CreateMissionScript(file.c_str());
  }
  // Empties the manager for the next round; its octree goes with the objects.
  void Reset() {
    objects.RemoveAllGameObjects();
    // The octree has to be made again before the next add, with the same bounds and depth as in
    // the constructor.
    objects.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 4);
  }
  ~level_t() {
    // Script, level pointer, objects: each is taken down before the thing it may still refer to.
    holder.DestroyMissionScript();
    level.object_manager = nullptr;
    objects.RemoveAllGameObjects();
  }
  test_level_c level;
  gom_c objects;
  mission_script_holder_c holder{&level};
};

void BM_CreateObjectFromLua(benchmark::State& _state) {
  level_t level;
  mission_script_c* host = level.holder.Get();
  lua_State* L = host->GetLuaState();
  // UnitFile() is called while the string is built, so writing the file is not timed. The objects
  // stand at x 1 to 1000, inside the octree.
  const std::string loop = "for i = 1, 1000 do CreateObject('" + UnitFile() + "', {i, 0, 0}, {0, 90, 0}, 1, 'u') end";
  for (auto _ : _state) {
    luaL_loadstring(L, loop.c_str());
    host->CallFunction(0);
    // Only creation is measured; removing 1,000 objects and rebuilding the octree stay outside the
    // timing.
    _state.PauseTiming();
    level.Reset();
    _state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateObjectFromLua)->Unit(benchmark::kMillisecond);

// The records CreateObject fills, added directly.
void BM_AddGameObjectDirect(benchmark::State& _state) {
  level_t level;
  lua_State* L = level.holder.Get()->GetLuaState();
  for (auto _ : _state) {
    for (int i = 1; i <= 1000; ++i) {
      game_object_desc_t desc;
      desc.class_id = MakeClassId("buil");
      desc.params_id = MakeClassId("tank");
      desc.position = vector3_c(float(i), 0.0f, 0.0f);
      // The 90 degrees of the Lua call, given here in radians.
      desc.orientation = euler_c(0.0f, 1.5707964f, 0.0f);
      // The pointer leads into a static string, so it stays valid for as long as the objects may
      // use it.
      desc.text = UnitFile().c_str();
      desc.script_state = L;
      const int32_t id = level.objects.AddGameObject(desc, 0);
      // The record is not given the name, so it is set on the finished object, found again through
      // its id.
      level.objects.GetGameObject(id)->SetName("u");
    }
    _state.PauseTiming();
    level.Reset();
    _state.ResumeTiming();
  }
}
BENCHMARK(BM_AddGameObjectDirect)->Unit(benchmark::kMillisecond);

// A scene of 1,000 instances of one described unit, written with the tests' scene writer.
const std::string& SceneFile() {
  static const std::string file = [] {
    const std::string folder = bench_scratch::Folder();
    UnitFile();  // the description file beside the engine scene file
    // An empty engine object is enough for the instances to refer to; it shares the base name unit
    // with the description file.
    null_object_c object{string_c("unit")};
    {
      ofs_file_c out((folder + "/unit.z3k").c_str());
      object.Save(out);
      out.Close();
    }
    std::string json = "{\"objects\": [";
    // Each pass adds one instance with the same three parameters; the separator is left out before
    // the first, which keeps the list valid JSON.
    for (int i = 0; i < 1000; ++i)
      json += std::string(i ? ", " : "") + "{\"vob\": \"" + folder + "/unit.z3k\", \"params\": [[1, \"speed\", 4], " +
              "[2, \"visible\", true], [1, \"process_lod\", 300]]}";
    json += "]}";
    Write(folder + "/scene.json", json);
    const std::string sce = folder + "/scene.sce";
    // The script's arguments are the folder of the engine's level tests, the scene to write and
    // the JSON to read. Z_PYTHON and BENCH_SOURCE_DIR have to be defined by the build.
    const std::string command = std::string(Z_PYTHON) + " " + BENCH_SOURCE_DIR + "/../tavrel/mission/tests/mission_sce.py " +
                                BENCH_SOURCE_DIR + "/../engine/level/tests " + sce + " " + folder + "/scene.json";
    // A failed writer stops the program here, so a missing scene is never timed.
    if (std::system(command.c_str()) != 0) std::abort();
    return sce;
  }();
  return file;
}

void BM_CreateObjectsFromSce1000(benchmark::State& _state) {
  // Built before SceneFile() is called, so the engine has been started by the time that function
  // saves an engine object.
  level_t level;
  mission_script_c* host = level.holder.Get();
  lua_State* L = host->GetLuaState();
  const std::string call = "CreateObjectsFromSce('" + SceneFile() + "')";
  for (auto _ : _state) {
    luaL_loadstring(L, call.c_str());
    host->CallFunction(0);
    _state.PauseTiming();
    level.Reset();
    _state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateObjectsFromSce1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
