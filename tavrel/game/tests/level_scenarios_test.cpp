// Missions, the HUD, the cameras, the grass field and the aircraft on a standing playing state: the game's own
// objects made by a mission, frames of the level's own Tick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aircraft/flight_tracker.h"
#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "buildings/building.h"
#include "core/chunk_saver.h"
#include "../../mission/tests/lua_global.h"
#include "../../units/tests/ragdoll_model.h"
#include "game_fixture.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "level/parameter_scene.h"
#include "level/terrain_object.h"
#include "level/walk_path.h"
#include "menu/menu_manager.h"
#include "mission/mission_objects.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "units/robot.h"
#include "units/user_cannon.h"
#include "world/resource_registry.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/testing/map_square.h"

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
    // A view to project into and draw.
    Renderer().SetResolution(640, 480, 640, 480);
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
                            "lock_on_target_frame lock.z3k locking.wav locked.wav\nadd_font Arial 12 0 0\n"
                            "add_panel \"0 0.5\"\n");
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
  // Runs a line of Lua on the mission's main state, as a callback would run.
  void Do(const std::string& _lua) {
    mission_script_c* host = level_->GetMissionHost().Get();
    lua_State* L = host->GetLuaState();
    ASSERT_EQ(luaL_loadstring(L, _lua.c_str()), 0) << lua_tostring(L, -1);
    host->CallFunction(0);
  }
  // Types the debug sequence, one key a frame, so that the debug keys act.
  void UnlockDebugKeys() {
    level_->systems->GetSettings().tips_unlocked = false;
    for (int32_t key : {'K', 'R', 'U', 'B'}) Frame(k_frame, {key});
    ASSERT_TRUE(level_->systems->GetSettings().tips_unlocked);
  }
  // A placed-objects scene file of one walk path "road" through _points.
  void SaveRoadScene(const std::string& _name, const std::vector<vector3_c>& _points) {
    parameter_scene_c scene;
    auto* road = new walk_path_c;
    road->name = "road";
    road->key_interpolation = 3;
    for (const vector3_c& point : _points) road->AddKey(point, false);
    road->ComputeLength();
    scene.objects.push_back(road);
    CChunkSaver file;
    ASSERT_TRUE(file.Open(CChunkSaver::k_write, (dir_ + "/" + _name).c_str()));
    scene.Serialize(file, nullptr);
    file.Close();
  }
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

TEST_F(LevelScenarios, AMissionWaitsForItsMessageWhichTheHudDrawsUntilItEnds) {
  Play(std::string(k_area) +
       "HUD('hud.txt')\nid = ShowMessage('player', 0, 0, {255, 255, 255}, 0, '', -1, 0)\nWaitMessage(id, 1)\n"
       "done = true\nWait(1000)\n");
  ASSERT_EQ(level_->hud->GetMessages().size(), 1u);
  const float duration = level_->hud->GetMessages()[0].duration;
  EXPECT_GT(duration, 0.5f);
  auto drawn = [&] {
    return std::count_if(Renderer().calls.begin(), Renderer().calls.end(), [](const std::string& _call) {
      return _call.rfind("DrawText ", 0) == 0 && _call.find(" Pilot ") != std::string::npos;
    });
  };
  Renderer().calls.clear();
  Run(duration - 0.3f);
  EXPECT_GT(drawn(), 0);
  EXPECT_EQ(Global("done"), "nil");
  // Over, then one second more.
  Run(1.0f);
  EXPECT_TRUE(level_->hud->GetMessages().empty());
  EXPECT_EQ(Global("done"), "nil");
  Renderer().calls.clear();
  Run(0.6f);
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(Global("done"), "true");
}

