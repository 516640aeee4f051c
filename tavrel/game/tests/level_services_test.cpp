/*
 * Checks what an entered level does for its callers: camera settings, planets and ambient scenes,
 * shot dispersion, pausing, camera targets, steering, merged visuals and cut scenes. Tests enter
 * the level, call its services directly and read its public members back, so what a service leaves
 * in the scenes and controllers counts as much as what it returns. Scene files are written into
 * the test directory before the load that names them. A test may call Leave() itself and enter
 * again; TearDown leaves a level that is still standing.
 */
#include <initializer_list>
#include <string>
#include <vector>

#include "core/chunk_saver.h"
#include "core/file_error.h"
#include "core/ofs_file.h"
#include "game_fixture.h"
#include "hud/game_camera_controller.h"
#include "hud/cut_scene.h"
#include "hud/hud.h"
#include "level/parameter_scene.h"
#include "level/terrain_object.h"
#include "units/user_cannon.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/flare.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

class LevelServices : public game_test_c {
 protected:
  void SetUp() override {
    game_test_c::SetUp();
    UseProbes();
  }
  void TearDown() override {
    // Leave() sets main_scene to null, so a test that has already left is not left a second time.
    if (level_->main_scene) level_->Leave();
    game_test_c::TearDown();
  }
  void Save(const std::string& _path, const null_object_c& _object) {
    ofs_file_c file((dir_ + "/" + _path).c_str());
    _object.Save(file);
  }
  // Writes a placed-object file with nothing in it. A failed ASSERT_TRUE returns from this helper
  // only, and the calling test goes on.
  void SavePlacedObjects(const std::string& _path) {
    parameter_scene_c scene;
    CChunkSaver file;
    ASSERT_TRUE(file.Open(CChunkSaver::k_write, (dir_ + "/" + _path).c_str()));
    scene.Serialize(file, nullptr);
    file.Close();
  }
};

TEST_F(LevelServices, CameraParamsWithNegativeValuesChangeOnlyTheZoom) {
  level_->Enter("");
  level_->SetCameraParams(5.0f, 2.0f, 500.0f);
  EXPECT_FLOAT_EQ(level_->camera_controller->zoom, 5.0f);
  EXPECT_FLOAT_EQ(level_->sky_camera->GetZoom(), 5.0f);
  // Negative clip distances keep the 2 and 500 set above, but a negative zoom goes back to 3.2,
  // the zoom the cameras start with.
  level_->SetCameraParams(-1.0f, -1.0f, -1.0f);
  EXPECT_FLOAT_EQ(level_->camera_controller->zoom, 3.2f);
  EXPECT_FLOAT_EQ(level_->sky_camera->GetZoom(), 3.2f);
  EXPECT_FLOAT_EQ(level_->secondary_sky_camera->GetZoom(), 3.2f);
  EXPECT_FLOAT_EQ(level_->main_scene->GetNearClip(), 2.0f);
  EXPECT_FLOAT_EQ(level_->main_scene->GetFarClip(), 500.0f);
}

TEST_F(LevelServices, PlanetNamesEndingInSceAreReadAsPlacedObjects) {
  level_->Enter("");
  for (const char* name : {"a.SCE", "a.sce", "a.Sce"}) SavePlacedObjects(name);
  // These two hold a plain named object instead: a bare ".sce" has nothing before the ending, and
  // "a.scex" only begins like it.
  for (const char* name : {".sce", "a.scex"}) Save(name, null_object_c("rock"));
  struct case_t {
    const char* file;
    bool placed;
  };
  // The first entry spells out case_t because a braced list takes its element type from it; the
  // bare pairs that follow cannot supply one.
  for (const case_t& c :
       {case_t{"a.SCE", true}, {"a.sce", true}, {"a.Sce", true}, {".sce", false}, {"a.scex", false}}) {
    SCOPED_TRACE(c.file);
    level_->LoadPlanet(c.file, true);
    ASSERT_NE(level_->planet_root, nullptr);
    EXPECT_NE(dynamic_cast<aggregate_c*>(level_->planet_root), nullptr);
    EXPECT_EQ(level_->planet_root->GetFlags(0x100), 0x100u);
    const auto& objects = level_->main_scene->GetObjects();
    EXPECT_EQ(std::count(objects.begin(), objects.end(), level_->planet_root), 1);
    if (c.placed) {
      // No terrain in the file: no planet, under an empty aggregate.
      EXPECT_EQ(level_->planet, nullptr);
      EXPECT_EQ(static_cast<aggregate_c*>(level_->planet_root)->GetObjectCount(), 0u);
    } else {
      ASSERT_NE(level_->planet, nullptr);
      EXPECT_EQ(level_->planet->GetName(), string_c("rock"));
    }
  }
  level_->LoadPlanet("", false);
  EXPECT_EQ(level_->planet_root, nullptr);
  // Five planets were loaded without leaving the level, so a count of zero also shows that no
  // earlier root stayed behind in the main scene.
  EXPECT_EQ(level_->main_scene->GetObjectCount(), 0u);
}

