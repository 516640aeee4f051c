// The level on the headless device: what the level's types name is drawn before the first frame, so that a later
// frame showing it draws no new pair of program and draw state (each a shader variant a software rasteriser would
// compile at that frame).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"
#include "game_fixture.h"
#include "hud/hud.h"
#include "image/image.h"
#include "world/resource_registry.h"
#include "z3k/camera.h"
#include "z3k/testing/map_square.h"

namespace game_test {
namespace {

class LevelWarmUp : public level_frame_test_c {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    application_test_c::SetUp();
    game_systems_seam::SetMakers(
        [](HWND, const d3d_render_config_c&, const d3d_display_config_c&) -> renderer_c* {
          auto* device = new d3d_renderer_c(d3d_render_config_c());
          device->SetResolution(64, 48, 64, 48);
          device->SetViewport(0, 0, 64, 48, 1.0f);
          if (!device->CreateDevice(nullptr, true)) ADD_FAILURE() << "no headless device";
          return device;
        },
        [](HWND, const game_settings_c&) -> sound_system_c* { return nullptr; });
    RegisterClasses();
    WriteLevel();
    application_ = MakeApplication();
    level_ = std::make_unique<state_game_impl_c>();
    menu_ = std::make_unique<logged_state_c>(k_menu, &log_);
  }
  IDirect3DDevice9* Device() {
    return static_cast<d3d_renderer_c*>(level_->systems->GetRenderer())->GetDevice();
  }
  // A square the level never shows by itself, saved as _file, with a grey map with or without alpha (its
  // compressed format follows, so that each case's draws are new to the device).
  void SaveWarmUpSquare(const std::string& _file, bool _alpha) {
    image_c image;
    image.Create(8, 8, _alpha ? bgra : bgr);
    std::memset(image.Data(), 128, size_t(8 * 8 * (_alpha ? 4 : 3)));
    const std::string map = _file + ".png";
    image.Save((dir_ + "/" + map).c_str());
    renderer_c* renderer = level_->systems->GetRenderer();
    std::unique_ptr<geom_object_c> square(MapSquare("square", 4.0f, 0.0f, map.c_str(), renderer));
    ofs_file_c out((dir_ + "/" + _file).c_str());
    square->Save(out);
  }
  // A HUD of a layer scene with its camera, the HUD's icon and border files, and an image for the icon.
  void WriteIconHud() {
    renderer_c* renderer = level_->systems->GetRenderer();
    {
      scene_c layers("layers", renderer);
      layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
      ofs_file_c out((dir_ + "/layers.z3k").c_str());
      layers.Save(out);
    }
    std::filesystem::create_directories(dir_ + "/data/hud/ikonki");
    for (const char* name : {"icon_proto", "border"}) {
      aggregate_c holder(name, renderer);
      const std::string layer = std::strcmp(name, "border") ? "icon_proto:Layer1" : "border";
      holder.AddObject(MapSquare(layer.c_str(), 8.0f, 10.0f, nullptr, renderer));
      ofs_file_c out((dir_ + "/data/hud/ikonki/" + name + ".z3k").c_str());
      holder.Save(out);
    }
    image_c image;
    image.Create(64, 64, bgr);
    std::memset(image.Data(), 96, size_t(64 * 64 * 3));
    image.Save((dir_ + "/warm_up_icon.png").c_str());
    test_support::WriteText(dir_ + "/hud.txt", "add_hud_layer layers.z3k\n");
  }
};

// The two ways a type names a model: a "geom" value, and a line of the object script its "scr" value names.
TEST_F(LevelWarmUp, AModelATypeNamesIsDrawnAtLoadSoThatShowingItLaterDrawsNoNewState) {
  const struct {
    const char* what;
    const char* types;
    const char* model;
    bool alpha;
  } k_cases[] = {
      {"geom value", "type rckt\nparam rkt1\ngeom warm_up_a.z3k\n", "warm_up_a.z3k", false},
      {"object script", "type bull\nparam bol1\nstring scr \"warm_up_script.txt\"\n", "warm_up_b.z3k", true},
  };
  test_support::WriteText(dir_ + "/warm_up_script.txt", "geometry_model warm_up_b.z3k\nspeed 450\n");
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    SaveWarmUpSquare(c.model, c.alpha);
    test_support::WriteText(dir_ + "/data/common/weapon_params.txt", c.types);
    d3d9_test::CountDrawStates(Device());
    Enter();
    Frame(0.05f);
    const int after_load = d3d9_test::DrawStatesSeen(Device());
    camera_c* camera = level_->GetCamera();
    ASSERT_TRUE(camera);
    null_object_c* shown = level_->systems->GetObject(c.model, true);
    ASSERT_TRUE(shown);
    const vector3_c ahead = vector3_c(0.0f, 0.0f, 1.0f) * matrix3x3_c(camera->GetRotation()) * 30.0f;
    shown->SetPosition(camera->GetPosition() + ahead);
    level_->AddToMainScene(shown);
    for (int i = 0; i < 3; ++i) Frame(0.05f);
    EXPECT_EQ(d3d9_test::DrawStatesSeen(Device()) - after_load, 0);
    level_->RemoveFromMainScene(shown);
    level_->systems->ReleaseResource(shown);
    level_->Leave();
  }
}

