// The game's own content, as examples/game/make_content.py writes it, read back by the readers the game uses: a
// broken content file fails here and not in a whole game.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aircraft/plane_user.h"
#include "buildings/building.h"
#include "core/ifs_file.h"
#include "core/lua_state.h"
#include "game/level_params.h"
#include "game_fixture.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "image/image.h"
#include "level/parameter_object.h"
#include "level/parameter_scene.h"
#include "mission/mission_script.h"
#include "support.h"
#include "units/weapon.h"
#include "world/class_id.h"
#include "world/param_registry.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/terrain.h"
#include "z3k/texture_def.h"
#include "z3k/trail.h"

namespace {

const std::string k_script = std::string(TAVREL_GAME_TEST_DIR) + "/../../../examples/game/make_content.py";

// Writes one part of the content into a scratch folder and works there, as the game does in its folder.
class content_test_c : public ::testing::Test {
 protected:
  void Write(const std::string& _part) {
    dir_ = test_support::ScratchDir();
    ASSERT_EQ(test_support::RunPython(k_script, {"--only", _part, dir_}), 0);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    GetParamRegistry().Clear();
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
  }

  std::string dir_;
  std::filesystem::path old_dir_;
};

TEST_F(content_test_c, ParameterFiles) {
  Write("params");
  level_params_t params;
  level_setup_params_t setup;
  ReadLevelParams("data\\common\\common_params.txt", params, setup);
  EXPECT_FLOAT_EQ(params.restitution_coeff, 0.6f);
  EXPECT_FLOAT_EQ(params.max_destruction, 40.0f);  // on a continued line
  EXPECT_FLOAT_EQ(params.glow_intensity, 2.5f);    // quoted
  EXPECT_EQ(setup.max_simultaneous_sounds, 12);

  param_registry_c& registry = GetParamRegistry();
  registry.Load("data\\common\\weapon_params.txt");
  const param_set_c* shell = registry.GetParams(MakeClassId("bull"), MakeClassId("bul1"));
  EXPECT_FLOAT_EQ(shell->GetFloat(MakeClassId("sped")), 450.0f);
  EXPECT_FLOAT_EQ(shell->GetFloat(MakeClassId("dmg")), 12.5f);
  EXPECT_STREQ(shell->GetString(MakeClassId("name")), "cannon shell");
  EXPECT_FLOAT_EQ(shell->GetColor(MakeClassId("trcl"))->y, 200.0f / 255.0f);
  EXPECT_EQ(shell->GetCount(), 4u);
  EXPECT_FLOAT_EQ(registry.GetDefaults(MakeClassId("bull"))->GetFloat(MakeClassId("sped")), 300.0f);
  // The included file's types.
  const param_set_c* rocket = registry.GetParams(MakeClassId("rock"), MakeClassId("roc1"));
  EXPECT_EQ(rocket->GetInt(MakeClassId("ammo")), 8);
  EXPECT_FLOAT_EQ(rocket->GetVector(MakeClassId("offs"))->y, -1.5f);

  // The mission's own type file adds to what the level loaded.
  registry.Load("data\\common\\mission_types.txt");
  EXPECT_STREQ(registry.GetParams(MakeClassId("buil"), MakeClassId("towr"))->GetString(MakeClassId("name")),
               "radio tower");
  EXPECT_EQ(registry.GetParams(MakeClassId("rock"), MakeClassId("roc1"))->GetInt(MakeClassId("ammo")), 8);
}

TEST_F(content_test_c, TexturesOfEveryKind) {
  Write("textures");
  const struct {
    const char* path;
    image_base_c::type_e type;
  } cases[] = {
      {"data\\textures\\ground.png", image_base_c::png}, {"data\\textures\\rock.jpg", image_base_c::jpeg},
      {"data\\textures\\wall.bmp", image_base_c::bmp},   {"data\\textures\\roof.psd", image_base_c::psd},
      {"data\\textures\\metal.dds", image_base_c::dds},
  };
  for (const auto& c : cases) {
    image_c image;
    EXPECT_EQ(image.Load(c.path), c.type) << c.path;
    EXPECT_EQ(image.Width(), 64) << c.path;
  }
}

// The level part beside the parameter files, in a standing application, as the level reads them. The game runs at
// the detail level of its first start, which the tool writes the content at too.
class ContentLevelTest : public game_test::game_test_c {
 protected:
  // The fixture's level files, then the content over them, and only then the application, which reads the
  // content's bindings (the flight's among them) as it first starts; a screen for the view tests of what is drawn.
  void SetUp() override {
    application_test_c::SetUp();
    game_test::RegisterClasses();
    WriteLevel();
    detail_level_ = GetDetailLevel();
    SetDetailLevel(1);
    ASSERT_EQ(test_support::RunPython(k_script, {"--only", "params", dir_}), 0);
    ASSERT_EQ(test_support::RunPython(k_script, {"--only", "level", dir_, QUILLMESH_PROGRAM}), 0);
    application_ = MakeApplication();
    level_ = std::make_unique<state_game_impl_c>();
    g_made.renderer->SetResolution(640, 480, 640, 480);
  }
  void TearDown() override {
    SetDetailLevel(detail_level_);
    game_test_c::TearDown();
  }