TEST_F(LevelScenarios, ThePlayersAircraftIsFollowedChasedByItsSpeedAndShownOnTheHud) {
  WriteClasses({"usrp"}, "camera_offset {0 5 -20}\n");
  Play(std::string(k_area) + "HUD('hud.txt')\nplayer = " + Create("usrp", "{0, 300, 0}") +
       "\nCameraTarget(player)\nWait(1000)\n");
  auto* player = Object<game_object_plane_user_c>("player");
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(level_->camera_target, player);
  game_camera_controller_c& controller = *level_->camera_controller;
  EXPECT_EQ(controller.script_pose.position, vector3_c(0, 5, -20));

  // Flying (nothing moves in the level's first second), snapped behind and above it in its own frame.
  Run(1.0f);
  controller.snap = true;
  Frame(k_frame);
  const matrix3x3_c frame(player->GetOrientation());
  const vector3_c behind = level_->GetCamera()->GetPosition() - player->GetPosition();
  EXPECT_NEAR((behind - vector3_c(0, 5, -20) * frame).Length(), 0.0f, 1e-3f);

  // Chasing, the distance shrinks with the speed, from 34 at rest to 20 at full speed.
  player->ApplyDamage(player->GetPosition(), 0.25f, nullptr, hit_desc_t());
  controller.mode = game_camera_controller_c::k_chase;
  std::vector<float> distances;
  for (float speed : {0.0f, player->GetMaxSpeed()}) {
    player->SetFlightSpeed(speed);
    Frame(k_frame);
    const float r = player->GetSpeed() / player->GetMaxSpeed();
    const float distance = (level_->GetCamera()->GetPosition() - player->GetPosition()).Length();
    EXPECT_NEAR(distance, (2.0f - (0.7f * r + 0.3f)) * 20.0f, 1e-3f) << speed;
    distances.push_back(distance);
  }
  EXPECT_GT(distances[0] - distances[1], 5.0f);
  // The aircraft wrote its frame's values to the HUD.
  EXPECT_LT(level_->hud->GetEnergy(), 1.0f);
  EXPECT_FLOAT_EQ(level_->hud->GetEnergy(), 1.0f - player->GetEnergyLoss());
  EXPECT_EQ(level_->hud->GetFlightPosition(), player->GetPosition());
}

TEST_F(LevelScenarios, TheHudLocksOnAnAiAircraftAndLabelsItWithItsDebugText) {
  // The sight follows these controls: at rest, the middle of the view.
  for (const char* name : {"up", "left"}) {
    input_action_t action;
    action.name = name;
    application_->GetSystems()->GetControllers()->Actions().push_back(action);
  }
  Play(std::string(k_area) + "HUD('hud.txt')\nplayer = " + Create("usrp", "{0, 0, 0}") +
       "\nplane = " + Create("aipl", "{0.5, 0, 100}") + "\nWait(1000)\n");
  auto* player = Object<game_object_plane_user_c>("player");
  auto* plane = Object<game_object_plane_ai2_c>("plane");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(level_->hud, nullptr);
  hud_c& hud = *level_->hud;
  player->SetSide(1);
  plane->SetSide(-1);

  // The level stands; the HUD is driven as the frame drives it, from the game camera at the origin looking along z.
  camera_c& camera = *level_->GetCamera();
  camera.SetPosition(vector3_c());
  camera.SetRotation(euler_c());
  camera.UpdateTransform();
  hud.SelectSight(0);
  float now = level_->level_time;
  auto run = [&](int _frames) {
    for (int i = 0; i < _frames; ++i) {
      now += 0.125f;
      level_->level_time = now;
      level_->frame_time = 0.125f;
      hud.UpdateTargets({}, now);
      hud.Process(now, true);
    }
  };
  run(23);
  EXPECT_FALSE(hud.IsLocked());
  ASSERT_NE(hud.GetLockOnFrame(), nullptr);
  // At (4 x, 3 y, 1) of its projection: x = 0.5 × 3.2 × 0.75 / 100.
  EXPECT_NEAR(hud.GetLockOnFrame()->GetPosition().x, 0.048f, 1e-4f);
  run(1);
  EXPECT_TRUE(hud.IsLocked());
  EXPECT_EQ(hud.GetLockedTarget(), plane);

  // Its label is its own debug text at its projection in pixels of 640 × 480, in the aircraft's colour.
  level_->systems->GetSettings().show_planes_info = true;
  Renderer().calls.clear();
  hud.Render(false);
  const std::string label = std::string(plane->GetDebugText().GetData()) + " (0.5,0.5,1) 0";
  EXPECT_EQ(label.rfind("Pos: 0.500, 0.000, 100.000", 0), 0u) << label;
  const std::vector<std::string>& calls = Renderer().calls;
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [&](const std::string& _call) {
                            return _call.rfind("DrawText ", 0) == 0 && _call.find(" 324 240 ") != std::string::npos &&
                                   _call.size() >= label.size() &&
                                   _call.compare(_call.size() - label.size(), label.size(), label) == 0;
                          }),
            1);
  level_->systems->GetSettings().show_planes_info = false;
}

