// Robots for the behaviour tests: a model "mech.z3k" with a level plate (it blocks sight from above), a weapon slot
// node "gun", a turret object and an arm holding the bone "gunbone"; a test weapon "w" that reloads in 0.5 s.
#pragma once

#include <string>

#include "units/bullet.h"
#include "units/laser_gun.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"
#include "units/rocket.h"
#include "units/rocket_launcher.h"
#include "units/robot.h"
#include "units_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"

class robot_test_c : public units_test_c {
 protected:
  static constexpr class_id_t k_robot = MakeClassId("robo");

  void SetUp() override {
    // The weapons fire real projectiles. The first registration of a class id holds, so the real classes are
    // registered before the fixture's table, which would leave them without a create function.
    const struct {
      const char* id;
      create_function_t create;
    } k_real[] = {{"bull", &CreateBullet},    {"plbu", &CreateBullet},        {"rckt", &CreateRocket},
                  {"prbu", &CreateRocket},    {"lsrg", &CreateLaserGun},      {"plgu", &CreatePlasmaGun},
                  {"prgu", &CreateProtonGun}, {"rlau", &CreateRocketLauncher}};
    for (const auto& entry : k_real) GetClassRegistry().RegisterClass(MakeClassId(entry.id), {entry.create, 2});
    units_test_c::SetUp();
    auto* body = new aggregate_c(string_c("mech"), nullptr);
    body->AddObject(Plate("hull", 1.0f));
    auto* gun = new null_object_c(string_c("gun"));
    gun->SetPosition(vector3_c(0, 1, 0));
    body->AddObject(gun);
    auto* turret = new null_object_c(string_c("turret"));
    turret->SetPosition(vector3_c(0, 2, 0));
    body->AddObject(turret);
    auto* arm = new geom_object_c("arm", nullptr);
    arm->AddBone(new bone_c(string_c("gunbone")));
    body->AddObject(arm);
    systems.resources.Add("mech.z3k", body);
    Script(k_test_weapon, "w", "charging_stage 0.5 bull\n");
    level.frame_time = 0.05f;
  }
  // A robot of its own parameter set, on side 1, with the model, the slot and the lines of _script.
  robot_c* Make(const std::string& _script, const vector3_c& _position = vector3_c(), float _number = 1.0f) {
    const std::string set = "m" + std::to_string(++sets_);
    Script(k_robot, set.c_str(), "geometry_model mech.z3k\nweapon_slot 0 gun\n" + _script);
    auto* robot = Object<robot_c>(Add(k_robot, set.c_str(), _position, _number));
    if (robot) {
      robot->SetSide(1);
      Place(robot);
    }
    return robot;
  }
  // The robot's parts where its model stands now; held by a stand-in for the main scene, as in the game.
  static void Place(robot_c* _robot) {
    _robot->GetModel()->SetAggregate(&scene_root);
    _robot->GetModel()->Update();
    for (null_object_c* part : static_cast<aggregate_c*>(_robot->GetModel())->GetObjects()) part->Update();
  }
  // A carrier of _side standing at _position.
  test_carrier_c* Foe(const vector3_c& _position, int32_t _side = -1) {
    test_carrier_c* foe = AddCarrier();
    foe->SetSide(_side);
    foe->SetPosition(_position);
    foe->SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    manager->GetOctree()->Insert(foe, foe->GetWorldBoundingBox());
    return foe;
  }
  // Outlives the pooled models, which keep pointing at it.
  static inline null_object_c scene_root{string_c("scene")};
  int sets_ = 0;
};
