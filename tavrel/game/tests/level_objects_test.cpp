// The game's own buildings and robots scattered over a geometry's points in a standing level.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "buildings/building.h"
#include "core/file_error.h"
#include "core/ofs_file.h"
#include "../../shell/tests/point_geometry.h"
#include "game_fixture.h"
#include "shell/objects_from_geometry.h"
#include "units/robot.h"
#include "world/param_registry.h"
#include "z3k/material.h"

namespace game_test {
namespace {

using part_t = point_part_t;

class LevelObjects : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    file_ = dir_ + "/field.z3k";
    Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n");
    level_->Enter("mission.lua");
    // Both classes take one small model from their parameter scripts.
    SaveUnitModel(dir_ + "/unit.z3k");
    for (const auto& [type, set] : {std::pair{"buil", "0001"}, std::pair{"robo", "robo"}}) {
      const std::string script = dir_ + "/" + type + "_" + set + ".txt";
      test_support::WriteText(script, "geometry_model " + dir_ + "/unit.z3k\n");
      GetParamRegistry().GetParams(MakeClassId(type), MakeClassId(set))->AddString(MakeClassId("scr "), script.c_str());
    }
  }
  void TearDown() override {
    level_->Leave();
    game_test_c::TearDown();
  }

  void Save(const std::vector<std::vector<part_t>>& _meshes) { SavePointGeometry(file_, _meshes); }
  void Scatter(const std::string& _file) {
    CreateObjectsFromGeometry(*level_->object_manager, _file.c_str(), vector3_c(10, 20, 30), vector3_c(1, 0, 0), 1.0f,
                              1.0f);
  }
  std::vector<game_object_c*> Objects() {
    // In id order, which is the order they were made in.
    std::vector<int32_t> ids;
    for (const char* type : {"buil", "robo"}) level_->object_manager->GetObjectIdsOfClass(MakeClassId(type), ids);
    std::sort(ids.begin(), ids.end());
    std::vector<game_object_c*> objects;
    for (int32_t id : ids) objects.push_back(dynamic_cast<game_object_c*>(level_->object_manager->GetGameObject(id)));
    return objects;
  }

  std::string file_;
};

TEST_F(LevelObjects, EachPointBecomesARealBuildingOrRobot) {
  // The second part of the first mesh has no surface and is skipped; "buil" stands without points.
  Save({{{"buil0001", {{1, 0, 0}}}, {"", {{5, 5, 5}}}, {"robo", {{0, 0, 2}, {0, 1, 0}}}}, {{"buil", {}}}});
  Scatter(file_);
  const std::vector<game_object_c*> objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  // Heading 90 degrees turns +z into +x and +x into -z; the position moves everything.
  const struct {
    const char *class_name, *params;
    vector3_c position;
    bool building;
  } expected[] = {{"buil", "0001", {10, 20, 29}, true},
                  {"robo", "robo", {12, 20, 30}, false},
                  {"robo", "robo", {10, 21, 30}, false}};
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(objects[i]->GetClassId(), MakeClassId(expected[i].class_name));
    EXPECT_EQ(objects[i]->GetParamsId(), MakeClassId(expected[i].params));
    EXPECT_EQ(dynamic_cast<building_c*>(objects[i]) != nullptr, expected[i].building);
    EXPECT_EQ(dynamic_cast<robot_c*>(objects[i]) != nullptr, !expected[i].building);
    const vector3_c at = objects[i]->GetPosition();
    EXPECT_NEAR(at.x, expected[i].position.x, 1e-4);
    EXPECT_NEAR(at.y, expected[i].position.y, 1e-4);
    EXPECT_NEAR(at.z, expected[i].position.z, 1e-4);
  }
}

TEST_F(LevelObjects, EmptyGeometriesUnknownClassesAndMissingFiles) {
  Save({});
  Scatter(file_);
  EXPECT_TRUE(Objects().empty());

  // The robot before the unknown class stays; the geometry is given back (else the leak check fails).
  Save({{{"robo", {{0, 0, 0}}}, {"xxxxyyyy", {{1, 1, 1}}}}});
  EXPECT_EQ(Thrown([&] { Scatter(file_); }), "Cannot add object of class with ID: xxxx");
  EXPECT_EQ(Objects().size(), 1u);

  EXPECT_THROW(Scatter(file_ + ".gone"), file_error_c);
}

// A mission that makes the game's own aircraft, robot and building through its description files.
class LevelMissionObjects : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    WriteClasses({"aipl", "robo", "buil", "usrp"});
  }
  std::string Create(const char* _type, const char* _at) { return game_test_c::Create(_type, _at) + "\n"; }
  static constexpr const char* k_area = "GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n";
};

TEST_F(LevelMissionObjects, MakesRealObjectsAndTheOnePlayer) {
  Mission(std::string(k_area) + Create("aipl", "{0, 100, 0}") + Create("robo", "{10, 0, 0}") +
          Create("buil", "{20, 0, 0}") + Create("usrp", "{0, 50, 0}"));
  level_->Enter("mission.lua");
  gom_c& objects = *level_->object_manager;
  for (const char* type : {"aipl", "robo", "buil", "usrp"}) {
    std::vector<int32_t> ids;
    EXPECT_EQ(objects.GetObjectIdsOfClass(MakeClassId(type), ids), 1) << type;
  }
  // Ids in the order the mission made them.
  EXPECT_NE(dynamic_cast<game_object_plane_ai2_c*>(level_->object_manager->GetGameObject(1)), nullptr);
  EXPECT_NE(dynamic_cast<robot_c*>(level_->object_manager->GetGameObject(2)), nullptr);
  EXPECT_NE(dynamic_cast<building_c*>(level_->object_manager->GetGameObject(3)), nullptr);
  auto* player = dynamic_cast<game_object_plane_user_c*>(level_->object_manager->GetGameObject(4));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(level_->player_aircraft, player);
  EXPECT_EQ(level_->GetPlayerObject(), player);
  level_->Leave();
  EXPECT_EQ(level_->player_aircraft, nullptr);

  Mission(std::string(k_area) + Create("usrp", "{0, 50, 0}") + Create("usrp", "{0, 60, 0}"));
  EXPECT_EQ(Thrown([&] { level_->Enter("mission.lua"); }), "More then one player ships!");
}

}  // namespace
}  // namespace game_test