TEST_F(LevelScenarios, ACutSceneTakesTheGameCameraKillsItsVictimAndEnds) {
  {
    scene_c scene("cut", nullptr);
    scene.AddCamera(new camera_c("shot"))->SetPosition(vector3_c(0, 5, -20));
    scene.SetTimeRange(0.0f, 0.0f, 3.0f, false);
    ofs_file_c file((dir_ + "/cut.z3k").c_str());
    scene.Save(file);
  }
  test_support::WriteText(dir_ + "/cut.txt", "scene cut.z3k\ncommand die 1 2 aipl_victim01\n");
  Play(std::string(k_area) + "victim = " + Create("aipl", "{0, 300, 400}, {}, 1, 'aipl_victim01'") +
       "\nPlayCutScene('cut.txt')\nWait(1000)\n");
  auto* victim = Object<game_object_plane_ai2_c>("victim");
  ASSERT_NE(victim, nullptr);
  ASSERT_NE(level_->cut_scene, nullptr);
  Run(0.5f);
  EXPECT_EQ(level_->GetCamera()->GetPosition(), vector3_c(0, 5, -20));
  EXPECT_LT(victim->GetEnergyLoss(), 1.0f);
  Run(1.0f);
  EXPECT_GE(victim->GetEnergyLoss(), 1.0f);
  EXPECT_NE(level_->cut_scene, nullptr);
  Run(1.6f);
  EXPECT_EQ(level_->cut_scene, nullptr);
}

TEST_F(LevelScenarios, TheMissionsGrassGrowsOverItsPlanetAndIsDrawnInTheFrame) {
  GreyPng("flat.png", 3, 3, 128);
  GreyPng("density.png", 4, 4, 200);
  GreyPng("height.png", 5, 5, 10);
  test_support::WriteText(dir_ + "/grass.fx",
                          "float4x4 wvp : WORLDVIEWPROJECTION;\n"
                          "float4 vs(float4 p : POSITION) : POSITION { return mul(p, wvp); }\n"
                          "float4 ps() : COLOR { return float4(0.2, 0.8, 0.1, 1); }\n"
                          "technique t { pass p { VertexShader = compile vs_1_1 vs(); "
                          "PixelShader = compile ps_2_0 ps(); } }\n");
  SaveTerrainScene("level.sce", "flat.png", vector3_c(40.0f, 10.0f, 40.0f));
  application_->GetSystems()->GetSettings().detail_quality = 1;
  std::vector<const null_object_c*> drawn;
  Renderer().render_object = [&](null_object_c* _object, int) { drawn.push_back(_object); };
  Play(std::string(k_area) +
       "Planet('level.sce', 0)\nCreateGrass(10, 'density.png', 'height.png', 50, 1, 2, 'grass.fx')\nWait(1000)\n");
  ASSERT_NE(level_->grass, nullptr);
  geom_object_c* field = level_->grass->GetObject();
  ASSERT_NE(field, nullptr);
  const auto& objects = level_->main_scene->GetObjects();
  EXPECT_EQ(std::count(objects.begin(), objects.end(), field), 1);
  EXPECT_FALSE(field->GetCurrentMesh()->GetGeometryDef().parts[0]->points.empty());
  drawn.clear();
  Frame(k_frame);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), field), drawn.end());
  Renderer().render_object = nullptr;
  application_->GetSystems()->GetSettings().detail_quality = 0;
}

