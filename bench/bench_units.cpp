// Per object and frame: 1,000 weapons' Process and Fire (each held by a carrier the manager holds, firing from its
// slot as soon as it is loaded), 1,000 units stepped at 60 Hz under a constant steering behaviour, and 500 meteors
// drifting (and stopping) in view of the camera; the player's cannon firing with every feature on.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_quiet_sound.h"
#include "bench_scratch.h"
#include "steering/steering_behavior.h"
#include "units/meteor.h"
#include "units/unit.h"
#include "units/user_cannon.h"
#include "units/weapon.h"
#include "audio/testing/recording_sound_system.h"
#include "core/ofs_file.h"
#include "hud/game_camera_controller.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "shell/game_systems.h"
#include "shell/testing/test_level.h"
#include "win32/registry_api.h"
#include "world/collision_system.h"
#include "world/event_scheduler.h"
#include "world/octree.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "world/class_registry.h"
#include "world/effect_spawner.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"

namespace {

// Builds small game worlds, steps them with a frame counter turned into seconds at 60 Hz, and
// times the work of each frame. The library can call a benchmark function several times, so what
// lives in program-wide registries is set up once: classes keep their first maker, and parameter
// sets are filled only while empty. The worlds themselves are locals, rebuilt on each call. Their
// order of declaration matters, because the systems with the models and sounds must outlive the
// objects that use them.
const class_id_t k_carrier = MakeClassId("bcar");
const class_id_t k_weapon = MakeClassId("bwpn");
const class_id_t k_meteor = MakeClassId("mete");
const class_id_t k_set = MakeClassId("bset");

class quiet_systems_c : public recording_world_systems_c {
 public:
  // The sources go back to the registry while their system still lives.
  ~quiet_systems_c() override { resources.ReleaseAll(); }
  void BeginBlock(const char*) override {}
  void EndBlock() override {}
  sound_system_c* GetSoundSystem() override { return &quiet; }
  // Destroyed after the destructor's body but before the base's resources, which is why the
  // sources have to be released in that body.
  quiet_system_c quiet;
};

class bench_weapon_c : public weapon_c {
 public:
  // Starts the reload on every shot and reports success whatever the base returns, so the weapon
  // keeps going through loading and firing.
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

// The game's classes are registered once for the whole program (the first maker of a class stays): every
// benchmark's maker at once, so that any of them may run first.
void RegisterBenchGameClasses() {
  // A maker's place in the array picks its class: index 8 is the meteor and 15 the player's
  // cannon. The nulls between them hold the places and must stay in step with the game's class
  // list.
  static const create_function_t k_create[k_game_class_count] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      CreateMeteor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, CreateUserCannon};
  RegisterGameClasses(k_create);
}

std::string WriteScript(const char* _name, const char* _text) {
  const std::string path = bench_scratch::Path(_name);
  // The unnamed stream closes at the end of this statement, so the text is written out before the
  // path is used.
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
  // Declared first and so destroyed last: the manager and the spawner go while the systems behind
  // their models and sounds still stand.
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
  // The manager holds what it makes, and this pointer is borrowed. The unchecked casts here hold
  // because Classes() ties each id to its type.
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
      // Process comes first, so that a weapon that finishes loading at t can fire in the same
      // frame.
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
  // Ignores the vehicle and keeps no state, so one object can steer all the units and the steering
  // itself costs next to nothing.
  vector3_c Compute(const steering_vehicle_c&) override { return vector3_c(3, 1, 2); }
};

void BM_UnitsAt60Hz(benchmark::State& _state) {
  fixture_level_c level;
  // Declared before the units, so it is still there when the trackers that point to it are
  // destroyed.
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
  RegisterBenchGameClasses();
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
    // A grid 25 wide and 20 high with 40 between neighbours, at z = 800: meteor 499 is at x = 24 *
    // 40 = 960, y = 19 * 40 = 760.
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

// The cannon's weapon tells it of every shot, as the laser gun does.
class bench_cannon_weapon_c : public weapon_c {
 public:
  // The reload begins before the owner hears of the shot, so OnShot runs after the weapon has
  // started reloading. A weapon without an owner skips the call.
  bool Shoot(float _time) override {
    weapon_c::Shoot(_time);
    StartReload(_time);
    if (game_object_c* owner = GetOwner()) owner->OnShot(this);
    return true;
  }
};

// A playing state without the log of every call.
class quiet_state_c : public test_level_c {
 public:
  float GetLevelTime() override { return level_time; }
  float GetFrameTime() override { return frame_time; }
  scene_c* GetMainScene() override { return main_scene; }
  // Does nothing, so objects do not enter the scene by this way; the benchmark adds the cannon's
  // model itself.
  void AddToMainScene(null_object_c*) override {}
  void RemoveFromMainScene(null_object_c*) override {}
  game_object_c* GetPlayerObject() override { return player_object; }
  gom_c* GetObjectManager() override { return object_manager; }
  event_scheduler_c* GetScheduler() override { return scheduler; }
  effect_spawner_c* GetEffectSpawner() override { return effect_spawner; }
  collision_system_c* GetCollisionSystem() override { return collision_system; }
  void SetCameraParams(float, float, float) override {}
};

geom_object_c* Ground() {
  const float h = 5000.0f;
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  // Two triangles make a 10,000 by 10,000 square at y = 0. Both keep the same corner order, with
  // (b - a) x (c - a) pointing up, so that they face the same way.
  data->points = {{-h, 0, -h}, {h, 0, h}, {h, 0, -h}, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}};
  geometry_def_c geometry("ground");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c("ground", nullptr);
  object->AddMesh(new mesh_c("ground", geometry, nullptr, false, false));
  object->UpdateTransform();
  return object;
}

aggregate_c* CannonModel() {
  auto* gun = new aggregate_c(string_c("gun"), nullptr);
  gun->AddCamera(new camera_c(string_c("cam")));
  // The cannon's script below refers to these parts by name, so a part renamed here must be
  // renamed there too.
  for (const char* part : {"layer", "barrels", "belt", "recoil", "anim", "pulse", "shells", "muzzle", "horiz", "vert"})
    gun->AddObject(new null_object_c(string_c(part)));
  return gun;
}

class aim_target_c : public game_object_c {};

// One frame of the player's cannon (and its weapon) holding the trigger: barrels, belt, recoil, animations, the
// marker's ground ray, shells in flight, casings, four sound layers and fifty targets for the aim point.
void BM_CannonFrame(benchmark::State& _state) {
  quiet_systems_c systems;
  systems.resources.SetMode(0);
  // Registry values go to a scratch file, so a run leaves the user's own settings alone.
  win32_registry_seam::UseStoreFile(bench_scratch::Path("registry.txt"));
  // The game systems leave their profile in the current folder.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(bench_scratch::Folder());
  // Set before game_systems_c is built, so that its renderer and sound system are the recording
  // ones and need no window.
  game_systems_seam::SetMakers(
      [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
        return new recording_renderer_c;
      },
      [](HWND, const game_settings_c&) -> sound_system_c* { return new recording_sound_system_c; });
  auto game_systems = std::make_unique<game_systems_c>(nullptr);
  // Comes after the game systems are built, so that the quiet systems are the ones in force from
  // here on.
  SetWorldSystems(&systems);
  controllers_c* controllers = game_systems->GetControllers();
  controllers->Actions().clear();
  for (const char* name : {"up", "left", "fire", "fire_secondary"}) {
    input_action_t action;
    action.name = name;
    // Comparing with std::string compares the text, not the pointers. The trigger is held full and
    // the other actions at a quarter for the whole run.
    action.value = name == std::string("fire") ? 1.0f : 0.25f;
    controllers->Actions().push_back(action);
  }
  RegisterBenchGameClasses();
  const class_id_t cannon_class = MakeClassId("usrc"), weapon_class = MakeClassId("bcwp");
  GetClassRegistry().RegisterClass(weapon_class, {CreateGameObject<bench_cannon_weapon_c>, 2});
  systems.resources.Add("gun.z3k", CannonModel());
  systems.resources.Add("marker.z3k", new null_object_c(string_c("marker")));
  systems.resources.Add("shell.z3k", new null_object_c(string_c("shell")));
  param_set_c* weapon_params = GetParamRegistry().GetParams(weapon_class, k_set);
  if (!weapon_params->GetCount())
    weapon_params->AddString(MakeClassId("scr"),
                             WriteScript("cannon_weapon.txt", "charging_stage 0.25 bull\n").c_str());
  param_set_c* params = GetParamRegistry().GetParams(cannon_class, k_set);
  if (!params->GetCount()) {
    // The words bcwp and bset name weapon_class and k_set, and the .z3k files are those added
    // above, so all of them have to be registered before the cannon is made.
    std::string script =
        "geometry_model gun.z3k\ncamera_null cam\ngun_layer layer\nmax_heading_delta 90\nmax_pitch_delta_up -20\n"
        "max_pitch_delta_down 10\nweapon_slot 0 muzzle\nadd_weapon bcwp bset\nauto_targeting angle=20\n"
        "gun_barrels_animation barrels 1 1000 500\nnaboje_object belt 0.5\non_fire_animate anim 0.5\n"
        "on_fire_animate_pulse pulse\non_fire_shake obj=recoil obj_recoil=0.1\n"
        "add_gun_sound snd1=a.wav snd2=b.wav snd3=c.wav snd4=d.wav snd5=e.wav\n"
        "shells_out_obj null=shells shell_model=shell.z3k\n"
        "cannon_control horiz_null=horiz vert_anim=vert vert_anim_e=1 shoot_anim=anim shoot_anim_e=1 "
        "shooting_area_object=marker.z3k shooting_area_distance=300 damage_area_radius=5 damage_area_damage=1\n";
    // An interval line names no layer, so it must follow the layer it belongs to.
    for (int i = 0; i < 4; ++i) script += "add_sound_layer file=layer.wav\nsound_layer_interval 0.5 1 1\n";
    params->AddString(MakeClassId("scr "), WriteScript("cannon.txt", script.c_str()).c_str());
  }
  quiet_state_c level;
  gom_c manager;
  manager.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 3);
  event_scheduler_c scheduler;
  effect_spawner_c spawner;
  collision_system_c collisions(manager.GetOctree());
  scene_c scene("game_main_scene", &systems.renderer);
  geom_object_c* ground = Ground();
  scene.AddObject(ground);
  game_camera_controller_c camera;
  camera.CreateCamera(&scene);
  hud_c hud;
  // Filled in before the cannon is made, since objects reach the world around them through the
  // level.
  level.object_manager = &manager;
  level.scheduler = &scheduler;
  level.effect_spawner = &spawner;
  level.collision_system = &collisions;
  level.main_scene = &scene;
  level.camera_controller = &camera;
  level.hud = &hud;
  level.free_camera = camera.camera;
  game_object_desc_t desc;
  desc.class_id = cannon_class;
  desc.params_id = k_set;
  desc.scale = 1.0f;
  auto* cannon = static_cast<user_cannon_c*>(manager.GetGameObject(manager.AddGameObject(desc, 0)));
  scene.AddObject(cannon->GetModel());
  cannon->SetSide(1);
  std::vector<std::unique_ptr<aim_target_c>> targets;
  for (int i = 0; i < 50; ++i) {
    targets.emplace_back(new aim_target_c());
    object_init_t init;
    init.class_id = MakeClassId(i % 2 ? "robo" : "aipl");
    targets.back()->InitFromParams(&init);
    targets.back()->SetSide(-1);
    // Ten across from x = -100 to 80 and five rows from z = 50 to 170: target 37 is at (40, 0,
    // 140). Position and box are set before the insert, which takes the world box.
    targets.back()->SetPosition(vector3_c(float(i % 10 - 5) * 20.0f, 0.0f, 50.0f + float(i / 10) * 30.0f));
    targets.back()->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    // The targets go into the octree without being added to the manager as objects, so the
    // unique_ptrs stay their owners.
    manager.GetOctree()->Insert(targets.back().get(), targets.back()->GetWorldBoundingBox());
  }
  event_t refresh;
  refresh.code = event_scheduler_c::k_code_timer;
  // Sent by hand once the targets are in the octree, so that a target list built from it can
  // include them.
  cannon->OnEvent(refresh);
  int frame = 0;
  const auto step = [&] {
    const float t = float(++frame) / 60.0f;
    level.level_time = t;
    level.frame_time = 1.0f / 60.0f;
    manager.Process(t);
  };
  // Five seconds of fire first, so that shells, casings and spin are at their steady counts.
  for (int i = 0; i < 300; ++i) step();
  // The clock carries on from the warm-up: the first timed frame is number 301, at about 5.02 s.
  for (auto _ : _state) step();
  _state.counters["shells"] = double(cannon->GetPendingImpacts().size());
  _state.counters["casings"] = double(cannon->GetCasings().size());
  _state.counters["targets"] = double(cannon->GetTargets().size());
  // Taken out while the cannon still exists, as the scene outlives it and would keep a pointer to
  // its model.
  scene.RemoveObject(cannon->GetModel());
  // The targets leave the octree while it is there: the manager frees it with its objects.
  for (auto& target : targets) octree_c::Remove(target.get());
  // The level's pointers are still set here, because objects being destroyed may reach for the
  // scheduler or the spawner.
  manager.RemoveAllGameObjects();
  // The level was declared before the objects it points to and so is destroyed after them;
  // clearing its pointers keeps it from reaching anything already gone.
  level.hud = nullptr;
  level.camera_controller = nullptr;
  level.main_scene = nullptr;
  level.object_manager = nullptr;
  level.scheduler = nullptr;
  level.effect_spawner = nullptr;
  level.collision_system = nullptr;
  level.free_camera = nullptr;
  // Destroyed while the current folder is still the scratch one, so that files written on the way
  // out land there; the folder is restored last.
  game_systems.reset();
  SetWorldSystems(&systems);
  game_systems_seam::SetMakers(nullptr, nullptr);
  std::filesystem::current_path(here);
}
BENCHMARK(BM_CannonFrame);

}  // namespace

BENCHMARK_MAIN();
