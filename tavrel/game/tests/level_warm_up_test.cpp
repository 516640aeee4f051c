// The level on the headless device: what the level's types name is drawn before the first frame, so that a later
// frame showing it draws no new pair of program and draw state (each a shader variant a software rasteriser would
// compile at that frame).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"
#include "game_fixture.h"
#include "image/image.h"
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

}  // namespace
}  // namespace game_test
