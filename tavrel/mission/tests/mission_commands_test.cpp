/*
 * Drives the mission commands from Lua and checks what reaches the level, the camera, the sound
 * device, the effect spawner and the scenes. A test calls Start with a script that ends in a Wait,
 * so the mission stays alive while Do runs further lines in the same Lua state and Step carries
 * the script past a wait. Many commands show up as text in the level's list of calls, while
 * results come back through the Lua global r and errors through the thrown message. Objects lent
 * to the level live on the stack, so their pointers are set back to null before the test ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "mission/mission_commands.h"
#include "mission_fixture.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/process.h"
#include "z3k/scene.h"
#include "z3k/terrain.h"

namespace mission_test {
namespace {

using MissionCommands = mission_test_c;

// Every command of the game, in registration order.
const char* const k_all_commands[] = {
    "Timer", "Event", "KillTimer", "Wait", "WaitMessage", "Music", "FadeMusic", "GameArea", "UserGameArea",
    "RegisterTypes", "ReserveObjects", "CameraParams", "CorrectFog", "DynamicFog", "Planet", "StarsEffect",
    "DustEffect", "AmbientScene", "RemoveObject", "CreateObject", "CreateObjectsFromSce", "CreateObjectsFromGeometry",
    "CreateMergedVisual", "CreateVisual", "CameraTarget", "CameraRotate", "CameraMove", "CameraReset", "ShowMessage",
    "ShowObjective", "InternalRemoveObjective", "AddTarget", "WaitTarget", "WaitAllTargets", "WaitAnyTarget",
    "Achived", "AchivedAll", "AchivedAny", "SetIFF", "AddSpecialTarget", "RemoveSpecialTarget", "SendEvent",
    "TurnOff", "DisableSteering", "EndMission", "PromotePlayer", "EnableWeapon", "EnableAllWeapons",
    "SetSecondaryWeapon", "GetSubObjects", "RegisterEventReceiver", "PlayFX", "HUD", "GetPosition", "GetDir",
    "SetPosition", "PatrolArea", "AttackTarget", "GuardObject", "GetDestroyedRatio", "SetWalkPath", "PlayCutScene",
    "NewEnvironment", "AddMissionTargetIcon", "RemoveMissionTargetIcon", "ChangeMissionTargetIcon", "IncludeFile",
    "SetVulnerability", "ResetAnim", "SetDistance", "StartHalu", "StopHalu", "CreateBullet", "SetBuildingRot",
    "IsDead", "RandomInt", "GetIFF", "GetMissionTime", "FadeScreen", "KillTimersAndEvents", "GetMusicGain",
    "GetFastMusic", "LoadingProgress", "LoadingScreen", "StopScript", "SetMovementSpeed", "SetDir", "EnableShooting",
    "CreateConvoy", "CreateGrass", "SetVisibility", "EnableBuildingsCollision", "SetEnergy", "ApplyDamage",
    "CollectEnemies", "SetScanningRadius", "AttacheObjectToObject", "SetConstantMovement", "SetWeaponSpeedMultiplier",
    "SetFramesRange", "SetShadowIntensity", "QualityParams", "SetGroundLevel", "SetUserGunPower"};

TEST_F(MissionCommands, RegisteredInTheListsOrder) {
  // Catches a comma lost from the table above: two neighbouring string literals would then merge
  // into one name without a compiler error.
  ASSERT_EQ(std::size(k_all_commands), 104u);
  const std::vector<std::string> expected(std::begin(k_all_commands), std::end(k_all_commands));
  Start("Wait(1)");
  EXPECT_EQ(Host()->GetRegisteredNames(), expected);
  // tostring of a function begins with the nine characters "function:", followed by an address
  // that differs from run to run.
  for (const std::string& name : expected) EXPECT_EQ(Global(name.c_str()).substr(0, 9), "function:") << name;
  // Checked apart because dofile2 is a global but not among the registered names.
  EXPECT_EQ(Global("dofile2").substr(0, 9), "function:");
}

TEST_F(MissionCommands, ArgumentConventions) {
  // Ids count up from 1 here, so the twelfth object has id 12. The cases below rely on 12 existing
  // and on 13 naming nothing.
  probe_c* twelve = nullptr;
  for (int i = 0; i < 12; ++i) twelve = Add("tank");
  ASSERT_EQ(twelve->GetObjectId(), 12);
  Start("Wait(1000)");
  struct case_t {
    const char* lua;
    std::vector<std::string> calls;  // what the level saw
    const char* result;              // the global r afterwards, or the error
  };
  // The cases pin how arguments are converted. Numbers are cut towards zero, so 12.9 names object
  // 12 and -2.9 becomes -2, not -3. A numeric string works as an id. Short tables are filled up
  // with 0, so {3} arrives as (3,0). Colours are scaled from 255, which turns 128 into 0.501961.
  // The flag of Planet becomes 0 or 1: a 2 gives 1, but the string 'yes' gives 0.
  const std::vector<case_t> cases = {
      {"CameraTarget('12')", {"SetCameraTarget 12"}, "nil"},
      {"CameraTarget(12.9)", {"SetCameraTarget 12"}, "nil"},
      {"CameraTarget(13)", {}, "nil"},
      {"r = RandomInt(-2.9, -2.9)", {}, "-2"},
      {"r = RandomInt(2.9, 2.9)", {}, "2"},
      {"r = RandomInt(5, 5)", {}, "5"},
      {"r = AddTarget(0, {'x', 12, nil, 5})", {}, "1"},
      {"r = AddTarget(0, true)", {}, "AddTarget(): expected an id or a table of ids"},
      {"DynamicFog(0, 1, 2, {255, 128, 0}, {0, 0}, {1, 2}, {3})",
       {"SetFog 1 2 (1,0.501961,0) (0,0,0) (1,2) (3,0)", "SetDynamicFog 1"}, "nil"},
      {"GameArea({1, 2}, {3, 4, 5})", {"GameArea (1,2,0) (3,4,5)"}, "nil"},
      {"UserGameArea({1, 2, 3}, {4, 5, 6})", {"SetUserGameArea (1,2,3) (4,5,6)"}, "nil"},
      {"Planet('p.sce', 0)", {"LoadPlanet p.sce 0"}, "nil"},
      {"Planet('p.sce', 'yes')", {"LoadPlanet p.sce 0"}, "nil"},
      {"Planet('p.sce', 2)", {"LoadPlanet p.sce 1"}, "nil"},
      {"Planet()", {}, "Planet(): missing name"},
      {"AmbientScene()", {}, "AmbientScene(): missing name"},
      {"HUD()", {}, "HUD(): missing name"},
      {"StarsEffect('stars.z3k', 7)", {"SetStarsEffect stars.z3k 7"}, "nil"},
      {"DustEffect('dust', 1, 2, 3, 4)", {"SetDustEffect dust 1 2 3 4"}, "nil"},
      {"NewEnvironment()", {}, "nil"},
      {"r = WaitTarget(1) or AchivedAll() or AchivedAny() or PromotePlayer()", {}, "nil"},
      {"FadeScreen(2)", {"FadeScreen 2"}, "nil"},
      {"StartHalu() StopHalu() CameraReset()", {"StartHalu", "StopHalu", "ResetCamera"}, "nil"},
      {"PlayCutScene('c.txt')", {"PlayCutScene c.txt"}, "nil"},
      {"PlayCutScene('c.txt', 1)", {}, "CommandPlayCutScene: invalid # of args"},
      {"r = GetFastMusic()", {}, "true"},
      {"r = GetMissionTime()", {}, "0"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.lua);
    level_->calls.clear();
    // Clears what the previous case left, so a case that assigns nothing reads "nil".
    Do("r = nil");
    std::string result;
    try {
      Do(c.lua);
      result = Global("r");
    } catch (const std::exception& error) {
      result = error.what();
      // The first ": " ends the position that Lua puts in front; later ones belong to the message,
      // as in "Planet(): missing name".
      const size_t colon = result.find(": ");
      result = result.substr(colon + 2);  // behind the position
    }
    // Compared for failing cases too, where the empty list shows that the command raised its error
    // before it touched the level.
    EXPECT_EQ(LevelCalls(), c.calls);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(MissionCommands, CameraAndFogFollowTheQualitySetting) {
  struct case_t {
    int lod;
    const char* lua;
    std::vector<std::string> calls;
  };
  // The limit from QualityParams acts only at detail quality 0 and only when it is not 0: 5000 is
  // then cut to 300, and in the other cases stays 5000. CorrectFog follows the same rule, making
  // no call at quality 1 or without a limit.
  const std::vector<case_t> cases = {
      {0, "QualityParams(300) CameraParams(2, 1, 5000)", {"SetCameraParams 2 1 300"}},
      {1, "QualityParams(300) CameraParams(2, 1, 5000)", {"SetCameraParams 2 1 5000"}},
      {0, "QualityParams(0) CameraParams(2, 1, 5000)", {"SetCameraParams 2 1 5000"}},
      {0, "CameraParams(-1, -1, 5000)", {"SetCameraParams -1 -1 5000"}},
      {0, "QualityParams(300) CorrectFog()", {"CorrectFog 1 (0.25,0.5,0.75) 275 300"}},
      {1, "QualityParams(300) CorrectFog()", {}},
      {0, "CorrectFog()", {}},
  };
  scene_c main_scene("game_main_scene", nullptr);
  fog_t fog;
  // CorrectFog takes its colour from the main scene, so these three values must turn up unchanged
  // in the expected call.
  fog.red = 0.25f, fog.green = 0.5f, fog.blue = 0.75f;
  main_scene.SetFog(fog);
  level_->main_scene = &main_scene;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.lua);
    application_->GetSystems()->GetSettings().detail_quality = c.lod;
    // A new mission for each case, so that a limit set by one does not reach the next. The last
    // case depends on it, since it expects CorrectFog to find no limit.
    Start("Wait(1)");
    level_->calls.clear();
    Do(c.lua);
    EXPECT_EQ(LevelCalls(), c.calls);
  }
  EXPECT_EQ(level_->default_zoom, -1.0f);  // the stored field of view is what was asked for
  level_->main_scene = nullptr;
}

TEST_F(MissionCommands, LevelValues) {
  Start("SetFramesRange(333) SetShadowIntensity(0.25) SetGroundLevel(-12.5) Wait(1)");
  // The numbers used here are exact in binary floating point, so they can be compared without a
  // tolerance.
  EXPECT_EQ(level_->frames_range, 333.0f);
  EXPECT_EQ(level_->shadow_intensity, 0.25f);
  // The ground level is read through a global function, not from the level object like the two
  // values above.
  EXPECT_EQ(GetGlobalGroundLevel(), -12.5f);
}

TEST_F(MissionCommands, CreateGrassNeedsQualityAndATerrain) {
  // At quality 0 the command ends quietly; at 1 it goes on to look at the planet. Both leave the
  // grass null, so only the text on stderr shows that the second call got further.
  application_->GetSystems()->GetSettings().detail_quality = 0;
  Start("CreateGrass(1, 'd.png', 'h.png', 50, 1, 2, 'grass.fx') Wait(1)");
  EXPECT_EQ(level_->grass, nullptr);
  application_->GetSystems()->GetSettings().detail_quality = 1;
  testing::internal::CaptureStderr();
  // The complaint goes to stderr and is not thrown, so a mission goes on without its grass.
  Do("CreateGrass(1, 'd.png', 'h.png', 50, 1, 2, 'grass.fx')");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CreateGrass(): the planet is no terrain"),
            std::string::npos);
  EXPECT_EQ(level_->grass, nullptr);
}

TEST_F(MissionCommands, CameraMovesLetTheTargetGoFirst) {
  game_camera_controller_c camera;
  level_->camera_controller = &camera;
  // The Wait(0) between the two commands lets each be checked on its own, including that each one
  // detaches the camera's target.
  Start("CameraRotate({90, 0, 0}, {0, 45, 0}, 2) Wait(0) CameraMove({1, 2, 3}, {4, 5, 6}, 3) Wait(1)");
  EXPECT_EQ(LevelCalls(), std::vector<std::string>({"DetachCameraTarget"}));
  // Rotations are given in degrees and stored in radians: 90 becomes 1.5707964 and 45 becomes
  // 0.7853982. The positions further down pass through unchanged.
  EXPECT_FLOAT_EQ(camera.rotation.from.x, 1.5707964f);
  EXPECT_FLOAT_EQ(camera.rotation.to.y, 0.7853982f);
  EXPECT_EQ(camera.rotation.duration, 2.0f);
  level_->calls.clear();
  // The time has not moved on, yet Wait(0) is over at the next step.
  Step(0.0f);
  EXPECT_EQ(LevelCalls(), std::vector<std::string>({"DetachCameraTarget"}));
  EXPECT_EQ(recording::Vec(camera.movement.from) + recording::Vec(camera.movement.to), "(1,2,3)(4,5,6)");
  EXPECT_EQ(camera.movement.duration, 3.0f);
  level_->camera_controller = nullptr;
}

TEST_F(MissionCommands, Readers) {
  Start("Wait(1)");
  lua_State* L = Lua();
  // Leaves three tables on the stack, at top - 2, top - 1 and top, for the readers to take by
  // index.
  ASSERT_EQ(luaL_dostring(L, "return {90, 0, 180}, {255, 128}, {1, 'x'}"), 0);
  const int top = lua_gettop(L);
  const vector3_c a = ReadAnglesDegrees(L, top - 2);
  EXPECT_FLOAT_EQ(a.x, 1.5707964f);
  EXPECT_FLOAT_EQ(a.z, 3.1415927f);
  const vector3_c colour = ReadColor255(L, top - 1);
  EXPECT_FLOAT_EQ(colour.x, 1.0f);
  EXPECT_FLOAT_EQ(colour.y, 128 * 0.003921569f);
  // The colour table has only two entries, so its third component reads as 0.
  EXPECT_EQ(colour.z, 0.0f);
  const vector2_c v = ReadVector2(L, top);
  EXPECT_EQ(v.x, 1.0f);
  // An entry that is not a number reads as 0 instead of raising an error.
  EXPECT_EQ(v.y, 0.0f);
  // The readers must leave the stack as they found it, or the indexes of a command's later
  // arguments would no longer fit.
  EXPECT_EQ(lua_gettop(L), top);
  PushVector3(L, vector3_c(1, 2, 3));
  const vector3_c back = ReadVector3(L, top + 1);
  // Each component gets its own decimal digit, 1 + 20 + 300 = 321, so a swapped pair would show.
  EXPECT_EQ(back.x + back.y * 10 + back.z * 100, 321.0f);
  lua_settop(L, 0);
}

TEST_F(MissionCommands, Music) {
  application_->SetPaused(false);
  Start("Music('theme.ogg', 0, 0) FadeMusic(0) Wait(1)");
  EXPECT_EQ(TakeSoundCalls().front(), "CreateOggStream theme.ogg 1 0x10000");
  clock_->Advance(100);
  application_->Tick();
  EXPECT_EQ(TakeSoundCalls().back(), "theme.ogg SetGain 0");
  Do("FadeMusic(1)");
  // The fade runs evenly over 1000 units of the clock: after 500 the gain is 0.5, and after 1100
  // it is held at 1 instead of reaching 1.1.
  clock_->Advance(500);
  application_->Tick();
  EXPECT_EQ(TakeSoundCalls().back(), "theme.ogg SetGain 0.5");
  clock_->Advance(600);
  application_->Tick();
  EXPECT_EQ(TakeSoundCalls().back(), "theme.ogg SetGain 1");
  // Lua runs the statements in order, so the gain is read before Music() without a name drops the
  // stream.
  Do("r = GetMusicGain() Music()");
  EXPECT_EQ(Global("r"), "1");
  EXPECT_EQ(application_->GetMusic(), nullptr);  // no name stops the music
}

// Records the scene time of each Process of the scene it is added to.
class time_probe_c : public process_c {
 public:
  explicit time_probe_c(std::vector<float>* _times) : process_c("probe"), times_(_times) {}
  // A clone shares the vector and neither copy owns it, so the vector has to outlive every scene
  // that holds a probe.
  process_c* Clone() const override { return new time_probe_c(times_); }
  void Save(ofs_file_c&) const override {}
  void Process(float _time) override { times_->push_back(_time); }

 private:
  std::vector<float>* times_;
};

TEST_F(MissionCommands, LoadingScreen) {
  std::filesystem::create_directories(dir_ + "/data/menu/gfx");
  // All three numbered files exist, so the result does not depend on which of them the screen
  // loads.
  for (int n = 1; n <= 3; ++n) {
    scene_c scene("loading", nullptr);
    scene.AddCamera(new camera_c("camera"));
    ofs_file_c file((dir_ + "/data/menu/gfx/loading" + std::to_string(n) + ".z3k").c_str());
    scene.Save(file);
  }
  std::vector<float> times;
  // The first Wait(0) stops the script once the scene is loaded but before any progress, which
  // gives the test room to add its probe.
  Start("LoadingScreen('x', 2) Wait(0) LoadingProgress() LoadingProgress() LoadingProgress() Wait(0) "
        "LoadingScreen('x', 0) Wait(1)");
  // Drops what was drawn during Start, so that the frames compared below come from the progress
  // steps.
  g_made.renderer->calls.clear();
  Host()->loading_scene->AddProcess(new time_probe_c(&times));
  // Runs three progress calls on a screen of two steps. Each step is worth 8 / 2 = 4 seconds, so
  // the scene is shown at 4, at 8 and, for the extra call, at 8 again.
  Step(0.0f);
  // Each step is drawn twice; past the last step the animation stays at 8 s.
  EXPECT_EQ(times, std::vector<float>({4, 4, 8, 8, 8, 8}));
  // The drawing of the scene itself is left out, so that what remains is the frame around it:
  // clear, begin, end, swap.
  std::vector<std::string> frame;
  for (const std::string& call : g_made.renderer->calls)
    if (call.rfind("RenderScene", 0) != 0) frame.push_back(call);
  // Must hold before begin() + 4 is formed below.
  ASSERT_GE(frame.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(frame.begin(), frame.begin() + 4),
            std::vector<std::string>({"Clear (0,0,0) 0 1 1 1", "BeginRender", "EndRender", "Swap 0"}));
  // A second screen replaces the first; with no steps it shows the end of its animation.
  scene_c* first = Host()->loading_scene;
  Step(0.0f);
  // The old pointer is compared only as an address and not followed, since its scene has been
  // replaced.
  EXPECT_NE(Host()->loading_scene, first);
  EXPECT_EQ(Host()->loading_progress, 0.0f);
  times.clear();
  // The first probe went with the first scene, so the new scene needs its own.
  Host()->loading_scene->AddProcess(new time_probe_c(&times));
  Do("LoadingProgress()");
  EXPECT_EQ(times, std::vector<float>({8, 8}));
}

TEST_F(MissionCommands, ShowMessageTextsAndObjectives) {
  Start("Wait(1)");
  // The text 'k' is unknown, and the missing string has to surface as a Lua error with the
  // position in front.
  const std::string missing = Thrown([&] { Do("ShowMessage('k', 0, 0, {255, 255, 255}, 0, '', 2, 0)"); });
  EXPECT_EQ(missing.substr(missing.find("]:1: ")), "]:1: Game String 'k' not found!");
  // Objectives: mode 2 appends, mode 1 replaces the list; a negative duration comes from the text's length.
  Do("ShowMessage('thirty', 1, 2, {255, 0, 0}, 3, 's.ogg', -1, 0, 2)");
  Do("ShowMessage('player', 0, 0, {0, 0, 0}, 0, '', 4, 0, 2.7)");
  // The last argument, 2.7, is cut to 2 and so appends like the call before it, which makes two
  // entries.
  ASSERT_EQ(Host()->objectives.size(), 2u);
  const mission_objective_t& first = Host()->objectives.front();
  EXPECT_EQ(first.text.size(), 30u);
  // The duration of -1 was replaced: the 30 characters of this text give 3 seconds.
  EXPECT_EQ(first.display_time, 3.0f);
  // Packs three small numbers into one check: panel 1, font 2 and talking head 3 read as 123.
  EXPECT_EQ(first.panel * 100 + first.font * 10 + first.talking_head, 123);
  EXPECT_EQ(first.colour.x, 1.0f);
  EXPECT_EQ(std::string(first.speech.GetData()), "s.ogg");
  EXPECT_EQ(Host()->objectives.back().display_time, 4.0f);
  Do("ShowMessage('player', 0, 0, {0, 0, 0}, 0, '', 5, 0, 1)");
  // Mode 1 discards both earlier objectives and leaves just the new one.
  ASSERT_EQ(Host()->objectives.size(), 1u);
  EXPECT_EQ(Host()->objectives.front().display_time, 5.0f);
}

TEST_F(MissionCommands, TargetIconArguments) {
  Start("Wait(1)");
  // Each call here is one argument short. The message is searched for rather than compared,
  // because Lua puts the position in front of it.
  EXPECT_NE(Thrown([&] { Do("AddMissionTargetIcon(1)"); }).find("AddMissionTargetIcon(): expected at least 2 arguments."),
            std::string::npos);
  EXPECT_NE(Thrown([&] { Do("RemoveMissionTargetIcon()"); }).find("RemoveMissionTargetIcon(): expected 1 argument."),
            std::string::npos);
  EXPECT_NE(Thrown([&] { Do("ChangeMissionTargetIcon('1')"); }).find("ChangeMissionTargetIcon(): expected 2 arguments."),
            std::string::npos);
}

}  // namespace
}  // namespace mission_test

namespace mission_test {
namespace {

TEST_F(MissionCommands, PlayFX) {
  {
    // The inner block destroys the file object, and so closes the file, before PlayFX opens it.
    aggregate_c effect("fx", nullptr);
    ofs_file_c file((dir_ + "/fx.z3k").c_str());
    effect.Save(file);
  }
  test_support::WriteText(dir_ + "/junk.z3k", "not an object");
  effect_spawner_c spawner;
  level_->effect_spawner = &spawner;
  probe_c* object = Add("tank", vector3_c(10, 0, 0));
  const std::string id = std::to_string(object->GetObjectId());
  Start("Wait(1000)");
  TakeSoundCalls();
  // Sound only: no effect file, six arguments and more.
  Do("PlayFX(" + id + ", nil, '', 0, true, 'boom.wav', -6, 0, 0)");
  EXPECT_TRUE(spawner.GetEffects().empty());
  EXPECT_EQ(level_->camera_effect, nullptr);
  EXPECT_EQ(spawner.GetSounds().size(), 1u);
  // A flagged effect becomes the camera's; a flagged one the spawner skips clears it.
  Do("PlayFX(" + id + ", 'none', 'fx.z3k', 2, true)");
  // Stops the test here if no effect was made, since the next lines index the first one.
  ASSERT_EQ(spawner.GetEffects().size(), 1u);
  EXPECT_EQ(level_->camera_effect, spawner.GetEffects()[0].get());
  EXPECT_EQ(spawner.GetEffects()[0]->GetDuration(), 2.0f);
  Do("PlayFX(" + id + ", nil, 'junk.z3k', 2, 1)");
  // The unreadable file adds no effect, yet the flagged call still takes the camera's old effect
  // away.
  EXPECT_EQ(spawner.GetEffects().size(), 1u);
  EXPECT_EQ(level_->camera_effect, nullptr);
  // No sound without a sixth argument.
  Do("PlayFX(0, nil, 'fx.z3k', 1, false)");
  // The call without a sixth argument added an effect but no sound, so this count is unchanged
  // while the other grows to 2.
  EXPECT_EQ(spawner.GetSounds().size(), 1u);
  EXPECT_EQ(spawner.GetEffects().size(), 2u);
  // Effects that never end pile up only to the cap; a sound still plays.
  const std::string error = Thrown([&] {
    // Two effects exist already, so the loop reaches the cap two rounds before its end and the
    // next call throws. The duration of 1e30 keeps any of them from ending in between.
    Do("for i = 1, " + std::to_string(mission_script_c::k_max_effects) +
       " do PlayFX(0, nil, 'fx.z3k', 1e30, false) end");
  });
  EXPECT_NE(error.find("PlayFX(): too many effects"), std::string::npos) << error;
  EXPECT_EQ(spawner.GetEffects().size(), mission_script_c::k_max_effects);
  Do("PlayFX(" + id + ", nil, '', 0, true, 'boom.wav', -6, 0, 0)");
  // Sound without an effect file is not held back by the full effect list.
  EXPECT_EQ(spawner.GetSounds().size(), 2u);
  level_->effect_spawner = nullptr;
}

}  // namespace
}  // namespace mission_test

namespace mission_test {
namespace {

// A 24-bit bottom-up BMP of one colour.
void WriteBmp(const std::string& _path, int _width, int _height, uint8_t _value) {
  // Rows of a BMP are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16,
  // while 4 pixels take 12 and need no padding.
  const int row = (_width * 3 + 3) & ~3;
  // 54 is the 14-byte file header plus the 40-byte info header. Fields not set below stay 0, which
  // for the compression field means plain pixels.
  std::vector<uint8_t> bytes(54 + size_t(row) * size_t(_height), 0);
  auto put32 = [&](size_t _at, uint32_t _v) {
    // Writes the lowest byte first, as the format wants, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) bytes[_at + size_t(i)] = uint8_t(_v >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put32(2, uint32_t(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(_width));
  put32(22, uint32_t(_height));
  bytes[26] = 1, bytes[28] = 24;
  put32(34, uint32_t(row * _height));
  // Fills the pixel bytes only and leaves the padding at 0. All three channels get the same value,
  // so the picture is an even grey.
  for (int y = 0; y < _height; ++y)
    for (int x = 0; x < _width * 3; ++x) bytes[54 + size_t(y * row + x)] = _value;
  test_support::WriteBytes(_path, bytes);
}

TEST_F(MissionCommands, CreateGrassReplacesTheField) {
  WriteBmp(dir_ + "/density.bmp", 4, 4, 200);
  WriteBmp(dir_ + "/height.bmp", 5, 5, 10);
  // Quality 1 and a terrain as the planet are both needed, or CreateGrass would leave the level
  // without a field.
  application_->GetSystems()->GetSettings().detail_quality = 1;
  terrain_c terrain("planet", nullptr);
  level_->planet = &terrain;
  scene_c scene("game_main_scene", g_made.renderer);
  scene.AddCamera(new camera_c("camera"));
  Start("CreateGrass(1, 'density.bmp', 'height.bmp', 50, 1, 2, 'grass.fx') Wait(0) "
        "CreateGrass(2, 'density.bmp', 'height.bmp', 60, 1, 2, 'grass.fx') Wait(1)");
  grass_c* first = level_->grass;
  ASSERT_NE(first, nullptr);
  // The field has an object to show in the scene only after Update, so the test calls it before
  // counting.
  first->Update(g_made.renderer, &scene);
  ASSERT_NE(first->GetObject(), nullptr);
  EXPECT_EQ(scene.GetObjectCount(), 1u);
  // The second field deletes the first and takes its "(grass)" object out of the scene.
  Step(0.0f);
  // Checked against null because the new field may be given the deleted one's address, so a
  // comparison with the old pointer would prove nothing.
  EXPECT_NE(level_->grass, nullptr);
  // The count is 0, not 1, because the second field has not been updated yet and so has put
  // nothing into the scene.
  EXPECT_EQ(scene.GetObjectCount(), 0u);
  // Deleted while the terrain and the scene on the stack still exist.
  delete level_->grass;
  level_->grass = nullptr;
  level_->planet = nullptr;
}

}  // namespace
}  // namespace mission_test
