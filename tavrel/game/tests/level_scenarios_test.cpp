// Missions, the HUD, the cameras, the grass field and the aircraft on a standing playing state: the game's own
// objects made by a mission, frames of the level's own Tick.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aircraft/flight_tracker.h"
#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "core/chunk_saver.h"
#include "../../mission/tests/lua_global.h"
#include "game_fixture.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "level/parameter_scene.h"
#include "level/terrain_object.h"
#include "menu/menu_manager.h"
#include "shell/game_systems.h"
#include "units/robot.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

constexpr float k_frame = 1.0f / 60.0f;
constexpr const char* k_area = "GameArea({-3000, -3000, -3000}, {3000, 3000, 3000})\n";

class LevelScenarios : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    WriteClasses({"aipl", "robo", "buil", "usrp"});
    WriteHud();
  }
  void TearDown() override {
    if (level_->main_scene) level_->Leave();
    game_test_c::TearDown();
  }

  // A HUD of a layer scene with its camera, a sight, a lock-on frame and a font.
  void WriteHud() {
    {
      scene_c layers("layers", nullptr);
      layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
      ofs_file_c file((dir_ + "/layers.z3k").c_str());
      layers.Save(file);
    }
    for (const char* name : {"sight", "lock"}) {
      ofs_file_c file((dir_ + "/" + name + ".z3k").c_str());
      null_object_c(name).Save(file);
    }
    test_support::WriteText(dir_ + "/hud.txt",
                            "add_hud_layer layers.z3k\nadd_sight sight.z3k\n"
                            "lock_on_target_frame lock.z3k locking.wav locked.wav\nadd_font Arial 12 0 0\n");
  }

  // Enters the mission and lets the first frames, which do not count, go by.
  void Play(const std::string& _lua) {
    Mission(_lua);
    level_->Enter("mission.lua");
    application_->time = 10.0f;
    for (int i = 0; i < 5; ++i) Frame(k_frame);
  }
  void Run(float _seconds) {
    for (int i = 0; i < int(std::lround(_seconds / k_frame)); ++i) Frame(k_frame);
  }
  // The mission's global as text ("nil" when absent).
  std::string Global(const char* _name) { return LuaGlobalText(level_->GetMissionHost().Get()->GetLuaState(), _name); }
  template <typename object_t>
  object_t* Object(const char* _global) {
    return dynamic_cast<object_t*>(level_->object_manager->GetGameObject(std::stoi(Global(_global))));
  }
  recording_renderer_c& Renderer() { return *g_made.renderer; }
};

TEST_F(LevelScenarios, AnAircraftOrderedToAttackTheTargetDestroysItsOrderAndTheMissionSeesIt) {
  Play(std::string(k_area) + "plane = " + Create("aipl", "{0, 300, 0}") +
       "\nrobot = " + Create("robo", "{400, 0, 400}") +
       "\ntarget = AddTarget(0, robot)\nAttackTarget(plane, robot)\n"
       "while not Achived(target) do Wait(0.1) end\ndone = true\nWait(1000)\n");
  auto* plane = Object<game_object_plane_ai2_c>("plane");
  auto* robot = Object<robot_c>("robot");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(robot, nullptr);
  plane->SetSide(1);
  robot->SetSide(-1);
  const float start = (plane->GetPosition() - robot->GetPosition()).Length();
  Run(2.0f);
  EXPECT_EQ(plane->GetState(), game_object_plane_ai2_c::k_attack);
  ASSERT_FALSE(plane->GetTracker()->GetCommands().empty());
  EXPECT_EQ(plane->GetTracker()->GetCommands().front().type, flight_command_t::k_trace);
  EXPECT_EQ(plane->GetTracker()->GetCommands().front().object.Get(), robot);
  EXPECT_LT((plane->GetPosition() - robot->GetPosition()).Length(), start);
  EXPECT_EQ(Global("done"), "nil");

  robot->ApplyDamage(robot->GetPosition(), 1e6f, nullptr, hit_desc_t());
  Run(0.5f);
  EXPECT_EQ(Global("done"), "true");
  // Nothing left to attack: the aircraft patrols.
  EXPECT_EQ(plane->GetState(), game_object_plane_ai2_c::k_patrol);
}

}  // namespace
}  // namespace game_test
