// A frame of 100 first-generation AI aircraft over a flat planet with the world's manager, octree and scheduler:
// half fly to far points, half trace their neighbours, every due timer is delivered (surroundings and patrol
// checks); and one aircraft's check of the planes around it with all 100 inside its cube.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "flat_planet.h"
#include "aircraft/plane_ai.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"

namespace {

const class_id_t k_class = MakeClassId("bai1");
const class_id_t k_set = MakeClassId("bset");

// Without the log of every call.
class quiet_level_c : public test_level_c {
 public:
  float GetFrameTime() override { return frame_time; }
  float GetLevelTime() override { return level_time; }
  float GetShotDispersion(float) override { return 0.0f; }
};

struct fleet_t {
  fleet_t() {
    systems.with_sound = false;
    static bool registered = false;
    if (!registered) {
      registered = true;
      GetClassRegistry().RegisterClass(k_class, {CreateGameObject<game_object_plane_ai_c>, 2});
      const std::string script = bench_scratch::Path("script.txt");
      std::ofstream(script) << "stamina 0.9\n";
      GetParamRegistry().GetParams(k_class, k_set)->AddString(MakeClassId("scr "), script.c_str());
    }
    planet.reset(FlatPlanet());
    level.planet = planet.get();
    level.frame_time = 1.0f / 60.0f;
    manager.CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 4);
    level.object_manager = &manager;
    level.scheduler = &scheduler;
    for (int i = 0; i < 100; ++i) {
      game_object_desc_t desc;
      desc.class_id = k_class;
      desc.params_id = k_set;
      desc.position = vector3_c(float(i % 10) * 60.0f, 150.0f + float(i), float(i / 10) * 60.0f);
      desc.scale = 1.0f;
      auto* plane = dynamic_cast<game_object_plane_ai_c*>(manager.GetGameObject(manager.AddGameObject(desc, 0)));
      plane->SetVelocity(vector3_c(0, 0, 20));
      if (i % 2 == 0)
        plane->GoTo(vector3_c(float(i) * 100.0f - 5000.0f, 300.0f, 8000.0f), true);
      else
        plane->Attack(planes.back(), true);
      planes.push_back(plane);
    }
  }
  ~fleet_t() {
    manager.RemoveAllGameObjects();
    level.planet = nullptr;
    level.object_manager = nullptr;
    level.scheduler = nullptr;
  }
  void Frame() {
    level.level_time += level.frame_time;
    scheduler.Run(level.level_time);
    manager.Process(level.level_time);
  }

  recording_world_systems_c systems;
  quiet_level_c level;
  std::unique_ptr<geom_object_c> planet;
  gom_c manager;
  event_scheduler_c scheduler;
  std::vector<game_object_plane_ai_c*> planes;
};

void BM_HundredFirstAiFrame(benchmark::State& _state) {
  fleet_t fleet;
  const vector3_c start = fleet.planes[0]->GetPosition();
  for (auto _ : _state) fleet.Frame();
  // Shows that the aircraft fly: the first one's distance from its start.
  _state.counters["flown"] = double((fleet.planes[0]->GetPosition() - start).Length());
}
BENCHMARK(BM_HundredFirstAiFrame)->Unit(benchmark::kMicrosecond);

void BM_CheckPlanesHundredInside(benchmark::State& _state) {
  fleet_t fleet;
  plane_ai_pilot_c* pilot = fleet.planes[55]->GetPilot();
  for (auto _ : _state) benchmark::DoNotOptimize(pilot->CheckPlanes());
}
BENCHMARK(BM_CheckPlanesHundredInside)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