// A mission target icon and its border, which the HUD shows only when the mission adds one, with the image the
// mission names: blinking (blended) and then still.
TEST_F(LevelWarmUp, AMissionIconIsDrawnAtLoadSoThatShowingItLaterDrawsNoNewState) {
  WriteIconHud();
  Mission(
      "GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\nHUD(\"hud.txt\")\n"
      "function Later()\n  AddMissionTargetIcon(0, \"warm_up_icon.png\", 1, {})\nend\n");
  d3d9_test::CountDrawStates(Device());
  Enter("mission.lua");
  ASSERT_TRUE(level_->hud);
  Warm();
  const int after_load = d3d9_test::DrawStatesSeen(Device());
  ASSERT_GE(level_->hud->AddMissionTargetIcon(0, "warm_up_icon.png", hud_c::k_icon_border, {}, -1), 0);
  // With no player to steer the level draws the HUD's messages alone: its scene is drawn here after each frame,
  // until the icon has blinked and stands still.
  renderer_c* renderer = level_->systems->GetRenderer();
  for (int i = 0; i < 40; ++i) {
    Frame(0.1f);
    renderer->BeginRender();
    level_->hud->Render(true);
    renderer->EndRender();
  }
  const std::vector<mission_target_icon_t>& icons = level_->hud->GetIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].blink, 0.0f);
  EXPECT_EQ(d3d9_test::DrawStatesSeen(Device()) - after_load, 0);
}

// The warm-up's copies on the recording renderer: the level reserved copies of two models (one of them also handed
// out) before its first frame; the warm-up draws a copy of each and gives the store back what it took.
class LevelWarmUpCopies : public level_frame_test_c {
 protected:
  // Free copies of each model, and the main scene's objects.
  std::vector<size_t> Counts(const std::vector<std::string>& _models) {
    std::vector<size_t> counts;
    for (const std::string& model : _models) {
      const resource_record_t* record = level_->systems->GetResources().FindRecord(model.c_str());
      counts.push_back(record ? record->free_copies.size() : size_t(-1));
    }
    counts.push_back(level_->main_scene->GetObjects().size());
    return counts;
  }
};

TEST_F(LevelWarmUpCopies, TheWarmUpLeavesEachModelTheFreeCopiesItHadAlsoWhenTheDrawThrows) {
  const std::vector<std::string> models = {dir_ + "/warm_a.z3k", dir_ + "/warm_b.z3k"};
  for (const std::string& model : models) {
    std::unique_ptr<geom_object_c> square(MapSquare("square", 4.0f, 0.0f, nullptr, nullptr));
    ofs_file_c out(model.c_str());
    square->Save(out);
  }
  test_support::WriteText(dir_ + "/warm_script.txt", "geometry_model " + models[1] + "\n");
  test_support::WriteText(dir_ + "/data/common/weapon_params.txt",
                          "type rckt\nparam rkt1\ngeom " + models[0] +
                              "\ntype bull\nparam bol1\nstring scr \"" + dir_ + "/warm_script.txt\"\n");
  // A view to draw into.
  Renderer().SetResolution(640, 480, 640, 480);
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the draw throws" : "the draw ends");
    Enter();
    resource_registry_tmpl_c& resources = level_->systems->GetResources();
    renderer_c* renderer = level_->systems->GetRenderer();
    resources.ReserveNullObject(models[0].c_str(), renderer, 3);
    resources.ReserveNullObject(models[1].c_str(), renderer, 2);
    null_object_c* shown = level_->systems->GetObject(models[1].c_str(), true);
    const std::vector<size_t> before = Counts(models);
    EXPECT_EQ(before[0], 3u);
    EXPECT_EQ(before[1], 1u);
    int drawn = 0;
    Renderer().render_object = [&](null_object_c*, int) {
      ++drawn;
      if (throws) throw std::runtime_error("lost device");
    };
    if (throws)
      EXPECT_EQ(Thrown([&] { Frame(0.05f); }), "lost device");
    else
      Frame(0.05f);
    Renderer().render_object = nullptr;
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(Counts(models), before);
    level_->systems->ReleaseResource(shown);
    level_->Leave();
  }
}

}  // namespace
}  // namespace game_test
