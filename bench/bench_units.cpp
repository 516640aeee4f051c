// Per object and frame: 1,000 weapons' Process and Fire (each held by a carrier the manager holds, firing from its
// slot as soon as it is loaded), 1,000 units stepped at 60 Hz under a constant steering behaviour, and 500 meteors
// drifting (and stopping) in view of the camera.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <vector>

#include "bench_scratch.h"
#include "steering/steering_behavior.h"
#include "units/meteor.h"
#include "units/unit.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/effect_spawner.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"

namespace {

const class_id_t k_carrier = MakeClassId("bcar");
const class_id_t k_weapon = MakeClassId("bwpn");
const class_id_t k_meteor = MakeClassId("mete");
const class_id_t k_set = MakeClassId("bset");

class quiet_systems_c : public recording_world_systems_c {
 public:
  void BeginBlock(const char*) override {}
  void EndBlock() override {}
};

class bench_weapon_c : public weapon_c {
 public:
  bool Shoot(float _time) override {
    weapon_c::Shoot(_time);
    StartReload(_time);
    return true;
  }
};

const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_carrier, {CreateGameObject<game_object_c>, 2});
    r.RegisterClass(k_weapon, {CreateGameObject<bench_weapon_c>, 2});
    return r;
  }();
  return registry;
}

std::string WriteScript(const char* _name, const char* _text) {
  const std::string path = bench_scratch::Path(_name);
  std::ofstream(path) << _text;
  return path;
}

// A level with an object manager the weapons' held objects are looked up in.
struct level_t : fixture_level_c {
  level_t() {
    gom.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 3);
    spawner = &effects;
    camera.UpdateTransform();
  }
  gom_c* GetObjectManager() override { return &gom; }
  quiet_systems_c systems;
  gom_c gom{Classes()};
  effect_spawner_c effects;
};

void BM_WeaponsProcessAndFire(benchmark::State& _state) {
  level_t level;
  param_set_c* params = GetParamRegistry().GetParams(k_weapon, k_set);
  if (!params->GetCount())
    params->AddString(MakeClassId("scr"), WriteScript("weapon.txt", "charging_stage 0.21 bull\n").c_str());
  null_object_c node(string_c("gun"));
  node.UpdateTransform();
  game_object_desc_t desc;
  desc.params_id = k_set;
  desc.class_id = k_carrier;
  auto* carrier = static_cast<game_object_c*>(level.gom.GetGameObject(level.gom.AddGameObject(desc, 0)));
  std::vector<weapon_c*> weapons;
  desc.class_id = k_weapon;
  for (int i = 0; i < 1000; ++i) {
    auto* weapon = static_cast<weapon_c*>(level.gom.GetGameObject(level.gom.AddGameObject(desc, 0)));
    weapon->Install(carrier, {weapon_slot_c(0, &node)});
    weapons.push_back(weapon);
  }
  int frame = 0;
  int shots = 0;
  for (auto _ : _state) {
    const float t = float(++frame) / 60.0f;
    for (weapon_c* weapon : weapons) {
      weapon->Process(t);
      shots += weapon->Fire(t);
    }
  }
  benchmark::DoNotOptimize(shots);
  _state.SetItemsProcessed(_state.iterations() * int64_t(weapons.size()));
}
BENCHMARK(BM_WeaponsProcessAndFire);

class constant_behavior_c : public steering_behavior_c {
 public:
  vector3_c Compute(const steering_vehicle_c&) override { return vector3_c(3, 1, 2); }
};

void BM_UnitsAt60Hz(benchmark::State& _state) {
  fixture_level_c level;
  constant_behavior_c behavior;
  std::vector<std::unique_ptr<unit_c>> units;
  unit_characteristics_t c;
  c.max_linear_speed = 40.0f;
  c.max_thrust_force = 20.0f;
  for (int i = 0; i < 1000; ++i) {
    units.emplace_back(new unit_c());
    unit_c& unit = *units.back();
    unit.GetTracker().SetCharacteristics(c);
    unit.GetTracker().SetBehavior(&behavior);
    unit.ResetDirection(vector3_c(0, 0, 1));
    unit.SetSpeed(10.0f);
    unit.SetPosition(vector3_c(float(i), 0, 0));
  }
  int frame = 0;
  for (auto _ : _state) {
    const float t = 1.0f + float(++frame) / 60.0f;
    for (auto& unit : units) unit->Process(t);
  }
  benchmark::DoNotOptimize(units[0]->GetPosition());
  _state.SetItemsProcessed(_state.iterations() * int64_t(units.size()));
}
BENCHMARK(BM_UnitsAt60Hz);

void BM_MeteorsDrifting(benchmark::State& _state) {
  static const create_function_t k_create[k_game_class_count] = {nullptr, nullptr, nullptr, nullptr,     nullptr,
                                                                 nullptr, nullptr, nullptr, CreateMeteor};
  RegisterGameClasses(k_create);
  level_t level;
  level.systems.resources.SetMode(0);
  level.systems.resources.Add("rock.z3k", new geom_object_c(string_c("rock"), nullptr));
  param_set_c* params = GetParamRegistry().GetParams(k_meteor, k_set);
  if (!params->GetCount()) {
    params->AddString(MakeClassId("scr "), WriteScript("meteor.txt", "explosion_anim file=e.z3k\n").c_str());
    params->AddString(MakeClassId("geom"), "rock.z3k");
    params->AddFloat(MakeClassId("dist"), 5000.0f);
    params->AddFloat(MakeClassId("dsst"), 500.0f);
    params->AddFloat(MakeClassId("dsed"), 2000.0f);
    params->AddFloat(MakeClassId("mass"), 1000.0f);
  }
  std::vector<std::unique_ptr<meteor_c>> meteors;
  for (int i = 0; i < 500; ++i) {
    object_init_t init;
    init.class_id = k_meteor;
    init.params_id = k_set;
    init.position = vector3_c(float(i % 25) * 40.0f, float(i / 25) * 40.0f, 800.0f);
    meteors.emplace_back(static_cast<meteor_c*>(GetClassRegistry().CreateInstance(k_meteor, &init)));
  }
  int frame = 0;
  for (auto _ : _state) {
    // Every four seconds they are set moving again, so that drifting and resting both count.
    if (frame % 240 == 0)
      for (auto& meteor : meteors) meteor->SetVelocity(vector3_c(1.5f, 0.5f, -1.0f));
    const float t = float(++frame) / 60.0f;
    level.level_time = t;
    for (auto& meteor : meteors) meteor->Process(t);
  }
  _state.SetItemsProcessed(_state.iterations() * int64_t(meteors.size()));
}
BENCHMARK(BM_MeteorsDrifting);

}  // namespace

BENCHMARK_MAIN();
