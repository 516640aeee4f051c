/*
 * Checks how a level is built up and taken down. Enter() reads the level file and, where one is
 * named, a mission script, then makes the scenes, cameras, physics simulator and helpers; Leave()
 * gives them back and resets the parameters. The same state object is entered again and again, so
 * anything a round leaves behind would show in the next. Tests therefore write their input files
 * before Enter() and read values before Leave(). An Enter() that throws has to clean up after
 * itself just as Leave() would.
 */
#include <cmath>

#include "core/script_loader.h"
#include "game_fixture.h"
#include "hud/game_camera_controller.h"
#include "world/collision_context.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/octree.h"
#include "z3k/bounding_box.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

using LevelSetup = game_test_c;

TEST_F(LevelSetup, EntersAndLeavesThreeTimesLeavingNothingBehind) {
  Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\n");
  // One round would not do: the second and third run on what Leave() left behind.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    level_->Enter("mission.lua");
    EXPECT_EQ(GetWorldLevel(), level_.get());
    // Counts from 0 on entering; -1 marks a state with no level, as checked after Leave().
    EXPECT_EQ(level_->frames_since_enter, 0);
    ASSERT_NE(level_->physics_simulator, nullptr);
    EXPECT_FALSE(level_->physics_blocks.empty());
    ASSERT_NE(level_->main_scene, nullptr);
    EXPECT_EQ(level_->main_scene->GetName(), string_c("game_main_scene"));
    ASSERT_NE(level_->GetCamera(), nullptr);
    EXPECT_EQ(level_->GetCamera()->GetName(), string_c("game_camera"));
    EXPECT_NE(level_->hud, nullptr);
    EXPECT_NE(level_->ingame_menus, nullptr);
    EXPECT_NE(level_->mission_script, nullptr);
    EXPECT_NE(level_->collision_system, nullptr);
    // Only the first Enter() finds 1.5. Leave() sets 15 and the level file does not change it, so
    // the later rounds find 15.
    EXPECT_FLOAT_EQ(level_->params.max_dispersion, round == 0 ? 1.5f : 15.0f);
    // Entering sets this factor each time, so unlike max_dispersion it is the same in all three
    // rounds, although Leave() puts it back to 0.5.
    EXPECT_FLOAT_EQ(level_->difficulty_force, 0.9f);
    EXPECT_FLOAT_EQ(level_->physics_accumulator, -1.0f);
    EXPECT_EQ(level_->GetPlayerObject(), nullptr);
    // A body the kit still holds at Leave.
    neRigidBody* box = level_->physics_simulator->CreateRigidBody();
    box->AddGeometry()->SetBoxSize(1.0f, 1.0f, 1.0f);
    // Tokamak takes up a changed geometry only with this call, so it must follow SetBoxSize and
    // come before the first step.
    box->UpdateBoundingInfo();
    for (int i = 0; i < 10; ++i) level_->physics_simulator->Advance(1.0f / 60.0f);

    level_->Leave();
    // The test never frees the box, so an empty list shows that the simulator's memory went with
    // it, bodies included.
    EXPECT_TRUE(level_->physics_blocks.empty());
    EXPECT_EQ(level_->physics_simulator, nullptr);
    EXPECT_EQ(level_->frames_since_enter, -1);
    EXPECT_EQ(GetWorldLevel(), nullptr);
    // The casts give these unrelated pointer types the one element type that a braced list needs.
    for (const void* pointer :
         {(const void*)level_->main_scene, (const void*)level_->sky_scene, (const void*)level_->debug_scene,
          (const void*)level_->hud, (const void*)level_->camera_controller, (const void*)level_->scheduler,
          (const void*)level_->effect_spawner, (const void*)level_->collision_system, (const void*)level_->ingame_menus,
          (const void*)level_->mission_script, (const void*)level_->debug_font})
      EXPECT_EQ(pointer, nullptr);
    // The object manager itself outlives the level; only its octree goes.
    EXPECT_EQ(level_->object_manager->GetOctree(), nullptr);
    EXPECT_FLOAT_EQ(level_->params.max_dispersion, 15.0f);
    EXPECT_FLOAT_EQ(level_->difficulty_force, 0.5f);
  }
}

