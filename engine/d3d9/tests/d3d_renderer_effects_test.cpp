// Effect drawing on the headless device: sprite records and states, the blend of an animated sprite's frames,
// the particle shader choice, and frames of an emitter, a trail and a flare to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/vector.h"
#include "d3d9/d3d_mesh.h"
#include "renderer_fixture.h"
#include "renderer_probe.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"
#include "z3k/trail.h"

namespace {

using d3d9_fixture::Magick;
using renderer_fixture::Grab;

// Draws sprites, particles, trails and flares on the headless device and checks either the device
// state left by the last draw or the pixels that were presented. Each test makes a renderer and
// calls Begin, which creates the scene that later steps need, before anything is drawn. Sprites go
// straight to the renderer, while scene objects must be added and prepared before their Render is
// called. Tests that look at pixels swap first and then grab, comparing with a reference image or
// counting lit pixels.
class D3dEffects : public scene_renderer_test_c {
 protected:
  void Begin(d3d_renderer_c* _r) {
    MakeScene(_r, "effects");
    _r->BeginRender();
    _r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    _r->BeginRender();
  }
  // The scene's lists drawn as the scene pass does, with the camera's projection on the device.
  void RenderLists(d3d_renderer_c* _r, float _time) {
    // Preparing comes first, so that the lists walked below reflect the objects' state at this
    // time.
    PrepareScene(_time);
    _r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    _r->BeginRender();
    // The pass is the outer loop, so every object of one pass is drawn before the first object of
    // the next.
    for (int pass = 0; pass < 4; ++pass)
      for (null_object_c* object : scene->GetRenderList(pass)) object->Render(pass);
  }
};

// Draws (x, y, 0) at 320 + 16x, 240 - 16y on a 640 x 480 target: the sprite square covers 32 x 32 pixels.
matrix4x4_c PixelSquare() {
  // Positions are row vectors: 32 / 640 = 0.05 of clip space per unit is 0.05 * 320 = 16 pixels,
  // so a square from -1 to 1 spans 32. Depth is 0.5 whatever z is, because m[2][2] is zero.
  matrix4x4_c p;
  p.SetIdentity();
  p.m[0][0] = 32.0f / 640.0f;
  p.m[1][1] = 32.0f / 480.0f;
  p.m[2][2] = 0.0f;
  p.m[3][2] = 0.5f;
  return p;
}

std::string Frame(const std::string& _name, const char* _colour) {
  Magick("convert -size 32x32 xc:'" + std::string(_colour) + "' " + _name + ".png");
  // No compression and no mipmaps, so the texture holds exactly the colour that the reference
  // images are built from.
  Magick("convert " + _name + ".png -define dds:compression=none -define dds:mipmaps=0 " + _name + ".dds");
  return d3d9_fixture::GrabDir() + "/" + _name + ".dds";
}

TEST_F(D3dEffects, SpriteRecordAndStates) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  Begin(r);
  // Fog is on in the scene for every case, yet the table expects it on the device only where the
  // sprite has k_render_fog as well.
  scene->SetFlags(k_render_depth_test | k_scene_fog);
  fog_t fog;
  fog.red = 1.0f;
  fog.far_distance = 100.0f;
  scene->SetFog(fog);
  const std::string file = Frame("sprite_white", "white");
  const struct {
    const char* what;
    float dissolve;
    uint32_t flags;
    float threshold;
    // The record index follows the opacity: dissolve 0.5 gives (1 - 0.5) * 255 = 127.5, cut to
    // 127, and an opaque sprite uses 255. The alpha reference is cut the same way, threshold 0.5
    // giving 127.
    uint32_t record;
    DWORD colour_vertex, z_write, blending, source, destination, alpha_test, alpha_reference, fog_colour;
  } k_cases[] = {
      {"dissolve 0.5", 0.5f, 0, 0.0f, 127, 1, 0, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 0, 0},
      {"opaque", 0.0f, 0, 0.0f, 255, 0, 1, 0, 0, 0, 0, 0, 0},
      {"additive, fogged", 0.0f, k_sprite_additive | k_render_fog, 0.0f, 255, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ONE, 0, 0,
       0},
      {"alpha blending, fogged", 0.0f, k_sprite_alpha_blending | k_render_fog, 0.0f, 255, 0, 0, 1, D3DBLEND_SRCALPHA,
       D3DBLEND_INVSRCALPHA, 0, 0, 0xFF0000},
      {"alpha threshold 0.5", 0.0f, 0, 0.5f, 255, 0, 1, 0, 0, 0, 1, 127, 0},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    // A new sprite for each case, so no flag, dissolve or threshold carries over from the one
    // before.
    sprite_c sprite("sprite", r);
    sprite.SetColorMap(file.c_str());
    sprite.SetFlags(c.flags);
    sprite.SetDissolve(c.dissolve);
    sprite.SetAlphaThreshold(c.threshold);
    d3d9_test::ResetCallCounts(device);
    r->DrawSprite(&sprite);
    ASSERT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 1);
    EXPECT_EQ(d3d9_test::LastDraw(device).first, r->GetSpriteGeometry()->records[c.record].base_vertex);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_COLORVERTEX), c.colour_vertex);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ZENABLE), 1u);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ZWRITEENABLE), c.z_write);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ALPHABLENDENABLE), c.blending);
    // The blend factors are compared only while blending is on; the zeros in the opaque rows are
    // fillers, not expected values.
    if (c.blending) {
      EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_SRCBLEND), c.source);
      EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_DESTBLEND), c.destination);
    }
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ALPHATESTENABLE), c.alpha_test);
    if (c.alpha_test) {
      EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ALPHAREF), c.alpha_reference);
    }
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_FOGENABLE), c.flags & k_render_fog ? 1u : 0u);
    if (c.flags & k_render_fog) {
      // The mask drops the alpha byte. Additive sprites expect black fog, which adds nothing to
      // the target, while alpha blending expects the scene's red.
      EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_FOGCOLOR) & 0xFFFFFF, c.fog_colour);
    }
  }
  // Without a scene being rendered, or without a colour map, nothing.
  sprite_c bare("bare", r);
  // Counted from here across both draws below, so the single check at the end covers the sprite
  // without a map and the one without a scene.
  d3d9_test::ResetCallCounts(device);
  r->DrawSprite(&bare);
  sprite_c mapped("mapped", r);
  mapped.SetColorMap(file.c_str());
  probe->SetScene(nullptr);
  r->DrawSprite(&mapped);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
}