TEST_F(LevelServices, APlanetsTerrainBecomesThePlanetAndThePhysicsTerrain) {
  GreyPng("flat.png", 3, 3, 128);
  SaveTerrainScene("level.sce", "flat.png", vector3_c(20.0f, 10.0f, 20.0f));
  level_->Enter("");
  level_->LoadPlanet("level.sce", false);
  ASSERT_NE(level_->planet, nullptr);
  EXPECT_NE(level_->planet, level_->planet_root);
  EXPECT_EQ(static_cast<aggregate_c*>(level_->planet_root)->GetObjects()[0], level_->planet);
  // A 3 by 3 height map spans 2 by 2 cells, and two triangles a cell make 8.
  EXPECT_EQ(level_->physics_simulator->GetTerrainTriangleCount(), 8);
}

TEST_F(LevelServices, ShotDispersionGrowsFromTheUnfailingToTheFailingDistance) {
  level_->Enter("");
  // The bounds below are scaled by this factor, which depends on the difficulty and the level
  // file.
  const float force = level_->difficulty_force;
  EXPECT_EQ(level_->GetShotDispersion(5.0f), 0.0f);
  EXPECT_EQ(level_->GetShotDispersion(10.0f), 0.0f);
  float low = 1e9f, high = -1e9f;
  // Odd rounds ask at 60 and even ones at 500, so both distances must keep to the same full spread
  // of 1.0 to 1.5. With this many draws the extremes should come within 0.05 of each end, which a
  // constant result could not do.
  for (int i = 0; i < 10000; ++i) {
    const float d = level_->GetShotDispersion(i % 2 ? 60.0f : 500.0f);
    low = std::min(low, d);
    high = std::max(high, d);
  }
  EXPECT_GE(low, 1.0f * force);
  EXPECT_LE(high, 1.5f * force);
  EXPECT_LT(low, 1.05f * force);
  EXPECT_GT(high, 1.45f * force);
  // 35 lies halfway between 10 and 60, (35 - 10) / (60 - 10) = 0.5, so both ends of the spread are
  // halved: 1.0 to 0.5 and 1.5 to 0.75.
  const float half = level_->GetShotDispersion(35.0f);
  EXPECT_GE(half, 0.5f * force);
  EXPECT_LE(half, 0.75f * force);
  level_->Leave();

  // Equal distances: exact below them, the full spread from them on.
  WriteLevel("failing_distance 10\n");
  level_->Enter("");
  // The ramp between the distances has no width here, so interpolating over it would divide by
  // zero; 10 itself must already count as failing.
  EXPECT_EQ(level_->GetShotDispersion(9.9f), 0.0f);
  for (float distance : {10.0f, 11.0f}) {
    const float d = level_->GetShotDispersion(distance);
    EXPECT_GE(d, 1.0f * level_->difficulty_force);
    // The bound is 15 and not 1.5 because the Leave() above set max_dispersion to 15 and this
    // level file does not name that key.
    EXPECT_LE(d, 15.0f * level_->difficulty_force);
  }
}

TEST_F(LevelServices, PausingKeepsTheMenusPauseAndResumesTheLevelTime) {
  level_->Enter("");
  application_->time = 10.0f;
  level_->level_time = 4.0f;
  level_->Pause(true);
  EXPECT_TRUE(level_->paused);
  EXPECT_TRUE(application_->IsMusicMuted());
  application_->time = 15.0f;
  level_->Pause(false);
  EXPECT_FALSE(level_->paused);
  EXPECT_FALSE(application_->IsMusicMuted());
  // Resuming sets lost_time to application time less level time, 15 - 4 = 11, so the level goes on
  // from 4 and the five seconds spent paused do not count.
  EXPECT_FLOAT_EQ(level_->lost_time, 11.0f);

  // Paused by the menus, the level stays paused when the window comes back; also without a HUD.
  delete level_->hud;
  // The level lives on after the delete and must not keep a pointer to the dead HUD.
  level_->hud = nullptr;
  level_->SetPaused(true);
  EXPECT_TRUE(application_->IsMusicMuted());
  level_->Pause(true);
  // Pause(false) gives back the state that Pause(true) found, here paused, instead of clearing it.
  // It takes SetPaused(false) to end the menus' pause.
  level_->Pause(false);
  EXPECT_TRUE(level_->paused);
  level_->SetPaused(false);
  EXPECT_FALSE(application_->IsMusicMuted());
}

