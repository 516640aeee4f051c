/*
 * Drives the CreateObjectsFromSce command end to end. Unit and Scene first write the unit and
 * scene files into the test's directory, Start begins a mission, and Run executes the Lua and
 * gives back its error text, or an empty string on success. The tests then look at what the
 * command left: game objects in the manager, and control points, walk paths and loaded scenes in
 * the host. Ids come back through Lua globals, which Number reads and Object casts to the
 * fixture's classes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level/control_point_object.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"
#include "mission/mission_objects.h"
#include "mission_objects_fixture.h"

namespace mission_test {
namespace {

using MissionSceneObjects = mission_objects_test_c;

// The last extension gives way to .txt and a leading "d:" is dropped, while backslashes stay as
// they are. A dot in a folder name is no extension: "units.v2/tank" only gains .txt, and
// "tank.old.z3k" loses just its last part.
TEST_F(MissionSceneObjects, DescriptionFileLiesBesideTheSceneFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"data\\units\\tank.z3k", "data\\units\\tank.txt"}, {"d:data/units/tank.z3k", "data/units/tank.txt"},
      {"units.v2/tank", "units.v2/tank.txt"},             {"tank.old.z3k", "tank.old.txt"},
  };
  for (const auto& [scene, description] : cases) EXPECT_STREQ(DescriptionFileOf(scene).GetData(), description);
}

// With no "vob" entry there is no table to return, so the script gets nil. The control point and
// the path are still handed to the host.
TEST_F(MissionSceneObjects, ASceneWithoutInstancesStillJoinsTheLevel) {
  Scene("empty.sce", R"({"objects": [{"control_point": "Gate", "position": [1, 2, 3]},
                                      {"path": "road", "points": [[0, 0, 0], [10, 0, 0]]}]})");
  Start("Wait(1000)");
  ASSERT_EQ(Run("r = CreateObjectsFromSce('empty.sce')"), "");
  EXPECT_EQ(Global("r"), "nil");
  ASSERT_EQ(Host()->control_points.size(), 1u);
  EXPECT_STREQ(Host()->control_points[0]->control_point->name.GetData(), "Gate");
  ASSERT_EQ(Host()->loaded_scenes.size(), 1u);
  EXPECT_NE(FindMissionWalkPath(Host(), "road"), nullptr);
  EXPECT_EQ(level_->debug_scene->GetObjectCount(), 1u);  // the path's markers
}

// Each params row is a type number, a key and a value; here 1 goes with numbers, 2 with booleans,
// 4 with text and 7 with vectors. A row counts only when both type and key fit.
TEST_F(MissionSceneObjects, InstanceKeysConfigureTheObjectAsItsClass) {
  Unit("rover", "class robo_t\n");
  Unit("hut", "energy 3\n");
  Unit("carrier", "class bigp\n");
  // The rover names the path "road" although the description lists it last.
  Scene("level.sce", R"({"objects": [
      {"control_point": "Gate", "position": [7, 8, 9]},
      {"vob": "units/rover.z3k", "params": [
          [1, "speed", 12], [1, "Speed", 99], [4, "speed", "5"], [4, "path", "road"], [2, "move_on_path", true],
          [2, "drop_on_ground", true], [1, "path_time_offset", 0.5], [2, "stay_on_path", true],
          [1, "damage_modifier", 2], [1, "scanning_radius", 50], [7, "random_path_offset", [1, 2, 3]],
          [2, "ignore_friendly_fire", true], [4, "run_to_point", "gATE"], [2, "visible", false],
          [2, "vulnerability", false], [1, "process_lod", 100], [1, "visibility_lod", 200],
          [4, "on_destroyed_script", "Boom"]]},
      {"vob": "units\\hut.z3k", "params": [[2, "visible", false]]},
      {"vob": "units/carrier.z3k", "params": [[2, "visible", false], [4, "on_destroyed_script", "Boom"]]},
      {"path": "road", "points": [[0, 0, 0], [10, 0, 0]]}]})");
  Start("Wait(1000)");
  ASSERT_EQ(Run("t = CreateObjectsFromSce('level.sce')"), "");
  // Number reads globals only, so the table's entries are copied out first. The keys are file
  // names without folder or extension, whichever slash the scene uses.
  ASSERT_EQ(Run("rover, hut, carrier = t.rover, t.hut, t.carrier"), "");

  auto* rover = Object<test_robot_c>(int32_t(Number("rover")));
  ASSERT_NE(rover, nullptr);
  EXPECT_STREQ(rover->GetName().GetData(), "rover");
  EXPECT_EQ(rover->init.params_id, 0x20202020u);
  EXPECT_EQ(rover->init.text, "units/rover.txt");
  EXPECT_EQ(rover->GetScriptState(), Lua());
  // Three rows compete: 99 is under "Speed" and "5" is text, so neither replaces the number 12
  // under "speed".
  EXPECT_EQ(rover->GetCurrentMaxSpeed(), 12.0f);
  EXPECT_EQ(rover->GetWalkPath(), FindMissionWalkPath(Host(), "road"));
  EXPECT_TRUE(rover->IsGroundFollowing());
  EXPECT_EQ(rover->GetPathStartDistance(), 0.5f);
  EXPECT_FALSE(rover->IsLooping());
  EXPECT_TRUE(rover->IsFollowingPathwayInAttack());
  EXPECT_EQ(rover->GetWeaponDamageMultiplier(), 2.0f);
  EXPECT_EQ(rover->GetScanningRadius(), 50.0f);
  EXPECT_EQ(rover->GetAttackAreaRadius(), 400.0f);  // -1 keeps the robot's own
  EXPECT_EQ(rover->RandomPathOffset().z, 3.0f);
  EXPECT_TRUE(rover->OnlyEnemiesHurt());
  ASSERT_TRUE(rover->IsRunningToPoint());
  // Control point names match regardless of case: "gATE" finds "Gate" at (7, 8, 9), so y is 8.
  EXPECT_EQ(rover->GetRunToPoint().y, 8.0f);
  EXPECT_FALSE(rover->IsVisible());
  EXPECT_FALSE(rover->IsVulnerable());
  EXPECT_EQ(rover->GetProcessingDistance(), 100.0f);
  EXPECT_EQ(rover->GetSecondDistance(), 200.0f);
  EXPECT_EQ(rover->GetDestroyReceivers(), std::vector<string_c>{string_c("Boom")});

  // No class line: a building, with the distances' -1 written.
  auto* hut = Object<test_building_c>(int32_t(Number("hut")));
  ASSERT_NE(hut, nullptr);
  EXPECT_FALSE(hut->IsVisible());
  EXPECT_EQ(hut->GetProcessingDistance(), -1.0f);
  EXPECT_EQ(hut->GetSecondDistance(), -1.0f);

  // A big plane without a path gets nothing.
  auto* carrier = Object<test_big_plane_c>(int32_t(Number("carrier")));
  ASSERT_NE(carrier, nullptr);
  // The same "visible" row that hid the hut has no effect here.
  EXPECT_TRUE(carrier->IsVisible());
  EXPECT_TRUE(carrier->GetDestroyReceivers().empty());
}

// The later of the two keys decides the class, provided the script file has a class line. The
// first object reads robo from robot.txt and then becomes bigp; the second goes the other way; the
// third stays bigp because classless.txt names no class.
TEST_F(MissionSceneObjects, ClassAndScriptFileInEitherOrderAndRepeatedNames) {
  Unit("a", "class buil\n");
  test_support::WriteText(dir_ + "/robot.txt", "energy 1\nclass robo_t\n");
  test_support::WriteText(dir_ + "/classless.txt", "energy 1\n");
  Scene("order.sce", R"({"objects": [
      {"vob": "units/a.z3k", "params": [[4, "script_file", "robot.txt"], [4, "class", "bigp"]]},
      {"vob": "units/a.z3k", "params": [[4, "class", "bigp"], [4, "script_file", "robot.txt"]]},
      {"vob": "units/a.z3k", "params": [[4, "class", "bigp"], [4, "script_file", "classless.txt"]]}]})");
  Start("Wait(1000)");
  ASSERT_EQ(Run("t = CreateObjectsFromSce('order.sce') n = 0 for k, v in pairs(t) do n = n + 1 end"), "");
  EXPECT_EQ(Objects()->GetGameObject(1)->GetClassId(), MakeClassId("bigp"));
  EXPECT_EQ(Objects()->GetGameObject(2)->GetClassId(), MakeClassId("robo"));
  EXPECT_EQ(Objects()->GetGameObject(3)->GetClassId(), MakeClassId("bigp"));
  // The overriding class key leaves the script file in place as the object's text.
  EXPECT_EQ(Object<test_big_plane_c>(1)->init.text, "robot.txt");
  // One name, one entry: the last object's.
  EXPECT_EQ(Number("n"), 1.0);
  ASSERT_EQ(Run("a = t.a"), "");
  EXPECT_EQ(Number("a"), 3.0);
}

// Objects are made one by one with nothing rolled back: when second.txt cannot be found, the first
// object and the loaded scene both stay.
TEST_F(MissionSceneObjects, AMissingDescriptionLeavesTheObjectsMadeBefore) {
  Unit("first", "class buil\n");
  // A null description writes the scene file alone, which is what makes the load fail.
  Unit("second", nullptr);
  Scene("broken.sce", R"({"objects": [{"vob": "units/first.z3k"}, {"vob": "units/second.z3k"}]})");
  Start("Wait(1000)");
  const std::string error = Run("CreateObjectsFromSce('broken.sce')");
  EXPECT_NE(error.find("file_error_c"), std::string::npos) << error;
  EXPECT_NE(error.find("second.txt"), std::string::npos) << error;
  EXPECT_EQ(Objects()->GetObjectCount(), 1u);
  EXPECT_EQ(Host()->loaded_scenes.size(), 1u);
  const std::string missing = Run("CreateObjectsFromSce('gone.sce')");
  EXPECT_NE(missing.find("gone.sce"), std::string::npos) << missing;
  EXPECT_EQ(Run("CreateObjectsFromSce()"), "CreateObjectsFromSce(): missing name");
}

// Two separate limits are tested: scenes per mission and objects in the level. Each load of
// huts.sce adds one scene and two objects.
TEST_F(MissionSceneObjects, ScenesAndTheirObjectsAreBounded) {
  Unit("hut", "class buil\n");
  Scene("huts.sce", R"({"objects": [{"control_point": "Gate", "position": [1, 2, 3]},
                                     {"vob": "units/hut.z3k"}, {"vob": "units/hut.z3k"}]})");
  Start("Wait(1000)");
  const size_t scenes = mission_script_c::k_max_scenes;
  ASSERT_EQ(Run("for i = 1, " + std::to_string(scenes) + " do CreateObjectsFromSce('huts.sce') end"), "");
  // The refused load adds neither a scene nor objects, so the counts below stay at exactly the
  // limit and twice the limit.
  EXPECT_EQ(Run("CreateObjectsFromSce('huts.sce')"), "CreateObjectsFromSce(): too many scenes");
  EXPECT_EQ(Host()->loaded_scenes.size(), scenes);
  EXPECT_EQ(Objects()->GetObjectCount(), 2 * scenes);
  // In a new mission of the same level two more objects would not fit: nothing of the scene joins the level.
  Start("Wait(1000)");
  while (Objects()->GetObjectCount() < mission_script_c::k_max_objects - 1) Make("tank");
  // One place is left and the scene needs two. The command refuses before making the first hut, so
  // the count does not move, and before the control point reaches the host.
  EXPECT_EQ(Run("CreateObjectsFromSce('huts.sce')"), "CreateObjectsFromSce(): too many objects");
  EXPECT_EQ(Objects()->GetObjectCount(), mission_script_c::k_max_objects - 1);
  EXPECT_TRUE(Host()->loaded_scenes.empty());
  EXPECT_TRUE(Host()->control_points.empty());
}

}  // namespace
}  // namespace mission_test
