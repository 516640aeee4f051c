/*
 * Runs frames of chosen lengths through a level and checks what each does to the physics, the
 * clock, the cameras, the effects and the keys. Most tests enter the level and call Warm first, so
 * that the special treatment of the first frames is over and the physics accumulator is empty;
 * those about the first frames leave Warm out. Results are read from the level's fields, the
 * renderer's recorded calls, the sound log, and log_, which shows when the menu state was entered.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "game_fixture.h"
#include "hud/game_camera_controller.h"
#include "input/controllers.h"
#include "physics/tokamak.h"
#include "shell/profiler.h"
#include "shell/game_systems.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

class LevelFrame : public level_frame_test_c {
 protected:
  void SetUp() override {
    level_frame_test_c::SetUp();
    UseProbes();
  }
  bool Drew(const std::string& _prefix) {
    // Matches only the beginning of a call, so arguments may be left off. The calls pile up over
    // frames, so a test that asks about one frame clears them before it.
    return std::any_of(Renderer().calls.begin(), Renderer().calls.end(),
                       [&](const std::string& _call) { return _call.rfind(_prefix, 0) == 0; });
  }
};

TEST_F(LevelFrame, PhysicsRunsFixedStepsAtMostThreeAFrame) {
  struct case_t {
    float frame;
    int64_t steps;
    // Bounds for the time left after the steps of 1/60 s; -1 leaves the lower side open. 0.05 s is
    // three whole steps and leaves nothing. 0.1 s would be six, but three are run and less than
    // one step is kept, so the backlog is dropped. 0.03 s is one step and leaves 0.03 - 0.01667 =
    // 0.01333.
    float kept_below, kept_above;
  } cases[] = {
      {0.05f, 3, 1e-6f, -1.0f},
      {0.1f, 3, 1.0f / 60.0f, -1.0f},
      {0.03f, 1, 0.0134f, 0.0133f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.frame);
    // Entered anew for each case, so no time left over from the last one counts.
    Enter();
    Warm();
    EXPECT_FLOAT_EQ(level_->physics_accumulator, 0.0f);
    const int64_t before = level_->SimulatedSteps();
    Frame(c.frame);
    EXPECT_EQ(level_->SimulatedSteps() - before, c.steps);
    EXPECT_LT(level_->physics_accumulator, c.kept_below);
    EXPECT_GT(level_->physics_accumulator, c.kept_above);
    level_->Leave();
  }
}

TEST_F(LevelFrame, AFreeBoxFallsUnderGravityInSixtyStepsOfTwentyFrames) {
  Enter();
  Warm();
  neRigidBody* box = level_->physics_simulator->CreateRigidBody();
  box->AddGeometry()->SetBoxSize(1.0f, 1.0f, 1.0f);
  // Tokamak needs this call after a body's geometry has changed.
  box->UpdateBoundingInfo();
  box->SetMass(1.0f);
  box->SetPos(neV3{0.0f, 500.0f, 0.0f, 0.0f});
  const int64_t before = level_->SimulatedSteps();
  for (int i = 0; i < 20; ++i) Frame(0.05f);
  EXPECT_EQ(level_->SimulatedSteps() - before, 60);
  // Each step adds gravity to the speed first and then moves the box, so step n covers 9.81 n /
  // 3600. The sum of 1 to 60 is 1830, which gives 4.987 m. The exact fall of one second is 4.905
  // m, and the tolerance is tight enough to tell the two apart.
  EXPECT_NEAR(500.0f - box->GetPos().y, 9.81f * 1830.0f / 3600.0f, 0.01f);
}

TEST_F(LevelFrame, TheClockAdvancesAtMostAFifthOfASecondAFrame) {
  Enter();
  Warm();
  Frame(0.1f);
  const float time = level_->level_time;
  Frame(5.0f);
  EXPECT_NEAR(level_->level_time - time, 0.2f, 1e-4f);
  // Of the 5 s, 0.2 s go to the clock and the other 4.8 s are added up as lost.
  EXPECT_NEAR(level_->lost_time, 4.8f, 1e-3f);
  EXPECT_NEAR(level_->frame_time, 0.2f, 1e-4f);
}

TEST_F(LevelFrame, PausedTheLevelStandsButIsStillDrawn) {
  Enter();
  Warm();
  Frame(0.1f);
  level_->SetPaused(true);
  const float time = level_->level_time;
  const int64_t steps = level_->SimulatedSteps();
  TakeSoundCalls();
  Renderer().calls.clear();
  Frame(0.1f);
  EXPECT_FLOAT_EQ(level_->level_time, time);
  EXPECT_FLOAT_EQ(level_->frame_time, 0.0f);
  EXPECT_EQ(level_->SimulatedSteps(), steps);
  const std::vector<std::string> sound = TakeSoundCalls();
  EXPECT_NE(std::find(sound.begin(), sound.end(), "SetListenerPosition (-10000,0,-10000)"), sound.end());
  EXPECT_TRUE(Drew("BeginRender"));
  EXPECT_TRUE(Drew("Swap 1"));
  level_->SetPaused(false);
  Frame(0.1f);
  // The frame spent in the pause isn't made up for: the clock goes on from where it stood.
  EXPECT_NEAR(level_->level_time, time + 0.1f, 1e-4f);
}

TEST_F(LevelFrame, TheFirstFramesNeitherGlowNorBlurNorEitherWithAntialiasing) {
  for (bool antialiasing : {false, true}) {
    SCOPED_TRACE(antialiasing);
    // Starts from a fresh configuration, so the antialiasing flag is set only in its own round.
    Settings().render_config = d3d_render_config_c();
    if (antialiasing) Settings().render_config.SetFlag(d3d_render_config_c::k_antialiasing, true);
    for (bool blur : {false, true}) {
      // Exactly one of the two effects is on in each round.
      Settings().glow = !blur;
      Settings().blur = blur;
      Enter();
      Area();
      probe_c* target = Add("robo");
      target->SetVelocity(vector3_c(0.0f, 0.0f, 200.0f));
      level_->SetCameraTarget(target);
      std::vector<bool> frames;
      for (int i = 1; i <= 7; ++i) {
        Frame(0.02f);
        frames.push_back(blur ? level_->LastFrameBlurred() : level_->LastFrameGlowed());
      }
      // Glow may first appear in the fourth frame and blur in the sixth.
      const int first = blur ? 6 : 4;
      for (int i = 1; i <= 7; ++i) EXPECT_EQ(frames[size_t(i - 1)], !antialiasing && i >= first) << i;
      level_->Leave();
    }
  }
}

TEST_F(LevelFrame, AFastTargetBlursTowardsTheSteering) {
  Area();
  Settings().blur = true;
  Enter();
  probe_c* target = Add("robo");
  target->SetVelocity(vector3_c(0.0f, 0.0f, 200.0f));
  level_->SetCameraTarget(target);
  // The sixth frame is the first that may blur.
  for (int i = 0; i < 6; ++i) Frame(0.02f);
  // The calls are compared as text, so even the sign of the negative zero has to match.
  EXPECT_TRUE(Drew("Blur 0.0576 (0,-0) 0 2 0 1"));
}

TEST_F(LevelFrame, TheMissionResultSwitchesToTheMenuAfterItsDelay) {
  Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n");
  Enter("mission.lua");
  Warm();
  level_->SetMissionResult(0, 5.0f);
  // 24 frames of 0.2 s make 4.8 s, just short of the delay of 5 s.
  for (int i = 0; i < 24; ++i) Frame(0.2f);
  EXPECT_TRUE(log_.empty());
  level_->SetPaused(true);
  // A second spent in the pause would pass the delay if it counted.
  for (int i = 0; i < 5; ++i) Frame(0.2f);
  EXPECT_TRUE(log_.empty());
  level_->SetPaused(false);
  // This brings the level to 4.9 s, and the next frame to 5.05 s, past the delay.
  Frame(0.1f);
  EXPECT_TRUE(log_.empty());
  Frame(0.15f);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "Enter (null)");
}

TEST_F(LevelFrame, TheFirstFramesHideTheCursorAndDoNotCountTheLoading) {
  Enter();
  application_->SetCursor(3);
  for (int i = 1; i <= 6; ++i) {
    // A first frame of 3 s stands for slow loading. It must not move the clock, nor be booked as
    // lost time, as a long frame is later on.
    Frame(i == 1 ? 3.0f : 0.02f);
    if (i == 1) {
      EXPECT_EQ(application_->GetCursorIndex(), 0);
    }
    EXPECT_NEAR(level_->level_time, i <= 5 ? 0.0f : 0.02f, 1e-5f) << i;
  }
  EXPECT_FLOAT_EQ(level_->lost_time, 0.0f);
}

TEST_F(LevelFrame, TheDebugSequenceTogglesOnlyWhenTypedWithoutOtherKeys) {
  Enter();
  Settings().tips_unlocked = false;
  // The X between R and U breaks the sequence, so the same letters don't count here.
  for (int32_t key : {'K', 'R', 'X', 'U', 'B'}) Frame(0.02f, {key});
  EXPECT_FALSE(Settings().tips_unlocked);
  for (int32_t key : {'K', 'R', 'U', 'B'}) {
    Frame(0.02f, {key});
    // A frame without keys lets go of each letter before the next.
    Frame(0.02f);
  }
  EXPECT_TRUE(Settings().tips_unlocked);
  std::vector<int32_t> levels;
  for (int i = 0; i < 4; ++i) {
    Frame(0.02f, {'F'});
    levels.push_back(level_->info_level);
  }
  // The level wraps round: the fourth press goes from 3 back to 0.
  EXPECT_EQ(levels, (std::vector<int32_t>{1, 2, 3, 0}));
  Settings().tips_unlocked = false;
}

TEST_F(LevelFrame, DebugKeysWriteThePlayerObjectsValues) {
  Area();
  Enter();
  probe_c* player = Add("usrp");
  level_->player_aircraft = level_->player_object = player;
  Settings().tips_unlocked = true;
  Warm();
  Frame(0.02f, {'0'});
  EXPECT_TRUE(level_->DebugInvulnerable());
  struct case_t {
    int32_t key, mode;
    // Key 1 comes last to show that it brings back mode 0 and factor 1 after the others.
    float factor;
  } cases[] = {{'2', 1, 10.0f}, {'3', 2, 0.0f}, {'1', 0, 1.0f}};
  for (const case_t& c : cases) {
    Frame(0.02f, {c.key});
    EXPECT_EQ(level_->DebugMode(), c.mode);
    EXPECT_FLOAT_EQ(level_->DebugFactor(), c.factor);
  }
  probe_c* robots[2] = {Add("robo"), Add("robo")};
  std::vector<game_object_c*> targets;
  for (int i = 0; i < 3; ++i) {
    Frame(0.02f, {'V'});
    targets.push_back(level_->camera_target);
  }
  // V goes round two targets, so the third press returns to the first. Which robot comes when
  // isn't fixed, so either is accepted.
  EXPECT_EQ(targets[0], targets[2]);
  EXPECT_NE(targets[0], targets[1]);
  EXPECT_TRUE(targets[1] == robots[0] || targets[1] == robots[1]);
  // The free camera stays on for two presses of A; the third turns it off and lets go of the orbit
  // target.
  for (int i = 0; i < 2; ++i) {
    Frame(0.02f, {'A'});
    EXPECT_TRUE(level_->free_camera_on);
  }
  Frame(0.02f, {'A'});
  EXPECT_FALSE(level_->free_camera_on);
  EXPECT_EQ(level_->free_camera_orbit_target, nullptr);
  Settings().tips_unlocked = false;
}

TEST_F(LevelFrame, EscapeOpensTheMenusOnceAndNotAfterAResult) {
  Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n");
  Enter("mission.lua");
  Warm();
  Frame(0.02f, {VK_ESCAPE});
  EXPECT_TRUE(level_->menus_open);
  // Escape is still down from the frame before, so it must not close the menus at once.
  Frame(0.02f, {VK_ESCAPE});
  EXPECT_TRUE(level_->menus_open);
  // A frame without the key makes the next Escape a new press, which closes the menus.
  Frame(0.02f);
  Frame(0.02f, {VK_ESCAPE});
  EXPECT_FALSE(level_->menus_open);
  // The delay is far longer than the frames that follow, so the level is still on when Escape is
  // tried.
  level_->SetMissionResult(0, 50.0f);
  Frame(0.02f);
  Frame(0.02f, {VK_ESCAPE});
  EXPECT_FALSE(level_->menus_open);
}

TEST_F(LevelFrame, CameraSteeringMovesTheOffsetTowardsTheActions) {
  Area();
  Enter();
  controllers_c* controllers = level_->systems->GetControllers();
  input_action_t up;
  up.name = "up";
  controllers->Actions().push_back(up);
  // The level refers to an action by its index in the list, so the index of the one just added is
  // stored.
  level_->up_action = int32_t(controllers->Actions().size() - 1);
  probe_c* target = Add("robo");
  target->steering = vector3_c(7.0f, 12.0f, 6.0f);
  level_->SetCameraTarget(target);
  Warm();
  Frame(0.1f);
  // Set after a frame has run, so the next frame starts from known values.
  level_->camera_controller->script_pose.position = vector3_c(1.0f, 1.0f, 1.0f);
  controllers->Actions()[size_t(level_->up_action)].value = 1.0f;
  controllers->Actions()[size_t(level_->left_action)].value = 0.5f;
  Frame(0.2f);
  // k = 2 x 0.2
  EXPECT_NEAR(level_->camera_controller->script_pose.position.x, 1.0f + 6.0f * 0.4f, 1e-4f);
  EXPECT_NEAR(level_->camera_controller->script_pose.position.y, 1.0f - 0.4f, 1e-4f);
}

TEST_F(LevelFrame, TheScreenFadeDarkensOverItsDuration) {
  Enter();
  Warm();
  Frame(0.1f);
  level_->FadeScreen(2.0f);
  // This frame only starts the fade. The five after it make 1 s of the 2 s, hence the 0.5.
  Frame(0.1f);
  for (int i = 0; i < 5; ++i) Frame(0.2f);
  Renderer().calls.clear();
  // A frame of no length draws the fade without moving it on.
  Frame(0.0f);
  EXPECT_TRUE(Drew("Blend (0.5,0.5,0.5)"));
  // These add 1.176 s and pass the end of the fade, where the picture has to stay black.
  for (int i = 0; i < 6; ++i) Frame(0.196f);
  Renderer().calls.clear();
  Frame(0.0f);
  EXPECT_TRUE(Drew("Blend (0,0,0)"));
}

TEST_F(LevelFrame, TheSecondaryViewNeedsDetailAndATarget) {
  for (int32_t detail : {0, 1}) {
    SCOPED_TRACE(detail);
    Settings().detail_quality = detail;
    Enter();
    Area();
    probe_c* player = Add("usrp");
    level_->player_aircraft = level_->player_object = player;
    level_->SetSecondaryCameraTarget(Add("robo"), true);
    Warm();
    Renderer().calls.clear();
    Frame(0.1f);
    EXPECT_EQ(level_->SecondaryShown(), detail > 0);
    EXPECT_EQ(Drew("SetViewport") || level_->SecondaryShown(), detail > 0);
    level_->Leave();
  }
}

}  // namespace
}  // namespace game_test

namespace game_test {
namespace {

TEST_F(LevelFrame, TheProfilerNestsTheFramesBlocks) {
  Enter();
  ASSERT_NE(level_->profiler, nullptr);
  Warm();
  Frame(0.05f);
  std::map<std::string, uint32_t> levels;
  // Keyed by label, so of blocks sharing a label the last one's level is kept.
  for (const profile_block_t& block : level_->profiler->Statistics()) levels[block.label] = block.level;
  const std::map<std::string, uint32_t> expected = {
      {"state_game_c::Tick()", 0}, {"Menu Processing", 1}, {"Physics", 1},        {"Scheduler", 1},
      {"Collisions", 1},           {"Camera", 1},          {"Z3K processing", 1}, {"Z3K rendering", 1},
      {"Menu Rendering", 2}};
  // Blocks not listed are ignored, so new ones may be added to the frame without changing this
  // test.
  for (const auto& [label, level] : expected) {
    // Has to come before the lookup: operator[] would put in a missing label with level 0, and a
    // missing outermost block would pass.
    ASSERT_EQ(levels.count(label), 1u) << label;
    EXPECT_EQ(levels[label], level) << label;
  }
}

}  // namespace
}  // namespace game_test
