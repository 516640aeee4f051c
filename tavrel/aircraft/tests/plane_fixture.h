// A level for the aircraft tests: the recording systems, the test playing state with the world's object manager,
// scheduler, effect spawner and collision system, an aircraft model with named parts, and a test aircraft and weapon.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aircraft/plane.h"
#include "units/weapon.h"
#include "audio/testing/recording_sound_system.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "vector_check.h"
#include "world/class_registry.h"
#include "world/collision_context.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/sound_emitter.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

using test_support::VectorNear;

inline constexpr class_id_t k_test_plane = MakeClassId("tpln");
// One frame of the game at 60 frames a second.
inline constexpr float k_frame = 1.0f / 60.0f;

// The common aircraft with nothing of a subclass: placed, never flown.
class test_plane_c : public game_object_plane_c {
 public:
  using game_object_plane_c::ClearParamLists;
};

inline basic_game_object_c* CreateTestPlane(const object_init_t* _init) {
  return CreateGameObject<test_plane_c>(_init);
}

inline constexpr class_id_t k_test_weapon = MakeClassId("twpn");

class test_weapon_c : public weapon_c {};

inline basic_game_object_c* CreateTestWeapon(const object_init_t* _init) {
  return CreateGameObject<test_weapon_c>(_init);
}

// Keeps what is put into the main scene, as the real scene owns it.
class plane_level_c : public test_level_c {
 public:
  void AddToMainScene(null_object_c* _object) override {
    test_level_c::AddToMainScene(_object);
    in_scene.push_back(_object);
  }
  void RemoveFromMainScene(null_object_c* _object) override {
    test_level_c::RemoveFromMainScene(_object);
    in_scene.erase(std::remove(in_scene.begin(), in_scene.end(), _object), in_scene.end());
  }
  void SetSecondaryCameraTarget(game_object_c* _target, bool _force) override {
    test_level_c::SetSecondaryCameraTarget(_target, _force);
    secondary_target = _target;
    secondary_forced = _force;
  }
  void SendScriptEvent(const event_t& _event) override {
    test_level_c::SendScriptEvent(_event);
    script_events.push_back(_event);
  }
  std::vector<null_object_c*> in_scene;
  bool secondary_forced = false;
  std::vector<event_t> script_events;
};

// A square of 2 x _half facing up, at height _y.
inline geom_object_c* Plate(const char* _name, float _half, float _y = 0.0f) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = {{-_half, _y, -_half}, {_half, _y, _half},  {_half, _y, -_half},
                  {-_half, _y, -_half}, {-_half, _y, _half}, {_half, _y, _half}};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  return object;
}

// An aircraft model with guns, a tail of three parts, a fin and a wing flap.
inline aggregate_c* PlaneModel() {
  auto* model = new aggregate_c(string_c("plane"), nullptr);
  for (const char* name : {"gun01", "GUN02", "tail_a", "tail_b", "tail_c", "fin", "flap", "prop1", "prop2"})
    model->AddObject(Plate(name, 1.0f));
  model->RebuildEntityList();
  return model;
}

class plane_test_c : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry keeps the first record of an id, so registering again in each test changes nothing.
    GetClassRegistry().RegisterClass(k_test_plane, {&CreateTestPlane, 2});
    GetClassRegistry().RegisterClass(k_test_weapon, {&CreateTestWeapon, 2});
    GetParamRegistry().Clear();
    dir = test_support::ScratchDir();
    systems.resources.SetMode(0);
    systems.resources.Add("plane.z3k", PlaneModel());
    systems.resources.Add("box.z3k", Plate("box", 4.0f));
    systems.resources.Add("wreck.z3k", Plate("wreck", 4.0f));
    manager = new gom_c();
    manager->CreateOctree(vector3_c(-10000, -10000, -10000), vector3_c(10000, 10000, 10000), 4);
    level.object_manager = manager;
    level.scheduler = new event_scheduler_c();
    level.effect_spawner = new effect_spawner_c();
    level.collision_system = new collision_system_c(manager->GetOctree());
    level.free_camera = &camera;
    level.frame_time = 1.0f / 60.0f;
    camera.UpdateTransform();
  }
  void TearDown() override {
    manager->RemoveAllGameObjects();
    // The effects take their objects out of the scene themselves; what stays there belongs to the scene.
    delete level.effect_spawner;
    level.effect_spawner = nullptr;
    for (null_object_c* object : level.in_scene) systems.ReleaseResource(object);
    level.planet = nullptr;
    delete ground;
    delete level.effect_spawner;
    delete level.collision_system;
    delete level.scheduler;
    delete manager;
    level.object_manager = nullptr;
    level.free_camera = nullptr;
    GetParamRegistry().Clear();
  }

  // A terrain plane at height _y under the whole area.
  void Ground(float _y) {
    ground = Plate("ground", 5000.0f, _y);
    ground->UpdateTransform();
    level.planet = ground;
  }

  test_plane_c* Plane(const std::string& _script, const vector3_c& _position = vector3_c(), float _scale = 1.0f,
                      const char* _set = "p1") {
    const std::string path = dir + "/plane_" + _set + ".txt";
    test_support::WriteText(path, _script);
    GetParamRegistry().GetParams(k_test_plane, MakeClassId(_set))->AddString(MakeClassId("scr "), path.c_str());
    game_object_desc_t desc;
    desc.class_id = k_test_plane;
    desc.params_id = MakeClassId(_set);
    desc.position = _position;
    desc.scale = _scale;
    const int32_t id = manager->AddGameObject(desc, 0);
    return dynamic_cast<test_plane_c*>(manager->GetGameObject(id));
  }

  // An empty script for the test weapon's set.
  void WeaponSet(const char* _set) {
    const std::string path = dir + "/weapon_" + _set + ".txt";
    test_support::WriteText(path, "charging_stage 0.2 bull\n");
    param_set_c* params = GetParamRegistry().GetParams(k_test_weapon, MakeClassId(_set));
    params->AddString(MakeClassId("scr"), path.c_str());
  }

  recording_world_systems_c systems;
  plane_level_c level;
  gom_c* manager = nullptr;
  camera_c camera{string_c("camera")};
  geom_object_c* ground = nullptr;
  std::string dir;
};

inline const char* NodeName(const entity_c* _node) { return _node ? _node->GetName().GetData() : "(none)"; }
