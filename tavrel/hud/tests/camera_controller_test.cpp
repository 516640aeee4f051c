/*
 * Checks the game camera controller against a Python model and against cases worked out by hand.
 * Scenario scripts with one command a line are run both by rig_t on the real controller and by
 * camera_model.py, and the rows each step yields are compared value by value. The remaining tests
 * call the controller directly to pin down timed changes, snapping, shocks and the camera's
 * lifetime. Time comes from the test level and shakes from the seeded C random generator, so both
 * must be set before a step that depends on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crt/crt_rand.h"
#include "hud/game_camera_controller.h"
#include "shell/testing/test_level.h"
#include "support.h"
#include "world/game_object.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

namespace {

const std::string k_test_dir = TAVREL_HUD_TEST_DIR;

// The player's aircraft as the chase view reads it.
class chase_plane_c : public game_object_c {
 public:
  // Speed and maximum are plain fields here, so a script can set any ratio, including a maximum of
  // 0.
  float GetSpeed() const override { return speed; }
  float GetMaxSpeed() const override { return max_speed; }
  float speed = 0.0f, max_speed = 0.0f;
};

using pose_row_t = std::vector<double>;

// One controller in a level with a scene, driven by the command lines the model reads (see camera_model.py).
struct rig_t {
  // Seeding comes last, after all members and the camera exist, so that numbers drawn while they
  // are built cannot shift the sequence the model has to match.
  rig_t() : scene("test", nullptr) {
    controller.CreateCamera(&scene);
    crt_srand(1);
  }
  // The level outlives the plane, since members go in reverse order, so its pointer is cleared
  // first. The camera is destroyed while the scene still exists.
  ~rig_t() {
    level.player_aircraft = nullptr;
    controller.DestroyCamera();
  }

  void Run(const std::string& _commands) {
    std::istringstream in(_commands);
    std::string line;
    while (std::getline(in, line)) Command(line);
  }

  // Only "step" runs the controller and adds a row; the other commands set up state that the next
  // step sees. Blank lines do nothing.
  void Command(const std::string& _line) {
    std::istringstream words(_line);
    std::string op;
    if (!(words >> op)) return;
    std::vector<float> v;
    // Reading stops at the first word that is not a number. The indexing below is unchecked, so a
    // command must bring all its values.
    for (float f; words >> f;) v.push_back(f);
    auto vec = [&](size_t _i) { return vector3_c(v[_i], v[_i + 1], v[_i + 2]); };
    auto angles = [&](size_t _i) { return euler_c(v[_i], v[_i + 1], v[_i + 2]); };
    if (op == "target") {
      controller.SetTargetPose({vec(0), angles(3), v[6]});
    } else if (op == "script") {
      controller.script_pose = {vec(0), angles(3), v[6]};
    } else if (op == "mode") {
      controller.mode = int32_t(v[0]);
    } else if (op == "zoom") {
      controller.zoom = v[0];
    } else if (op == "time") {
      level.level_time = v[0];
    } else if (op == "camera") {
      controller.camera->SetPosition(vec(0));
      controller.camera->SetRotation(angles(3));
    } else if (op == "rotate") {
      controller.RotateTo(angles(0), angles(3), v[6]);
    } else if (op == "move") {
      controller.MoveTo(vec(0), vec(3), v[6]);
    } else if (op == "shock") {
      controller.Shock(v[0], v[1]);
    } else if (op == "plane") {
      plane.SetPosition(vec(0));
      plane.SetOrientation(angles(3));
      plane.speed = v[6];
      plane.max_speed = v[7];
      // The level keeps pointing at the rig's own plane until "noplane", so later steps go on
      // using the last pose and speeds given.
      level.player_aircraft = &plane;
    } else if (op == "noplane") {
      level.player_aircraft = nullptr;
    } else if (op == "step") {
      controller.Process(v[0]);
      const camera_c& c = *controller.camera;
      const vector3_c& p = c.GetPosition();
      const euler_c& a = c.GetRotation();
      const vector3_c& w = controller.velocity;
      // Seven pose values, then velocity and speed. MatchesModel picks its tolerance by this
      // order, and the model must print the same eleven values.
      rows.push_back({p.x, p.y, p.z, a.heading, a.pitch, a.bank, c.GetZoom(), w.x, w.y, w.z, controller.speed});
    } else {
      FAIL() << "unknown command " << op;
    }
  }

  test_level_c level;
  chase_plane_c plane;  // made before the generator is reset: an object draws from it
  scene_c scene;
  game_camera_controller_c controller;
  std::vector<pose_row_t> rows;
};

// The name labels failures. The commands must end in a newline, because MatchesModel appends the
// separator line directly after them.
struct scenario_t {
  const char* name;
  const char* commands;
};

// The playing state's main controller: turning rate 5.
const scenario_t k_scenarios[] = {
    {"rotation over 2 s at dt 0.5",
     "target 1 2 3 0.2 0.1 0 1\nrotate 0 0 0 1 0.5 -0.25 2\n"
     "step 0.5\nstep 0.5\nstep 0.5\nstep 0.5\nstep 0.5\nstep 0.5\n"},
    {"follow at dt 0.05",
     "script 0 0 0 0 0 0 5\nstep 0.05\ntarget 1 2 3 0.8 -0.3 0.4 1\n"
     "step 0.05\nstep 0.05\nstep 0.05\nstep 0.05\nstep 0.05\n"},
    {"follow at dt 0.2", "script 0 0 0 0 0 0 5\nstep 0.2\ntarget 1 2 3 0.8 -0.3 0.4 1\nstep 0.2\nstep 0.2\n"},
    {"rolled target",
     "script 0 0 0 0 0 0 5\ntarget 0 0 0 -1.2 0.4 0.7 1\nstep 0.1\n"
     "target 0 0 0 2.5 -0.6 -1.3 1\nstep 0.1\nstep 0.1\n"},
    {"offset",
     "script 0 2 -10 0 0 0 5\ntarget 5 6 7 0.5 0.1 0.2 1\nstep 0.1\n"
     "target 5 6 7 0.5 0.1 0.2 -2.5\nstep 0.1\ntarget 8 6 7 0.6 0.1 0.2 -2.5\nstep 0.1\n"},
    {"chase",
     "mode 2\nzoom 1.2\ntarget 10 23 30 0.3 0.1 0.2 -2.5\nplane 10 20 30 0.3 0.1 0.2 0 100\nstep 0.1\n"
     "plane 10 20 30 0.3 0.1 0.2 50 100\nstep 0.1\nplane 12 20 35 1.5 0.2 -0.4 100 100\nstep 0.1\n"
     "plane 12 20 35 1.5 0.2 -0.4 80 0\nstep 0.1\n"},
    {"chase without aircraft", "mode 2\nzoom 1.2\ncamera 1 2 3 0.1 0.2 0.3\nstep 0.1\n"},
    {"move",
     "script 0 0 0 0 0 0 5\ntarget 1 1 1 0.3 0 0 1\nmove 0 0 0 4 8 -12 1\n"
     "step 0.25\nstep 0.25\nstep 0.25\nstep 0.25\nstep 0.25\nstep 0.25\n"},
    {"attached",
     "mode 1\ntarget 1 2 3 0.1 0.2 0.3 1\nscript 0 0 0 0.5 -0.1 0.05 5\nstep 0.1\n"
     "rotate 0 0 0 1 1 0 1\nstep 0.5\nstep 0.5\nstep 0.5\nstep 0.5\n"},
    {"shock",
     "script 0 2 -10 0 0 0 5\ntarget 0 0 0 0.5 0 0 1\nstep 0.1\ntime 10\nshock 1 1\nstep 0.1\n"
     "time 10.5\nstep 0.1\nshock 1 0.5\nstep 0.1\ntime 11.01\nstep 0.1\ntime 10.7\nshock 1 1\n"
     "step 0\nstep 0.1\nshock 0.5 3\nstep 0.1\n"},
};

// Runs the model on the scenario file and groups its output by scenario. A failed run is reported
// here without stopping; the size check in the caller then ends the test.
std::vector<std::vector<pose_row_t>> ModelRows(const std::string& _file) {
  std::string out;
  const std::string random_dir = k_test_dir + "/../../../engine/core/tests";
  EXPECT_EQ(test_support::RunPython(k_test_dir + "/camera_model.py", {random_dir, _file}, &out), 0);
  std::vector<std::vector<pose_row_t>> result;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Matching at position 0 only makes this a prefix test; such a line opens a new group.
    if (line.rfind("scenario", 0) == 0) {
      result.emplace_back();
      continue;
    }
    std::istringstream words(line);
    pose_row_t row;
    for (double d; words >> d;) row.push_back(d);
    // Numbers printed before the first scenario line belong to no group and are dropped.
    if (!result.empty()) result.back().push_back(row);
  }
  return result;
}

TEST(CameraController, MatchesModel) {
  std::string all;
  for (const scenario_t& s : k_scenarios) all += std::string(all.empty() ? "" : "---\n") + s.commands;
  const std::string file = test_support::ScratchDir() + "/scenarios.txt";
  test_support::WriteText(file, all);
  const auto model = ModelRows(file);
  ASSERT_EQ(model.size(), std::size(k_scenarios));
  for (size_t i = 0; i < model.size(); ++i) {
    SCOPED_TRACE(k_scenarios[i].name);
    // A new rig for each scenario restarts the level time, the random sequence and the camera, so
    // scenarios cannot influence one another.
    rig_t rig;
    rig.Run(k_scenarios[i].commands);
    // Fatal on a mismatch, since the loops below index both sides by the rig's sizes.
    ASSERT_EQ(rig.rows.size(), model[i].size());
    for (size_t step = 0; step < rig.rows.size(); ++step) {
      // The tolerance grows with the model's value but never drops below that for 1: a position of
      // 30 may differ by 3e-4, one of 0.2 by 1e-5.
      ASSERT_EQ(model[i][step].size(), rig.rows[step].size());
      // The pose within 1e-5; the velocity divides the position's rounding by the step.
      for (size_t k = 0; k < rig.rows[step].size(); ++k)
        EXPECT_NEAR(rig.rows[step][k], model[i][step][k],
                    (k < 7 ? 1e-5 : 2e-4) * std::max(1.0, std::fabs(model[i][step][k])))
            << "step " << step << " value " << k;
    }
  }
}

void ExpectAngles(const euler_c& _a, float _h, float _p, float _b) {
  EXPECT_NEAR(_a.heading, _h, 1e-5);
  EXPECT_NEAR(_a.pitch, _p, 1e-5);
  EXPECT_NEAR(_a.bank, _b, 1e-5);
}

TEST(CameraController, TimedRotationAndMovement) {
  rig_t rig;
  game_camera_controller_c& c = rig.controller;
  c.RotateTo(euler_c(), euler_c(1.0f, 0.5f, -0.25f), 2.0f);
  c.MoveTo(vector3_c(), vector3_c(4, 8, -12), 2.0f);
  // The first step after the call shows the start pose, hence 0. Each later half second adds a
  // quarter of the 2 seconds, and the repeated 1 shows that the end is held. At 0.5 the heading is
  // 0.5, the pitch 0.25 and y is 4.
  for (float fraction : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
    c.Process(0.5f);
    ExpectAngles(c.script_pose.angles, fraction, 0.5f * fraction, -0.25f * fraction);
    EXPECT_NEAR(c.script_pose.position.y, 8.0f * fraction, 1e-5);
  }
  // A duration of 0 marks a change that has finished.
  EXPECT_EQ(c.rotation.duration, 0.0f);
  EXPECT_EQ(c.movement.duration, 0.0f);
  // No duration: set at once, and a running change stops.
  c.RotateTo(euler_c(), euler_c(0.1f, 0.2f, 0.3f), 2.0f);
  // Replaces the running 2 second rotation; had that survived, the next step would show its angles
  // instead.
  c.RotateTo(euler_c(), euler_c(0.3f, 0.2f, 0.1f), 0.0f);
  c.Process(0.5f);
  ExpectAngles(c.script_pose.angles, 0.3f, 0.2f, 0.1f);
}

TEST(CameraController, FollowSnapsAndSmooths) {
  rig_t rig;
  game_camera_controller_c& c = rig.controller;
  // The first step uses up the snap of the new camera. The second turns it by 0.1 s times rate 5,
  // half of the way.
  rig.Run("script 0 0 -10 0 0 0 5\nstep 0.1\ntarget 1 2 3 0.8 -0.3 0.4 1\nstep 0.1\n");
  // Half way: neither the old nor the new orientation; a step of 0.2 s at rate 5 lands on the target.
  EXPECT_GT(std::fabs(c.camera->GetRotation().heading - 0.8f), 0.05f);
  c.Process(0.2f);
  ExpectAngles(c.camera->GetRotation(), 0.8f, -0.3f, 0.4f);
  // The camera sits 10 behind its target, so the move and turn of the target carry it along.
  EXPECT_GT(c.speed, 0.0f);
  // The first step of a timed rotation snaps; a step without time has no velocity.
  c.RotateTo(euler_c(), euler_c(0.5f, 0.0f, 0.0f), 1.0f);
  c.Process(0.0f);
  // The snap is spent by the step before, so this one is an ordinary step with no time, where a
  // plain division by it would not be finite.
  c.Process(0.0f);
  EXPECT_EQ(c.speed, 0.0f);
  EXPECT_TRUE(std::isfinite(c.velocity.x));
}

TEST(CameraController, Shock) {
  rig_t rig;
  game_camera_controller_c& c = rig.controller;
  rig.Run("script 0 2 -10 0 0 0 5\ntarget 0 0 0 0.5 0 0 1\nstep 0.1\n");
  const vector3_c rest = c.camera->GetPosition();
  // Steps of 0.2 s turn the camera fully onto the target, so what remains is this step's shake.
  auto shake = [&](float _time, float _dt) {
    rig.level.level_time = _time;
    c.Process(_dt);
    // Adds the offset from the rest position to the zoom's deviation, so a shake in either one
    // shows.
    return (c.camera->GetPosition() - rest).Length() + std::fabs(c.camera->GetZoom() - c.zoom);
  };
  rig.level.level_time = 10.0f;
  c.Shock(1.0f, 1.0f);
  EXPECT_GT(shake(10.0f, 0.2f), 1e-3f);
  // Without time nothing shakes and nothing is drawn.
  crt_srand(7);
  // After the same seed, the next number equals this one only if the step between drew nothing.
  const int next_draw = crt_rand();
  crt_srand(7);
  shake(10.5f, 0.0f);
  EXPECT_EQ(c.camera->GetZoom(), c.zoom);
  EXPECT_EQ(crt_rand(), next_draw);
  // The shock began at 10 and lasts 1 second, so at 11.01 it is over.
  EXPECT_NEAR(shake(11.01f, 0.2f), 0.0f, 1e-5f);

  // Weaker while running: ignored; as strong: restarted; after the end anything starts anew.
  rig.level.level_time = 10.5f;
  // The clock is back at 10.5, inside the first shock of strength 1; an unchanged start of 10
  // shows that 0.5 was refused.
  c.Shock(2.0f, 0.5f);
  EXPECT_EQ(c.shock_start, 10.0f);
  // Equal strength is enough to restart: this shock runs from 10.5 to 12.5, so at 13 below even a
  // strength of 0.25 is accepted.
  c.Shock(2.0f, 1.0f);
  EXPECT_EQ(c.shock_start, 10.5f);
  EXPECT_EQ(c.shock_duration, 2.0f);
  rig.level.level_time = 13.0f;
  c.Shock(1.0f, 0.25f);
  EXPECT_EQ(c.shock_start, 13.0f);
  EXPECT_EQ(c.shock_strength, 0.25f);
  // A shock of no length shakes nothing.
  c.Shock(0.0f, 5.0f);
  EXPECT_NEAR(shake(13.0f, 0.2f), 0.0f, 1e-5f);
}

// The scene is declared before the controller and so outlives it. Defaults are checked before the
// first step, and a step without a camera must be harmless.
TEST(CameraController, CameraLifetime) {
  scene_c scene("test", nullptr);
  game_camera_controller_c c;
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.zoom, 3.2f);
  EXPECT_EQ(c.target_pose.value, 1.0f);
  EXPECT_EQ(c.shock_duration, -1.0f);
  c.Process(0.1f);  // no camera: nothing
  c.CreateCamera(&scene);
  ASSERT_NE(c.camera, nullptr);
  EXPECT_EQ(c.camera->GetName(), "game_camera");
  EXPECT_EQ(scene.GetCurrentCamera(), c.camera);
  EXPECT_TRUE(c.snap);
  c.Process(0.1f);
  // Creating the camera asks for a snap, and a single step uses it up.
  EXPECT_FALSE(c.snap);
  c.DestroyCamera();
  EXPECT_EQ(c.camera, nullptr);
  // Destroying the camera must also take it out of the scene, not merely clear the controller's
  // pointer.
  EXPECT_EQ(scene.GetCameraCount(), 0u);
}

}  // namespace
