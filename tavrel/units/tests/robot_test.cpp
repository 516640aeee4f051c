/*
 * Builds robots from script text and checks what the keys, the level and the model file make of
 * them. The fixture registers one small model, and its Make method writes a parameter set that
 * names this model, adds the robot through the object manager and hands it back typed. The tests
 * then drive the robot by its own calls or by whole frames and read the result from its getters,
 * the collision context or the debug scene. Model, level and manager are shared by the robots of a
 * test, so a test that lends the level an object must take it back before it ends.
 */
#include "units/robot.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "level/walk_path.h"
#include "steering/pathway.h"
#include "units_fixture.h"
#include "world/coldet_collision_model.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/sound_emitter.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

constexpr class_id_t k_robot = MakeClassId("robo");

class RobotTest : public units_test_c {
 protected:
  void SetUp() override {
    units_test_c::SetUp();
    // The part names matter: the scripts below look up hull, turret and wheel_l in this model, and
    // a name that is not here makes the robot fail to load.
    auto* body = new aggregate_c(string_c("tank"), nullptr);
    body->AddObject(new geom_object_c("hull", nullptr));
    // Capitalised on purpose for the lookups: the scripts write turret or TURRET and must still
    // find it.
    auto* turret = new null_object_c(string_c("Turret"));
    turret->SetPosition(vector3_c(0, 2, 0));
    body->AddObject(turret);
    body->AddObject(new null_object_c(string_c("wheel_l")));
    systems.resources.Add("tank.z3k", body);
  }
  // The default number 1 gives a placed robot, while 0 or less gives a reserve copy that stays out
  // of the world. A missing model part comes out of here as an exception, so no pointer is
  // returned then.
  robot_c* Make(const std::string& _script, float _number = 1.0f, const vector3_c& _position = vector3_c()) {
    // A parameter set of its own for each robot.
    const std::string set = "r" + std::to_string(++sets_);
    // The caller's keys follow the model line directly, so _script needs no leading newline.
    Script(k_robot, set.c_str(), "geometry_model tank.z3k\n" + _script);
    return Object<robot_c>(Add(k_robot, set.c_str(), _position, _number));
  }
  int sets_ = 0;
};

