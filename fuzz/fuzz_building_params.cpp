// Arbitrary text as the parameter script of a building ("main") and of a big plane (the file "plane", whose parts
// may be buildings of the same script or a stand-in class of the file "part"), each created through the level's
// manager on a test level with a gun model, a weapon class (the file "weapon") and a physics simulator, then
// processed, hit, turned and killed: the object is made and used, or its creation reports an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "input_files.h"
#include "physics/tokamak.h"
#include "shell/testing/test_level.h"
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

namespace {

const class_id_t k_building = MakeClassId("buil");
const class_id_t k_plane = MakeClassId("bigp");
const class_id_t k_weapon = MakeClassId("fwpn");
const class_id_t k_part = MakeClassId("fprt");
const class_id_t k_set = MakeClassId("fset");

class part_c : public game_object_c {};

struct world_t {
  world_t() {
    static const create_function_t k_create[k_game_class_count] = {CreateBigPlane, CreateBuilding};
    RegisterGameClasses(k_create);
    GetClassRegistry().RegisterClass(k_weapon, {CreateGameObject<weapon_c>, 2});
    GetClassRegistry().RegisterClass(k_part, {CreateGameObject<part_c>, 2});
    GetParamRegistry().GetParams(k_building, k_set)->AddString(MakeClassId("scr "), "main");
    GetParamRegistry().GetParams(k_plane, k_set)->AddString(MakeClassId("scr "), "plane");
    GetParamRegistry().GetParams(k_weapon, k_set)->AddString(MakeClassId("scr "), "weapon");
    GetParamRegistry().GetParams(k_part, k_set)->AddString(MakeClassId("scr "), "part");
    systems.resources.SetMode(0);
    auto* model = new aggregate_c(string_c("tower"), nullptr);
    auto* turret = new null_object_c(string_c("turret"));
    model->AddObject(turret);
    for (const char* name : {"gun01", "gun02"}) {
      auto* gun = new null_object_c(string_c(name));
      model->AddObject(gun);
      gun->SetParent(turret);
    }
    systems.resources.Add("tower.z3k", model);
    manager.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
    level.object_manager = &manager;
    level.effect_spawner = &spawner;
    level.scheduler = &scheduler;
    collisions.reset(new collision_system_c(manager.GetOctree()));
    level.collision_system = collisions.get();
    level.free_camera = &camera;
    level.physics_simulator = neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, neV3{0, -10, 0});
  }
  ~world_t() {
    manager.RemoveAllGameObjects();
    neSimulator::DestroySimulator(level.physics_simulator);
    level.physics_simulator = nullptr;
    level.object_manager = nullptr;
    level.effect_spawner = nullptr;
    level.scheduler = nullptr;
    level.collision_system = nullptr;
    level.free_camera = nullptr;
  }
  recording_world_systems_c systems;
  test_level_c level;
  gom_c manager;
  effect_spawner_c spawner;
  event_scheduler_c scheduler;
  std::unique_ptr<collision_system_c> collisions;
  camera_c camera{string_c("camera")};
  float clock = 0.0f;
};

world_t& World() {
  static world_t world;
  return world;
}

game_object_c* Add(world_t& _world, class_id_t _class) {
  game_object_desc_t desc;
  desc.class_id = _class;
  desc.params_id = k_set;
  desc.position = vector3_c(0, 0, 10);
  try {
    return dynamic_cast<game_object_c*>(_world.manager.GetGameObject(_world.manager.AddGameObject(desc, 0)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void Use(world_t& _world, game_object_c* _object) {
  hit_desc_t hit;
  hit.kind = 1;
  hit.direction = vector3_c(0, 1, 0);
  for (int i = 0; i < 8; ++i) {
    _world.clock += 0.5f;
    _world.level.level_time = _world.clock;
    _world.level.frame_time = 0.5f;
    _world.manager.Process(_world.clock);
    _world.scheduler.Run(_world.clock);
    _object->ApplyDamage(_object->GetPosition(), 3.0f, nullptr, hit);
    if (auto* building = dynamic_cast<building_c*>(_object)) building->SetOrientationWithPhysics(euler_c(0.1f, 0, 0));
    if (auto* plane = dynamic_cast<big_plane_c*>(_object)) plane->SetOrientationWithSubObjects(euler_c(0.1f, 0, 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  world_t& world = World();
  world.level.calls.clear();
  world.systems.renderer.calls.clear();
  world.systems.sounds.calls.clear();
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  // Each input starts its level clock anew: a clock run up over many inputs would lose its half seconds.
  world.clock = 0.0f;
  world.scheduler.Run(0.0f);
  for (class_id_t kind : {k_building, k_plane}) {
    try {
      if (game_object_c* object = Add(world, kind)) {
        Use(world, object);
        object->Kill();
      }
    } catch (const std::exception&) {
    }
  }
  // Objects of this input leave, and what they started is over.
  world.manager.RemoveAllGameObjects();
  world.manager.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
  world.collisions.reset(new collision_system_c(world.manager.GetOctree()));
  world.level.collision_system = world.collisions.get();
  world.spawner.Process(1000.0f);
  return 0;
}
