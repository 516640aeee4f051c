// A level for the building tests: the recording systems, the test playing state with the world's real manager,
// octree, scheduler, spawner, collision system and a physics simulator, a camera at the origin, a gun model
// ("turret" over "gun01" to "gun03"), a recording weapon and a target class.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "core/lua_state.h"
#include "physics/tokamak.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/null_object.h"

// A weapon that records every trigger pull with its slot and aim point.
class recording_weapon_c : public weapon_c {
 public:
  bool Fire(float _time) override {
    fired.push_back({_time, GetActiveSlotIndex(), GetAimPoint()});
    return true;
  }
  struct shot_t {
    float time;
    int32_t slot;
    vector3_c aim;
  };
  std::vector<shot_t> fired;
};

// Something to shoot at, with a side and a velocity.
class test_target_c : public game_object_c {};

// Keeps what is put into the main scene and deletes what is left at the end, as the real scene owns it.
class buildings_level_c : public test_level_c {
 public:
  void AddToMainScene(null_object_c* _object) override {
    test_level_c::AddToMainScene(_object);
    in_scene.push_back(_object);
  }
  void RemoveFromMainScene(null_object_c* _object) override {
    test_level_c::RemoveFromMainScene(_object);
    in_scene.erase(std::remove(in_scene.begin(), in_scene.end(), _object), in_scene.end());
  }
  void DeleteSceneObjects() {
    for (null_object_c* object : in_scene) delete object;
    in_scene.clear();
  }
  std::vector<null_object_c*> in_scene;
};

constexpr class_id_t k_building = MakeClassId("buil");
constexpr class_id_t k_big_plane = MakeClassId("bigp");
constexpr class_id_t k_recording_weapon = MakeClassId("rwpn");
constexpr class_id_t k_test_target = MakeClassId("ttgt");

class buildings_test_c : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes _text as the parameter script of the set (_class, _set).
  void Script(class_id_t _class, const char* _set, const std::string& _text);
  int32_t Add(class_id_t _class, const char* _set, const vector3_c& _position = vector3_c(),
              const euler_c& _orientation = euler_c(), float _scale = 1.0f);
  template <class T>
  T* Object(int32_t _id) {
    return dynamic_cast<T*>(manager->GetGameObject(_id));
  }
  building_c* AddBuilding(const char* _set, const std::string& _text, const vector3_c& _at = vector3_c()) {
    Script(k_building, _set, _text);
    return Object<building_c>(Add(k_building, _set, _at));
  }
  test_target_c* AddTarget(const vector3_c& _at, int32_t _side);
  void Frame(float _time, float _step) {
    level.level_time = _time;
    level.frame_time = _step;
    manager->Process(_time);
    if (level.scheduler) level.scheduler->Run(_time);
  }
  // The script that arms a building with one recording weapon on the three guns under "turret".
  static std::string GunScript(const std::string& _extra = std::string());

  recording_world_systems_c systems;
  buildings_level_c level;
  gom_c* manager = nullptr;
  camera_c camera{string_c("camera")};
  std::string dir;
  std::set<std::string> scripts;

 private:
  bool resources_added_ = false;
};

// A geometry object whose box runs from _min to _max.
geom_object_c* BoxGeometry(const char* _name, const vector3_c& _min, const vector3_c& _max);
// A geometry object of one mesh made of _data.
geom_object_c* Geometry(const char* _name, mesh_data_c* _data);
