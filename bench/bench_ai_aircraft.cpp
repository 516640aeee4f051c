// AI aircraft on a test level with the world's manager, octree, scheduler and collision system over a flat planet
// with 50 buildings that carry collision objects: one tracker step, a frame of 100 aircraft in pairs (half of the
// pairs attacking each other, half patrolling) with every due timer delivered, and the timers' backlog when the
// scheduler delivers at most 3 events a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "aircraft/plane_ai2.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/collision_system.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// Builds a small game world and times aircraft in it at three scales. The world_t constructor
// registers the classes, wires the level to its systems, adds buildings and aircraft, and gives
// the aircraft their orders in pairs. Frame then moves the level clock on, runs the scheduler and
// processes the manager's objects. The count of delivered timer events is a global shared by all
// worlds, so it has to be zeroed before each run that reads it.
constexpr class_id_t k_ai = MakeClassId("aiplane");
constexpr class_id_t k_building = MakeClassId("bbld");
constexpr class_id_t k_set = MakeClassId("b1");

// Without the log of every call.
class quiet_level_c : public test_level_c {
 public:
  float GetFrameTime() override { return frame_time; }
  float GetLevelTime() override { return level_time; }
  bool IsAiDebugOn() override { return false; }
  float GetShotDispersion(float) override { return 0.0f; }
  gom_c* GetObjectManager() override { return object_manager; }
  event_scheduler_c* GetScheduler() override { return scheduler; }
  collision_system_c* GetCollisionSystem() override { return collision_system; }
  effect_spawner_c* GetEffectSpawner() override { return effect_spawner; }
  camera_c* GetCamera() override { return free_camera; }
  camera_c* GetAlternativeCamera() override { return nullptr; }
  game_object_c* GetPlayerObject() override { return player_object; }
  scene_c* GetMainScene() override { return main_scene; }
};

// Makes an object with one mesh from a plain triangle list: each three points in a row form a
// triangle, with no index list. The caller owns the result.
geom_object_c* Mesh(const char* _name, const std::vector<vector3_c>& _points) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = _points;
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  object->UpdateTransform();
  return object;
}

geom_object_c* FlatPlanet() {
  // The ground is 40,000 wide, four times the octree's width, so it reaches well past the area
  // where objects are filed.
  const float h = 20000.0f;
  return Mesh("planet", {{-h, 0, -h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}});
}

// Two crossed walls 40 wide and 60 high.
geom_object_c* Tower() {
  const float w = 20.0f, h = 60.0f;
  return Mesh("tower", {{-w, 0, 0},
                        {w, h, 0},
                        {w, 0, 0},
                        {-w, 0, 0},
                        {-w, h, 0},
                        {w, h, 0},
                        {0, 0, -w},
                        {0, h, w},
                        {0, 0, w},
                        {0, 0, -w},
                        {0, h, -w},
                        {0, h, w}});
}

// A still object with a collision object, filed in the octree.
class bench_building_c : public game_object_c {
 public:
  bench_building_c() { serial_number_ = int32_t(GetObjectSerialCounter()++); }

 protected:
  // Order matters: the world box used for the octree depends on the position and the local box, so
  // both are set before Insert. The local box encloses the geometry that Tower makes, 40 wide and
  // 60 high.
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    SetPosition(_init->position);
    SetBoundingBox(bounding_box_c(vector3_c(-20, 0, -20), vector3_c(20, 60, 20)));
    // The tower geometry lives until this function returns and serves to build the collision
    // object. It is not attached to the building as a model.
    std::unique_ptr<geom_object_c> tower(Tower());
    CreateCollisionObject(tower.get(), 7u);
    world_level_c* level = GetWorldLevel();
    if (collision_object_) level->GetCollisionSystem()->AddObject(collision_object_);
    level->GetObjectManager()->GetOctree()->Insert(this, GetWorldBoundingBox());
  }
};

// Counts the timer events delivered to AI aircraft.
uint64_t g_delivered = 0;

class counted_ai_c : public game_object_plane_ai2_c {
 public:
  // The count goes up before the aircraft handles the event, and events with other codes pass
  // through uncounted.
  void OnEvent(const event_t& _event) override {
    if (_event.code == event_scheduler_c::k_code_timer) ++g_delivered;
    game_object_plane_ai2_c::OnEvent(_event);
  }
};

