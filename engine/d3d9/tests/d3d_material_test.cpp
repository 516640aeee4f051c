// Material drawing: the decisions and the stage cascade read back from the device, and the per-pixel diffuse
// lookup on a lit sphere against Lambert's law.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "d3d9/d3d_texture.h"
#include "scene_fixture.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/map.h"

namespace {

using d3d9_fixture::Compare;
using d3d9_fixture::GrabDir;
using d3d9_fixture::Magick;
using scene_fixture::AddObject;
using scene_fixture::LitFormat;
using scene_fixture::MakeMaterial;

// State and Stage query the device at the moment they are called, so a check sees whatever the
// latest draw left behind. The checks therefore have to run after Draw and before anything else
// changes the device.
class MaterialDraw : public scene_fixture::scene_test_c {
 protected:
  DWORD State(D3DRENDERSTATETYPE _state) { return d3d9_test::RenderState(Device(), _state); }
  DWORD Stage(DWORD _stage, D3DTEXTURESTAGESTATETYPE _state) {
    return d3d9_test::TextureStageState(Device(), _stage, _state);
  }
};

TEST_F(MaterialDraw, DecisionsReachTheDevice) {
  ASSERT_TRUE(MakeScene());
  // The running test's name is part of the map's name, so the tests of this fixture do not share
  // one picture.
  const std::string map = scene_fixture::MakeRose(
      "material_map_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  fog_t red_fog;
  red_fog.red = 1.0f;
  scene->SetFog(red_fog);
  // Red fog is on for the whole table, so a fog colour of 0 in the additive cases can only come
  // from the material's drawing and not from the scene's setting.
  scene->SetFlags(k_scene_fog);
  scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  const auto specular_map = [&](int _index) { return renderer->GetSpecularMap(_index)->GetBaseTexture(); };
  // For each row, flags are added to k_material_lighting, set adjusts the new material and object
  // before the draw, and check reads the device after it. The functions capture locals of this
  // test by reference, so the table must not outlive it.
  const struct {
    const char* what;
    uint32_t flags;
    std::function<void(material_c&, geom_object_c&)> set;
    std::function<void()> check;
  } k_cases[] = {
      {"opaque: no blending, depth writes", 0, [](material_c&, geom_object_c&) {},
       [&] {
         EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
         EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
       }},
      {"dissolving: blending, no depth writes", 0, [](material_c&, geom_object_c& _o) { _o.SetDissolve(0.3f); },
       [&] {
         EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 1u);
         EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 0u);
         EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
         EXPECT_EQ(State(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
       }},
      {"additive: one and one, black fog", k_material_additive, [](material_c&, geom_object_c&) {},
       [&] {
         EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
         EXPECT_EQ(State(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
         EXPECT_EQ(State(D3DRS_FOGENABLE), 1u);
         // Additive drawing adds its fogged colour to what is already there. Red fog would
         // brighten the target once more with each additive surface, while black fog fades the
         // surface to nothing.
         EXPECT_EQ(State(D3DRS_FOGCOLOR), 0u);
       }},
      {"additive and alpha-blended: source alpha", k_material_additive | k_material_alpha_blending,
       [](material_c&, geom_object_c&) {},
       [&] {
         EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
         EXPECT_EQ(State(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
         EXPECT_EQ(State(D3DRS_FOGCOLOR), 0u);
       }},
      {"alpha threshold times the dissolve factor", 0,
       [](material_c& _m, geom_object_c& _o) {
         _m.alpha_threshold = 0.8f;
         _o.SetDissolve(0.5f);
       },
       [&] {
         EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), 1u);
         // The reference is on a 0 to 255 scale: 0.8 * 0.5 * 255 = 102. Scaling it with the
         // dissolve factor keeps the same texels passing the test while the object fades.
         EXPECT_EQ(State(D3DRS_ALPHAREF), 102u);
       }},
      {"shininess 3: the specular map of exponent 4", k_material_smoothing,
       [](material_c& _m, geom_object_c&) {
         _m.specularity = vector3_c(0.5f, 0.5f, 0.5f);
         _m.shininess = 3.0f;
       },
       [&] {
         // Shininess 3 lies below the smallest exponent and gets the first map, index 0. The next
         // row is the other end: 5000 is clamped to index 9, and 4 * 2^9 = 2048.
         EXPECT_EQ(d3d9_test::Texture(Device(), 0), specular_map(0));
         EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MULTIPLYADD));
         EXPECT_EQ(Stage(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
         // The highlight already comes from the texture stage, so vertex specular has to be off or
         // it would be added twice.
         EXPECT_EQ(State(D3DRS_SPECULARENABLE), 0u);
         EXPECT_EQ(d3d9_test::Material(Device()).Power, 2.0f);
       }},
      {"shininess 5000: the specular map of exponent 2048", k_material_smoothing,
       [](material_c& _m, geom_object_c&) {
         _m.specularity = vector3_c(0.5f, 0.5f, 0.5f);
         _m.shininess = 5000.0f;
       },
       [&] { EXPECT_EQ(d3d9_test::Texture(Device(), 0), specular_map(9)); }},
      {"specular without smoothing: vertex specular", 0,
       [](material_c& _m, geom_object_c&) {
         _m.specularity = vector3_c(0.5f, 0.5f, 0.5f);
         _m.shininess = 20.0f;
       },
       [&] {
         // Without smoothing the highlight is computed per vertex and takes no texture stage,
         // which is why the cascade already ends at stage 0.
         EXPECT_EQ(State(D3DRS_SPECULARENABLE), 1u);
         EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
       }},
      {"reflection strength 1: the additive stage", 0,
       [&](material_c& _m, geom_object_c&) {
         _m.SetReflectionMap(map.c_str());
         _m.reflectivity = 1.0f;
       },
       [&] {
         // At full strength the reflection needs no scaling, so a plain add is enough and the
         // texture factor is not involved. The map is looked up by the camera-space normal, unlike
         // the specular map, which uses the reflection vector.
         EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
         EXPECT_EQ(Stage(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
         EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
       }},
      {"reflection strength 0.5: the texture factor", 0,
       [&](material_c& _m, geom_object_c&) {
         _m.SetReflectionMap(map.c_str());
         _m.reflectivity = 0.5f;
       },
       [&] {
         EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MULTIPLYADD));
         // The strength goes into the three colour bytes: 0.5 * 255 = 127.5, cut to 127 or 0x7F.
         // Alpha stays 0.
         EXPECT_EQ(State(D3DRS_TEXTUREFACTOR), 0x007F7F7Fu);
       }},
      {"reflection strength 0.09: no reflection", 0,
       [&](material_c& _m, geom_object_c&) {
         _m.SetReflectionMap(map.c_str());
         _m.reflectivity = 0.09f;
       },
       [&] { EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE)); }},
      {"colour layers: modulate when lit, then by blend mode", 0,
       [&](material_c& _m, geom_object_c&) {
         _m.SetColorMap(0, map.c_str());
         _m.SetColorMap(1, map.c_str());
         _m.GetColorMap(1)->SetBlendMode(3);
       },
       [&] {
         // With lighting on, the first layer is multiplied by the lit colour. The second layer
         // follows its own blend mode, where 3 gives an add, and the stage after the last layer is
         // disabled to end the cascade.
         EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
         EXPECT_EQ(Stage(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
         EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_ADD));
         EXPECT_EQ(Stage(2, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
       }},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    material_c* material = MakeMaterial(renderer.get(), "m", k_material_lighting | c.flags);
    material->diffusion = vector3_c(0.5f, 0.5f, 0.5f);
    geom_object_c* object =
        AddObject(*scene, scene_fixture::BoxPart(1, true), LitFormat(true), material, vector3_c(0, 0, 8));
    c.set(*material, *object);
    // Draw leaves the render open, so check reads the state as the material left it, and EndRender
    // follows only afterwards.
    Draw();
    c.check();
    renderer->EndRender();
    // RemoveObject hands the object back and the test deletes it. If it stayed in the scene, the
    // next case would draw it too, and the state read back might be that of the wrong material.
    delete scene->RemoveObject(object);
  }
}

// Two separate but equal materials are used, so the skipping must work by comparing state and not
// merely by recognising the same material object.
TEST_F(MaterialDraw, ARepeatedMaterialSendsNothingUntilAStateItSetsChanges) {
  ASSERT_TRUE(MakeScene());
  const std::string map = scene_fixture::MakeRose(
      "material_map_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  for (int i = 0; i < 2; ++i) {
    material_c* material = MakeMaterial(renderer.get(), "alike", k_material_lighting | k_material_smoothing);
    material->diffusion = vector3_c(0.5f, 0.5f, 0.5f);
    material->SetColorMap(0, map.c_str());
    AddObject(*scene, scene_fixture::BoxPart(1, true), LitFormat(true), material, vector3_c(float(i) * 3 - 1.5f, 0, 8));
  }
  // The snapshot reduces each value to a DWORD so that two moments compare as vectors. The texture
  // counts only as bound or not, and diffuse red is kept in thousandths, 0.5 becoming 500.
  const auto states = [&] {
    const D3DMATERIAL9 m = d3d9_test::Material(Device());
    // Without blending the blend factors are not the material's.
    return std::vector<DWORD>{State(D3DRS_ALPHABLENDENABLE),
                              State(D3DRS_ZWRITEENABLE),
                              State(D3DRS_CULLMODE),
                              State(D3DRS_LIGHTING),
                              State(D3DRS_COLORVERTEX),
                              Stage(0, D3DTSS_COLOROP),
                              Stage(0, D3DTSS_ALPHAOP),
                              Stage(1, D3DTSS_COLOROP),
                              d3d9_test::SamplerState(Device(), 0, D3DSAMP_MINFILTER),
                              DWORD(d3d9_test::Texture(Device(), 0) != nullptr),
                              DWORD(m.Diffuse.r * 1000.0f)};
  };
  Draw();
  const std::vector<DWORD> drawn = states();
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));

  // Drawn again with every state current: nothing is sent.
  d3d9_test::ResetCallCounts(Device());
  // Render is called directly, within the render that Draw left open, so the counters cover just
  // this second pass.
  scene->Render();
  for (d3d9_test::call_e call :
       {d3d9_test::call_set_render_state, d3d9_test::call_set_texture_stage_state, d3d9_test::call_set_sampler_state,
        d3d9_test::call_set_texture, d3d9_test::call_set_material, d3d9_test::call_set_render_target})
    EXPECT_EQ(d3d9_test::CallCount(Device(), call), 0) << call;
  // Both boxes are still drawn, which shows that the zero counts above do not come from an empty
  // pass.
  EXPECT_EQ(d3d9_test::CallCount(Device(), d3d9_test::call_draw), 2);

  // A screen blend in between changes blending and the stages: the material sets them again.
  renderer->Blend(vector3_c(1, 0, 0), 0.5f, true, false);
  // If the blend had left these states alone, the comparison after the next Render would pass
  // without proving anything.
  ASSERT_NE(states(), drawn);
  scene->Render();
  EXPECT_EQ(states(), drawn);
  renderer->EndRender();
}

TEST_F(MaterialDraw, ADeviceWithTwoStagesDropsTheLaterStages) {
  // Eight blend stages but two textures at a time: the device is made, and two stages are usable.
  d3d9_test::Caps().MaxSimultaneousTextures = 2;
  // The device is made here, so the lowered limit has to be in place before this call.
  ASSERT_TRUE(MakeScene());
  const std::string map = scene_fixture::MakeRose(
      "material_map_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  material_c* material = MakeMaterial(renderer.get(), "layers", 0);
  // Three layers are one more than the two usable stages, so the last must be dropped without
  // failing the draw.
  for (int i = 0; i < 3; ++i) material->SetColorMap(i, map.c_str());
  AddObject(*scene, scene_fixture::BoxPart(1, true), LitFormat(true), material, vector3_c(0, 0, 8));
  Draw();
  // This material is unlit, so the first layer is taken as it is, where the lit case above
  // modulates. Stage 2 must be disabled and its texture empty, since the device cannot use a
  // third.
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG1));
  EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
  EXPECT_EQ(Stage(2, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
  EXPECT_EQ(d3d9_test::Texture(Device(), 2), nullptr);
  renderer->EndRender();
}

TEST_F(MaterialDraw, DiffuseLookupOnALitSphereIsLambert) {
  ASSERT_TRUE(MakeScene());
  // A flat offset map: a uniform grey picture read as du, dv = 0.
  Magick("convert -size 16x16 xc:'rgb(128,128,128)' flat_bump.png");
  material_c* material = MakeMaterial(renderer.get(), "lookup", k_material_lighting | k_material_smoothing);
  material->diffusion = vector3_c(1, 1, 1);
  material->SetBumpMap((GrabDir() + "/flat_bump.png").c_str());
  material->bumpiness = 1.0f;
  // Far and narrow: nearly orthographic, the sphere 96 pixels in radius.
  camera->SetZoom(64.0f);
  // At distance 100 and zoom 64 the view reaches 100 / 64 = 1.5625 to each side. Three quarters of
  // that is 1.171875, and three quarters of the 128-pixel half width is 96 pixels.
  const float radius = 100.0f * 0.75f / 64.0f;
  AddObject(*scene, scene_fixture::SpherePart(radius, 64, 32), LitFormat(true), material, vector3_c(0, 0, 100));
  scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  Draw();
  // Stage 0 offsets the coordinates of stage 1, where the diffuse map is looked up by the
  // camera-space normal. With a flat offset map the normal alone decides the result.
  EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_BUMPENVMAP));
  EXPECT_EQ(d3d9_test::Texture(Device(), 1), renderer->GetDiffuseMap()->GetBaseTexture());
  EXPECT_EQ(Stage(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
  renderer->EndRender();
  renderer->Swap(true);
  const std::string grab = renderer_fixture::Grab(*renderer, "lookup_sphere");
  // The reference treats a pixel's offset from the centre, divided by 96, as x and y of the unit
  // normal. With light along the view, Lambert's cosine is z = sqrt(1 - d). The centre gives 255,
  // a point 48 pixels to the side gives sqrt(0.75) * 255, rounded to 221, and outside the sphere
  // it is black.
  Magick(
      "convert -size 256x256 xc:black -fx 'dx=(i-128)/96; dy=(j-128)/96; d=dx*dx+dy*dy; "
      "d<1 ? floor(255*sqrt(1-d)+0.5)/255 : 0' -depth 8 lookup_lambert.png");
  // 30 dB allows a root mean square error of about 8 levels out of 255, which leaves room for the
  // tessellated outline and the limited precision of the lookup.
  EXPECT_GE(Compare("PSNR", grab, "lookup_lambert.png"), 30.0);
}

}  // namespace
