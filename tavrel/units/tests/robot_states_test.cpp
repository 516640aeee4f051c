/*
 * Checks the robot's state machine and what drives it: state requests, target scans, damage,
 * dying, and the work done each frame on tracks and wheels. StepStateMachine and Process take the
 * current time, not the length of a step; the robot derives the step from its last update. A
 * request waits for the next step, so several tests step twice before they look at the state.
 * Where a delay or a frame's work depends on the level, level_time is set before the call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "level/walk_path.h"
#include "robot_fixture.h"
#include "world/event_scheduler.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

// Gives the robot one weapon. Without any, a scan chooses no target even when an enemy is in plain
// sight.
constexpr char k_armed[] = "add_weapon twpn w\n";

class RobotStatesTest : public robot_test_c {};

TEST_F(RobotStatesTest, RequestsTakeEffectAtTheNextStepAndTheLastOneWins) {
  robot_c* robot = Make(k_armed);
  test_carrier_c* foe = Foe(vector3_c(0, 0, 12.5f));
  robot->SetTarget(foe);
  // Attack then Patrol in one frame: Patrol, which is current, is not entered again and keeps the target.
  robot->RequestState(k_robot_attack);
  robot->RequestState(k_robot_patrol);
  EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_patrol);
  robot->StepStateMachine(0.1f);
  EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_patrol);
  EXPECT_EQ(robot->GetTarget(), foe);
  robot->RequestState(k_robot_attack);
  robot->StepStateMachine(0.2f);
  EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_attack);
  EXPECT_EQ(robot->GetTarget(), foe);
  // Entering Patrol drops the target.
  robot->RequestState(k_robot_patrol);
  robot->StepStateMachine(0.3f);
  EXPECT_EQ(robot->GetTarget(), nullptr);
}

TEST_F(RobotStatesTest, AStepAfterAPauseIsAtMostAFifthOfASecond) {
  robot_c* robot = Make("max_speed 10\n");
  robot->SetRunToPoint(vector3_c(100, 0, 0));
  // Pairs of time and expected x at speed 10. The first step covers 0.5; the second follows a gap
  // of 2 s, counted as 0.2, and adds only 2 instead of 20.
  const float cases[][2] = {{0.05f, 0.5f}, {2.05f, 2.5f}};
  for (const auto& c : cases) {
    robot->StepStateMachine(c[0]);
    EXPECT_NEAR(robot->GetPosition().x, c[1], 1e-4f) << c[0];
  }
}

TEST_F(RobotStatesTest, StopShootingHoldsFireForOneSecond) {
  robot_c* robot = Make(k_armed);
  // Sets the robot's own time to 10, from which the hold is counted. It lasts to 11.0 inclusive
  // and is over at 11.05.
  robot->StepStateMachine(10.0f);
  event_t stop;
  stop.code = 6;
  robot->OnEvent(stop);
  const struct {
    float time;
    bool held;
  } cases[] = {{10.5f, true}, {11.0f, true}, {11.05f, false}};
  for (const auto& c : cases) {
    robot->StepStateMachine(c.time);
    EXPECT_EQ(robot->IsHoldingFire(), c.held) << c.time;
  }
}

TEST_F(RobotStatesTest, TheTargetIsKeptUpToTheScanningRadius) {
  const struct {
    float distance;
    int32_t state;
  } cases[] = {{50.0f, k_robot_attack}, {50.01f, k_robot_patrol}};
  for (const auto& c : cases) {
    robot_c* robot = Make(std::string(k_armed) + "scanning_radius 50\n");
    test_carrier_c* foe = Foe(vector3_c(0, 0, c.distance));
    robot->SetState(k_robot_attack);
    robot->SetTarget(foe);
    robot->StepStateMachine(robot->GetLastUpdateTime() + 0.05f);
    // The first step can find the target too far away and ask for Patrol; the change itself needs
    // this second one.
    robot->StepStateMachine(robot->GetLastUpdateTime() + 0.05f);
    EXPECT_EQ(robot->GetStateMachine().GetState(), c.state) << c.distance;
  }
}

TEST_F(RobotStatesTest, TheScanChoosesAVisibleEnemyThatAFriendHides) {
  const struct {
    const char* name;
    const char* script;
    bool friend_between;
    bool friend_dead;
    bool found;
  } cases[] = {
      {"in sight", k_armed, false, false, true},
      {"hidden by a friend", k_armed, true, false, false},
      {"a dead friend hides nothing", k_armed, true, true, true},
      {"no weapons", "", false, false, false},
  };
  for (const auto& c : cases) {
    // The robot looks down on the enemy, past the plate of the friend between them.
    robot_c* robot = Make(c.script, vector3_c(0, 10, 0));
    test_carrier_c* foe = Foe(vector3_c(0, 0, 0));
    robot_c* other = c.friend_between ? Make("", vector3_c(0, 5, 0)) : nullptr;
    if (c.friend_dead) other->Kill();
    robot->ScanForTargets();
    EXPECT_EQ(robot->GetTarget(), c.found ? foe : nullptr) << c.name;
    robot->StepStateMachine(0.05f);
    EXPECT_EQ(robot->GetStateMachine().GetState(), c.found ? k_robot_attack : k_robot_patrol) << c.name;
    // Everyone from this case is killed, so that no live friend or enemy is left to take part in
    // the next one.
    robot->Kill();
    if (other) other->Kill();
    // Dead, but filed in the octree still: the next robot's scan must pass over it.
    foe->Kill();
  }
}

TEST_F(RobotStatesTest, DamageByAttackerAndTheDyingStateUntilAgony) {
  robot_c* robot = Make("destruction_delay 2\n");
  test_carrier_c* enemy = Foe(vector3_c(0, 0, -10));
  test_carrier_c* ally = Foe(vector3_c(0, 0, 10), 1);
  const struct {
    game_object_c* attacker;
    // Energy starts at 1. A hit of 0.1 costs 0.1 from no attacker or an enemy, but only 0.005 from
    // an ally, a twentieth: 0.9, 0.895, 0.795.
    float energy;
  } cases[] = {{nullptr, 0.9f}, {ally, 0.895f}, {enemy, 0.795f}};
  for (const auto& c : cases) {
    robot->ApplyDamage(vector3_c(), 0.1f, c.attacker, hit_desc_t());
    EXPECT_NEAR(robot->GetEnergy(), c.energy, 1e-5f);
  }
  // The enemy at z = -10 struck last, so the direction points to +z. The ally's hit from the other
  // side would have given -1.
  EXPECT_NEAR(robot->GetHitDirection().z, 1.0f, 1e-3f);
  level.level_time = 1.0f;
  // More than the energy left, at level time 1. With a destruction delay of 2 the robot is dying
  // until 3, which the times 1.05 and 2.95 check from both ends.
  robot->ApplyDamage(vector3_c(), 5.0f, enemy, hit_desc_t());
  const vector3_c place = robot->GetPosition();
  for (float time : {1.05f, 2.95f}) {
    level.level_time = time;
    robot->Process(time);
    EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_dying) << time;
    // A dying robot must not pick a target, though the enemy is still there.
    robot->ScanForTargets();
    EXPECT_EQ(robot->GetTarget(), nullptr);
  }
  EXPECT_EQ(robot->GetPosition(), place);
  // Dying for the delay: destroyed, then Agony, and still in the manager.
  level.level_time = 3.0f;
  robot->Process(3.0f);
  // The call at 3.0 ends the delay and destroys the robot; Agony is entered only at this next one.
  robot->Process(3.05f);
  EXPECT_EQ(robot->GetStateMachine().GetState(), k_robot_agony);
  EXPECT_FALSE(robot->IsDead());
  EXPECT_EQ(robot->GetOctreeNode(), nullptr);
}

TEST_F(RobotStatesTest, ScansRunWithinTheirDelays) {
  robot_c* robot = Make(std::string(k_armed) + "scanning_radius 50\n");
  test_carrier_c* foe = Foe(vector3_c(0, 0, 20));
  // The first scan comes within 0.2 seconds, each next one 0.1 to 0.2 seconds after the last.
  level.scheduler->Run(0.2f);
  EXPECT_EQ(robot->GetTarget(), foe);
  // Exactly one scan is waiting: each scan queues its successor, and a second entry would mean two
  // chains running side by side.
  EXPECT_EQ(level.scheduler->GetQueuedCount(), 1u);
  // The octree files an object by the box it had when inserted, so a moved one is taken out and
  // put in again. At 80 the enemy is outside the radius of 50.
  octree_c::Remove(foe);
  foe->SetPosition(vector3_c(0, 0, 80));
  manager->GetOctree()->Insert(foe, foe->GetWorldBoundingBox());
  // The first scan ran by 0.2 at the latest and the next follows within 0.2, so it is due by 0.4;
  // the small excess allows for rounding.
  level.scheduler->Run(0.4001f);
  EXPECT_EQ(robot->GetTarget(), nullptr);
}

}  // namespace

namespace {

// A material with one colour map, whose transform the tracks scroll.
class mapped_material_c : public material_c {
 public:
  explicit mapped_material_c(const char* _name) : material_c(_name, nullptr) {
    ReplaceMap(color_maps[0], new still_map_c(texture_def_c("tracks.png"), nullptr));
  }
};

float Scroll(material_c* _material) {
  const matrix4x3_c* transform = _material->GetColorMap(0)->GetTransform();
  // A map that was never scrolled may have no transform, which counts as 0.
  return transform ? transform->m[2][1] : 0.0f;
}

TEST_F(RobotStatesTest, TheOuterTrackScrollsFasterInATurn) {
  auto* tank = new aggregate_c(string_c("tank"), nullptr);
  auto* treads = new geom_object_c("treads", nullptr);
  // The tracks line of the script finds the object and its two materials by these names.
  treads->AddSurface(new mapped_material_c("left"));
  treads->AddSurface(new mapped_material_c("right"));
  tank->AddObject(treads);
  systems.resources.Add("tank.z3k", tank);
  const struct {
    bool moving;
    float left, right;
  } cases[] = {{false, 0.0f, 0.0f}, {true, 0.6f, 0.3f}};
  for (const auto& c : cases) {
    // Each case has its own parameter set, t0 or t1, and bypasses Make because the tank needs
    // another model.
    Script(k_robot, c.moving ? "t1" : "t0", "geometry_model tank.z3k\ntracks treads left right 4\nmax_speed 10\n");
    auto* robot = Object<robot_c>(Add(k_robot, c.moving ? "t1" : "t0"));
    ASSERT_NE(robot->GetLeftTrackMaterial(), nullptr);
    // Running to a point keeps the set-up speed, three quarters of the maximum; standing stops.
    if (c.moving) robot->SetRunToPoint(vector3_c(0, 0, 1000));
    // The left track is the outer one in this turn and scrolls twice as far as the right, 0.6
    // against 0.3.
    robot->SetTurn(0.9f, 1.0f);
    level.level_time = 0.1f;
    robot->Process(0.1f);
    EXPECT_NEAR(Scroll(robot->GetLeftTrackMaterial()), c.left, 1e-5f) << c.moving;
    EXPECT_NEAR(Scroll(robot->GetRightTrackMaterial()), c.right, 1e-5f) << c.moving;
    robot->Kill();
  }
}

}  // namespace

namespace {

TEST_F(RobotStatesTest, BrokenLengthsAndRadiiStandStillInsteadOfHanging) {
  // A wheel's turn is the distance over its radius, which has no usable result for these values.
  // The wheel must then stay unturned while the robot itself still drives on.
  for (const char* radius : {"0", "-1", "nan"}) {
    level.level_time = 0.0f;
    robot_c* robot = Make(std::string("wheel_object_vert gun\nwheel_radius ") + radius + "\nmax_speed 10\n");
    robot->SetRunToPoint(vector3_c(0, 0, 1000));
    for (float time : {0.05f, 0.1f, 0.15f}) {
      level.level_time = time;
      robot->Process(time);
    }
    // Object 1 of the fixture's model is "gun", after the hull plate; the script names it as the
    // wheel.
    const euler_c wheel = static_cast<aggregate_c*>(robot->GetModel())->GetObjects()[1]->GetRotation();
    EXPECT_EQ(wheel.pitch, 0.0f) << radius;
    EXPECT_GT(robot->GetPosition().z, 0.0f) << radius;
  }
  // A walk path without length is ridden at its end.
  walk_path_c point;
  // A single key gives length 0. The first step must count the path as finished and stop the
  // robot, with a position that is still a finite number.
  point.AddKey(vector3_c(3, 0, 4), false);
  point.ComputeLength();
  robot_c* robot = Make("");
  robot->SetWalkPath(&point, true, false, 0.0f, false);
  robot->StepStateMachine(0.05f);
  EXPECT_TRUE(robot->IsPathFinished());
  EXPECT_EQ(robot->GetVelocity().Length(), 0.0f);
  EXPECT_TRUE(std::isfinite(robot->GetPosition().x));
}

}  // namespace