TEST_F(D3dEffects, AnimatedSpriteBlendsNeighbouringFrames) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  Begin(r);
  std::vector<string_c> frames;
  // Frames 0 to 2 are black, so picking one of them by mistake would darken the result visibly.
  for (int i = 0; i < 3; ++i) frames.emplace_back(Frame("f" + std::to_string(i), "black").c_str());
  frames.emplace_back(Frame("f3", "rgb(200,40,0)").c_str());
  frames.emplace_back(Frame("f4", "rgb(0,120,255)").c_str());
  // Time 3.25 at a rate of 1 should show three quarters of frame 3 and one quarter of frame 4: red
  // 0.75 * 200 = 150, green 0.75 * 40 + 0.25 * 120 = 60, blue 0.25 * 255, about 64.
  Magick("composite -blend 25 f4.png f3.png anim_ref.png");

  anim_sprite_c sprite("anim", r);
  sprite.SetColorMap(frames, 0, 1.0f, false, false);
  sprite.SetFlags(k_sprite_filtering);
  // Without turning towards the camera the square stays in the xy plane, where PixelSquare maps it
  // to whole pixels.
  sprite.ClearFlags(k_sprite_face_camera);
  probe->SetProjection(PixelSquare());
  const struct {
    const char* what;
    float dissolve;
  } k_cases[] = {{"opaque", 0.0f}, {"translucent over black", 0.5f}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    r->BeginRender();
    r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    r->BeginRender();
    sprite.SetDissolve(c.dissolve);
    r->DrawAnimSprite(&sprite, 3.25f);
    ASSERT_TRUE(r->Swap(true));
    // The grab is cut to the sprite's own pixels, 320 - 16 = 304 and 240 - 16 = 224, to match the
    // 32 x 32 reference.
    r->SetViewport(304, 224, 32, 32, 1.0f);
    const std::string grab = Grab(*r, c.dissolve > 0 ? "anim_translucent" : "anim");
    // The full viewport has to be back before the next case, since PixelSquare counts on 640 x
    // 480.
    r->SetViewport(0, 0, 640, 480, 1.0f);
    if (c.dissolve > 0) {
      Magick("convert anim_ref.png -evaluate multiply 0.5 anim_half_ref.png");
      // One 8-bit step is 65535 / 255 = 257 on the 16-bit error scale. The translucent case may be
      // off by two steps, the opaque one by one.
      EXPECT_LE(d3d9_fixture::Compare("PAE", grab, "anim_half_ref.png"), 2 * 257.0);
    } else {
      EXPECT_LE(d3d9_fixture::Compare("PAE", grab, "anim_ref.png"), 257.0);
    }
  }
}