TEST_F(LevelServices, TheCameraTargetIsToldWhenItIsFollowed) {
  level_->Enter("");
  Area();
  probe_c* a = Add("aipl");
  probe_c* b = Add("aipl");
  b->steering = vector3_c(1.0f, 2.0f, 3.0f);
  level_->SetCameraTarget(a);
  level_->SetCameraTarget(b);
  // Taking b as the target must also tell a that it has been let go, once and after its own
  // "attached".
  EXPECT_EQ(a->calls, (std::vector<std::string>{"attached", "detached"}));
  EXPECT_EQ(b->calls, (std::vector<std::string>{"attached"}));
  EXPECT_EQ(level_->camera_target, b);
  EXPECT_FLOAT_EQ(level_->camera_controller->script_pose.position.z, -9.0f);
  EXPECT_TRUE(level_->camera_steering_on);
  EXPECT_FLOAT_EQ(level_->camera_steering_factors[2], 3.0f);
  EXPECT_TRUE(level_->camera_controller->snap);
  // Setting the target it already has is no change, so b must not hear "attached" again.
  level_->SetCameraTarget(b);
  EXPECT_EQ(b->calls.size(), 1u);

  // A gun the player mans is never the camera target.
  user_cannon_c cannon;
  // The refused gun does not leave b in place: the target becomes null and b is detached. The
  // cannon is a local that dies before TearDown leaves the level, so the level must not hold on to
  // it.
  level_->SetCameraTarget(&cannon);
  EXPECT_EQ(level_->camera_target, nullptr);
  EXPECT_EQ(b->calls.back(), "detached");
  EXPECT_FLOAT_EQ(level_->camera_controller->script_pose.position.x, 1.0f);
}

TEST_F(LevelServices, TheSecondaryViewKeepsItsTargetUnlessForced) {
  level_->Enter("");
  Area();
  probe_c* a = Add("aipl");
  probe_c* b = Add("aipl");
  level_->level_time = 7.0f;
  level_->SetSecondaryCameraTarget(a, false);
  level_->level_time = 8.0f;
  level_->SetSecondaryCameraTarget(b, false);
  EXPECT_EQ(level_->secondary_target, a);
  // The view ends two seconds after its target was taken, 7 + 2 = 9. The refused request at 8 must
  // not extend it.
  EXPECT_FLOAT_EQ(level_->secondary_view_end, 9.0f);
  level_->SetSecondaryCameraTarget(b, true);
  EXPECT_EQ(level_->secondary_target, b);
  // A forced change starts the two seconds anew: 8 + 2 = 10.
  EXPECT_FLOAT_EQ(level_->secondary_view_end, 10.0f);
}

TEST_F(LevelServices, DisableSteeringReachesTheFourClasses) {
  level_->Enter("");
  Area();
  std::vector<probe_c*> reached;
  for (const char* name : {"aipl", "buil", "robo", "bigp"}) reached.push_back(Add(name));
  // The counter-case: an object of another class, which the call must pass over.
  probe_c* tank = Add("tank");
  level_->DisableSteering(3);
  for (probe_c* probe : reached) EXPECT_EQ(probe->IsSteeringDisabled(), 3u);
  EXPECT_EQ(tank->IsSteeringDisabled(), 0u);
  // The level remembers the value as well as handing it out.
  EXPECT_EQ(level_->steering_disabled, 3);
}

TEST_F(LevelServices, AnAmbientSceneBringsItsLightsFogAndObjects) {
  {
    scene_c ambient("ambient", nullptr);
    ambient.SetAmbientColor(vector3_c(0.2f, 0.3f, 0.4f));
    ambient.SetAmbientIntensity(0.7f);
    ambient.AddLight(new light_c("sun"));
    ambient.AddLight(new light_c("moon"));
    ambient.AddObject(new null_object_c("cloud"));
    fog_t fog;
    fog.red = 0.5f;
    fog.near_distance = 100.0f;
    fog.far_distance = 900.0f;
    ambient.SetFog(fog);
    ambient.SetFlags(k_scene_fog);
    Save("ambient.z3k", ambient);
  }
  for (float shadow : {0.5f, -2.0f}) {
    SCOPED_TRACE(shadow);
    level_->Enter("");
    level_->shadow_intensity = shadow;
    // Added so that a count of two below tells replacing the lights from adding to them.
    level_->main_scene->AddLight(new light_c("old"));
    level_->SetAmbientScene("ambient.z3k");
    scene_c& main = *level_->main_scene;
    ASSERT_EQ(main.GetLightCount(), 2u);
    EXPECT_EQ(main.GetLights()[0]->GetName(), string_c("sun"));
    // A negative shadow intensity reaches the lights as 0, while 0.5 passes unchanged.
    for (light_c* light : main.GetLights()) EXPECT_FLOAT_EQ(light->GetShadowIntensity(), shadow < 0 ? 0.0f : 0.5f);
    EXPECT_FLOAT_EQ(main.GetAmbientIntensity(), 0.7f);
    EXPECT_FLOAT_EQ(main.GetFog().far_distance, 900.0f);
    EXPECT_EQ(main.GetFlags(k_scene_fog), k_scene_fog);
    // The ambient scene's objects go to the sky scene, not to the main scene that takes its lights
    // and fog.
    ASSERT_EQ(level_->sky_scene->GetObjectCount(), 1u);
    EXPECT_EQ(level_->sky_scene->GetObjects()[0]->GetName(), string_c("cloud"));
    level_->Leave();
  }
}