TEST_F(LevelScenarios, AMenuSetIncludedOnItsLastLineLoadsWholeAndEndsTheLoad) {
  // The set's reader measures its progress in its own file alone, which it has read to the end with the
  // "#include" line: the included file's pages load all the same, and the load ends.
  WriteIngameMenus(true);
  level_->Enter("");
  ASSERT_NE(level_->ingame_menus, nullptr);
  EXPECT_NE(level_->ingame_menus->GetMenu("Ingame_Main"), nullptr);
  EXPECT_NE(level_->ingame_menus->GetMenu("Ingame_Exit"), nullptr);
  for (int i = 0; i < 5; ++i) Frame(k_frame);
  level_->Leave();
  EXPECT_EQ(level_->ingame_menus, nullptr);
}

TEST_F(LevelScenarios, ADelayedDestructionThatWinsAfterALossMovesTheCareerOn) {
  application_->missions.clear();
  for (const char* film : {"movies\\one_end.mpg", "movies\\two_end.mpg"}) {
    auto mission = std::make_unique<mission_info_t>();
    mission->postmovie = film;
    application_->missions.push_back(std::move(mission));
  }
  player_profiles_c& profiles = application_->profiles;
  profiles.records.assign(1, player_record_t{});
  profiles.records[0].name[0] = u'P';
  profiles.current_index = 0;
  application_->film_queue.clear();
  test_support::WriteText(dir_ + "/box.txt", "class buil\nsubtype set1\ndestruction_delay 0.51\n");
  test_support::WriteText(dir_ + "/crate.txt", "class buil\nsubtype set1\npunktacja kills 5\n");
  // The mission is lost at once; the box it blew up wins it half a second later, with the crate's points.
  Play(std::string(k_area) + "box = CreateObject('" + dir_ +
       "/box.txt', {0, 0, 0}, {}, 1, 'box')\ncrate = CreateObject('" + dir_ +
       "/crate.txt', {10, 0, 0}, {}, 1, 'crate')\nfunction OnDestroyedbox() EndMission(0, 1) end\n"
       "ApplyDamage({box, crate}, 1000)\nEndMission(1, 3)\nWait(1000)\n");
  const player_record_t& player = profiles.records[0];
  EXPECT_EQ(level_->GetMissionHost().GetMissionResult(), 1);
  EXPECT_EQ(player.selected_mission, 0u);
  EXPECT_TRUE(application_->film_queue.empty());
  Run(0.6f);
  EXPECT_EQ(level_->GetMissionHost().GetMissionResult(), 0);
  EXPECT_LE(level_->GetMissionHost().GetMissionEndDelay(), 1.0f);
  EXPECT_GT(level_->GetMissionHost().GetMissionEndDelay(), 0.8f);
  EXPECT_EQ(player.selected_mission, 1u);
  EXPECT_EQ(player.last_mission, 1u);
  EXPECT_EQ(player.scores[0], 5u);
  EXPECT_EQ(application_->film_queue, std::vector<string_c>({string_c("movies\\one_end.mpg")}));
  // Won again (the debug key does so): the same mission, once.
  level_->SetMissionResult(0, 1.0f);
  EXPECT_EQ(player.selected_mission, 1u);
  EXPECT_EQ(player.scores[0], 5u);
  EXPECT_EQ(application_->film_queue.size(), 1u);
  // Lost after all: no film.
  level_->SetMissionResult(1, 1.0f);
  EXPECT_TRUE(application_->film_queue.empty());
  EXPECT_EQ(player.selected_mission, 1u);
}

TEST_F(LevelScenarios, ThePlayersGunFollowsItsPathAtItsMovementSpeed) {
  WriteClasses({"usrc"}, "move_acceleration 60 60\n");
  SaveRoadScene("road.sce", {vector3_c(0, 5, 0), vector3_c(0, 5, 60), vector3_c(40, 5, 60)});
  Play(std::string(k_area) + "CreateObjectsFromSce('road.sce')\ngun = " + Create("usrc", "{500, 0, 500}") +
       "\nSetWalkPath(gun, 'road', 1, 30)\nSetMovementSpeed(gun, 20)\nWait(1000)\n");
  auto* gun = Object<user_cannon_c>("gun");
  ASSERT_NE(gun, nullptr);
  walk_path_c* road = FindMissionWalkPath(level_->GetMissionHost().Get(), "road");
  ASSERT_NE(road, nullptr);
  ASSERT_GT(road->path_length, 99.0f);
  // Each frame puts the gun where the path is at the distance gone so far (from the offset of 30), then goes on at
  // its speed; the path's own height is kept.
  for (int i = 0; i < 180; ++i) {
    const float gone = gun->GetPathDistance();
    Frame(k_frame);
    vector3_c expected;
    road->GetPosition(expected, (30.0f + gone) / road->path_length);
    EXPECT_NEAR((gun->GetPosition() - expected).Length(), 0.0f, 1e-3f) << i;
  }
  EXPECT_EQ(gun->GetMoveSpeed(), 20.0f);
  const float gone = gun->GetPathDistance();
  Frame(k_frame);
  EXPECT_NEAR(gun->GetPathDistance() - gone, 20.0f * k_frame, 1e-4f);
  EXPECT_GT(gun->GetPosition().x, 0.0f);  // round the bend
  EXPECT_NEAR(gun->GetPosition().y, 5.0f, 1e-4f);
}