TEST_F(LevelSetup, ReadsTheLevelParametersClampedWithTheLaterLineWinning) {
  struct case_t {
    const char* file;
    // The checked values live in different places, some in params and some behind effect_spawner,
    // so each case brings its own reader.
    std::function<float(state_game_impl_c&)> value;
    float expected;
  };
  // Values out of range are clamped, not refused: -3 becomes 0 and 250 becomes 100. Keys match in
  // either case, and an unknown key is skipped without harming the next line. For max_angle_delta,
  // 3 and then 12 give 10: the later line wins and is then clamped, with no falling back to 3.
  const case_t cases[] = {
      {"max_dispersion -3\n", [](state_game_impl_c& _l) { return _l.params.max_dispersion; }, 0.0f},
      {"glow_intensity 250\n", [](state_game_impl_c& _l) { return _l.params.glow_intensity; }, 100.0f},
      {"max_simultaneous_sounds 500\n", [](state_game_impl_c& _l) { return float(_l.effect_spawner->GetMaxSounds()); },
       100.0f},
      {"max_simultaneous_sounds -4\n", [](state_game_impl_c& _l) { return float(_l.effect_spawner->GetMaxSounds()); },
       0.0f},
      {"", [](state_game_impl_c& _l) { return float(_l.effect_spawner->GetMaxSounds()); }, 15.0f},
      {"MIN_DISPERSION 2\n", [](state_game_impl_c& _l) { return _l.params.min_dispersion; }, 2.0f},
      {"max_angle_delta 3\nmax_angle_delta 12\n", [](state_game_impl_c& _l) { return _l.params.max_angle_delta; },
       10.0f},
      {"failing_distance 80\nFailing_Distance 70\n", [](state_game_impl_c& _l) { return _l.params.failing_distance; },
       70.0f},
      {"global_force_easy 0.25\n", [](state_game_impl_c& _l) { return _l.difficulty_force; }, 0.25f},
      {"camera_doppler_factor 2000\n", [](state_game_impl_c& _l) { return _l.camera_doppler_factor; }, 1000.0f},
      {"unknown_key 5\nrestitution_coeff 0.5\n", [](state_game_impl_c& _l) { return _l.params.restitution_coeff; },
       0.5f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.file);
    WriteLevel(c.file);
    level_->Enter("");
    // Read before Leave(), which deletes effect_spawner and resets the parameters.
    EXPECT_FLOAT_EQ(c.value(*level_), c.expected);
    level_->Leave();
  }
}

TEST_F(LevelSetup, AKeyWithoutAValueRaisesAndLeavesNothingBehind) {
  // The first line is good, so the failure comes when part of the file has already been taken.
  WriteLevel("glow_blend 0.5\nmax_dispersion\n");
  EXPECT_THROW(level_->Enter(""), command_error_c);
  // No Leave() follows the throw, so Enter() must have undone its own work, down to the global
  // world level.
  EXPECT_EQ(level_->physics_simulator, nullptr);
  EXPECT_TRUE(level_->physics_blocks.empty());
  EXPECT_EQ(level_->main_scene, nullptr);
  EXPECT_EQ(level_->frames_since_enter, -1);
  EXPECT_EQ(GetWorldLevel(), nullptr);
  // The state serves the next level as before.
  WriteLevel();
  level_->Enter("");
  EXPECT_NE(level_->main_scene, nullptr);
  level_->Leave();
}

TEST_F(LevelSetup, TheDestructorTakesALevelStillStanding) {
  level_->Enter("");
  // Destroys the state without a Leave(). Both globals must be cleared, or they would point at a
  // level that is gone.
  level_.reset();
  EXPECT_EQ(GetWorldLevel(), nullptr);
  EXPECT_EQ(g_current_level, nullptr);
}

TEST_F(LevelSetup, AnEmptyMissionFileGivesALevelWithoutObjects) {
  Mission("");
  level_->Enter("mission.lua");
  EXPECT_NE(level_->mission_script, nullptr);
  EXPECT_EQ(level_->object_manager->GetObjectCount(), 0u);
  // Having no player is allowed; more than one is what makes Enter() throw.
  EXPECT_EQ(level_->player_aircraft, nullptr);
  level_->Leave();
}

TEST_F(LevelSetup, BuildsTheScenesAndCameras) {
  level_->Enter("");
  scene_c& main = *level_->main_scene;
  EXPECT_FLOAT_EQ(main.GetNearClip(), 0.1f);
  EXPECT_FLOAT_EQ(main.GetFarClip(), 1000.0f);
  EXPECT_FLOAT_EQ(main.GetFog().near_distance, 3000.0f);
  // The fog distances are set although the fog flag is still off; an ambient scene can bring its
  // own fog and switch the flag on.
  EXPECT_FLOAT_EQ(main.GetFog().far_distance, 5000.0f);
  EXPECT_EQ(main.GetFlags(k_scene_fog), 0u);
  EXPECT_EQ(main.GetFlags(64), 64u);
  EXPECT_FLOAT_EQ(main.GetAmbientIntensity(), 0.25f);
  EXPECT_EQ(level_->debug_scene->GetName(), string_c("debug_scene"));
  EXPECT_EQ(level_->sky_scene->GetFlags(4), 0u);
  EXPECT_EQ(level_->sky_scene->GetCameraCount(), 2u);
  EXPECT_FLOAT_EQ(level_->sky_camera->GetZoom(), 3.2f);
  // Game camera, free camera and the secondary view's camera.
  EXPECT_EQ(main.GetCameraCount(), 3u);
  EXPECT_EQ(level_->free_camera->GetName(), string_c("free_camera"));
  EXPECT_EQ(level_->camera_controller->mode, game_camera_controller_c::k_follow);
  // Both views use the same controller class but start in different modes and with different
  // zooms.
  EXPECT_EQ(level_->secondary_camera_controller->mode, game_camera_controller_c::k_chase);
  EXPECT_FLOAT_EQ(level_->secondary_camera_controller->zoom, 1.2f);
  EXPECT_FLOAT_EQ(level_->camera_controller->script_pose.value, 5.0f);
  EXPECT_FLOAT_EQ(level_->camera_controller->script_pose.position.y, 1.0f);
  level_->Leave();
}

