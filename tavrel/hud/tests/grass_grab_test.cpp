// Grass on a flat terrain drawn by the renderer on the headless device from a fixed camera: blades stand only
// where the ground lies within the view radius, and the effect reads both fade distances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/core_startup.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_effect.h"
#include "d3d9/d3d_renderer.h"
#include "hud/grass.h"
#include "image/image.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/scene.h"
#include "z3k/shader.h"
#include "z3k/z3k_startup.h"

namespace {

constexpr int k_size = 256;
constexpr float k_radius = 25.0f;

// Green blades, darker towards the fade's end, which the camera's distance is measured against.
const char* const k_effect = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4 eye : EyePos;
float dissolve_start = 1000;
float dissolve_end = 2000;
struct vo { float4 p : POSITION; float4 c : COLOR0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) {
  vo o;
  o.p = mul(p, wvp);
  float fade = saturate((distance(p.xz, eye.xz) - dissolve_start) / (dissolve_end - dissolve_start));
  o.c = float4(0.2, 1.0 - 0.6 * fade, 0.1 + 0.3 * t.y, 1);
  return o;
}
float4 ps(float4 c : COLOR0) : COLOR { return c; }
technique hlsl {
  pass { CullMode = None; ZEnable = true; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); }
}
)";

class GrassGrab : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    CoreStartup();
    Z3kStartup();
    d3d9_test::Restore();
  }
  void TearDown() override { d3d9_test::Restore(); }
};

TEST_F(GrassGrab, BladesOnlyInsideTheRadius) {
  const std::string dir = test_support::ScratchDir();
  ASSERT_EQ(test_support::RunPython(std::string(TAVREL_HUD_TEST_DIR) + "/grass_model.py", {"flat", dir}), 0);
  test_support::WriteText(dir + "/grass.fx", k_effect);

  auto renderer = std::make_unique<d3d_renderer_c>(d3d_render_config_c());
  renderer->SetResolution(k_size, k_size, k_size, k_size);
  renderer->SetViewport(0, 0, k_size, k_size, 1.0f);
  ASSERT_TRUE(renderer->CreateDevice(nullptr, true));
  {
    scene_c scene("level", renderer.get());
    scene.SetClipPlanes(0.1f, 500.0f);
    camera_c* camera = scene.AddCamera(new camera_c("eye"));
    const vector3_c eye(50, 22, 10), look(50, 0, 30);
    camera->SetPosition(eye);
    camera->SetRotation(euler_c(look - eye));
    camera->SetZoom(1.0f);
    grass_c grass(12.0f, (dir + "/flat_density.png").c_str(), (dir + "/flat_height.png").c_str(),
                  bounding_box_c(vector3_c(0, 0, 0), vector3_c(100, 10, 100)), k_radius, 0.8f, 1.5f,
                  (dir + "/grass.fx").c_str());
    grass.Update(renderer.get(), &scene);
    ASSERT_NE(grass.GetObject(), nullptr);

    // The effect got both fade distances.
    auto* shader = static_cast<shader_c*>(grass.GetObject()->GetSurfaceByIndex(0));
    auto* effect = dynamic_cast<d3d_effect_c*>(shader->GetResource());
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->effect, nullptr);
    float start = 0, end = 0;
    EXPECT_EQ(effect->effect->GetFloat("dissolve_start", &start), S_OK);
    EXPECT_EQ(effect->effect->GetFloat("dissolve_end", &end), S_OK);
    EXPECT_EQ(start, k_radius / 2);
    EXPECT_EQ(end, k_radius);

    scene.Process(0.0f, true);
    scene.Prepare();
    renderer->SetViewportFraction(0, 0, 1, 1, 1);
    renderer->Clear(vector3_c(0, 0, 0), 1.0f, true, true, true);
    renderer->BeginRender();
    scene.Render();
    renderer->EndRender();
    renderer->Swap(true);
    image_c grab;
    renderer->GrabScreen(grab);
    grab.Save((dir + "/grass.png").c_str());
    ASSERT_EQ(grab.Width(), k_size);
    ASSERT_EQ(grab.Height(), k_size);

    // Where each pixel's ray meets the ground: green within the radius, and none beyond it by more than a cell's
    // diagonal (a cell with one corner inside grows all over) and the parallax of a blade's top.
    const int bytes = image_c::Bpp(grab.Format()) / 8;
    int inside = 0, outside = 0, far_ground = 0;
    for (int y = 0; y < k_size; ++y) {
      for (int x = 0; x < k_size; ++x) {
        const uint8_t* p = grab.Data() + size_t(y) * grab.Pitch() + size_t(x) * size_t(bytes);
        const bool green = p[1] > 100 && p[1] > p[2] + 40;
        const ray_t ray = camera->GetRay((x + 0.5f) / k_size, (y + 0.5f) / k_size);
        if (!(ray.direction.y < 0.0f)) continue;
        const vector3_c ground = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
        const float d = std::hypot(ground.x - eye.x, ground.z - eye.z);
        if (d > k_radius + 13.0f) {
          ++far_ground;
          if (green) ++outside;
        } else if (green && d <= k_radius) {
          ++inside;
        }
      }
    }
    EXPECT_GT(far_ground, 5000);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 2000);
  }
  renderer.reset();
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
}

}  // namespace