  int detail_level_ = 1;
};

// The trails of an object tree.
void FindTrails(null_object_c* _object, std::vector<trail_c*>& _found) {
  if (auto* trail = dynamic_cast<trail_c*>(_object)) _found.push_back(trail);
  if (auto* holder = dynamic_cast<aggregate_c*>(_object))
    for (null_object_c* child : holder->GetObjects()) FindTrails(child, _found);
}

TEST_F(ContentLevelTest, TheRocketsModelCarriesItsExhaust) {
  // As saved: at detail level 2 nothing is reduced on loading, so the file's own values come back. The tool set
  // 540 segments of 1/9 at its level 1.
  SetDetailLevel(2);
  std::unique_ptr<null_object_c> saved;
  {
    ifs_file_c file("data\\models\\rocket.z3k");
    saved.reset(LoadObject(file, nullptr));
  }
  std::vector<trail_c*> trails;
  FindTrails(saved.get(), trails);
  ASSERT_EQ(trails.size(), 1u);
  const trail_c& exhaust = *trails[0];
  EXPECT_EQ(exhaust.GetName(), string_c("exhaust"));
  EXPECT_EQ(exhaust.GetSegmentCount(), 180);
  EXPECT_FLOAT_EQ(exhaust.GetMeasurement(), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(exhaust.GetSegmentSize(), 1.5f);
  EXPECT_FLOAT_EQ(exhaust.GetLifetime(), 0.8f);
  EXPECT_EQ(exhaust.GetPosition(), vector3_c(0.0f, 0.0f, -1.5f));
  ASSERT_NE(exhaust.GetColorMap(), nullptr);
  EXPECT_STREQ(exhaust.GetColorMap()->GetTextureDef(0)->name.GetData(), "data\\textures\\exhaust.png");
  // Its texture is in the content, with the alpha that fades the ribbon's edges.
  image_c texture;
  ASSERT_EQ(texture.Load("data\\textures\\exhaust.png"), image_base_c::png);
  EXPECT_TRUE(texture.AlphaChannel());
  SetDetailLevel(1);

  // The player's aircraft in the valley, seen from behind, fires a rocket of the content's own parameter set; the
  // rocket's copy of the model keeps the exhaust, 20 segments of 3 units at the game's level, which records the
  // flight and is drawn.
  Mission("IncludeFile(\"data\\\\missions\\\\common.lua\")()\nSetUpValley({0, 30, 0}, 0)\nWait(1000)\n");
  level_->Enter("mission.lua");
  for (int i = 0; i < 50; ++i) Frame(0.02f);
  auto* player = dynamic_cast<game_object_plane_user_c*>(level_->player_aircraft);
  ASSERT_NE(player, nullptr);
  weapon_c* launcher = player->GetSecondaryWeapon();
  ASSERT_NE(launcher, nullptr);
  // Charged as the fire key does; with the key up the aircraft's next frame launches it.
  launcher->Charge(level_->GetLevelTime());
  Frame(0.02f);
  ASSERT_EQ(level_->object_manager->GetRockets().size(), 1u);
  trails.clear();
  FindTrails(level_->main_scene, trails);
  ASSERT_EQ(trails.size(), 1u);
  trail_c* flying = trails[0];
  EXPECT_EQ(flying->GetSegmentCount(), 20);
  EXPECT_FLOAT_EQ(flying->GetMeasurement(), 3.0f);
  int drawn = 0;
  g_made.renderer->render_object = [&](null_object_c* _object, int) { drawn += _object == flying; };
  for (int i = 0; i < 50; ++i) Frame(0.02f);
  EXPECT_GE(flying->GetHead(), 5);
  EXPECT_GE(drawn, 40);
  g_made.renderer->render_object = nullptr;
  level_->Leave();
}

TEST_F(ContentLevelTest, TheSecondMissionIsFlownFromItsCockpit) {
  level_->Enter("data/missions/m02.lua");
  Frame(0.02f);
  auto* player = dynamic_cast<game_object_plane_user_c*>(level_->player_aircraft);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetViewMode(), game_object_plane_user_c::k_view_cockpit);
  // The aircraft's own model is not drawn around the camera; the HUD draws the cockpit, seen through its camera.
  ASSERT_NE(player->GetModel(), nullptr);
  EXPECT_FALSE(player->GetModel()->GetFlags(k_render_drawn));
  ASSERT_NE(level_->hud, nullptr);
  scene_c* cockpit = level_->hud->GetViewModel();
  ASSERT_NE(cockpit, nullptr);
  ASSERT_EQ(cockpit->GetObjectCount(), 1u);
  EXPECT_NE(dynamic_cast<geom_object_c*>(cockpit->GetObject(0)), nullptr);
  EXPECT_EQ(cockpit->GetObject(0)->GetName(), string_c("Cockpit"));
  camera_c* camera = cockpit->GetCamera(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->GetZoom(), 10.0f / 3.0f);
  // It is lit by a copy of the level's light, and sways from the middle of its range down to where the HUD's
  // centred sight settles it: a quarter of the way up from mov_min, 0.125 below its place.
  ASSERT_EQ(cockpit->GetLightCount(), 1u);
  light_c* light = level_->main_scene->GetLight(0);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(cockpit->GetLight(0)->GetColor(), light->GetColor());
  EXPECT_EQ(cockpit->GetAmbientColor(), level_->main_scene->GetAmbientColor());
  EXPECT_NEAR(camera->GetPosition().y, 0.0f, 0.01f);
  for (int i = 0; i < 150; ++i) Frame(0.02f);
  EXPECT_NEAR(camera->GetPosition().x, 0.0f, 0.002f);
  EXPECT_NEAR(camera->GetPosition().y, -0.125f, 0.002f);
  EXPECT_NEAR(camera->GetPosition().z, 0.0f, 0.002f);
  level_->Leave();
}

TEST_F(ContentLevelTest, ThePlacedObjectSceneHoldsEveryKind) {
  parameter_scene_c scene;
  scene.Load("data\\level\\level.sce", nullptr);
  // A scene instance is named after the scene it places.
  const struct {
    const char* name;
    uint32_t type;
  } expected[] = {{"ground", 9}, {"road", 1},  {"gate", 7},      {"Crate", 6},     {"smoke", 2},     {"glint", 3},
                  {"sun", 4},    {"flame", 5}, {"crate_lwo", 6}, {"tower_3ds", 6}, {"table_ase", 6}, {"yard_lws", 6}};
  ASSERT_EQ(scene.objects.size(), std::size(expected));
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    EXPECT_EQ(scene.objects[i]->name, expected[i].name) << i;
    EXPECT_EQ(scene.objects[i]->GetTypeId(), expected[i].type) << expected[i].name;
  }
}