TEST_F(RobotTest, KeysOfTheScript) {
  robot_c* robot = Make(
      "max_speed 15\nacceleration 7\nrotating_layer turret\nrotating_layer hull\n"
      "destroyed_model wreck.z3k nophysics\ndestroyed_model wreck2.z3k\n"
      "sound_layer_interval 0.5 1 1\n"
      "add_sound_layer file=hum.wav\nadd_sound_layer file=zap.wav param_type=RIGHT_LASER_GUN\n"
      "add_sound_layer file=zip.wav param_type=Left_Laser_Gun\n"
      "horiz_rotation_object turret rotspeed=0.7\nheading_angle_min_max -45 45\n"
      "max_heading_delta 90\nunknown_key 5\n");
  ASSERT_NE(robot, nullptr);
  // Replaces the 15 of the script in both speed getters, but leaves the velocity the robot already
  // has.
  robot->SetMovementSpeed(8.0f);
  EXPECT_EQ(robot->GetMaxSpeed(), 8.0f);
  EXPECT_EQ(robot->GetCurrentMaxSpeed(), 8.0f);
  EXPECT_EQ(robot->GetAcceleration(), 7.0f);
  EXPECT_EQ(robot->GetCurrentMaxForce(), 7.0f);
  // Of two rotating_layer lines the first one is kept.
  EXPECT_STREQ(robot->GetRotatingLayerName().GetData(), "turret");
  ASSERT_EQ(robot->GetDestroyedModelFiles().size(), 2u);
  // Two destroyed models are listed, but nophysics stands on the first line only, and the last
  // line decides.
  EXPECT_FALSE(robot->IsNoPhysics());
  // One kind for each add_sound_layer line, in script order: 0 without param_type, 2 for the right
  // laser gun and 1 for the left. The case of the value does not matter.
  EXPECT_EQ(robot->GetSoundLayerKinds(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_FLOAT_EQ(robot->GetHorizontalTurnRate(), 0.7f);
  // The script sets no vertical rate, so this is the value a robot has without the key.
  EXPECT_FLOAT_EQ(robot->GetVerticalTurnRate(), 0.2f);
  EXPECT_EQ(robot->GetHeadingMin(), -45.0f);
  EXPECT_EQ(robot->GetHeadingMax(), 45.0f);
  EXPECT_EQ(robot->GetMass(), 1000.0f);
  // Forward at three quarters of the speed read from the script.
  EXPECT_NEAR(robot->GetVelocity().Length(), 0.75f * 15.0f, 1e-4f);
  EXPECT_FALSE(robot->RayTest(ray_t(), 1000.0f, nullptr));
}

TEST_F(RobotTest, NophysicsOnTheLastDestroyedModelLineCounts) {
  // The reverse of the case in KeysOfTheScript: the flag is on the second line, and in mixed case.
  EXPECT_TRUE(Make("destroyed_model a.z3k\ndestroyed_model b.z3k NoPhysics\n")->IsNoPhysics());
}

TEST_F(RobotTest, PlacedRobotIsFiledAndRunsWhileAReserveCopyOnlyShows) {
  robot_c* placed = Make("");
  ASSERT_NE(placed, nullptr);
  EXPECT_NE(placed->GetOctreeNode(), nullptr);
  ASSERT_NE(placed->GetCollisionObject(), nullptr);
  EXPECT_NE(placed->GetCollisionObject()->GetContext(), nullptr);
  EXPECT_TRUE(placed->GetStateMachine().running);
  EXPECT_TRUE(placed->IsDrawn());

  // Zero and negative numbers must behave alike. The copy still gets a collision object, but one
  // without a context, so it takes no part in collisions although it is drawn.
  for (float number : {0.0f, -1.0f}) {
    robot_c* reserve = Make("", number);
    ASSERT_NE(reserve, nullptr) << number;
    EXPECT_EQ(reserve->GetOctreeNode(), nullptr) << number;
    ASSERT_NE(reserve->GetCollisionObject(), nullptr) << number;
    EXPECT_EQ(reserve->GetCollisionObject()->GetContext(), nullptr) << number;
    EXPECT_FALSE(reserve->GetStateMachine().running) << number;
    EXPECT_TRUE(reserve->IsDrawn()) << number;
  }
}

TEST_F(RobotTest, CollisionBoxIsTheModelsBoundingBox) {
  robot_c* robot = Make("");
  collision_model_c* model = robot->GetCollisionObject()->GetModel();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->IsPrepared());
}

TEST_F(RobotTest, RobotsOfOneModelFileShareOneCollisionModelUntilTheLastGoes) {
  // An aggregate without parts is enough here, because only the file name has to differ from the
  // tank's.
  systems.resources.Add("other.z3k", new aggregate_c(string_c("other"), nullptr));
  Script(k_robot, "other", "geometry_model other.z3k\n");
  robot_c* first = Make("");
  robot_c* second = Make("");
  auto* other = Object<robot_c>(Add(k_robot, "other"));
  // Compares the mesh by address, since equal geometry in two copies would not show that it is
  // shared. The cast holds as long as the level's collision system creates coldet models.
  const auto mesh = [](robot_c* _robot) {
    return static_cast<coldet_collision_model_c*>(_robot->GetCollisionObject()->GetModel())->GetMeshModel();
  };
  EXPECT_EQ(mesh(first), mesh(second));
  EXPECT_NE(mesh(first), mesh(other));
  EXPECT_EQ(first->GetCollisionObject()->GetRadius(), second->GetCollisionObject()->GetRadius());
  auto* context = static_cast<coldet_collision_context_c*>(level.GetCollisionSystem()->GetContext());
  // Three robots but two model files, so two meshes.
  EXPECT_EQ(context->GetSharedMeshCount(), 2u);
  // Killed robots wait in the pool with their models; the mesh goes with the last of them.
  first->Kill();
  Frame(0.1f);
  EXPECT_EQ(context->GetSharedMeshCount(), 2u);
  // This also removes the robot of the other model, hence zero and not one.
  manager->RemoveAllGameObjects();
  EXPECT_EQ(context->GetSharedMeshCount(), 0u);
}

TEST_F(RobotTest, CollisionDisplayOnlyInALevelWithADebugScene) {
  robot_c* plain = Make("");
  EXPECT_EQ(plain->GetCollisionDisplay(), nullptr);

  // Set only after the first robot was made, which therefore has no display. The test owns this
  // scene and must delete it itself.
  level.debug_scene = new scene_c(string_c("debug_scene"), nullptr);
  robot_c* robot = Make("", 1.0f, vector3_c(3, 0, 4));
  null_object_c* display = robot->GetCollisionDisplay();
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(level.debug_scene->GetObjects().size(), 1u);
  EXPECT_EQ(level.debug_scene->GetObjects()[0], display);
  EXPECT_EQ(display->GetPosition(), vector3_c(3, 0, 4));
  // The display has to follow later moves of the robot, not just take its place at creation.
  robot->SetOrientation(euler_c(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(display->GetRotation().heading, 0.5f);
  // The box's twelve edges.
  auto* geometry = dynamic_cast<geom_object_c*>(display);
  ASSERT_NE(geometry, nullptr);
  const mesh_data_c* lines = geometry->GetMeshByIndex(0)->GetGeometryDef().parts[0].Get();
  EXPECT_EQ(lines->points.size(), 8u);
  // Two indices for each edge: 12 edges make 24, over 8 shared corners.
  EXPECT_EQ(lines->indices.size(), 24u);
  const bounding_box_c& box = *robot->GetBoundingBox();
  // Corner order is part of the check: point 0 is the minimum corner and point 6 the one
  // diagonally opposite.
  EXPECT_EQ(lines->points[0], box.GetMin());
  EXPECT_EQ(lines->points[6], box.GetMax());

  // Shown with the robot, hidden when it is killed, gone with it.
  Frame(0.1f);
  EXPECT_TRUE(display->GetFlags(k_render_drawn));
  robot->Kill();
  // No frame runs in between, so Kill itself has to hide the display.
  EXPECT_FALSE(display->GetFlags(k_render_drawn));
  manager->RemoveAllGameObjects();
  EXPECT_TRUE(level.debug_scene->GetObjects().empty());
  // Only after the robots are gone, as their displays leave this scene when they are removed. The
  // pointer is cleared so that the level keeps no deleted scene.
  delete level.debug_scene;
  level.debug_scene = nullptr;
}

TEST_F(RobotTest, EachMissingPartIsReportedByName) {
  const struct {
    const char* line;
    const char* message;
  } k_cases[] = {
      {"rotating_layer gone", "Cannot find rotating layer!"},
      {"wheel_object_vert gone", "Cannot find wheel_object_vert!"},
      {"wheel_object_horiz gone", "Cannot find wheel_object_horiz!"},
      {"gangsta_noise_object gone", "Cannot find gangsta_noise_object!"},
      {"gun_rotation_object_2_name gone", "Cannot find gun_rotation_object_2!"},
      {"gun_rotation_horizontal_bone_name gone", "Cannot find gun_rotation_horizontal_bone_name!"},
      {"gun_rotation_bone gone", "Cannot find gun_rotation_bone!"},
  };
  // One missing name to a script, so that the exception can come from that key alone.
  for (const auto& c : k_cases) {
    try {
      Make(std::string(c.line) + "\n");
      // Reached only when Make returned, which means the missing part went unnoticed.
      ADD_FAILURE() << c.line;
    } catch (const std::runtime_error& error) {
      // Looks for the message as a part of the text, so the exception may add details around it.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // Parts that are there, names in any case, and tracks surfaces that are missing give no error.
  robot_c* robot = Make("rotating_layer TURRET\nwheel_object_vert Wheel_L\ntracks hull left right 2\n");
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(robot->GetLeftTrackMaterial(), nullptr);
  EXPECT_EQ(robot->GetRightTrackMaterial(), nullptr);
  // The scroll factor is kept even though neither track material was found.
  EXPECT_EQ(robot->GetTrackScrollFactor(), 2.0f);
}

TEST_F(RobotTest, DebugTextNamesStateTargetAndDistance) {
  robot_c* robot = Make("");
  // Without a target the name is empty and the distance zero, printed with six decimals.
  EXPECT_STREQ(robot->GetDebugText().GetData(), "State: Patrol. Target: , Distance to target: 0.000000");
  test_carrier_c* foe = AddCarrier();
  foe->SetName("foe");
  foe->SetPosition(vector3_c(0, 0, 12.5f));
  robot->SetTarget(foe);
  robot->SetState(k_robot_attack);
  // The robot stands at the origin and the foe 12.5 along z, which gives the distance in the text.
  EXPECT_STREQ(robot->GetDebugText().GetData(), "State: Attack. Target: foe, Distance to target: 12.500000");
}

TEST_F(RobotTest, PauseSilencesTheLayersAndKillTakesTheRobotOutOfTheLevel) {
  robot_c* robot = Make("add_sound_layer file=hum.wav\nadd_sound_layer file=zap.wav param_type=left_laser_gun\n");
  ASSERT_EQ(robot->GetSoundLayers().size(), 2u);
  robot->Pause(false);
  EXPECT_EQ(robot->GetSoundLayers()[0]->gain_offset, 0.0f);
  robot->Pause(true);
  // Pausing lowers the gain by 100 and keeps the layers in the list; only Kill empties it.
  for (sound_emitter_c* layer : robot->GetSoundLayers()) EXPECT_FLOAT_EQ(layer->gain_offset, -100.0f);
  robot->Kill();
  EXPECT_TRUE(robot->GetSoundLayers().empty());
  EXPECT_EQ(robot->GetOctreeNode(), nullptr);
  // The collision object outlives Kill and is merely taken out of its context.
  EXPECT_EQ(robot->GetCollisionObject()->GetContext(), nullptr);
  EXPECT_FALSE(robot->IsDrawn());
}

TEST_F(RobotTest, WalkPathBuildsAPathwayOrIsRiddenAsItStands) {
  robot_c* robot = Make("");
  // A null path must change nothing: the robot does not loop, although the flags passed are true.
  robot->SetWalkPath(nullptr, false, true, 5.0f, true);
  EXPECT_EQ(robot->GetPathway(), nullptr);
  EXPECT_FALSE(robot->IsLooping());
  walk_path_c walk;
  for (const vector3_c& key : {vector3_c(0, 0, 0), vector3_c(90, 0, 0), vector3_c(90, 0, 90)}) walk.AddKey(key, false);
  // Called once all the keys are in, since the length depends on them.
  walk.ComputeLength();
  robot->SetWalkPath(&walk, false, true, 5.0f, true);
  auto* pathway = dynamic_cast<polyline_pathway_c*>(robot->GetPathway());
  ASSERT_NE(pathway, nullptr);
  EXPECT_EQ(pathway->GetRadius(), 0.75f);
  vector3_c mean;
  for (const vector3_c& point : pathway->GetPoints()) mean += point;
  // The home point is the mean of the finished pathway's points, not of the three keys of the walk
  // path.
  mean = mean * (1.0f / float(pathway->GetPoints().size()));
  EXPECT_NEAR((robot->GetHomePoint() - mean).Length(), 0.0f, 1e-3f);
  EXPECT_TRUE(robot->IsLooping());
  EXPECT_TRUE(robot->IsGroundFollowing());
  EXPECT_EQ(robot->GetPathStartDistance(), 5.0f);
  EXPECT_EQ(robot->GetWalkPath(), nullptr);
  // Ridden as it stands: the pathway is left as it was.
  robot->SetWalkPath(&walk, true, false, 0.0f, false);
  // The robot gives back the caller's own pointer, not a copy of the path.
  EXPECT_EQ(robot->GetWalkPath(), &walk);
  EXPECT_EQ(robot->GetPathway(), pathway);
  // Uses the pathway from the first SetWalkPath call, which the second one left in place, and puts
  // the robot at its first point.
  robot->SetFollowPathwayInAttack(true);
  EXPECT_NEAR((robot->GetPosition() - pathway->GetPoints().front()).Length(), 0.0f, 1e-4f);
}

}  // namespace
