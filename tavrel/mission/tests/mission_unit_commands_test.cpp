/*
 * Calls the script commands that steer single units and checks their effect on the C++ objects.
 * Make creates an object of a class and returns its id, which the tests paste into Lua source.
 * Start sets up a waiting script, and Run then executes further Lua in it and returns the error
 * text, empty on success. Commands given an object of the wrong class mostly pass over it
 * silently, so many tests mix a fitting and an unfitting id in one call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level/parameter_scene.h"
#include "level/walk_path.h"
#include "mission/mission_objects.h"
#include "mission_objects_fixture.h"

namespace mission_test {
namespace {

using MissionUnitCommands = mission_objects_test_c;

TEST_F(MissionUnitCommands, SetWalkPathTakesTheFirstPathOfTheNameAndReadsOnlyBooleanFlags) {
  // The first scene's "road" is a scene instance, the second's a walk path.
  Unit("road", "class buil\n");
  Scene("first.sce", R"({"objects": [{"vob": "units/road.z3k"}]})");
  Scene("second.sce", R"({"objects": [{"path": "road", "points": [[0, 0, 0], [10, 0, 0]]}]})");
  const int32_t robot = Make("robo");
  Start("CreateObjectsFromSce('first.sce') CreateObjectsFromSce('second.sce') Wait(1000)");
  walk_path_c* road = FindMissionWalkPath(Host(), "road");
  // Checked first, because the two comparisons with road below would also hold if both sides were
  // null.
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(road, Host()->loaded_scenes.back()->FindObject("road"));
  auto* unit = Object<test_robot_c>(robot);
  // The name matches in any letter case. The arguments after the third are the start distance,
  // ground following and looping.
  ASSERT_EQ(Run("SetWalkPath(" + std::to_string(robot) + ", 'ROAD', 1, 2.5, 1, true)"), "");
  EXPECT_EQ(unit->GetWalkPath(), road);
  EXPECT_EQ(unit->GetPathStartDistance(), 2.5f);
  EXPECT_FALSE(unit->IsGroundFollowing());  // the number 1 is no boolean
  EXPECT_TRUE(unit->IsLooping());
  // Swaps the two flags and passes text as the distance, which reads as 0. The 2.5 of the first
  // call does not linger.
  ASSERT_EQ(Run("SetWalkPath(" + std::to_string(robot) + ", 'road', 1, 'x', true, 1)"), "");
  EXPECT_EQ(unit->GetPathStartDistance(), 0.0f);
  EXPECT_TRUE(unit->IsGroundFollowing());
  EXPECT_FALSE(unit->IsLooping());
  // Other classes are left alone.
  EXPECT_EQ(Run("SetWalkPath(1, 'road', 1)"), "");
}

// The tank stands in the speed list and gets a radius of its own, and neither raises an error. The
// robot's radius must still be 55 after the tank's call. SetDir is only checked to run without
// error.
TEST_F(MissionUnitCommands, SpeedScanningAndWeaponSpeedGoToRobotsOnly) {
  const int32_t robot = Make("robo"), tank = Make("tank");
  Start("Wait(1000)");
  const std::string ids = std::to_string(robot) + ", " + std::to_string(tank);
  ASSERT_EQ(Run("SetMovementSpeed({" + ids + "}, 7) SetScanningRadius(" + std::to_string(robot) +
                ", 55) SetWeaponSpeedMultiplier(" + std::to_string(robot) + ", 3) SetScanningRadius(" +
                std::to_string(tank) + ", 1) SetDir(" + std::to_string(robot) + ", 90)"),
            "");
  auto* unit = Object<test_robot_c>(robot);
  // One SetMovementSpeed call changes both the current limit and the maximum.
  EXPECT_EQ(unit->GetCurrentMaxSpeed(), 7.0f);
  EXPECT_EQ(unit->GetMaxSpeed(), 7.0f);
  EXPECT_EQ(unit->GetScanningRadius(), 55.0f);
  EXPECT_EQ(unit->GetWeaponSpeedMultiplier(), 3.0f);
}

// The level logs its calls in order. Without an id the command goes to the level; with one it goes
// to that object and adds no "level" entry. The curtains follow the number in both forms: 0 gives
// "no curtains", anything else here "curtains".
TEST_F(MissionUnitCommands, DisableSteeringForTheLevelOrOneObjectWithTheCurtains) {
  const int32_t tank = Make("tank");
  Start("Wait(1000)");
  ASSERT_EQ(Run("DisableSteering(1)"), "");
  EXPECT_EQ(Level()->steering, (std::vector<std::string>{"level 1", "curtains"}));
  // Set directly, so that the 0 read afterwards can only come from the script's call.
  Object(tank)->DisableSteering(1);
  ASSERT_EQ(Run("DisableSteering(0, " + std::to_string(tank) + ")"), "");
  EXPECT_EQ(Object(tank)->IsSteeringDisabled(), 0u);
  // 2.7 is cut to 2. The unknown id 999 raises no error and still logs "curtains", which is why
  // the list ends with two of them.
  ASSERT_EQ(Run("DisableSteering(2.7, " + std::to_string(tank) + ") DisableSteering(1, 999)"), "");
  EXPECT_EQ(Object(tank)->IsSteeringDisabled(), 2u);
  EXPECT_EQ(Level()->steering,
            (std::vector<std::string>{"level 1", "curtains", "no curtains", "curtains", "curtains"}));
}

// Robots are picked out when the convoy is created: the building is dropped from the member list
// at once, while a destroyed robot is passed over later, at each step.
TEST_F(MissionUnitCommands, ConvoysFollowTheLastMemberStillStanding) {
  const int32_t first = Make("robo"), building = Make("buil"), second = Make("robo");
  Start("Wait(1000)");
  ASSERT_EQ(Run("CreateConvoy({" + std::to_string(first) + ", " + std::to_string(building) + ", " +
                std::to_string(second) + "}, 10)"),
            "");
  ASSERT_EQ(Host()->convoys.size(), 1u);
  EXPECT_EQ(Host()->convoys[0].members, (std::vector<int32_t>{first, second}));
  Step(0.1f);
  auto* leader = Object<test_robot_c>(first);
  auto* follower = Object<test_robot_c>(second);
  EXPECT_TRUE(leader->followed.empty());
  EXPECT_EQ(follower->followed, (std::vector<std::pair<int32_t, float>>{{first, 10.0f}}));
  leader->SetDestroyedRatio(1.0f);
  Step(0.2f);
  // With the leader destroyed there is nobody ahead to follow, so the step adds no order and the
  // count stays at the one from the first step.
  EXPECT_EQ(follower->followed.size(), 1u);  // it leads now
  // A convoy of no robots is not kept; an unknown id keeps nothing of the call.
  ASSERT_EQ(Run("CreateConvoy({" + std::to_string(building) + "}, 1)"), "");
  EXPECT_EQ(Run("CreateConvoy({" + std::to_string(first) + ", 999}, 1)"), "CreateConvoy(): object not found");
  EXPECT_EQ(Host()->convoys.size(), 1u);
}

// Repeated ids are not merged, so 70000 entries of one robot exceed the member limit, and the call
// fails as a whole. The same robot may however belong to many convoys, which lets the test fill
// the host up to its limit with convoys of one. The next call is refused and the count stays put.
TEST_F(MissionUnitCommands, ConvoysAndTheirMembersAreBounded) {
  const std::string robot = std::to_string(Make("robo"));
  Start("Wait(1000)");
  // One table naming the same robot again and again: nothing of it is kept.
  EXPECT_EQ(Run("local t = {} for i = 1, 70000 do t[i] = " + robot + " end CreateConvoy(t, 1)"),
            "CreateConvoy(): too many convoy members");
  EXPECT_TRUE(Host()->convoys.empty());
  ASSERT_EQ(
      Run("for i = 1, " + std::to_string(mission_script_c::k_max_convoys) + " do CreateConvoy({" + robot + "}, 1) end"),
      "");
  EXPECT_EQ(Run("CreateConvoy({" + robot + "}, 1)"), "CreateConvoy(): too many convoys");
  EXPECT_EQ(Host()->convoys.size(), mission_script_c::k_max_convoys);
}

// The aircraft is looked up at each call: the first finds none and passes without error, the
// second reaches the one set in between.
TEST_F(MissionUnitCommands, UserGunPowerGoesToThePlayersAircraft) {
  Start("Wait(1000)");
  ASSERT_EQ(Run("SetUserGunPower(250)"), "");  // no aircraft: nothing
  level_->player_aircraft = Object(Make("usrp"));
  ASSERT_EQ(Run("SetUserGunPower(250)"), "");
  EXPECT_EQ(level_->player_aircraft->GetShotPower(), 250.0f);
}

}  // namespace
}  // namespace mission_test

namespace mission_test {
namespace {

// Gives one aircraft patrol, guard and attack orders in turn, each replacing the state of the one
// before. The tank in the patrol list is passed over without an error.
TEST_F(MissionUnitCommands, AiAircraftOrders) {
  const int32_t plane = Make("aipl"), a = Make("tank"), b = Make("tank"), c = Make("tank"), tank = Make("tank");
  auto* pilot = Object<test_ai_plane_c>(plane);
  ASSERT_NE(pilot, nullptr);
  ASSERT_NE(pilot->GetTracker(), nullptr);
  Start("Wait(1000)");
  const std::string p = std::to_string(plane);
  // The centre is a Lua table of x, y and z, so {1, 2, 3} gives a y of 2.
  ASSERT_EQ(Run("PatrolArea({" + p + ", " + std::to_string(tank) + "}, {1, 2, 3}, 40)"), "");
  EXPECT_EQ(pilot->GetState(), game_object_plane_ai2_c::k_patrol);
  EXPECT_EQ(pilot->GetPatrolCentre().y, 2.0f);
  EXPECT_EQ(pilot->GetPatrolRadius(), 40.0f);

  // Guarding nothing does nothing.
  ASSERT_EQ(Run("GuardObject(" + p + ", 999, 50)"), "");
  EXPECT_EQ(pilot->GetState(), game_object_plane_ai2_c::k_patrol);
  ASSERT_EQ(Run("GuardObject(" + p + ", " + std::to_string(tank) + ", 50)"), "");
  EXPECT_EQ(pilot->GetState(), game_object_plane_ai2_c::k_guard);
  EXPECT_EQ(pilot->GetGuardedObject(), Object(tank));
  EXPECT_EQ(pilot->GetGuardDistance(), 50.0f);

  // One order on the first target, the others added to the list.
  ASSERT_EQ(Run("AttackTarget(" + p + ", {" + std::to_string(a) + ", 999, " + std::to_string(b) + ", " +
                std::to_string(c) + "})"),
            "");
  EXPECT_EQ(pilot->GetState(), game_object_plane_ai2_c::k_attack);
  // Must stop the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(pilot->GetTracker()->GetCommands().empty());
  EXPECT_EQ(pilot->GetTracker()->GetCommands().front().type, flight_command_t::k_trace);
  EXPECT_EQ(pilot->GetTracker()->GetCommands().front().object.Get(), Object(a));
  EXPECT_EQ(pilot->GetTargets(), (std::vector<game_object_c*>{Object(b), Object(c)}));
  // No target: no effect.
  ASSERT_EQ(Run("AttackTarget(" + p + ", 999) AttackTarget(" + p + ", {})"), "");
  EXPECT_EQ(pilot->GetTargets().size(), 2u);
}

}  // namespace
}  // namespace mission_test