TEST_F(ContentLevelTest, TheSecondMissionBuildsTheValleyWithItsHud) {
  level_->Enter("data/missions/m02.lua");
  // The player's aircraft, the crate and the four imported models the scene places and the gate the mission makes.
  auto* player = dynamic_cast<game_object_plane_user_c*>(level_->player_aircraft);
  ASSERT_NE(player, nullptr);
  EXPECT_NE(player->GetModel(), nullptr);
  std::vector<int32_t> buildings;
  level_->object_manager->GetObjectIdsOfClass(MakeClassId("buil"), buildings);
  ASSERT_EQ(buildings.size(), 6u);
  for (int32_t id : buildings)
    EXPECT_NE(dynamic_cast<building_c*>(level_->object_manager->GetGameObject(id)), nullptr) << id;
  // The HUD: its font, its sight and the gauge layer.
  ASSERT_NE(level_->hud, nullptr);
  EXPECT_EQ(level_->hud->GetFonts().size(), 1u);
  EXPECT_EQ(level_->hud->GetFrames().count(0), 1u);
  // A second of flight keeps the mission going.
  for (int i = 0; i < 50; ++i) Frame(0.02f);
  ASSERT_NE(level_->mission_script, nullptr);
  EXPECT_EQ(level_->mission_script->mission_result, -1);
  EXPECT_GT(player->GetPosition().z, 1.0f);
  level_->Leave();
}

