// Per frame: 200 armed buildings with gun layers aiming and firing at 50 enemies near the camera; one building's
// target scan among 10,000 filed objects, beside a brute-force scan with the same filter (the two sets are checked
// equal first); a big plane of 20 parts following its walk path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench_game.h"
#include "bench_scratch.h"
#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "level/walk_path.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"

namespace {

// Times building and big plane work in levels that have their own object manager, octree and
// scheduler. The level_t constructor puts a tower model and the parameter scripts in place. Add
// then creates objects by class id from those scripts, and Target also files them in the octree.
// scan_level_t adds 10,000 targets and a plain loop with the scan's filter, whose result is
// compared with the building's candidates before timing. The two frame benchmarks set the level's
// clock by hand before they process objects.
const class_id_t k_building = MakeClassId("buil");
const class_id_t k_plane = MakeClassId("bigp");
const class_id_t k_weapon = MakeClassId("bwpn");
const class_id_t k_target = MakeClassId("btgt");
const class_id_t k_set = MakeClassId("bset");

class quiet_systems_c : public recording_world_systems_c {
 public:
  void BeginBlock(const char*) override {}
  void EndBlock() override {}
};

// Counts trigger pulls and never shoots: the building's side of the work is measured.
class bench_weapon_c : public weapon_c {
 public:
  // The count is at least one after the increment, so each pull is reported as a successful shot.
  bool Fire(float) override { return ++pulls > 0; }
  int pulls = 0;
};

// The registry is static because the manager of each level is built from it, and it has to outlive
// them all.
const class_registry_t& Classes() {
  static const class_registry_t registry =
      MakeBenchClasses({{k_building, CreateBuilding},
                        {k_plane, CreateBigPlane},
                        {k_weapon, CreateGameObject<bench_weapon_c>},
                        {k_target, CreateGameObject<game_object_c>}});
  return registry;
}

// Scripts are filed under k_set, the same parameter set that Add requests. A class's script must
// therefore be written before its first object is added.
void Script(class_id_t _class, const char* _file, const char* _text) { WriteBenchScript(_class, k_set, _file, _text); }

struct level_t : fixture_level_c {
  // An octree of depth 6: 37,449 nodes.
  explicit level_t(uint32_t _depth = 6) {
    // The node count is the sum of six levels, each with eight times the nodes of the one before:
    // 1 + 8 + 64 + 512 + 4,096 + 32,768 = 37,449.
    gom.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), _depth);
    spawner = &effects;
    scheduler = &events;
    camera.UpdateTransform();
    systems.resources.SetMode(0);
    auto* model = new aggregate_c(string_c("tower"), nullptr);
    auto* turret = new null_object_c(string_c("turret"));
    turret->SetPosition(vector3_c(0, 2, 0));
    model->AddObject(turret);
    for (int i = 0; i < 3; ++i) {
      char name[8];
      // Gives gun01, gun02 and gun03, which begin with the "gun" that the building script names
      // for its weapon slot. Five characters and the closing zero fit in the eight bytes.
      std::snprintf(name, sizeof(name), "gun%02d", i + 1);
      auto* gun = new null_object_c(string_c(name));
      gun->SetPosition(vector3_c(float(i - 1), 0, 0));
      model->AddObject(gun);
      // The guns hang from the turret, the node that the script names as the gun layer, so they
      // turn with it.
      gun->SetParent(turret);
    }
    // The name must equal the geometry_model entry in the building script below.
    systems.resources.Add("tower.z3k", model);
    Script(k_weapon, "weapon.txt", "charging_stage 0.1 bull\nrange 300\n");
    Script(k_building, "building.txt",
           "geometry_model tower.z3k\nweapon_slot 0 gun\nadd_weapon bwpn bset\ngun_layer turret\n"
           "rotation_speed 60\nmax_heading_delta 180\nmax_pitch_delta_up 30\nmax_pitch_delta_down 30\n");
    Script(k_target, "target.txt", "start_energy 100\n");
  }
  gom_c* GetObjectManager() override { return &gom; }
  game_object_c* Add(class_id_t _class, const vector3_c& _at) {
    game_object_desc_t desc;
    desc.class_id = _class;
    desc.params_id = k_set;
    desc.position = _at;
    return static_cast<game_object_c*>(gom.GetGameObject(gom.AddGameObject(desc, 0)));
  }
  // Position and box are set before the insertion, because the octree files the object by the
  // world box that follows from them.
  game_object_c* Target(const vector3_c& _at, int32_t _side) {
    game_object_c* target = Add(k_target, _at);
    target->SetSide(_side);
    target->SetPosition(_at);
    target->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    gom.GetOctree()->Insert(target, target->GetWorldBoundingBox());
    return target;
  }
  // The manager goes first: its objects give back what they hold to the systems.
  quiet_systems_c systems;
  effect_spawner_c effects;
  event_scheduler_c events;
  gom_c gom{Classes()};
};

