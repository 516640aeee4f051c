// Arbitrary text as the parameter script of a weapon, of the player's aircraft and of both AI aircraft ("main") and of
// a meteor (the file "meteor", see input_files.h), each created on a test level with the world's manager, spawner and
// collision system: the object is made and used, or its creation reports an error; nothing else may happen. The files
// "laser", "plasma", "proton" and "launcher" are the scripts of the guns and the rocket launcher, "bullet" and "rocket"
// those of what they fire. The file "robot" is a robot's script, on a model "mech.z3k" with a slot node "gun"; "cannon"
// is the script of the player's cannon.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "aircraft/plane_ai.h"
#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "input_files.h"
#include "shell/testing/test_level.h"
#include "units/bullet.h"
#include "units/laser_gun.h"
#include "units/meteor.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"
#include "units/robot.h"
#include "units/rocket.h"
#include "units/rocket_launcher.h"
#include "units/user_cannon.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"

namespace {

const class_id_t k_weapon = MakeClassId("fwpn");
const class_id_t k_meteor = MakeClassId("mete");
const class_id_t k_set = MakeClassId("fset");
const class_id_t k_carrier = MakeClassId("fcar");
const class_id_t k_user_plane = MakeClassId("usrplane");
const class_id_t k_robot = MakeClassId("frob");
// The first AI aircraft has no class id of its own in the game.
const class_id_t k_ai_plane = MakeClassId("fai1");
const class_id_t k_ai2_plane = MakeClassId("aiplane");
const class_id_t k_cannon = MakeClassId("usrc");

struct world_t {
  world_t() {
    static const create_function_t k_create[k_game_class_count] = {
        nullptr,         nullptr,         CreateBullet,   CreateBullet, nullptr,
        CreatePlaneAi2,  CreatePlaneUser, CreateLaserGun, CreateMeteor, CreatePlasmaGun,
        CreateProtonGun, nullptr,         CreateRocket,   CreateRocket, CreateRocketLauncher};
    RegisterGameClasses(k_create);
    // The guns' scripts name the set "fset" in their stages to fire these.
    const std::pair<const char*, const char*> k_scripts[] = {
        {"lsrg", "laser"}, {"plgu", "plasma"}, {"prgu", "proton"}, {"rlau", "launcher"}, {"bull", "bullet"}};
    for (const auto& script : k_scripts)
      GetParamRegistry().GetParams(MakeClassId(script.first), k_set)->AddString(MakeClassId("scr"), script.second);
    GetParamRegistry().GetParams(MakeClassId("bull"), k_set)->AddFloat(MakeClassId("speed"), 500.0f);
    for (const char* rocket_class : {"rckt", "prbu"}) {
      param_set_c* rocket = GetParamRegistry().GetParams(MakeClassId(rocket_class), k_set);
      rocket->AddString(MakeClassId("scr"), "rocket");
      rocket->AddString(MakeClassId("geom"), "rock.z3k");
      rocket->AddFloat(MakeClassId("powr"), 10.0f);
      rocket->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
    }
    GetClassRegistry().RegisterClass(k_weapon, {CreateGameObject<weapon_c>, 2});
    GetClassRegistry().RegisterClass(k_carrier, {CreateGameObject<game_object_c>, 2});
    GetParamRegistry().GetParams(k_weapon, k_set)->AddString(MakeClassId("scr"), "main");
    GetParamRegistry().GetParams(k_user_plane, k_set)->AddString(MakeClassId("scr "), "main");
    GetClassRegistry().RegisterClass(k_ai_plane, {CreateGameObject<game_object_plane_ai_c>, 2});
    GetParamRegistry().GetParams(k_ai_plane, k_set)->AddString(MakeClassId("scr "), "main");
    GetParamRegistry().GetParams(k_ai2_plane, k_set)->AddString(MakeClassId("scr "), "main");
    GetClassRegistry().RegisterClass(k_cannon, {CreateUserCannon, 2});
    GetParamRegistry().GetParams(k_cannon, k_set)->AddString(MakeClassId("scr "), "cannon");
    param_set_c* meteor = GetParamRegistry().GetParams(k_meteor, k_set);
    meteor->AddString(MakeClassId("scr "), "meteor");
    meteor->AddString(MakeClassId("geom"), "rock.z3k");
    meteor->AddFloat(MakeClassId("dist"), 400.0f);
    meteor->AddFloat(MakeClassId("dsst"), 500.0f);
    meteor->AddFloat(MakeClassId("dsed"), 500.0f);
    meteor->AddFloat(MakeClassId("mass"), 1.0f);
    systems.resources.SetMode(0);
    systems.resources.Add("rock.z3k", new geom_object_c(string_c("rock"), nullptr));
    GetClassRegistry().RegisterClass(k_robot, {CreateRobot, 2});
    GetParamRegistry().GetParams(k_robot, k_set)->AddString(MakeClassId("scr "), "robot");
    auto* mech = new aggregate_c(string_c("mech"), nullptr);
    mech->AddObject(new geom_object_c(string_c("hull"), nullptr));
    mech->AddObject(new null_object_c(string_c("gun")));
    systems.resources.Add("mech.z3k", mech);
    manager.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
    level.object_manager = &manager;
    level.effect_spawner = &spawner;
    collisions.reset(new collision_system_c(manager.GetOctree()));
    level.collision_system = collisions.get();
    level.free_camera = &camera;
  }
  ~world_t() {
    level.object_manager = nullptr;
    level.effect_spawner = nullptr;
    level.collision_system = nullptr;
    level.free_camera = nullptr;
  }
  recording_world_systems_c systems;
  test_level_c level;
  gom_c manager;
  effect_spawner_c spawner;
  std::unique_ptr<collision_system_c> collisions;
  camera_c camera{string_c("camera")};
  null_object_c node{string_c("gun")};
  float clock = 0.0f;
  game_object_c* carrier = nullptr;
  game_object_c* target = nullptr;
};

world_t& World() {
  static world_t world;
  return world;
}

template <class T>
std::unique_ptr<T> Create(class_id_t _class) {
  object_init_t init;
  init.class_id = _class;
  init.params_id = k_set;
  init.position = vector3_c(0, 0, 100);
  try {
    return std::unique_ptr<T>(static_cast<T*>(GetClassRegistry().CreateInstance(_class, &init)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void UseWeapon(weapon_c& _weapon, null_object_c* _node) {
  try {
    _weapon.Install(nullptr, {weapon_slot_c(_weapon.GetSlotType(), _node)});
  } catch (const std::exception&) {
  }
  for (float t = 0.0f; t < 3.0f; t += 0.25f) {
    _weapon.Charge(t);
    _weapon.GetChargingStage(t);
    _weapon.GetChargingProgress(t);
    _weapon.Fire(t);
    _weapon.SetState(weapon_c::k_ready);
  }
  for (size_t i = 0; i < _weapon.GetChargingStageCount(); ++i) _weapon.GetStage(i).NextProjectileId();
  _weapon.GetAmmoFraction();
}

// A gun of the class fired and charged for a while on a carrier, with a target in front; the manager runs what
// it fired.
void UseGun(class_id_t _class, world_t& _world) {
  game_object_desc_t desc;
  desc.class_id = _class;
  desc.params_id = k_set;
  auto* gun = dynamic_cast<weapon_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
  if (!gun) return;
  if (!_world.carrier) {
    desc.class_id = k_carrier;
    _world.carrier = dynamic_cast<game_object_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
    desc.position = vector3_c(0, 0, 100);
    _world.target = dynamic_cast<game_object_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
    _world.target->SetSide(-1);
    _world.carrier->SetSide(1);
  }
  try {
    gun->Install(_world.carrier, {weapon_slot_c(gun->GetSlotType(), &_world.node)});
  } catch (const std::exception&) {
    gun->Kill();
    return;
  }
  for (int k = 0; k < 40; ++k) {
    const float t = _world.clock + float(k) * 0.05f;
    _world.level.level_time = t;
    gun->SelectTargets({_world.target, _world.carrier}, t);
    if (k < 20)
      gun->Charge(t);
    else
      gun->Fire(t);
    _world.manager.Process(t);
  }
  gun->Kill();
  for (game_object_c* rocket : std::vector<game_object_c*>(_world.manager.GetRockets()))
    static_cast<rocket_c*>(rocket)->Explode();
  _world.clock += 2.0f;
  _world.manager.Process(_world.clock);
}

// A robot put into the level with an enemy in reach: it scans, attacks, is destroyed and lies in Agony.
void UseRobot(world_t& _world) {
  game_object_desc_t desc;
  desc.class_id = k_robot;
  desc.params_id = k_set;
  auto* robot = dynamic_cast<robot_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
  if (!robot) return;
  robot->SetSide(1);
  desc.class_id = k_carrier;
  desc.position = vector3_c(0, 0, 30);
  auto* foe = dynamic_cast<game_object_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
  foe->SetSide(-1);
  foe->SetVelocity(vector3_c(1, 0, 0));
  _world.manager.GetOctree()->Insert(foe, foe->GetWorldBoundingBox());
  robot->SetRunToPoint(vector3_c(5, 0, 5));
  robot->SetFreeWalk(true);
  for (int k = 0; k < 60; ++k) {
    const float t = _world.clock + float(k) * 0.05f;
    _world.level.level_time = t;
    _world.level.frame_time = 0.05f;
    if (k % 4 == 0) robot->ScanForTargets();
    if (k == 20) robot->ApplyDamage(vector3_c(), 1000.0f, foe, hit_desc_t());
    _world.manager.Process(t);
  }
  _world.clock += 3.0f;
  octree_c::Remove(foe);
  foe->Kill();
  robot->Kill();
  _world.manager.Process(_world.clock);
}

void UseMeteor(meteor_c& _meteor) {
  _meteor.SetVelocity(vector3_c(1, 0, 0));
  _meteor.StartCountdown(0.3f);
  for (float t = 0.0f; t < 1.0f; t += 0.1f) _meteor.Process(t);
  _meteor.ApplyDamage(vector3_c(), 10.0f, nullptr, hit_desc_t());
}

void UsePlane(game_object_plane_user_c& _plane) {
  event_t check;
  check.code = event_scheduler_c::k_code_timer;
  _plane.OnEvent(check);
  _plane.EngineValue();
  _plane.GetCameraOffset();
  _plane.Process(1.0f);
  _plane.Kill();
}

// Its timers, orders asked for, a second of flight, the debug text, a hit and the end.
void UseAi2Plane(game_object_plane_ai2_c& _plane, world_t& _world) {
  event_t event;
  event.code = event_scheduler_c::k_code_timer;
  for (float timer : {0.0f, 1.0f, 2.0f}) {
    event.value = timer;
    _plane.OnEvent(event);
  }
  event.code = game_object_plane_ai2_c::k_need_some_orders;
  _plane.OnEvent(event);
  for (int k = 1; k <= 10; ++k) {
    _world.level.level_time = float(k) * 0.1f;
    _plane.Process(_world.level.level_time);
  }
  _plane.GetDebugText();
  _plane.ApplyDamage(_plane.GetPosition(), 10.0f, nullptr, hit_desc_t());
  _plane.Process(2.0f);
  _plane.Kill();
}

// Its timers, an enemy reported, orders asked for, a few frames of flight, a hit and the debug text.
void UseAiPlane(game_object_plane_ai_c& _plane, world_t& _world) {
  for (float timer : {1.0f, 0.0f, 2.0f}) {
    event_t event;
    event.code = k_event_time;
    event.value = timer;
    _plane.OnEvent(event);
  }
  event_t detected;
  detected.code = k_event_enemy_detected;
  detected.sender = _world.target;
  _plane.OnEvent(detected);
  event_t orders;
  orders.code = k_event_need_some_orders;
  _plane.OnEvent(orders);
  for (int k = 1; k <= 5; ++k) _plane.Process(float(k) * 0.05f);
  _plane.ApplyDamage(vector3_c(), 0.3f, _world.target, hit_desc_t());
  _plane.Process(0.3f);
  std::ostringstream text;
  _plane.Dump(text);
  _plane.Kill();
}

// The player's cannon placed, damaged, fired at and run for a while, then killed.
void UseCannon(world_t& _world) {
  game_object_desc_t desc;
  desc.class_id = k_cannon;
  desc.params_id = k_set;
  desc.position = vector3_c(0, 0, 10);
  desc.scale = 1.0f;
  auto* cannon = dynamic_cast<user_cannon_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
  if (!cannon) return;
  cannon->SetMovementSpeed(20.0f);
  cannon->SetDirection(45.0f);
  event_t refresh;
  refresh.code = event_scheduler_c::k_code_timer;
  cannon->OnEvent(refresh);
  for (int k = 0; k < 30; ++k) {
    const float t = _world.clock + float(k) / 10.0f;
    _world.level.level_time = t;
    _world.level.frame_time = 0.1f;
    if (k % 10 == 0) cannon->OnShot(cannon->GetWeapon());
    cannon->ComputeAimPoint(cannon->GetWeapon());
    _world.manager.Process(t);
  }
  cannon->Pause(true);
  cannon->ApplyDamage(vector3_c(), 0.5f, nullptr, hit_desc_t());
  cannon->Kill();
  _world.level.frame_time = 0.0f;
  _world.clock += 4.0f;
  _world.manager.Process(_world.clock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  world_t& world = World();
  // The logs of the test systems would grow from run to run.
  world.level.calls.clear();
  world.systems.renderer.calls.clear();
  world.systems.sounds.calls.clear();
  world.systems.blocks.clear();
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  // Effect and sound files the scripts name are read when used: their errors are reports too.
  try {
    if (auto weapon = Create<weapon_c>(k_weapon)) UseWeapon(*weapon, &world.node);
  } catch (const std::exception&) {
  }
  try {
    if (auto meteor = Create<meteor_c>(k_meteor)) UseMeteor(*meteor);
  } catch (const std::exception&) {
  }
  for (const char* gun : {"lsrg", "plgu", "prgu", "rlau"}) {
    try {
      UseGun(MakeClassId(gun), world);
    } catch (const std::exception&) {
    }
  }
  try {
    if (auto plane = Create<game_object_plane_user_c>(k_user_plane)) UsePlane(*plane);
  } catch (const std::exception&) {
  }
  try {
    UseRobot(world);
  } catch (const std::exception&) {
  }
  try {
    if (auto plane = Create<game_object_plane_ai_c>(k_ai_plane)) UseAiPlane(*plane, world);
  } catch (const std::exception&) {
  }
  try {
    if (auto plane = Create<game_object_plane_ai2_c>(k_ai2_plane)) UseAi2Plane(*plane, world);
  } catch (const std::exception&) {
  }
  try {
    UseCannon(world);
  } catch (const std::exception&) {
  }
  // The aircraft's weapons live in the manager.
  world.manager.RemoveAllGameObjects();
  // Every effect and sound started is over by then.
  world.clock += 1000.0f;
  world.spawner.Process(world.clock);
  return 0;
}
