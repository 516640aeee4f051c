// Post-processing on the headless device: the buffers and their lifetime, the devices that cannot, glow and blur
// passes, their sample coordinates and the Gaussian weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/vector.h"
#include "d3d9/d3d_texture.h"
#include "d3d9/screen_quads.h"
#include "renderer_fixture.h"
#include "renderer_probe.h"

namespace {

using d3d9_fixture::Magick;
using renderer_fixture::Grab;

class D3dPostprocess : public renderer_fixture::renderer_test_c {
 protected:
  // A white square of 40 x 40 at (300, 220) on black, drawn into the post-process buffer.
  void WhiteSquare(d3d_renderer_c* _r) {
    _r->BeginRender();
    _r->BeginPostprocess();
    _r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    _r->SetViewport(300, 220, 40, 40, 1.0f);
    _r->Clear(vector3_c(1, 1, 1), 0.0f, true, false, false);
    _r->SetViewport(0, 0, 640, 480, 1.0f);
    _r->BeginRender();
  }
  // Ends post-processing, presents and reads the grab saved as <name>.png.
  std::vector<uint8_t> Finish(d3d_renderer_c* _r, const std::string& _name, UINT* _width) {
    _r->EndPostprocess();
    EXPECT_TRUE(_r->Swap(true));
    UINT height = 0;
    return d3d9_fixture::ReadImage(d3d9_fixture::GrabDir() + "/" + Grab(*_r, _name), _width, &height);
  }
  int Draws(d3d_renderer_c* _r) { return d3d9_test::CallCount(_r->GetDevice(), d3d9_test::call_draw); }
  bool Listed(d3d_renderer_c* _r, const d3d_texture_c* _texture) {
    for (const auto& t : _r->GetTextureList())
      if (t.Get() == _texture) return true;
    return false;
  }
};

// The grey value of a pixel of a grab.
int Grey(const std::vector<uint8_t>& _bgra, UINT _width, int _x, int _y) {
  return _bgra[(size_t(_y) * _width + size_t(_x)) * 4 + 1];
}

TEST_F(D3dPostprocess, BuffersAreMadeOnceAndDroppedByANewResolution) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  d3d_renderer_probe_c probe(*r);
  r->EndPostprocess();  // alone: nothing
  EXPECT_EQ(probe.Target(), -1);

