/*
 * Drives the script commands that create, reserve and remove game objects and that add visuals,
 * then checks what arrived in the object manager and the main scene. Each test starts a mission
 * that only waits and passes commands to Run, which gives back the error text, or an empty string
 * on success. Files a command reads are written to dir_ beforehand. Ids come back through script
 * globals: Number reads the global and Object finds the object, whose init record shows what the
 * command filled in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "mission_objects_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/material.h"
#include "support.h"

namespace mission_test {
namespace {

using MissionObjectCommands = mission_objects_test_c;

using test_support::k_pi;

// Writes an object through its own Save, so the visual and geometry commands read a file in the
// engine's format. The file is closed before returning, because the script opens it by name
// afterwards.
template <class T>
void SaveObject(const std::string& _file, T& _object) {
  ofs_file_c file(_file.c_str());
  _object.Save(file);
  file.Close();
}

TEST_F(MissionObjectCommands, CreateObjectReadsClassAndSubtypeAndFillsTheRecord) {
  test_support::WriteText(dir_ + "/plain.txt", "energy 5\n");
  // Repeated keys: the row for this file expects robo and tank, so the later class and subtype
  // lines replace the earlier ones, and robo_t counts as robo.
  test_support::WriteText(dir_ + "/robot.txt", "class buil\nsubtype xx\nclass robo_t\nsubtype tank\n");
  test_support::WriteText(dir_ + "/made.txt", "class gene\n");
  Start("Wait(1000)");
  struct case_t {
    const char* lua;
    const char* class_name;
    uint32_t params_id;
    float number;
    vector3_c position;
    float heading;
    const char* name;
  };
  // Left-out arguments and missing components fall back to defaults: {1, 2} becomes (1, 2, 0), and
  // a scale that is absent or 0 becomes 1, while -3 is kept. Script angles are in degrees, so 90
  // arrives as a heading of pi / 2.
  const case_t cases[] = {
      {"CreateObject('plain.txt')", "buil", 0x20202020u, 1.0f, {0, 0, 0}, 0.0f, ""},
      {"CreateObject('plain.txt', {1, 2}, {}, 0)", "buil", 0x20202020u, 1.0f, {1, 2, 0}, 0.0f, ""},
      {"CreateObject('plain.txt', {}, {}, -3)", "buil", 0x20202020u, -3.0f, {0, 0, 0}, 0.0f, ""},
      {"CreateObject('robot.txt', {4, 5, 6}, {90, 0, 0}, 2, 'rover')", "robo", MakeClassId("tank"), 2.0f, {4, 5, 6},
       k_pi / 2, "rover"},
  };
  for (const case_t& row : cases) {
    SCOPED_TRACE(row.lua);
    ASSERT_EQ(Run(std::string("r = ") + row.lua), "");
    auto* object = Object(int32_t(Number("r")));
    ASSERT_NE(object, nullptr);
    // The init record belongs to each test class and not to their common base, so the class id
    // picks the cast. The rows make only robo and buil; a row with another class needs its own
    // branch here.
    const init_record_t& init = object->GetClassId() == MakeClassId("robo")
                                    ? static_cast<test_robot_c*>(object)->init
                                    : static_cast<test_building_c*>(object)->init;
    EXPECT_EQ(init.class_id, MakeClassId(row.class_name));
    EXPECT_EQ(init.params_id, row.params_id);
    EXPECT_EQ(init.scale, row.number);
    EXPECT_EQ(init.position.x, row.position.x);
    EXPECT_EQ(init.position.y, row.position.y);
    EXPECT_EQ(init.position.z, row.position.z);
    EXPECT_NEAR(init.orientation.heading, row.heading, 1e-6);
    EXPECT_STREQ(object->GetName().GetData(), row.name);
    EXPECT_EQ(object->GetScriptState(), Lua());
    EXPECT_NE(init.text.find(".txt"), std::string::npos);
  }
  // A generated class: a negative id, and nothing named.
  ASSERT_EQ(Run("r = CreateObject('made.txt', {}, {}, 1, 'nobody')"), "");
  EXPECT_LT(Number("r"), 0.0);
}

TEST_F(MissionObjectCommands, CreationErrors) {
  test_support::WriteText(dir_ + "/bare.txt", "class\n");
  test_support::WriteText(dir_ + "/unknown.txt", "class xxxx\n");
  test_support::WriteText(dir_ + "/plain.txt", "\n");
  Start("Wait(1000)");
  EXPECT_EQ(Run("CreateObject('bare.txt')"), "Parameter not found!");
  EXPECT_EQ(Run("CreateObject('unknown.txt')"), "Cannot add object of class with ID: xxxx");
  EXPECT_EQ(Run("CreateObject()"), "CreateObject(): missing name");
  // The message for a missing file is searched for its parts, the exception's name and the file's
  // name, instead of being compared whole.
  const std::string missing = Run("CreateObject('gone.txt')");
  EXPECT_NE(missing.find("file_error_c"), std::string::npos) << missing;
  EXPECT_NE(missing.find("gone.txt"), std::string::npos) << missing;
  // The class is checked after the object is made, so the refused tank stays in the manager. The
  // count of 1 below also shows that the earlier failures left no object behind.
  EXPECT_EQ(Run("CreateBullet('tank', 'x', {}, {1, 0, 0})"), "CreateBullet(): not a projectile");
  EXPECT_EQ(Objects()->GetObjectCount(), 1u);  // the tank the refused bullet made

  // Before the game area there is no octree.
  gom_c* level_objects = Objects();
  gom_c no_area(ObjectClasses());
  // The level borrows a manager that lives on this stack frame. The old pointer must be put back
  // before the test returns, or the level would keep a dangling one.
  level_->object_manager = &no_area;
  EXPECT_EQ(Run("CreateObject('plain.txt')"), "gom_c::AddGameObject() octree == 0");
  level_->object_manager = level_objects;
}

TEST_F(MissionObjectCommands, CreateBulletFiresAlongTheAimWithItsOwner) {
  const int32_t owner = Make("tank");
  Start("Wait(1000)");
  // The fourth argument is a point to aim at: from (0, 0, 0) to (1, 0, 1) the x and z differences
  // are equal, which gives a heading of pi / 4 and no pitch.
  ASSERT_EQ(Run("a = CreateBullet('bull', 'et', {0, 0, 0}, {1, 0, 1}, " + std::to_string(owner) + ")"), "");
  // Aim and start coincide, so the direction is the zero vector, and the bullet must get the
  // angles euler_c makes of it. An owner that is no number gives a bullet without owner.
  ASSERT_EQ(Run("b = CreateBullet('bull', 'et', {2, 2, 2}, {2, 2, 2}, 'x')"), "");
  auto* a = Object<test_bullet_c>(int32_t(Number("a")));
  auto* b = Object<test_bullet_c>(int32_t(Number("b")));
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->init.orientation.heading, k_pi / 4, 1e-6);
  EXPECT_EQ(a->init.orientation.pitch, 0.0f);
  EXPECT_EQ(a->init.scale, 1.0f);
  EXPECT_EQ(a->GetOwner(), Object(owner));
  const euler_c zero(vector3_c(0, 0, 0));
  EXPECT_EQ(b->init.orientation.heading, zero.heading);
  EXPECT_EQ(b->init.orientation.pitch, zero.pitch);
  EXPECT_EQ(b->init.position.x, 2.0f);
  EXPECT_EQ(b->GetOwner(), nullptr);
}

TEST_F(MissionObjectCommands, ReserveOneCopyAndRemoveAtTheNextPass) {
  const int32_t five = 5, seven = 7;
  // Ids count up from 1 here, so the tanks are 1 to 7 and the ids used below are known in advance.
  for (int i = 0; i < 7; ++i) Make("tank");
  Start("Wait(1000)");
  ASSERT_EQ(Run("ReserveObjects('tank', 'set1', 20)"), "");
  // The requested count of 20 is not followed: one copy goes into the pool.
  EXPECT_EQ(Objects()->GetPool().GetCount(), 1u);
  // A list and a single id are both accepted. The unknown id 999 and the second removal of 3 pass
  // without an error.
  ASSERT_EQ(Run("RemoveObject({5, 7, 999}) RemoveObject(3) RemoveObject(3)"), "");
  for (int32_t id : {3, five, seven}) {
    ASSERT_NE(Objects()->GetGameObject(id), nullptr) << id;
    EXPECT_TRUE(Objects()->GetGameObject(id)->IsDead()) << id;
  }
  EXPECT_FALSE(Objects()->GetGameObject(6)->IsDead());
  // Removal has two stages: the command only marks objects dead, and they can still be found by id
  // until this pass drops them.
  Objects()->Process(1.0f);
  for (int32_t id : {3, five, seven}) EXPECT_EQ(Objects()->GetGameObject(id), nullptr) << id;
  EXPECT_NE(Objects()->GetGameObject(6), nullptr);
}

TEST_F(MissionObjectCommands, VisualsJoinTheMainScene) {
  null_object_c single("single");
  SaveObject(dir_ + "/single.z3k", single);
  aggregate_c group("group", nullptr);
  group.AddObject(new null_object_c("lamp"));
  group.AddObject(new flare_c("glow", nullptr));
  SaveObject(dir_ + "/group.z3k", group);
  test_support::WriteText(dir_ + "/nothing.z3k", "");
  Start("Wait(1000)");
  // A reference to the scene's own list, so the later checks see the objects added by each
  // command.
  const auto& in_scene = level_->main_scene->GetObjects();
  ASSERT_EQ(Run("CreateVisual('single.z3k', {1, 2, 3})"), "");
  ASSERT_EQ(in_scene.size(), 1u);
  EXPECT_EQ(in_scene[0]->GetPosition().y, 2.0f);
  // With no scale argument the object's scale is 0, not 1.
  EXPECT_EQ(in_scene[0]->GetScale().x, 0.0f);
  ASSERT_EQ(Run("CreateVisual('single.z3k', {}, 2.5)"), "");
  EXPECT_EQ(in_scene.back()->GetScale().z, 2.5f);
  // A merged group joins as its separate children: after the two visuals at 0 and 1 come lamp at
  // 2, glow at 3, and then single at 4, a file without a group.
  ASSERT_EQ(Run("CreateMergedVisual('group.z3k') CreateMergedVisual('single.z3k')"), "");
  ASSERT_EQ(in_scene.size(), 5u);
  EXPECT_STREQ(in_scene[2]->GetName().GetData(), "lamp");
  EXPECT_STREQ(in_scene[4]->GetName().GetData(), "single");
  EXPECT_EQ(Level()->flares, std::vector<std::string>{"glow"});
  // An empty file adds nothing and raises no error.
  ASSERT_EQ(Run("CreateVisual('nothing.z3k') CreateMergedVisual('nothing.z3k')"), "");
  EXPECT_EQ(in_scene.size(), 5u);
}

TEST_F(MissionObjectCommands, VisualsStopAtAFullMainScene) {
  null_object_c single("single");
  SaveObject(dir_ + "/single.z3k", single);
  aggregate_c group("group", nullptr);
  group.AddObject(new null_object_c("lamp"));
  group.AddObject(new null_object_c("post"));
  SaveObject(dir_ + "/group.z3k", group);
  Start("Wait(1000)");
  scene_c& scene = *level_->main_scene;
  const size_t full = mission_script_c::k_max_scene_objects;
  while (scene.GetObjectCount() < full - 1) scene.AddObject(new null_object_c("filler"));
  // Both of the group's objects or neither.
  EXPECT_EQ(Run("CreateMergedVisual('group.z3k')"), "CreateMergedVisual(): too many scene objects");
  // One place was free and the group needs two, so the count must not have moved. The next single
  // visual takes that last place, and both commands are refused after it.
  EXPECT_EQ(scene.GetObjectCount(), full - 1);
  ASSERT_EQ(Run("CreateVisual('single.z3k')"), "");
  EXPECT_EQ(Run("CreateVisual('single.z3k')"), "CreateVisual(): too many scene objects");
  EXPECT_EQ(Run("CreateMergedVisual('single.z3k')"), "CreateMergedVisual(): too many scene objects");
  EXPECT_EQ(scene.GetObjectCount(), full);
}

TEST_F(MissionObjectCommands, TheMemoryOfParameterFilesIsBounded) {
  const size_t files = mission_script_c::k_max_object_files + 10;
  for (size_t i = 0; i < files; ++i) test_support::WriteText(dir_ + "/p" + std::to_string(i) + ".txt", "class tank\n");
  Start("Wait(1000)");
  // Uses ten more parameter files than the host may keep, then asks for the first one again, which
  // must work whether or not it is still held.
  ASSERT_EQ(Run("for i = 0, " + std::to_string(files - 1) +
                " do CreateObject('p' .. i .. '.txt', {0, 0, 0}) end "
                "CreateObject('p0.txt', {0, 0, 0})"),
            "");
  EXPECT_LE(Host()->object_classes.size(), mission_script_c::k_max_object_files);
  ASSERT_EQ(Objects()->GetObjectCount(), files + 1);
  // Checks the first object, the last of the loop and the repeated p0.txt, whose id is files + 1.
  for (int32_t id : {1, int32_t(files), int32_t(files) + 1})
    EXPECT_EQ(Objects()->GetGameObject(id)->GetClassId(), MakeClassId("tank")) << id;
}

TEST_F(MissionObjectCommands, CreateObjectsFromGeometryPlacesByHeadingAndPitchOnly) {
  geom_object_c field("field", nullptr);
  geometry_def_c geometry("field");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  auto* points = new mesh_data_c(k_point_list);
  points->points = {{0, 0, 1}, {1, 0, 0}};
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(points));
  mesh_c* mesh = field.AddMesh(new mesh_c("field", geometry, nullptr, false, false));
  // The surface's material name says what to place: the set1 in tankset1 arrives as params_id
  // below.
  mesh->SetSurface(0, field.AddSurface(new material_c("tankset1", nullptr)));
  SaveObject(dir_ + "/field.z3k", field);
  Start("Wait(1000)");
  ASSERT_EQ(Run("CreateObjectsFromGeometry('field.z3k', {10, 0, 0}, {90, 30, 45}, 3, 3)"), "");
  // The expected turn has 0 where the script passed 45, as the third angle must have no effect.
  // The factor converts degrees to radians, 90 to about 1.571.
  const euler_c turn(90 * 0.017453292519943295f, 30 * 0.017453292519943295f, 0.0f);
  const vector3_c ends[] = {{0, 0, 1}, {1, 0, 0}};
  for (int32_t id : {1, 2}) {
    auto* made = Object<test_probe_c>(id);
    ASSERT_NE(made, nullptr);
    // Objects follow the order of the points, so id 1 belongs to (0, 0, 1). The point is turned
    // first and then shifted by 10 in x; the 3 reaches the object's scale but does not stretch its
    // position.
    vector3_c expected = ends[id - 1];
    expected.RotateByEuler(turn);
    EXPECT_NEAR(made->init.position.x, expected.x + 10, 1e-5) << id;
    EXPECT_NEAR(made->init.position.y, expected.y, 1e-5) << id;
    EXPECT_NEAR(made->init.position.z, expected.z, 1e-5) << id;
    EXPECT_EQ(made->init.scale, 3.0f);
    EXPECT_EQ(made->init.params_id, MakeClassId("set1"));
  }
}

}  // namespace
}  // namespace mission_test