TEST_F(LevelScenarios, TheSpeedKeysSetTheFactorOfThePlayersGunOnItsPath) {
  WriteClasses({"usrc"}, "move_acceleration 60 60\n");
  SaveRoadScene("road.sce", {vector3_c(0, 5, 0), vector3_c(0, 5, 1000)});
  Play(std::string(k_area) + "CreateObjectsFromSce('road.sce')\ngun = " + Create("usrc", "{0, 5, 0}") +
       "\nSetWalkPath(gun, 'road', 1, 0)\nSetMovementSpeed(gun, 20)\nWait(1000)\n");
  auto* gun = Object<user_cannon_c>("gun");
  ASSERT_NE(gun, nullptr);
  ASSERT_EQ(level_->GetPlayerObject(), gun);
  Run(0.5f);
  UnlockDebugKeys();
  struct case_t {
    int32_t key;
    float factor;
  };
  for (const case_t& c : std::vector<case_t>{{'2', 10.0f}, {'3', 0.0f}, {'1', 1.0f}}) {
    SCOPED_TRACE(c.key);
    Frame(k_frame, {c.key});
    EXPECT_EQ(gun->GetPathSpeedMultiplier(), c.factor);
    const float gone = gun->GetPathDistance();
    Frame(k_frame);
    EXPECT_NEAR(gun->GetPathDistance() - gone, 20.0f * k_frame * c.factor, 1e-4f);
  }
}

TEST_F(LevelScenarios, TheSpeedKeysMoveThePlayersAircraftTenTimesAsFarOrKeepItInPlace) {
  // Stick actions of no device, which keep the values the test gives them.
  std::vector<input_action_t>& actions = application_->GetSystems()->GetControllers()->Actions();
  actions.clear();
  for (const char* name : {"up", "left"}) {
    input_action_t action;
    action.name = name;
    actions.push_back(action);
  }
  Play(std::string(k_area) + "player = " + Create("usrp", "{0, 300, 0}") + "\nWait(1000)\n");
  auto* player = Object<game_object_plane_user_c>("player");
  ASSERT_NE(player, nullptr);
  Run(1.0f);
  UnlockDebugKeys();
  // A little stick to the left: the aircraft turns in every mode.
  actions[1].value = 0.5f;
  struct case_t {
    int32_t key;
    float multiple;
  };
  for (const case_t& c : std::vector<case_t>{{'2', 10.0f}, {'3', 0.0f}, {'1', 1.0f}}) {
    SCOPED_TRACE(c.key);
    Frame(k_frame, {c.key});
    const vector3_c from = player->GetPosition();
    const euler_c turned = player->GetOrientation();
    Frame(k_frame);
    // The step after the speed's own: the flight speed the frame ended with, for one frame.
    EXPECT_NEAR((player->GetPosition() - from).Length(), c.multiple * player->GetSpeed() * k_frame, 0.01f);
    EXPECT_GT(player->GetSpeed(), 1.0f);
    EXPECT_NE(player->GetOrientation().bank, turned.bank);
  }
}