struct world_t {
  explicit world_t(int _aircraft) {
    // The registries outlive a single world, and several worlds are built in one process, so the
    // classes and the script are set up by the first one alone.
    static bool registered = false;
    if (!registered) {
      registered = true;
      GetClassRegistry().RegisterClass(k_ai, {&CreateGameObject<counted_ai_c>, 2});
      GetClassRegistry().RegisterClass(k_building, {&CreateGameObject<bench_building_c>, 2});
      const std::string script = bench_scratch::Path("script.txt");
      // The temporary stream is closed at the end of this statement, so the script is complete on
      // disk before its path is handed to the parameters.
      std::ofstream(script) << "max_speed 50\nmin_speed 25\n";
      GetParamRegistry().GetParams(k_ai, k_set)->AddString(MakeClassId("scr "), script.c_str());
    }
    systems.with_sound = false;
    planet.reset(FlatPlanet());
    level.planet = planet.get();
    level.frame_time = 1.0f / 60.0f;
    // The octree has to exist before the collision system is created, because that takes the
    // manager's octree.
    manager.CreateOctree(vector3_c(-5000, -1000, -5000), vector3_c(5000, 3000, 5000), 5);
    level.object_manager = &manager;
    level.scheduler = &scheduler;
    collisions.reset(new collision_system_c(manager.GetOctree()));
    level.collision_system = collisions.get();
    game_object_desc_t desc;
    desc.params_id = k_set;
    desc.class_id = k_building;
    for (int i = 0; i < 50; ++i) {
      // Ten columns by five rows, 300 apart. Building 0 stands at x = -1350, z = -600 and building
      // 49 at x = 1350, z = 600.
      desc.position = vector3_c(float(i % 10) * 300.0f - 1350.0f, 0.0f, float(i / 10) * 300.0f - 600.0f);
      manager.AddGameObject(desc, 0);
    }
    desc.class_id = k_ai;
    for (int i = 0; i < _aircraft; ++i) {
      desc.position =
          vector3_c(float(i % 10) * 200.0f - 900.0f, 150.0f + float(i % 7) * 20.0f, float(i / 10) * 200.0f - 900.0f);
      desc.orientation = euler_c(float(i) * 0.7f, 0.0f, 0.0f);
      auto* ai = dynamic_cast<game_object_plane_ai2_c*>(manager.GetGameObject(manager.AddGameObject(desc, 0)));
      // Neighbours get opposite sides, so the two aircraft of a pair differ in side.
      ai->SetSide(i % 2 == 0 ? 1 : -1);
      aircraft.push_back(ai);
    }
    // Testing i + 1 against the size skips an aircraft without a partner, so a world of one gets
    // no orders. Pairs alternate: 0 and 1 attack each other, 2 and 3 patrol around their own
    // positions, 4 and 5 attack again. With 100 aircraft that makes 25 pairs of each kind.
    for (size_t i = 0; i + 1 < aircraft.size(); i += 2) {
      if ((i / 2) % 2 == 0) {
        aircraft[i]->AttackTarget(aircraft[i + 1], false);
        aircraft[i + 1]->AttackTarget(aircraft[i], false);
      } else {
        aircraft[i]->PatrolArea(aircraft[i]->GetPosition(), 400.0f);
        aircraft[i + 1]->PatrolArea(aircraft[i + 1]->GetPosition(), 400.0f);
      }
    }
  }
  // The objects are removed while the scheduler, the collision system and the level's pointers to
  // them are still valid. The pointers are cleared next, since the members they refer to are
  // destroyed before the level itself.
  ~world_t() {
    manager.RemoveAllGameObjects();
    level.planet = nullptr;
    level.object_manager = nullptr;
    level.scheduler = nullptr;
    level.collision_system = nullptr;
  }
  // The clock is moved first because objects read it through the level. Timers due by the new time
  // are then handled before the objects are processed for the same time.
  void Frame() {
    level.level_time += 1.0f / 60.0f;
    scheduler.Run(level.level_time);
    manager.Process(level.level_time);
  }

  recording_world_systems_c systems;
  quiet_level_c level;
  std::unique_ptr<geom_object_c> planet;
  gom_c manager;
  event_scheduler_c scheduler;
  std::unique_ptr<collision_system_c> collisions;
  std::vector<game_object_plane_ai2_c*> aircraft;
};

void BM_TrackerStep(benchmark::State& _state) {
  world_t world(1);
  flight_tracker_c* tracker = world.aircraft[0]->GetTracker();
  for (auto _ : _state) {
    // Neither the scheduler nor the manager runs here, so the loop measures the tracker's update
    // of one aircraft.
    world.level.level_time += 1.0f / 60.0f;
    tracker->Update(world.level.level_time);
    benchmark::DoNotOptimize(world.aircraft[0]->GetPosition());
  }
}
BENCHMARK(BM_TrackerStep);

void BM_HundredAiAircraftFrame(benchmark::State& _state) {
  world_t world(100);
  // Into the fight before timing.
  for (int i = 0; i < 120; ++i) world.Frame();
  for (auto _ : _state) world.Frame();
}
BENCHMARK(BM_HundredAiAircraftFrame)->Unit(benchmark::kMicrosecond);

void BM_TimerBacklogAtThreeEventsAFrame(benchmark::State& _state) {
  for (auto _ : _state) {
    _state.PauseTiming();
    // The reference run happens with the clock stopped: 600 frames of 1/60 s, so ten seconds
    // without the limit of 3. The timed part builds an equal second world and runs it for the same
    // ten seconds. At 3 events a frame it can deliver at most 1,800.
    world_t unlimited(100);
    g_delivered = 0;
    for (int i = 0; i < 600; ++i) unlimited.Frame();
    const uint64_t wanted = g_delivered;
    _state.ResumeTiming();
    world_t limited(100);
    limited.scheduler.SetMaxEventsPerRun(3);
    g_delivered = 0;
    for (int i = 0; i < 600; ++i) limited.Frame();
    // Events due in 10 s that the limited scheduler has not delivered.
    _state.counters["due_in_10s"] = double(wanted);
    _state.counters["delivered"] = double(g_delivered);
    _state.counters["backlog"] = double(wanted - g_delivered);
  }
}
BENCHMARK(BM_TimerBacklogAtThreeEventsAFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
