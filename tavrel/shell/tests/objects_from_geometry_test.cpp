/*
 * The tests save a geometry of named parts with points to a scratch file and let
 * CreateObjectsFromGeometry turn the points into game objects. The objects are markers that do
 * nothing but copy their init data into a global list, which the tests then compare with
 * positions, ids and scales worked out by hand. The object manager, the class registry and a bare
 * set of world systems stand behind it. The list must be emptied before each test, which SetUp
 * does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_error.h"
#include "shell/objects_from_geometry.h"
#include "point_geometry.h"
#include "support.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"

namespace objects_from_geometry_test {

// What the manager handed to each object it made.
struct made_t {
  class_id_t class_id, params_id;
  vector3_c position;
  euler_c orientation;
  float scale;
};
// Global because the markers are made by the class registry, which gives a test no way to hand
// them a place to report to.
std::vector<made_t> g_made;

class marker_c : public game_object_c {
 protected:
  void OnInitFromParams(const object_init_t* _init) override {
    g_made.push_back({_init->class_id, _init->params_id, _init->position, _init->orientation, _init->scale});
  }
};

// Registers itself on construction. As a member of the fixture it is therefore in place before
// SetUp makes the object manager. There is no renderer or sound system, so the markers must not
// ask for either.
class systems_c : public world_systems_c {
 public:
  systems_c() { SetWorldSystems(this); }
  renderer_c* GetRenderer() override { return nullptr; }
  sound_system_c* GetSoundSystem() override { return nullptr; }
  resource_registry_tmpl_c& GetResources() override { return resources_; }
  float GetSoundVolume() override { return 1.0f; }
  int32_t GetLodQuality() override { return 2; }
  float GetApplicationTime() override { return 0.0f; }
  float GetApplicationFrameTime() override { return 0.0f; }
  void AddScore(const char*, float) override {}
  void BeginBlock(const char*) override {}
  void EndBlock() override {}

 private:
  resource_registry_tmpl_c resources_;
};

using part_t = point_part_t;
void SaveGeometry(const std::string& _file, const std::vector<std::vector<part_t>>& _meshes) {
  SavePointGeometry(_file, _meshes);
}

class ObjectsFromGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    g_made.clear();
    // The ids are made from four letters; a surface whose first four letters are not among these
    // cannot be made into an object.
    for (const char* name : {"robo", "tree", "buil"})
      registry_.RegisterClass(MakeClassId(name), {CreateGameObject<marker_c>, 2});
    objects_ = std::make_unique<gom_c>(registry_);
    objects_->CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
    file_ = test_support::ScratchDir() + "/field.z3k";
  }

  class_registry_t registry_;
  std::unique_ptr<gom_c> objects_;
  systems_c systems_;
  std::string file_;
};

TEST_F(ObjectsFromGeometry, EachPointOfAPartBecomesAnObjectOfItsSurfacesClass) {
  SaveGeometry(file_,
               {{{"robotank", {{1, 0, 0}, {0, 0, 2}}}, {"", {{5, 5, 5}}}, {"tree", {}}}, {{"buil", {{0, 1, 0}}}}});
  // Heading 90 degrees turns +z into +x and +x into -z; the position moves everything.
  CreateObjectsFromGeometry(*objects_, file_.c_str(), vector3_c(10, 20, 30), vector3_c(1, 0, 0), 2.5f, 2.5f);
  struct expected_t {
    const char *class_name, *params;
    vector3_c position;
  };
  // "robotank" splits into class "robo" and params "tank", while the four letters of "buil" serve
  // as both. Turned by the heading, {1, 0, 0} becomes {0, 0, -1} and {0, 0, 2} becomes {2, 0, 0};
  // adding {10, 20, 30} gives the first two positions. The part without a name makes nothing
  // although it has a point, and "tree" has no points.
  const expected_t expected[] = {
      {"robo", "tank", {10, 20, 29}}, {"robo", "tank", {12, 20, 30}}, {"buil", "buil", {10, 21, 30}}};
  ASSERT_EQ(g_made.size(), std::size(expected));
  for (size_t i = 0; i < g_made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_made[i].class_id, MakeClassId(expected[i].class_name));
    EXPECT_EQ(g_made[i].params_id, MakeClassId(expected[i].params));
    // The rotation rounds, so positions get a tolerance. The scale is compared exactly, as equal
    // bounds leave nothing to draw.
    EXPECT_NEAR(g_made[i].position.x, expected[i].position.x, 1e-5);
    EXPECT_NEAR(g_made[i].position.y, expected[i].position.y, 1e-5);
    EXPECT_NEAR(g_made[i].position.z, expected[i].position.z, 1e-5);
    EXPECT_EQ(g_made[i].scale, 2.5f);
    EXPECT_EQ(g_made[i].orientation.bank, 0.0f);
  }
  // Random orientations, not all alike.
  EXPECT_NE(g_made[0].orientation.heading, g_made[1].orientation.heading);
}

TEST_F(ObjectsFromGeometry, UnequalBoundsDrawEachScaleBetweenThem) {
  SaveGeometry(file_, {{{"tree____", std::vector<vector3_c>(50, vector3_c(0, 0, 0))}}});
  CreateObjectsFromGeometry(*objects_, file_.c_str(), vector3_c(0, 0, 0), vector3_c(0, 0, 1), 0.5f, 1.5f);
  ASSERT_EQ(g_made.size(), 50u);
  // Both start on the wrong side of the range, so the first object replaces them.
  float low = 2.0f, high = 0.0f;
  for (const made_t& made : g_made) {
    low = std::min(low, made.scale);
    high = std::max(high, made.scale);
  }
  EXPECT_GE(low, 0.5f);
  EXPECT_LE(high, 1.5f);
  // Fifty equal scales would satisfy the bounds, so at least two must differ.
  EXPECT_LT(low, high);
}

TEST_F(ObjectsFromGeometry, FailuresLeaveWhatWasMadeAndNoGeometryBehind) {
  // No meshes: nothing made.
  SaveGeometry(file_, {});
  CreateObjectsFromGeometry(*objects_, file_.c_str(), vector3_c(0, 0, 0), vector3_c(0, 0, 1), 1.0f, 1.0f);
  EXPECT_TRUE(g_made.empty());

  // An unregistered class after a good part: the manager's error, the first object stays (the geometry is given
  // back, else the leak check fails).
  SaveGeometry(file_, {{{"tree", {{0, 0, 0}}}, {"xxxxyyyy", {{1, 1, 1}}}}});
  try {
    CreateObjectsFromGeometry(*objects_, file_.c_str(), vector3_c(0, 0, 0), vector3_c(0, 0, 1), 1.0f, 1.0f);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    // The message names only the class, the first four letters of the surface.
    EXPECT_STREQ(error.what(), "Cannot add object of class with ID: xxxx");
  }
  EXPECT_EQ(g_made.size(), 1u);
  // The manager's count agrees with the markers': the failed point left no half-made object in it.
  EXPECT_EQ(objects_->GetObjectCount(), 1u);

  // A file that does not exist raises the file error instead of counting as an empty geometry.
  EXPECT_THROW(CreateObjectsFromGeometry(*objects_, (file_ + ".gone").c_str(), vector3_c(0, 0, 0), vector3_c(0, 0, 1),
                                         1.0f, 1.0f),
               file_error_c);
}

}  // namespace objects_from_geometry_test
