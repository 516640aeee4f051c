// A level for the tests of this library: the recording systems, the test playing state with the world's real
// object manager (and octree), scheduler, effect spawner and collision system, a camera at the origin, and test
// classes for a carrier and a weapon registered beside the game's own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/testing/test_level.h"
#include "support.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"

// Something that carries weapons; the manager holds it, so weapons can refer to it.
// A square of 2 × _half facing up: enough triangles for a collision model.
geom_object_c* Plate(const char* _name, float _half);

class test_carrier_c : public game_object_c {};

// A weapon whose shot is the base one followed by the reload, as the game's weapons end theirs.
class test_weapon_c : public weapon_c {
 public:
  bool Shoot(float _time) override {
    weapon_c::Shoot(_time);
    ++shots;
    if (!HasUnlimitedAmmo()) SetAmmo(GetAmmo() - 1);
    if (reload_after_shot) StartReload(_time);
    return true;
  }
  void ReadParam(const script_command_c&, const string_c& _word) override { words.push_back(_word.GetData()); }
  int shots = 0;
  bool reload_after_shot = true;
  std::vector<std::string> words;
};

constexpr class_id_t k_test_carrier = MakeClassId("tcar");
constexpr class_id_t k_test_weapon = MakeClassId("twpn");

// The game's classes (with the ones this library makes) and the test classes, once per program.
void RegisterUnitTestClasses();

class units_test_c : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes _text as the parameter script of the set (_class, _set) under "scr" (and "scr " for game objects).
  std::string Script(class_id_t _class, const char* _set, const std::string& _text);
  // Adds an object through the manager; its id.
  int32_t Add(class_id_t _class, const char* _set, const vector3_c& _position = vector3_c(), float _scale = 1.0f);
  template <class T>
  T* Object(int32_t _id) {
    return dynamic_cast<T*>(manager->GetGameObject(_id));
  }
  test_carrier_c* AddCarrier() { return Object<test_carrier_c>(Add(k_test_carrier, "car")); }
  // A weapon of the script _text, installed on a new carrier into one slot of type 0.
  test_weapon_c* AddWeapon(const std::string& _text, const char* _set = "w1");
  // One frame of the manager at _time.
  void Frame(float _time) {
    level.level_time = _time;
    manager->Process(_time);
  }

  recording_world_systems_c systems;
  test_level_c level;
  gom_c* manager = nullptr;
  camera_c camera{string_c("camera")};
  null_object_c slot_node{string_c("gun")};
  std::string dir;
};
