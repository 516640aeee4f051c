#include "hud/cut_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "cut_scene_fixture.h"
#include "vector_check.h"
#include "z3k/camera.h"

namespace {

using test_support::VectorNear;

std::string ErrorText(const std::function<void()>& _call) {
  try {
    _call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

std::vector<std::string> Names(const aggregate_c& _aggregate) {
  std::vector<std::string> names;
  for (const null_object_c* object : _aggregate.GetObjects()) names.push_back(object->GetName().GetData());
  return names;
}

// Animates the cut scene's scene at its own time, as the main scene's frame does before the cut scene's step.
void Animate(scene_c& _scene, float _time) {
  _scene.Process(_time, true);
  _scene.RebuildEntityList();
  _scene.UpdateAll();
}

TEST(CutScene, PlaysToItsEnd) {
  cut_scene_rig_t rig;
  cut_target_c* wingman = rig.Add("aipl_wingman01");
  cut_target_c* plane = rig.Add("plane");
  cut_target_c* victim = rig.Add("aipl_victim01");
  const std::string file = rig.File(
      "command die 2 2 aipl_victim01\n"
      "command DIE 5 4 aipl_wingman01\n"
      "command shoot 1 3 aipl_wingman01 rock et00 dir=\"0 0 2\" target=aipl_victim01\n"
      "other words are ignored\n");
  auto cut = std::make_unique<cut_scene_c>(file.c_str());
  scene_c* scene = cut->GetScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetAggregate(), &rig.main_scene);
  EXPECT_FLOAT_EQ(cut->GetDuration(), 10.0f);
  EXPECT_EQ(cut->GetStartTime(), -1.0f);
  // Only the first dummy goes; the short "plane" is never bound.
  EXPECT_EQ(Names(*scene), std::vector<std::string>({"aipl_wingman01", "plane", "dummy02"}));
  ASSERT_EQ(cut->GetBoundObjects().size(), 1u);
  EXPECT_EQ(cut->GetBoundObjects()[0].second, wingman->GetObjectId());
  EXPECT_NE(wingman->IsSteeringDisabled(), 0u);
  EXPECT_EQ(plane->IsSteeringDisabled(), 0u);
  ASSERT_EQ(cut->GetCommands().size(), 3u);
  // A direction is made unit length and its target is not looked up.
  const auto* shoot = static_cast<const shoot_command_c*>(cut->GetCommands()[2]);
  EXPECT_EQ(shoot->target_id, 0);
  EXPECT_EQ(shoot->shooter_id, wingman->GetObjectId());
  EXPECT_EQ(shoot->weapon_class, MakeClassId("rock"));
  EXPECT_FLOAT_EQ(shoot->direction.z, 1.0f);

  camera_c* game_camera = rig.controller.camera;
  game_camera->SetEntityFlag(k_entity_quaternion, true);
  const float start = 100.0f;
  struct {
    float elapsed;
    size_t commands_after;
    int victim_hits;
    bool done;
  } const steps[] = {
      {0.0f, 3, 0, false}, {1.5f, 3, 0, false}, {2.0f, 2, 1, false}, {3.5f, 1, 1, false},
      {4.0f, 0, 1, false}, {9.9f, 0, 1, false}, {10.0f, 0, 1, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.elapsed);
    Animate(*scene, s.elapsed);
    EXPECT_EQ(cut->Process(start + s.elapsed), s.done);
    EXPECT_EQ(cut->GetCommands().size(), s.commands_after);
    EXPECT_EQ(victim->hits, s.victim_hits);
    // The game camera takes the scene camera's pose: moving along +z while turning.
    EXPECT_TRUE(VectorNear(game_camera->GetPosition(), vector3_c(0, 5, -20 + 4 * s.elapsed), 1e-4));
    EXPECT_NEAR(game_camera->GetRotation().heading, 0.05f * s.elapsed, 1e-4);
    EXPECT_EQ(game_camera->GetEntityFlags(k_entity_quaternion), 0u);
    // The wingman follows its entity; the command ending before it starts never hit it.
    EXPECT_TRUE(VectorNear(wingman->GetPosition(), vector3_c(10 + 10 * s.elapsed, 2 + s.elapsed, 0), 1e-4));
    EXPECT_NEAR(wingman->GetOrientation().heading, 0.1f * s.elapsed, 1e-4);
    EXPECT_EQ(wingman->hits, 0);
  }
  EXPECT_EQ(cut->GetStartTime(), start);
  EXPECT_GE(victim->GetEnergyLoss(), 1.0f);

  cut.reset();
  EXPECT_EQ(wingman->IsSteeringDisabled(), 0u);
  EXPECT_EQ(rig.main_scene.GetObjectCount(), 0u);
  // Back in the registry: the next request gets the same copy.
  scene_c* again = rig.resources.GetScene(rig.scene_file.c_str(), nullptr);
  EXPECT_EQ(again, scene);
  rig.resources.ReturnCopy(again);
}

TEST(CutScene, KilledVictimReusedIsNotHitAgain) {
  cut_scene_rig_t rig;
  cut_target_c* victim = rig.Add("aipl_victim01");
  cut_scene_c cut(rig.File("command die 0 5 aipl_victim01\n").c_str());
  cut.Process(0.0f);
  EXPECT_EQ(victim->hits, 1);
  victim->Kill();
  rig.gom.Process(0.0f);
  // The pool hands the same object out again under a new id.
  cut_target_c* reused = rig.Add("aipl_other01");
  ASSERT_EQ(reused, victim);
  cut.Process(1.0f);
  EXPECT_EQ(reused->hits, 1);
}

TEST(CutScene, LaterSceneLineReplacesTheEarlier) {
  cut_scene_rig_t rig;
  scene_c* first = nullptr;
  {
    cut_scene_c cut(rig.File("scene " + rig.scene_file + "\n").c_str());
    EXPECT_EQ(rig.main_scene.GetObjectCount(), 1u);
    first = cut.GetScene();
  }
  // The same name twice: the first copy went back before the second was asked for.
  cut_scene_c cut(rig.File("scene " + rig.scene_file + "\n").c_str());
  EXPECT_EQ(cut.GetScene(), first);
  EXPECT_EQ(rig.main_scene.GetObjectCount(), 1u);
}

TEST(CutScene, Errors) {
  cut_scene_rig_t rig;
  rig.Add("aipl_wingman01");
  struct {
    std::string lines;
    bool with_scene;
    const char* message;
  } const cases[] = {
      {"command die 0 1 aipl_wingman01\n", false,
       "cut_scene_c::Init(): Scene has to be defined before adding commands."},
      {"command fly 0 1 aipl_wingman01\n", true, "Unknown cut-scene command: 'fly'"},
      {"command shoot 0 1 aipl_wingman01 rock et00\n", true,
       "Either target or shoot direction has to be defined for the 'shoot' cut scene command."},
      {"command shoot 0 1 aipl_wingman01 rock et00 target=aipl_nobody\n", true,
       "Either target or shoot direction has to be defined for the 'shoot' cut scene command."},
      {"", false, "cut_scene_c::Init(): no scene defined"},
      {"camera 1 2 3\n", false, "cut_scene_c::Init(): no scene defined"},
      {"command die 0\n", true, "Parameter not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string file = rig.File(c.lines, c.with_scene);
    EXPECT_EQ(ErrorText([&] { cut_scene_c cut(file.c_str()); }), c.message);
    // Nothing stays behind: the scene left the main scene and the steering is back.
    EXPECT_EQ(rig.main_scene.GetObjectCount(), 0u);
  }
  EXPECT_EQ(GetGameObjectForName("aipl_wingman01")->IsSteeringDisabled(), 0u);
  // A target by name, letter case ignored; an unknown command name gives nothing.
  cut_scene_c cut(rig.File("command shoot 0 1 aipl_wingman01 rock et00 target=aipl_WINGMAN01\n").c_str());
  EXPECT_NE(static_cast<const shoot_command_c*>(cut.GetCommands()[0])->target_id, 0);
  EXPECT_EQ(CreateCutSceneCommand("jump"), nullptr);
  EXPECT_EQ(GetGameObjectForName("aipl_nobody"), nullptr);
  EXPECT_EQ(GetGameObjectForName("zzz"), nullptr);
}

}  // namespace
