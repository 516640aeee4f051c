// The object manager's frame over 10,000 live objects with an empty Process, alone and with 1% of them killed and
// added again from the pool every frame; and the generator's view pass over 100,000 records, about 500 in view.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "world/class_registry.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"

namespace {

const class_id_t k_managed = MakeClassId("bgom");
const class_id_t k_generated = MakeClassId("bgog");
const class_id_t k_set = MakeClassId("bset");
constexpr int k_objects = 10000;

// The profiler costs nothing here: the frame is measured, not the recording of its blocks.
class quiet_systems_c : public recording_world_systems_c {
 public:
  void BeginBlock(const char*) override {}
  void EndBlock() override {}
};

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_managed, {CreateGameObject<basic_game_object_c>, 2});
    r.RegisterClass(k_generated, {CreateGameObject<basic_game_object_c>, 0});
    return r;
  }();
  return registry;
}

void Register() {
  param_set_c* params = GetParamRegistry().GetParams(k_generated, k_set);
  if (!params->GetCount()) params->AddFloat(MakeClassId("dist"), 1000.0f);
}

struct level_t {
  level_t() {
    Register();
    gom.CreateOctree(vector3_c(-1, -1, -1), vector3_c(1, 1, 1), 1);
    game_object_desc_t desc;
    desc.class_id = k_managed;
    desc.params_id = k_set;
    for (int i = 0; i < k_objects; ++i) ids.push_back(gom.AddGameObject(desc, 0));
  }
  quiet_systems_c systems;
  gom_c gom{Classes()};
  std::vector<int32_t> ids;
};

void BM_GomProcess(benchmark::State& _state) {
  level_t level;
  float time = 0.0f;
  for (auto _ : _state) level.gom.Process(time += 0.02f);
  _state.SetItemsProcessed(_state.iterations() * k_objects);
}
BENCHMARK(BM_GomProcess)->Unit(benchmark::kMicrosecond);

void BM_GomProcessWithChurn(benchmark::State& _state) {
  level_t level;
  game_object_desc_t desc;
  desc.class_id = k_managed;
  desc.params_id = k_set;
  float time = 0.0f;
  size_t next = 0;
  for (auto _ : _state) {
    // The oldest hundred die and come back from the pool with new ids.
    for (int i = 0; i < k_objects / 100; ++i) level.gom.GetGameObject(level.ids[(next + i) % k_objects])->Kill();
    level.gom.Process(time += 0.02f);
    for (int i = 0; i < k_objects / 100; ++i) level.ids[(next + i) % k_objects] = level.gom.AddGameObject(desc, 0);
    next = (next + k_objects / 100) % k_objects;
  }
  _state.SetItemsProcessed(_state.iterations() * k_objects);
}
BENCHMARK(BM_GomProcessWithChurn)->Unit(benchmark::kMicrosecond);

void BM_GenerateObjectsInVF(benchmark::State& _state) {
  Register();
  quiet_systems_c systems;
  systems.renderer.SetResolution(640, 480, 640, 480);
  camera_c camera("camera");
  camera.SetFieldOfView(float(M_PI / 2));
  camera.SetProjection(640, 480, 1.0f, 1.0f, 2000.0f);
  camera.Update();
  object_pool_t pool;
  gog_c generator(&pool, &Classes());
  generator.SetCamera(&camera);
  generator.SetRange(2000.0f);
  std::mt19937 random(54);
  std::uniform_real_distribution<float> side(-3550.0f, 3550.0f);
  game_object_desc_t desc;
  desc.class_id = k_generated;
  desc.params_id = k_set;
  for (int i = 0; i < 100000; ++i) {
    desc.position = vector3_c(side(random), side(random), side(random));
    generator.AddRecord(desc);
  }
  generator.BuildRecordTree();
  // The steady state: the records in view have their objects, the pass finds and skips them.
  generator.GenerateObjectsInVF();
  for (auto _ : _state) generator.GenerateObjectsInVF();
  _state.counters["in_view"] = double(generator.GetGeneratedCount());
}
BENCHMARK(BM_GenerateObjectsInVF)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