void BM_ArmedBuildingsFrame(benchmark::State& _state) {
  level_t level;
  std::vector<building_c*> buildings;
  for (int i = 0; i < 200; ++i) {
    // Twenty columns by ten rows, 4 apart. The enemies below stand at z = 150, and the farthest
    // building and target are about 187 apart, within the weapon script's range of 300.
    auto* b = static_cast<building_c*>(level.Add(k_building, vector3_c(float(i % 20) * 4 - 40, 0, float(i / 20) * 4)));
    b->SetSide(1);
    buildings.push_back(b);
  }
  for (int i = 0; i < 50; ++i) level.Target(vector3_c(float(i) * 3 - 75, 10, 150), -1);
  // The scan comes after all targets are filed, so the buildings can have candidates from the
  // first timed frame.
  for (building_c* b : buildings) b->ScanForTargets();
  int frame = 0;
  for (auto _ : _state) {
    const float t = 3.0f + float(++frame) / 60.0f;
    level.level_time = t;
    level.frame_time = 1.0f / 60.0f;
    level.gom.Process(t);
  }
  _state.SetItemsProcessed(_state.iterations() * int64_t(buildings.size()));
}
BENCHMARK(BM_ArmedBuildingsFrame)->Unit(benchmark::kMicrosecond);

// 10,000 objects on a 100 x 100 grid, a third of them enemies; the building in the middle.
struct scan_level_t : level_t {
  scan_level_t() {
    for (int i = 0; i < 10000; ++i) {
      const int32_t side = i % 3 == 0 ? -1 : (i % 3 == 1 ? 1 : 0);
      objects.push_back(
          Target(vector3_c(float(i % 100) * 20 - 1000, float(i % 7) * 10, float(i / 100) * 20 - 1000), side));
    }
    building = static_cast<building_c*>(Add(k_building, vector3_c(0, 0, 0)));
    building->SetSide(1);
  }
  void BruteForce(std::vector<game_object_c*>& _out) const {
    _out.clear();
    const float r = 200.0f;
    const vector3_c& p = building->GetPosition();
    // The box reaches 200 to each side and from -10 up to 300 above the building. These limits
    // have to agree with the building's own scan, or the comparison in BM_ScanForTargets aborts
    // the run.
    const bounding_box_c box(vector3_c(p.x - r, -10.0f, p.z - r), vector3_c(p.x + r, p.y + 1.5f * r, p.z + r));
    for (game_object_c* o : objects) {
      const bounding_box_c w = o->GetWorldBoundingBox();
      // Two boxes miss each other when one ends before the other begins on some axis; boxes that
      // just touch count as meeting. A target at x = 200 spans 199 to 201 and passes, one at x =
      // 220 does not. That leaves 21 x 21 = 441 objects before sides are considered.
      const bool meets =
          !(w.GetMax().x < box.GetMin().x || w.GetMin().x > box.GetMax().x || w.GetMax().y < box.GetMin().y ||
            w.GetMin().y > box.GetMax().y || w.GetMax().z < box.GetMin().z || w.GetMin().z > box.GetMax().z);
      if (meets && o != building && building->IsEnemy(o) && o->GetEnergyLoss() < 1.0f) _out.push_back(o);
    }
  }
  std::vector<game_object_c*> objects;
  building_c* building = nullptr;
};

void BM_ScanForTargets(benchmark::State& _state) {
  scan_level_t level;
  std::vector<game_object_c*> brute;
  level.BruteForce(brute);
  level.building->ScanForTargets();
  // This is a separate copy, so sorting it leaves the building's own list alone. Both lists are
  // sorted by address because the two searches may find the same objects in a different order.
  std::vector<game_object_c*> scanned = level.building->GetCandidates();
  std::sort(scanned.begin(), scanned.end());
  std::sort(brute.begin(), brute.end());
  // An empty result is refused too, since two empty lists would match without showing anything.
  if (scanned != brute || scanned.empty()) {
    std::fprintf(stderr, "scan and brute force differ: %zu and %zu\n", scanned.size(), brute.size());
    std::abort();
  }
  for (auto _ : _state) level.building->ScanForTargets();
  _state.counters["found"] = double(scanned.size());
}
BENCHMARK(BM_ScanForTargets)->Unit(benchmark::kMicrosecond);

void BM_BruteForceScan(benchmark::State& _state) {
  scan_level_t level;
  std::vector<game_object_c*> out;
  for (auto _ : _state) {
    // The list is cleared but keeps its capacity, so later passes reuse the memory of the first.
    level.BruteForce(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BruteForceScan)->Unit(benchmark::kMicrosecond);

void BM_BigPlaneFrame(benchmark::State& _state) {
  level_t level;
  std::string text = "speed 10\n";
  for (int i = 0; i < 20; ++i) text += "add_subobject btgt bset\n";
  // The script must be in place before the plane is added, since Add creates the object from it.
  Script(k_plane, "plane.txt", text.c_str());
  walk_path_c path;
  path.key_interpolation = 3;
  path.AddKey(vector3_c(0, 0, 0), false);
  // The path is long so that the plane keeps moving: at 10 units a second it would last 10,000 s,
  // or 600,000 frames.
  path.AddKey(vector3_c(100000, 0, 0), false);
  path.ComputeLength();
  auto* plane = static_cast<big_plane_c*>(level.Add(k_plane, vector3_c()));
  plane->SetWalkPath(&path, 0);
  int frame = 0;
  for (auto _ : _state) {
    const float t = float(++frame) / 60.0f;
    level.level_time = t;
    // The plane is processed directly rather than through the manager, so the work of other
    // objects stays out of the loop.
    plane->Process(t);
  }
  benchmark::DoNotOptimize(plane->GetPosition());
}
BENCHMARK(BM_BigPlaneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
