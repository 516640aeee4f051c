#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "robot_fixture.h"
#include "support.h"

namespace {

using test_support::k_pi;

class RobotWeaponsTest : public robot_test_c {};

TEST_F(RobotWeaponsTest, TheLastWeaponIsTheMainOneAndEveryWeaponFires) {
  robot_c* robot = Make("add_weapon twpn w\nadd_weapon twpn w\nadd_weapon twpn w\n");
  ASSERT_EQ(robot->GetWeapons().size(), 3u);
  EXPECT_EQ(robot->GetMainWeapon(), robot->GetWeapons()[2]);
  Frame(0.05f);
  test_carrier_c* foe = Foe(vector3_c(0, 0, 20));
  robot->SetTarget(foe);
  robot->SetState(k_robot_attack);
  robot->StepStateMachine(0.1f);
  for (weapon_c* weapon : robot->GetWeapons()) {
    EXPECT_EQ(weapon->GetOwner(), robot);
    // The first trigger pull of a new weapon starts its reload.
    EXPECT_EQ(weapon->GetState(), weapon_c::k_reloading);
    EXPECT_EQ(weapon->GetTargetCount(), 1u);
  }
  // Killed with the robot: nothing of it stays in the manager.
  const std::vector<weapon_c*> weapons = robot->GetWeapons();
  robot->Kill();
  for (weapon_c* weapon : weapons) EXPECT_TRUE(weapon->IsDead());
}

TEST_F(RobotWeaponsTest, AWeaponWithoutASlotFailsTheRobotAndLeavesNothing) {
  // The robot's slot takes type 16 weapons, not type 0 ones.
  Script(k_test_weapon, "w16", "slot_type 16\ncharging_stage 0.5 bull\n");
  const size_t before = manager->GetObjectCount();
  Script(k_robot, "bad", "geometry_model mech.z3k\nweapon_slot 8 gun\nadd_weapon twpn w16\nadd_weapon twpn w\n");
  EXPECT_THROW(Add(k_robot, "bad"), std::runtime_error);
  Frame(0.05f);
  EXPECT_EQ(manager->GetObjectCount(), before);
}

TEST_F(RobotWeaponsTest, TheGunBoneFollowsTheTargetWithinItsLimits) {
  const struct {
    const char* limits;
    float heading;
  } cases[] = {{"", k_pi}, {"heading_angle_min_max -45 45\n", k_pi / 4.0f}};
  for (const auto& c : cases) {
    robot_c* robot = Make(std::string("gun_rotation_bone gunbone\n") + c.limits);
    robot->SetTarget(Foe(vector3_c(0.01f, 0, -10)));
    robot->AimTurret();
    EXPECT_NEAR(std::fabs(robot->GetGunBone()->GetRotation().heading), c.heading, 2e-3f) << c.limits;
  }
  // A rotating layer stops the aiming but not facing the player from afar.
  robot_c* robot = Make("gun_rotation_bone gunbone\nrotating_layer turret\n");
  robot->SetTarget(Foe(vector3_c(10, 0, 0)));
  robot->AimTurret();
  EXPECT_EQ(robot->GetGunBone()->GetRotation().heading, 0.0f);
  level.player_object = Foe(vector3_c(10, 0, 0), 1);
  robot->FacePlayer();
  EXPECT_NEAR(robot->GetGunBone()->GetRotation().heading, k_pi / 2.0f, 1e-4f);
  level.player_object = nullptr;
}

TEST_F(RobotWeaponsTest, RotationObjectsTurnAtTheirRatesAndStopOnTheTarget) {
  robot_c* robot = Make("horiz_rotation_object turret rotspeed=0.2\n");
  // The turret has no parent: it turns in the model's frame, where the target lies 0.025 rad to the side.
  const vector3_c target(100.0f * std::sin(0.025f), 2.0f, 100.0f * std::cos(0.025f));
  const float expected[] = {0.01f, 0.02f, 0.025f, 0.025f};
  for (float heading : expected) {
    robot->AimRotationObjects(target);
    EXPECT_NEAR(robot->GetHorizontalObject()->GetRotation().heading, heading, 1e-5f);
  }
  const struct {
    vector3_c point;
    float pitch;
  } cases[] = {
      {vector3_c(0, 100, 10), -0.25f},  // high above: limited
      {vector3_c(0, -100, 10), 0.25f},  // far below: limited
      {vector3_c(0, 10.0f * std::tan(0.1f), 10), -0.1f},
      {vector3_c(10, 50, 1), 0.0f},     // 0.5 rad or more to the positive side: left alone
      {vector3_c(-10, 50, 1), -0.25f},  // the same to the negative side pitches
  };
  for (const auto& c : cases) {
    robot_c* pitcher = Make("vert_rotation_object turret rotspeed=100\n");
    pitcher->AimRotationObjects(c.point);
    EXPECT_NEAR(pitcher->GetVerticalObject()->GetRotation().pitch, c.pitch, 1e-4f) << c.point.y;
  }
}

TEST_F(RobotWeaponsTest, TheAimPointLeadsAMovingTarget) {
  const struct {
    float projectile_speed;
    float lead;
  } cases[] = {{100.0f, 0.2f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    robot_c* robot = Make("add_weapon twpn w\n");
    Frame(level.level_time + 0.05f);
    weapon_c* weapon = robot->GetMainWeapon();
    weapon->SetProjectileSpeed(c.projectile_speed);
    test_carrier_c* foe = Foe(vector3_c(0, 1, 20));
    foe->SetVelocity(vector3_c(5, 0, 0));
    robot->SetTarget(foe);
    robot->FireWeapon(weapon, 0, 1.0f);
    // The muzzle is the slot 1 up: the target is 20 away.
    EXPECT_NEAR((weapon->GetAimPoint() - vector3_c(5.0f * c.lead, 1, 20)).Length(), 0.0f, 1e-4f) << c.projectile_speed;
    robot->Kill();
  }
}

TEST_F(RobotWeaponsTest, TheTriggerHandsOverTheRobotsMultipliers) {
  robot_c* robot = Make("add_weapon twpn w\nweapon_speed_multiplier 2\n");
  Frame(0.05f);
  auto* weapon = static_cast<test_weapon_c*>(robot->GetMainWeapon());
  robot->SetTarget(Foe(vector3_c(0, 0, 20)));
  robot->FireWeapon(weapon, 0, 1.0f);
  EXPECT_EQ(weapon->GetState(), weapon_c::k_reloading);
  EXPECT_EQ(weapon->GetReloadMultiplier(), 2.0f);
  EXPECT_EQ(weapon->GetEffectiveReloadTime(), 1.0f);
  weapon->Process(2.1f);
  ASSERT_EQ(weapon->GetState(), weapon_c::k_ready);
  robot->FireWeapon(weapon, 0, 2.1f);
  EXPECT_EQ(weapon->shots, 1);
}

}  // namespace