  r->BeginRender();
  r->BeginPostprocess();
  ASSERT_EQ(probe.Target(), 0);
  const char* const k_names[4] = {"(Postprocess Buffer [0][0])", "(Postprocess Buffer [0][1])",
                                  "(Postprocess Buffer [1][0])", "(Postprocess Buffer [1][1])"};
  d3d_texture_c* made[4];
  for (int i = 0; i < 4; ++i) {
    made[i] = probe.Buffer(i);
    ASSERT_TRUE(made[i]);
    EXPECT_STREQ(made[i]->GetName().GetData(), k_names[i]);
    EXPECT_EQ(made[i]->texture_def.width, i < 2 ? 640u : 320u);
    EXPECT_EQ(made[i]->texture_def.height, i < 2 ? 480u : 240u);
    EXPECT_EQ(made[i]->d3d_format, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(made[i]->surfaces[0]);
    EXPECT_TRUE(Listed(r, made[i]));
  }
  r->BeginPostprocess();  // twice: nothing new, the target kept
  EXPECT_EQ(probe.Target(), 0);
  EXPECT_EQ(probe.Buffer(0), made[0]);

  // Drawing goes to the buffer; the end copies it to the back buffer.
  r->Clear(vector3_c(0, 200 / 255.0f, 0), 0.0f, true, true, false);
  EXPECT_EQ(d3d9_test::RenderTarget(r->GetDevice()), made[0]->surfaces[0]);
  r->EndPostprocess();
  EXPECT_EQ(probe.Target(), -1);
  EXPECT_EQ(probe.CurrentTarget(), probe.BackBuffer());
  ASSERT_TRUE(r->Swap(true));
  Magick("convert -size 640x480 xc:'rgb(0,200,0)' post_copy_ref.png");
  EXPECT_EQ(d3d9_fixture::Compare("AE", Grab(*r, "post_copy"), "post_copy_ref.png"), 0);

  // A new size drops all four; the next frame makes them in that size.
  r->SetResolution(320, 200, 320, 200);
  for (d3d_texture_c* buffer : made) EXPECT_FALSE(Listed(r, buffer));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(probe.Buffer(i));
  r->BeginRender();
  r->BeginPostprocess();
  ASSERT_TRUE(probe.Buffer(3));
  EXPECT_EQ(probe.Buffer(0)->texture_def.width, 320u);
  EXPECT_EQ(probe.Buffer(3)->texture_def.height, 100u);
}

TEST_F(D3dPostprocess, DevicesThatCannotKeepDrawingToTheBackBuffer) {
  const struct {
    const char* what;
    void (*profile)();
    bool fail_third_load;
  } k_cases[] = {
      {"R5G6B5 desktop", [] { d3d9_test::SetPreset(d3d9_test::caps_desktop_r5g6b5); }, false},
      {"powers of two only", [] { d3d9_test::SetPreset(d3d9_test::caps_pow2_only); }, false},
      {"no pixel shader 2.0", [] { d3d9_test::SetPreset(d3d9_test::caps_ps_1_3); }, false},
      {"a failed render-target load", [] {}, true},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d9_test::Restore();
    c.profile();
    d3d_renderer_c* r = Make();
    ASSERT_TRUE(r);
    d3d_renderer_probe_c probe(*r);
    if (c.fail_third_load) d3d9_test::FailCreation(d3d9_test::failure_texture, 1, 2);
    const size_t textures = r->GetTextureList().size();
    r->BeginRender();
    r->BeginPostprocess();
    EXPECT_EQ(probe.Target(), -1);
    EXPECT_EQ(r->GetTextureList().size(), textures);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(probe.Buffer(i));
    EXPECT_EQ(probe.CurrentTarget(), probe.BackBuffer());
    d3d9_test::ResetCallCounts(r->GetDevice());
    r->Glow(2.0f, 4);
    r->Blur(1.0f, vector2_c(0, 0), 0.0f, 2, false, true);
    r->EndPostprocess();
    EXPECT_EQ(Draws(r), 0);
    EXPECT_EQ(d3d9_test::CallCount(r->GetDevice(), d3d9_test::call_set_render_target), 0);
    renderer.reset();
  }
}

TEST_F(D3dPostprocess, GaussianWeights) {
  float w[64];
  EXPECT_EQ(GaussianWeights(w, 64, 2.0f), 6);
  EXPECT_FLOAT_EQ(w[7], std::exp(-49.0f / 8.0f));  // the first one below 0.01 is written too
  float sum = w[0];
  for (int k = 1; k <= 6; ++k) sum += 2.0f * w[k];
  const float k_narrow[7] = {0.1997f, 0.1762f, 0.1211f, 0.0648f, 0.0270f, 0.0088f, 0.0022f};
  for (int k = 0; k <= 6; ++k) EXPECT_NEAR(w[k] / sum, k_narrow[k], 0.00005f) << k;

  // The wide kernel's taps 0, 5, ..., 30 of sigma 10 are the same curve.
  float wide[64];
  EXPECT_EQ(GaussianWeights(wide, 64, 10.0f), 30);
  for (int k = 0; k <= 6; ++k) EXPECT_NEAR(wide[5 * k], w[k], 1e-6f) << k;

  EXPECT_EQ(GaussianWeights(w, 3, 2.0f), 2);
  EXPECT_EQ(GaussianWeights(w, 0, 2.0f), -1);
}

TEST_F(D3dPostprocess, GlowPassesBySettings) {
  const struct {
    float power;
    int passes;
    int draws;
    DWORD source;  // the composite's source factor
  } k_cases[] = {
      {2.0f, 4, 4, D3DBLEND_ONE},
      {4.0f, 4, 4, D3DBLEND_SRCCOLOR},
      {1.0f, 2, 2, D3DBLEND_ONE},
      {2.0f, 3, 2, D3DBLEND_SRCCOLOR},
      {2.0f, 1, 0, 0},
  };
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  d3d_renderer_probe_c probe(*r);
  IDirect3DDevice9* device = r->GetDevice();
  WhiteSquare(r);
  for (const auto& c : k_cases) {
    SCOPED_TRACE(testing::Message() << c.power << ", " << c.passes);
    d3d9_test::ResetCallCounts(device);
    r->Glow(c.power, c.passes);
    EXPECT_EQ(Draws(r), c.draws);
    if (c.draws == 0) continue;
    EXPECT_EQ(d3d9_test::RenderTarget(device), probe.Buffer(0)->surfaces[0]);
    EXPECT_EQ(d3d9_test::Texture(device, 0), probe.Buffer(2)->GetBaseTexture());
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_BLENDOP), DWORD(D3DBLENDOP_MAX));
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_SRCBLEND), c.source);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    const d3d9_test::draw_t& last = d3d9_test::LastDraw(device);
    EXPECT_TRUE(last.from_memory);
    EXPECT_EQ(last.stride, 24u);
  }
}

TEST_F(D3dPostprocess, GlowSpreadsTheBrightSquare) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  WhiteSquare(r);
  r->Glow(2.0f, 4);
  UINT w = 0;
  const std::vector<uint8_t> glow = Finish(r, "glow", &w);
  ASSERT_EQ(w, 640u);
  // The maximum keeps the square; the halo fades with distance and ends before 100 pixels.
  EXPECT_EQ(Grey(glow, w, 320, 240), 255);
  const int near = Grey(glow, w, 345, 240), far = Grey(glow, w, 360, 240);
  EXPECT_GT(near, far);
  EXPECT_GT(far, 0);
  EXPECT_LT(near, 255);
  EXPECT_EQ(Grey(glow, w, 440, 240), 0);
  EXPECT_EQ(Grey(glow, w, 320, 140), 0);
}