TEST_F(LevelServices, AnAmbientSceneReplacesTheSkyOfTheOneBefore) {
  const auto save = [&](const char* _file, std::initializer_list<const char*> _objects) {
    scene_c ambient("ambient", nullptr);
    for (const char* name : _objects) ambient.AddObject(new null_object_c(name));
    Save(_file, ambient);
  };
  save("clouds.z3k", {"cloud", "moon"});
  save("haze.z3k", {"haze"});
  save("clear.z3k", {});
  level_->Enter("");
  // Reads the names afresh at each call, in scene order, so the comparisons also check that the
  // file's order is kept.
  const auto sky = [&] {
    std::vector<std::string> names;
    for (null_object_c* object : level_->sky_scene->GetObjects()) names.push_back(object->GetName().GetData());
    return names;
  };
  level_->SetAmbientScene("clouds.z3k");
  EXPECT_EQ(sky(), std::vector<std::string>({"cloud", "moon"}));
  level_->SetAmbientScene("haze.z3k");
  EXPECT_EQ(sky(), std::vector<std::string>({"haze"}));
  // Again and again, as a mission in a loop would: the sky stays one scene's worth.
  for (int i = 0; i < 50; ++i) level_->SetAmbientScene("clouds.z3k");
  EXPECT_EQ(sky(), std::vector<std::string>({"cloud", "moon"}));
  // A scene without objects must still clear the sky, so the removal cannot depend on there being
  // something new to add.
  level_->SetAmbientScene("clear.z3k");
  EXPECT_TRUE(sky().empty());
  // A file that cannot be read leaves the sky as it was.
  level_->SetAmbientScene("haze.z3k");
  // This holds only if the file is read before the old objects are dropped; the other way round,
  // the throw would leave an empty sky.
  EXPECT_THROW(level_->SetAmbientScene("missing.z3k"), file_error_c);
  EXPECT_EQ(sky(), std::vector<std::string>({"haze"}));
}

TEST_F(LevelServices, AMergedVisualsFlareStartsInvisible) {
  level_->Enter("");
  auto* flare = new flare_c("sun flare", nullptr);
  // Flag 4 and the intensity are set first, so that the zeros below can only come from
  // CreateMergedVisual.
  flare->SetFlags(4);
  flare->SetIntensity(1.0f);
  level_->CreateMergedVisual(flare);
  EXPECT_EQ(flare->GetFlags(4), 0u);
  EXPECT_EQ(flare->GetFlags(0x10000), 0x10000u);
  EXPECT_EQ(flare->GetIntensity(), 0.0f);
  EXPECT_EQ(level_->level_flares, (std::vector<flare_c*>{flare}));
  EXPECT_EQ(level_->main_scene->GetObjectCount(), 1u);
}

TEST_F(LevelServices, ACutSceneRequestWhileOneRunsIsIgnored) {
  {
    scene_c cut("cut", nullptr);
    cut.SetTimeRange(0.0f, 0.0f, 5.0f, false);
    Save("cut.z3k", cut);
  }
  test_support::WriteText(dir_ + "/cut.txt", "scene cut.z3k\n");
  level_->Enter("");
  level_->PlayCutScene("cut.txt");
  cut_scene_c* running = level_->cut_scene;
  ASSERT_NE(running, nullptr);
  // The test never wrote this file. The running scene must stay, by pointer, whatever the second
  // request names.
  level_->PlayCutScene("missing.txt");
  EXPECT_EQ(level_->cut_scene, running);
  // The cut scene has not run to its end here, so Leave() has to take it down itself.
  level_->Leave();
  EXPECT_EQ(level_->cut_scene, nullptr);
}

}  // namespace
}  // namespace game_test