TEST_F(LevelScenarios, ObjectsTakenFromThePoolThreeTimesHaveTheRecordsOfFreshOnes) {
  const std::string records =
      "rotor_anim obj=prop step=90 heading\nhit_sound name=clang\ncollision_sound name=bump\n"
      "collision_anim name=sparks\nterrain_collision_sound name=scrape\nterrain_collision_anim name=dust\n";
  WriteClasses({"aipl", "robo", "buil"}, records +
                                             "hit_snd name=ping\nhit_anim name=flash\nexplosion_anim name=boom\n"
                                             "explosion_snd name=bang\ncollision_segment {0 0 0} {0 0 1}\n");
  // A building takes its description file as its script.
  test_support::WriteText(dir_ + "/box.txt",
                          "class buil\nsubtype set1\n" + records + "add_null mark {0 1 0} {0 0 1}\n");
  Play(std::string(k_area) + "Wait(1000)\n");
  // The counts of what the script gave.
  auto count = [](game_object_c* _object) {
    std::vector<size_t> n = {_object->GetRotorAnims().size(),
                             _object->GetHitSounds().size(),
                             _object->GetCollisionSounds().GetRecords().size(),
                             _object->GetCollisionEffects().size(),
                             _object->GetTerrainCollisionSounds().GetRecords().size(),
                             _object->GetTerrainCollisionEffects().size(),
                             _object->GetNullPoints().size()};
    if (auto* plane = dynamic_cast<game_object_plane_c*>(_object))
      n.insert(n.end(), {plane->GetPlaneHitSounds().size(), plane->GetHitEffects().size(),
                         plane->GetExplosionEffects().size(), plane->GetCollisionSegments().size()});
    if (auto* robot = dynamic_cast<robot_c*>(_object))
      n.insert(n.end(), {robot->GetExplosionEffects().size(), robot->GetExplosionSounds().size()});
    if (auto* building = dynamic_cast<building_c*>(_object)) n.push_back(size_t(building->GetNearDistance()));
    return n;
  };
  for (const std::string& file : {dir_ + "/aipl.txt", dir_ + "/robo.txt", dir_ + "/box.txt"}) {
    SCOPED_TRACE(file);
    auto make = [&] {
      Do("made = CreateObject('" + file + "', {0, 300, 400}, {}, 1, 'made')");
      return dynamic_cast<game_object_c*>(level_->object_manager->GetGameObject(std::stoi(Global("made"))));
    };
    game_object_c* fresh = make();
    ASSERT_NE(fresh, nullptr);
    const std::vector<size_t> expected = count(fresh);
    EXPECT_EQ(expected[0], 1u);
    for (int life = 2; life <= 4; ++life) {
      SCOPED_TRACE(life);
      Do("ApplyDamage(made, 1e6)");
      Run(1.0f);
      Do("RemoveObject(made)");
      Frame(k_frame);
      game_object_c* again = make();
      ASSERT_EQ(again, fresh);  // the same object, from the pool
      EXPECT_EQ(count(again), expected);
    }
    Do("RemoveObject(made)");
    Frame(k_frame);
  }
}

// Lives of pooled objects: each made from its description file, shot, destroyed and removed, five times over.
class PooledLives : public LevelScenarios {
 protected:
  enum remains_e { k_none, k_wreck, k_ragdoll, k_debris };
  struct kind_t {
    const char* what;
    const char* file;
    vector3_c at;
    remains_e remains;
    // The cannon takes no shots: its model's transform lags behind it until the frame draws it.
    bool shot = true;
    // Makes the object and names it "made"; by default the mission's CreateObject of the file.
    std::function<void()> make = nullptr;
  };