TEST_F(ContentLevelTest, TheFirstMissionsGrassGrowsOnItsTerrain) {
  // The first mission's own planet and grass lines, in an area of their own.
  const std::vector<uint8_t> bytes = test_support::ReadBytes(dir_ + "/data/missions/m01.lua");
  const std::string mission(bytes.begin(), bytes.end());
  const size_t from = mission.find("Planet(");
  const size_t to = mission.find(')', mission.find("CreateGrass(", from)) + 1;
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  Mission("GameArea({-1000, -200, -1000}, {1000, 1000, 1000})\n" + mission.substr(from, to - from) + "\nWait(1000)\n");
  application_->GetSystems()->GetSettings().detail_quality = 1;
  level_->Enter("mission.lua");
  for (int i = 0; i < 3; ++i) Frame(0.02f);
  ASSERT_NE(level_->grass, nullptr);
  auto* terrain = dynamic_cast<terrain_c*>(level_->planet);
  ASSERT_NE(terrain, nullptr);
  const auto& points = level_->grass->GetObject()->GetCurrentMesh()->GetGeometryDef().parts[0]->points;
  // A hundred blades and more around the camera.
  ASSERT_GT(points.size(), 4u * 100u);
  // The feet of the blades (corners 2 and 3) stand on the ground the terrain draws, within a small part of a blade's
  // height (the terrain's triangles and the grass's bilinear samples part by some tenths): its heights and the
  // grass's height map must span the same.
  for (size_t i = 2; i < points.size(); i += 4 * 7) {
    hit_t hit;
    const vector3_c foot = points[i];
    ASSERT_TRUE(terrain->RayTest(hit, ray_t(foot + vector3_c(0.0f, 50.0f, 0.0f), vector3_c(0.0f, -1.0f, 0.0f)), false,
                                 true, 100.0f))
        << i;
    EXPECT_NEAR(50.0f - hit.distance, 0.0f, 0.5f) << "blade " << i / 4 << " at " << foot.x << ", " << foot.z;
  }
  level_->Leave();
  application_->GetSystems()->GetSettings().detail_quality = 0;
}

TEST_F(ContentLevelTest, EveryMissionCompilesAndTheBrokenCopyNamesItsLine) {
  for (const char* file : {"data/missions/m01.lua", "data/missions/m02.lua", "data/missions/common.lua"}) {
    lua_state_c lua(size_t{1} << 24);
    EXPECT_NO_THROW(LoadScriptFile(lua.Get(), file)) << file;
  }
  lua_state_c lua(size_t{1} << 24);
  const std::string error = game_test::Thrown([&] { LoadScriptFile(lua.Get(), "data/missions/bad.lua"); });
  EXPECT_NE(error.find("bad.lua:9:"), std::string::npos) << error;
}

}  // namespace