TEST_F(LevelSetup, FindsTheOnePlayer) {
  UseProbes();
  EXPECT_EQ(level_->player_aircraft, nullptr);
  Area();
  probe_c* player = Add("usrp");
  Add("aipl");
  // Called while player_aircraft is still null, so the level has to keep the value; it must be on
  // the player once Enter() has found it.
  level_->DisableSteering(2);
  level_->Enter("");
  // The player is looked up during Enter(), not when the object is added.
  EXPECT_EQ(level_->player_aircraft, player);
  EXPECT_EQ(level_->GetPlayerObject(), player);
  EXPECT_EQ(player->IsSteeringDisabled(), 2u);
  level_->Leave();
  EXPECT_EQ(level_->player_aircraft, nullptr);

  Area();
  Add("usrp");
  Add("usrp");
  EXPECT_EQ(Thrown([&] { level_->Enter(""); }), "More then one player ships!");
  // The count of players fails the whole Enter(), and the scenes must be gone as after any other
  // failure.
  EXPECT_EQ(level_->main_scene, nullptr);
}

TEST_F(LevelSetup, DefinesTheGameAreaOnce) {
  EXPECT_EQ(Thrown([&] { level_->GetGameArea(); }),
            "state_game_c::GetGameArea() called but game area was NOT defined yet!");
  level_->Enter("");
  level_->GameArea(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000));
  // The user's area lies inside the game area, here by 100 on the sides checked: -1000 becomes
  // -900 and 1000 becomes 900.
  EXPECT_EQ(level_->user_game_area_min.x, -900.0f);
  EXPECT_EQ(level_->user_game_area_max.z, 900.0f);
  EXPECT_EQ(level_->user_game_area_centre.y, 0.0f);
  EXPECT_EQ(level_->object_manager->GetOctree()->GetDepth(), 6u);
  EXPECT_EQ(level_->GetGameArea().GetMax().x, 1000.0f);
  // The second call is refused even though its box is a different one; the area stays fixed until
  // the level is left.
  EXPECT_EQ(Thrown([&] { level_->GameArea(vector3_c(), vector3_c(1, 1, 1)); }),
            "state_game_c::GameArea() called 2nd time");

  const collision_context_c& context = *level_->collision_system->GetContext();
  const auto mode = [&](const char* _a, const char* _b) {
    return context.GetPairMode(MakeClassId(_a), MakeClassId(_b));
  };
  // Of the six pairs checked, the two with "usrp" in them give 3, on whichever side it stands; the
  // other four give 0.
  EXPECT_EQ(mode("aipl", "aipl"), 0u);
  EXPECT_EQ(mode("robo", "aipl"), 0u);
  EXPECT_EQ(mode("usrp", "robo"), 3u);
  EXPECT_EQ(mode("robo", "buil"), 0u);
  EXPECT_EQ(mode("buil", "usrp"), 3u);
  EXPECT_EQ(mode("buil", "buil"), 0u);

  // The kit was asked for the level's sizes, gravity, allocator and material.
  const neSimulator& physics = *level_->physics_simulator;
  // 1999000 equals 2000 * 1999 / 2, the number of distinct pairs among 2000 bodies.
  EXPECT_EQ(physics.GetSizeInfo().overlappedPairsCount, 1999000);
  EXPECT_EQ(physics.GetSizeInfo().constraintsCount, 40000);
  EXPECT_EQ(physics.GetSizeInfo().terrainNodesGrowByCount, -1);
  EXPECT_FLOAT_EQ(physics.GetGravity().y, -9.81f);
  EXPECT_NE(physics.GetAllocator(), nullptr);
  // Both start at zero, so the values checked below must have been written by GetMaterial.
  float friction = 0.0f, restitution = 0.0f;
  ASSERT_TRUE(physics.GetMaterial(0, friction, restitution));
  EXPECT_FLOAT_EQ(friction, 1.0f);
  EXPECT_FLOAT_EQ(restitution, 0.1f);
  level_->Leave();

  // A new level defines its own area.
  level_->Enter("");
  // Would throw like the second call above if Leave() had not forgotten the first area.
  level_->GameArea(vector3_c(-10, -10, -10), vector3_c(10, 10, 10));
  level_->Leave();
}

}  // namespace
}  // namespace game_test