  // An aggregate of one double-sided square named _part, the size of a small vehicle, that shots hit.
  void SaveModel(const char* _file, const char* _name, const char* _part) {
    aggregate_c model(_name, nullptr);
    model.AddObject(MapSquare(_part, 4.0f, 0.0f, nullptr, nullptr));
    ofs_file_c out((dir_ + "/" + _file).c_str());
    model.Save(out);
  }
  // The models, the ragdoll, the shot and the parameter sets of each type with their scripts, which take the model
  // "mech".
  struct set_t {
    const char* id;
    std::string script;
    // Values of the set beside its script.
    std::string values = "";
  };
  void WriteKinds(const std::vector<std::pair<const char*, std::vector<set_t>>>& _types) {
    SaveModel("mech.z3k", "mech", "hull");
    SaveModel("wreck.z3k", "wreck", "burnt");
    {
      // The model of a meteor: one geometry object.
      std::unique_ptr<geom_object_c> rock(MapSquare("mech", 4.0f, 0.0f, nullptr, nullptr));
      ofs_file_c out((dir_ + "/rock.z3k").c_str());
      rock->Save(out);
    }
    SaveRagdollModel((dir_ + "/rag.z3k").c_str());
    SaveUnitModel(dir_ + "/run.z3k");
    test_support::WriteText(dir_ + "/shot.txt", "speed 500\npower 0.1\nlife 2\n");
    std::string params = "type bull\nparam bul1\nstring scr \"" + dir_ + "/shot.txt\"\n";
    for (const auto& [type, sets] : _types) {
      params += std::string("type ") + type + "\n";
      for (const auto& [set, script, values] : sets) {
        const std::string file = dir_ + "/" + type + "_" + set;
        test_support::WriteText(file + "_script.txt", "geometry_model " + dir_ + "/mech.z3k\n" + script);
        params += std::string("param ") + set + "\nstring scr \"" + file + "_script.txt\"\n" + values;
        // A building reads its description file as its script.
        test_support::WriteText(file + ".txt", std::string("class ") + type + "\nsubtype " + set + "\ngeometry_model " +
                                                   dir_ + "/mech.z3k\n" + script);
      }
    }
    test_support::WriteText(dir_ + "/data/common/weapon_params.txt", params);
  }
  // Copies of _model in the store, free and handed out.
  size_t StoreCopies(const char* _model) {
    const resource_record_t* record = level_->systems->GetResources().FindRecord((dir_ + "/" + _model).c_str());
    return record ? record->free_copies.size() + record->taken_copies.size() : 0u;
  }
  size_t InScene(const char* _name) {
    size_t n = 0;
    for (null_object_c* object : level_->main_scene->GetObjects()) n += object->GetName() == _name;
    return n;
  }
  // Five lives of the kind: each is made whole from the pool, is hit by a shot and dies into its remains, and what it
  // leaves in the scene and the store after its death is what the first life left.
  void Live(const kind_t& _kind) {
    SCOPED_TRACE(_kind.what);
    const std::string file = dir_ + "/" + _kind.file;
    const vector3_c& at = _kind.at;
    char place[96], muzzle[96];
    std::snprintf(place, sizeof place, "{%g, %g, %g}", double(at.x), double(at.y), double(at.z));
    std::snprintf(muzzle, sizeof muzzle, "{%g, %g, %g}", double(at.x), double(at.y + 1.0f), double(at.z + 15.0f));
    game_object_c* first = nullptr;
    std::vector<size_t> first_counts;
    // What the kinds before left lying.
    const size_t wrecks = InScene("wreck"), ragdolls = InScene("ragdoll"), pieces = InScene("burnt");
    for (int life = 1; life <= 5; ++life) {
      SCOPED_TRACE(life);
      if (_kind.make)
        _kind.make();
      else
        Do("made = CreateObject('" + file + "', " + place + ", {}, 1, 'made')");
      auto* object = dynamic_cast<game_object_c*>(level_->object_manager->GetGameObject(std::stoi(Global("made"))));
      ASSERT_NE(object, nullptr);
      if (!first) first = object;
      ASSERT_EQ(object, first);  // from the pool
      ASSERT_NE(object->GetModel(), nullptr);
      EXPECT_EQ(object->GetModel()->GetName(), "mech");
      if (_kind.shot) {
        Do(std::string("CreateBullet('bull', 'bul1', ") + muzzle + ", " + place + ")");
        Run(0.2f);
        EXPECT_GT(object->GetEnergyLoss(), 0.0f) << "the shot missed";
      }
      Do("ApplyDamage(made, 1e6)");
      Run(1.0f);
      EXPECT_EQ(InScene("wreck") - wrecks, _kind.remains == k_wreck || _kind.remains == k_ragdoll ? 1u : 0u);
      EXPECT_EQ(InScene("ragdoll") - ragdolls, _kind.remains == k_ragdoll ? 1u : 0u);
      EXPECT_EQ(InScene("burnt") - pieces, _kind.remains == k_debris ? 1u : 0u);
      EXPECT_EQ(object->GetDebrisPieces().size(), _kind.remains == k_debris ? 1u : 0u);
      const std::vector<size_t> counts = {level_->main_scene->GetObjects().size(), StoreCopies("mech.z3k"),
                                          StoreCopies("wreck.z3k")};
      if (life == 1) first_counts = counts;
      EXPECT_EQ(counts, first_counts);
      Do("RemoveObject(made)");
      Frame(k_frame);
    }
  }
};