TEST_F(D3dPostprocess, BlurAlternatesBetweenTheFullSizeBuffers) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  d3d_renderer_probe_c probe(*r);
  IDirect3DDevice9* device = r->GetDevice();
  WhiteSquare(r);
  const struct {
    int passes;
    int target_after;
    int last_source, last_target;
  } k_cases[] = {{2, 0, 1, 0}, {3, 1, 0, 1}, {1, 0, 1, 0}};  // the last runs from target 1
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.passes);
    d3d9_test::ResetCallCounts(device);
    r->Blur(0.5f, vector2_c(0.2f, 0.1f), 0.0f, c.passes, false, true);
    EXPECT_EQ(Draws(r), c.passes);
    EXPECT_EQ(probe.Target(), c.target_after);
    EXPECT_EQ(d3d9_test::Texture(device, 0), probe.Buffer(c.last_source)->GetBaseTexture());
    EXPECT_EQ(d3d9_test::RenderTarget(device), probe.Buffer(c.last_target)->surfaces[0]);
    EXPECT_EQ(d3d9_test::LastDraw(device).stride, 80u);
  }
  // Nothing for spin with zoom, no amount or no passes.
  d3d9_test::ResetCallCounts(device);
  r->Blur(1.0f, vector2_c(0, 0), 0.0f, 2, true, true);
  r->Blur(0.0f, vector2_c(0, 0), 0.0f, 2, false, false);
  r->Blur(1.0f, vector2_c(0, 0), 0.0f, 0, true, false);
  EXPECT_EQ(Draws(r), 0);
}

// The eight uv sets of one corner of the last blur quad.
std::vector<float> CornerUV(IDirect3DDevice9* _device, int _corner) {
  const d3d9_test::draw_t& last = d3d9_test::LastDraw(_device);
  std::vector<float> uv(16);
  std::memcpy(uv.data(), last.vertices.data() + size_t(_corner) * last.stride + 16, 64);
  return uv;
}

TEST_F(D3dPostprocess, BlurSampleCoordinates) {
  d3d_renderer_c* r = Make(640, 480);
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  WhiteSquare(r);
  const float k_pi = 3.14159265f;
  const float ratio = 480.0f / 640.0f;
  const struct {
    const char* what;
    vector2_c center;
    float angle;
    bool spin, zoom;
    int corner, set;
    float u, v;
  } k_cases[] = {
      // zoom by s = i / 16 towards the centre: the top-left corner at s + c.x s, s - c.y s
      {"zoom", {0.5f, 0.5f}, 0.0f, false, true, 0, 7, 7 / 16.0f * 1.5f, 7 / 16.0f * 0.5f},
      {"zoom, bottom right", {0.0f, 0.0f}, 0.0f, false, true, 3, 4, 1 - 4 / 16.0f, 1 - 4 / 16.0f},
      // directional along (1, 0): u shifted by (i - 4) / 8 times the aspect
      {"directional", {0.7f, 0.7f}, 0.0f, false, false, 1, 0, 1 - 0.5f * ratio, 0.0f},
      {"directional, 90 degrees", {0.0f, 0.0f}, k_pi / 2, false, false, 0, 6, 0.0f, -0.25f},
      // spin about the centre by (i - 4) pi / 8: set 4 is not turned
      {"spin, set 4", {0.0f, 0.0f}, 0.0f, true, false, 0, 4, 0.0f, 0.0f},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    r->Blur(1.0f, c.center, c.angle, 1, c.spin, c.zoom);
    const std::vector<float> uv = CornerUV(device, c.corner);
    EXPECT_NEAR(uv[size_t(c.set) * 2], c.u, 1e-5f);
    EXPECT_NEAR(uv[size_t(c.set) * 2 + 1], c.v, 1e-5f);
  }

  // Spin keeps the distance from the centre in pixels: set 0 turns the top-left corner by -pi/2.
  r->Blur(1.0f, vector2_c(0, 0), 0.0f, 1, true, false);
  const std::vector<float> turned = CornerUV(device, 0);
  EXPECT_NEAR(turned[0], 0.5f + 0.5f * ratio, 1e-5f);
  EXPECT_NEAR(turned[1], 0.5f - 0.5f / ratio, 1e-5f);

  // An amount of 5 blurs as 1, a centre of (3, -2) acts as (1, -1).
  r->Blur(5.0f, vector2_c(3, -2), 0.0f, 1, false, true);
  const std::vector<float> clamped = CornerUV(device, 2);
  r->Blur(1.0f, vector2_c(1, -1), 0.0f, 1, false, true);
  EXPECT_EQ(CornerUV(device, 2), clamped);
}

TEST_F(D3dPostprocess, BlurSmearsTheSquare) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  WhiteSquare(r);
  r->Blur(0.2f, vector2_c(0, 0), 0.0f, 2, false, false);
  UINT w = 0;
  const std::vector<uint8_t> blur = Finish(r, "blur", &w);
  ASSERT_EQ(w, 640u);
  // Horizontal only: grey beside the square, black above it.
  EXPECT_GT(Grey(blur, w, 320, 240), 100);
  EXPECT_GT(Grey(blur, w, 355, 240), 0);
  EXPECT_LT(Grey(blur, w, 355, 240), 255);
  EXPECT_EQ(Grey(blur, w, 320, 200), 0);
}

}  // namespace