struct particle_case_t {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* what;
  vector3_c rotation, spin;
  uint32_t orientation;
  int shader;
};

const particle_case_t k_particle_cases[] = {
    {"plain", {0, 0, 0}, {0, 0, 0}, 0, 1},
    {"rotated", {0.5f, 0, 0}, {0, 0, 0}, 0, 2},
    {"spinning", {0, 0, 0}, {0, 0, 1}, 0, 3},
    {"facing_spinning_rotated", {0, 0, 0.2f}, {1, 0, 0}, k_emitter_face_camera, 8},
    {"aligned_spinning", {0, 0, 0}, {0, 1, 0}, k_emitter_align_to_path, 9},
    {"aligned_spinning_rotated", {0, 0.1f, 0}, {0, 1, 0}, k_emitter_align_to_path, 10},
};

// One process per case: two particle programs in one process make the GL driver lose memory (LeakSanitizer).
class D3dParticleShader : public D3dEffects, public ::testing::WithParamInterface<particle_case_t> {};

TEST_P(D3dParticleShader, ByRotationSpinAndOrientation) {
  const particle_case_t& c = GetParam();
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  Begin(r);
  emitter_c* emitter = new emitter_c("smoke", r);
  emitter->SetParticleCount(10);
  emitter->SetPosition(vector3_c(0, 0, 20));
  emitter->SetParticleRotation(c.rotation);
  emitter->SetSpin(c.spin, c.spin);
  // Both orientation flags are cleared first, so the case alone decides the orientation, whatever
  // the emitter starts with.
  emitter->ClearFlags(k_emitter_face_camera | k_emitter_align_to_path);
  emitter->SetFlags(c.orientation);
  scene->AddObject(emitter);
  PrepareScene(0.5f);
  emitter->Render(0);
  ASSERT_TRUE(emitter->GetMesh());
  EXPECT_TRUE(probe->RunsVertexShader(c.shader));
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_ALPHAREF), 2u);
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_SHADEMODE), DWORD(D3DSHADE_FLAT));
}

INSTANTIATE_TEST_SUITE_P(Emitters, D3dParticleShader, ::testing::ValuesIn(k_particle_cases),
                         [](const ::testing::TestParamInfo<particle_case_t>& _info) { return _info.param.what; });

TEST_F(D3dEffects, EmitterTrailAndFlareFrames) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  Begin(r);
  emitter_c* emitter = new emitter_c("sparks", r);
  emitter->SetParticleCount(200);
  emitter->SetLifetime(1.0f, 2.0f);
  emitter->SetVelocity(2.0f, 4.0f);
  emitter->SetAngle(0.0f, 1.2f);
  emitter->SetParticleSize(0.3f, 0.1f);
  emitter->SetParticleColor(vector3_c(1, 0.8f, 0.2f), vector3_c(1, 0.1f, 0));
  emitter->SetPosition(vector3_c(-4, -2, 20));
  scene->AddObject(emitter);

  trail_c* trail = new trail_c("ribbon", r);
  trail->SetSegmentCount(16);
  trail->SetMeasurement(1.0f);
  // Longer than the 1.2 seconds simulated below, so no part of the ribbon runs out of time before
  // the grab.
  trail->SetLifetime(10.0f);
  scene->AddObject(trail);

  flare_c* flare = new flare_c("sun", r);
  flare->SetColorMap(Frame("flare_map", "rgb(120,160,255)").c_str());
  flare->SetPosition(vector3_c(5, 3, 30));
  flare->SetNominalDistance(0.05f);
  scene->AddObject(flare);

  // The trail needs a history of positions, so 13 frames move it from x = -2 to 4 along a sine.
  // Each frame clears the target, so only the last one, at t = 1.2, is presented.
  for (int frame = 0; frame <= 12; ++frame) {
    const float t = 0.1f * float(frame);
    trail->SetPosition(vector3_c(-2.0f + 0.5f * float(frame), 2.0f * std::sin(t * 3.0f), 20));
    RenderLists(r, t);
  }
  ASSERT_TRUE(r->Swap(true));
  UINT w = 0, h = 0;
  const std::vector<uint8_t> grab =
      d3d9_fixture::ReadImage(d3d9_fixture::GrabDir() + "/" + Grab(*r, "effects"), &w, &h);
  size_t lit = 0;
  // Pixels are four bytes each; the fourth, alpha, is left out so that it cannot make a black
  // pixel count as lit.
  for (size_t i = 0; i < grab.size(); i += 4) lit += (grab[i] | grab[i + 1] | grab[i + 2]) != 0;
  EXPECT_GT(lit, 1000u);
}

}  // namespace