TEST_F(PooledLives, ARobotFromThePoolIsARobotAgainAndLeavesTheRemainsOfItsFirstLife) {
  const std::string parts = "model_run " + dir_ + "/run.z3k 1\nreloading_animation " + dir_ + "/run.z3k 0.5\n";
  const std::string wreck = "destroyed_model " + dir_ + "/wreck.z3k";
  WriteKinds({{"robo",
               {{"rag1", parts + wreck + "\nragdoll_visualization " + dir_ + "/rag.z3k Robot\n"},
                {"wrk1", parts + wreck + " nophysics\n"},
                {"deb1", parts + wreck + "\n"}}}});
  Play(std::string(k_area) + "Wait(1000)\n");
  for (const kind_t& kind : {kind_t{"ragdoll", "robo_rag1.txt", {0, 0, 50}, k_ragdoll},
                             kind_t{"standing wreck", "robo_wrk1.txt", {0, 0, 50}, k_wreck},
                             kind_t{"debris", "robo_deb1.txt", {0, 0, 50}, k_debris}})
    Live(kind);
}

TEST_F(PooledLives, AircraftBuildingsTheCannonAndMeteorsFromThePoolAreWholeAgainAndLeaveTheRemainsOfTheirFirstLife) {
  const std::string wreck = "destroyed_model " + dir_ + "/wreck.z3k";
  const std::string meteor_values =
      "string geom \"" + dir_ + "/rock.z3k\"\nfloat dist 10000\nfloat dsst 10000\nfloat dsed 20000\nfloat mass 1\n";
  // An aircraft takes the word as a key with a value.
  WriteKinds({{"aipl", {{"wrk1", wreck + " nophysics=1\n"}, {"deb1", wreck + "\n"}}},
              {"buil",
               {{"wrk1", wreck + " nophysics\n"},
                {"deb1", wreck + "\n"},
                {"rag1", wreck + " nophysics\nragdoll_visualization " + dir_ + "/rag.z3k Robot\n"}}},
              {"usrc", {{"wrk1", wreck + "\n"}}},
              {"mete", {{"met1", "", meteor_values}}}});
  // The generator makes meteors; the manager makes one at once when asked so, from the pool like any other.
  const auto meteor = [this] {
    game_object_desc_t desc;
    desc.class_id = MakeClassId("mete");
    desc.params_id = MakeClassId("met1");
    desc.position = vector3_c(0, 50, 100);
    desc.scale = 1.0f;
    Do("made = " + std::to_string(level_->object_manager->AddGameObject(desc, 2)));
  };
  Play(std::string(k_area) + "Wait(1000)\n");
  // A reserve aircraft is killed unplaced: it leaves no wreck, and the first life takes it.
  Do("ReserveObjects('aipl', 'wrk1')");
  EXPECT_EQ(InScene("wreck"), 0u);
  for (const kind_t& kind : {kind_t{"aircraft, standing wreck", "aipl_wrk1.txt", {0, 300, 400}, k_wreck},
                             kind_t{"aircraft, debris", "aipl_deb1.txt", {0, 300, 400}, k_debris},
                             kind_t{"building, standing wreck", "buil_wrk1.txt", {100, 0, 50}, k_wreck},
                             kind_t{"building, debris", "buil_deb1.txt", {100, 0, 50}, k_debris},
                             kind_t{"building, ragdoll", "buil_rag1.txt", {100, 0, 50}, k_ragdoll},
                             kind_t{"cannon", "usrc_wrk1.txt", {-100, 0, 50}, k_wreck, false},
                             kind_t{"meteor", "", {0, 50, 100}, k_none, true, meteor}})
    Live(kind);
}

}  // namespace
}  // namespace game_test
