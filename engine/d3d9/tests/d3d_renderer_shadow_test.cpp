// Stencil shadows on the headless device: a unit cube's shadow on a plane under a distant light against the
// analytic shadow polygon, two-sided and two-draw stencil alike (also with the camera inside the volume), the
// shader by light and depth, the light in object space, the shown volumes and a light of intensity 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "core/euler.h"
#include "core/vector.h"
#include "d3d9/d3d_render_config.h"
#include "renderer_fixture.h"
#include "renderer_probe.h"
#include "scene_fixture.h"
#include "z3k/material.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

using d3d9_fixture::Magick;
using renderer_fixture::Grab;

constexpr int k_width = 320, k_height = 240;
const vector3_c k_light_direction(0.6f, -1.0f, 0.35f);

// The six faces of a cube of side _side centred on _centre, wound so that the cross product of the first two edges
// points out; _faces = 1 gives the top face alone (the ground plane).
std::vector<vector3_c> Box(const vector3_c& _centre, float _side, int _faces = 6) {
  const vector3_c normals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<vector3_c> points;
  for (int f = 0; f < _faces; ++f) {
    const vector3_c n = normals[f];
    // u x v = n.
    const vector3_c u = std::fabs(n.y) > 0 ? vector3_c(0, 0, 1) : vector3_c(0, 1, 0);
    vector3_c v;
    v.Cross(n, u);
    const auto corner = [&](float _s, float _t) {
      return _centre + (n * 0.5f + u * (_s - 0.5f) + v * (_t - 0.5f)) * _side;
    };
    const vector3_c c00 = corner(0, 0), c10 = corner(1, 0), c11 = corner(1, 1), c01 = corner(0, 1);
    points.insert(points.end(), {c00, c10, c11, c00, c11, c01});
  }
  return points;
}

struct coloured_t {
  float x, y, z;
  D3DCOLOR colour;
};

class D3dShadow : public scene_renderer_test_c {
 protected:
  // Camera at _eye looking at _target; a unit cube standing on the origin casting under the distant light.
  void Stage(d3d_renderer_c* _r, const vector3_c& _eye, const vector3_c& _target, float _depth) {
    MakeScene(_r, "shadow");
    scene->SetFlags(k_render_depth_test);
    scene->SetClipPlanes(0.05f, 200.0f);
    camera_c* camera = scene->GetCurrentCamera();
    camera->SetPosition(_eye);
    camera->SetRotation(euler_c(_target - _eye));
    cube = new geom_object_c("cube", _r);
    geometry_def_c geometry("cube");
    geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
    mesh_data_c* part = new mesh_data_c(k_triangle_list);
    part->points = Box(vector3_c(0, 0, 0), 1.0f);
    geometry.parts.emplace_back(part);
    cube->AddMesh(new mesh_c("cube", geometry, nullptr, false, false));
    cube->SetFlags(k_render_shadow);
    cube->SetPosition(vector3_c(0, 0.5f, 0));
    cube->SetShadowDepth(_depth);
    cube->BuildShadowVolume();
    cube->SetRenderer(_r);
    scene->AddObject(cube);
    light = new light_c("sun");
    light->SetType(k_light_distant);
    light->SetFlag(k_light_shadows, true);
    light->SetRotation(euler_c(k_light_direction));
    light->SetShadowColor(vector3_c(0, 0, 0));
    light->SetShadowIntensity(0.6f);
    scene->AddLight(light);
    PrepareScene(0.0f);
    probe->SetShadowLight(light);
    ASSERT_TRUE(cube->GetShadowMesh());
  }

  // The ground and the cube drawn on the device itself, the ground grey and the cube's faces in shades of blue;
  // _cube_only: the cube alone in white on black.
  void DrawWorld(d3d_renderer_c* _r, bool _cube_only) {
    _r->BeginRender();
    _r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    _r->BeginRender();
    IDirect3DDevice9* device = _r->GetDevice();
    D3DMATRIX identity = {};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const auto draw = [&](const std::vector<vector3_c>& _points, const matrix4x4_c& _projection, bool _shaded,
                          D3DCOLOR _colour) {
      D3DMATRIX p;
      std::memcpy(p.m, _projection.m, sizeof(p.m));
      device->SetTransform(D3DTS_PROJECTION, &p);
      std::vector<coloured_t> vertices;
      for (size_t i = 0; i < _points.size(); ++i) {
        const uint32_t grey = 0x60u + 0x18u * uint32_t(i / 6);
        const D3DCOLOR shade = _shaded ? D3DCOLOR(0xFF000000u | grey << 16 | grey << 8 | 0xFFu) : _colour;
        vertices.push_back({_points[i].x, _points[i].y, _points[i].z, shade});
      }
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(), sizeof(coloured_t));
    };
    if (!_cube_only)
      draw(Box(vector3_c(0, -20.0f, 0), 40.0f, 1), scene->GetCurrentCamera()->GetViewProjection(), false, 0xFFB4B4B4);
    draw(Box(vector3_c(0, 0, 0), 1.0f), cube->GetViewProjection(), !_cube_only, 0xFFFFFFFF);
    probe->ForgetStates();
  }

  // One frame: the world, then with _shadow the volume and the darkening; presented and saved as <name>.png.
  std::string Frame(d3d_renderer_c* _r, const std::string& _name, bool _shadow, bool _cube_only = false) {
    DrawWorld(_r, _cube_only);
    if (_shadow) {
      probe->DrawShadowVolume(cube);
      probe->DarkenShadows();
    }
    EXPECT_TRUE(_r->Swap(true));
    return Grab(*_r, _name);
  }

  // The shadow on the ground: the cube's corners along the light onto y = 0, their hull in pixels.
  std::string ShadowPolygon() {
    std::vector<std::pair<float, float>> pixels;
    for (const vector3_c& p : Box(vector3_c(0, 0.5f, 0), 1.0f)) {
      const vector3_c g = p - k_light_direction * (p.y / k_light_direction.y);
      const vector4_c c = vector4_c(g.x, g.y, g.z, 1.0f) * scene->GetCurrentCamera()->GetViewProjection();
      pixels.emplace_back((c.x / c.w + 1.0f) * 0.5f * k_width, (1.0f - c.y / c.w) * 0.5f * k_height);
    }
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    // Monotone chain.
    std::vector<std::pair<float, float>> hull;
    const auto cross = [](const std::pair<float, float>& _o, const std::pair<float, float>& _a,
                          const std::pair<float, float>& _b) {
      return (_a.first - _o.first) * (_b.second - _o.second) - (_a.second - _o.second) * (_b.first - _o.first);
    };
    for (int pass = 0; pass < 2; ++pass) {
      const size_t start = hull.size();
      for (const auto& p : pixels) {
        while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
      }
      hull.pop_back();
      std::reverse(pixels.begin(), pixels.end());
    }
    std::string polygon;
    for (const auto& p : hull) polygon += " " + std::to_string(p.first) + "," + std::to_string(p.second);
    return polygon;
  }

  // The darkened ground of _lit against _shadowed, with the cube of _alone taken out, against the analytic polygon.
  void ExpectShadowPolygon(const std::string& n, const std::string& lit, const std::string& shadowed,
                           const std::string& alone) {
    Magick("convert -size " + std::to_string(k_width) + "x" + std::to_string(k_height) +
           " xc:black shadow_black_ref.png");
    Magick("convert " + lit + " " + shadowed + " -compose difference -composite -colorspace gray -threshold 1% " + n +
           "_dark.png");
    Magick("convert -size " + std::to_string(k_width) + "x" + std::to_string(k_height) +
           " xc:black -fill white -draw 'polygon" + ShadowPolygon() + "' " + n + "_poly.png");
    Magick("convert " + n + "_dark.png \\( " + alone + " -negate \\) -compose multiply -composite " + n +
           "_ground.png");
    Magick("convert " + n + "_poly.png \\( " + alone + " -negate \\) -compose multiply -composite " + n + "_mask.png");
    Magick("convert " + n + "_ground.png " + n + "_mask.png -compose multiply -composite " + n + "_inside.png");
    Magick("convert " + n + "_ground.png \\( " + n + "_mask.png -negate \\) -compose multiply -composite " + n +
           "_outside.png");
    const double mask = Mean(n + "_mask.png");
    ASSERT_GT(mask, 0.01);
    EXPECT_GE(Mean(n + "_inside.png") / mask, 0.95);
    EXPECT_LE(Mean(n + "_outside.png") / mask, 0.05);
  }

  double Mean(const std::string& _image) {
    return d3d9_fixture::Compare("MAE", _image, "shadow_black_ref.png") / 65535.0;
  }

  geom_object_c* cube = nullptr;
  light_c* light = nullptr;
};

TEST_F(D3dShadow, CubeShadowMatchesTheAnalyticPolygon) {
  const struct {
    const char* name;
    float depth;
  } k_cases[] = {{"finite", 20.0f}, {"infinite", FLT_MAX}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    d3d_renderer_c* r = Make(k_width, k_height, d3d_render_config_c::k_stencil_buffer);
    ASSERT_TRUE(r);
    Stage(r, vector3_c(4.0f, 3.5f, 3.0f), vector3_c(0.4f, 0, 0.3f), c.depth);
    const std::string n = c.name;
    const std::string lit = Frame(r, n + "_lit", false), shadowed = Frame(r, n + "_shadowed", true),
                      alone = Frame(r, n + "_cube", false, true);
    ExpectShadowPolygon(n, lit, shadowed, alone);
    scene.reset();
    renderer.reset();
  }
}

TEST_F(D3dShadow, CubeShadowThroughTheScenePass) {
  d3d_renderer_c* r = Make(k_width, k_height, d3d_render_config_c::k_stencil_buffer);
  ASSERT_TRUE(r);
  MakeScene(r, "scene shadow");
  // The scene's own shadow flag lets it collect the casters.
  scene->SetFlags(k_render_depth_test | k_render_shadow);
  scene->SetClipPlanes(0.05f, 200.0f);
  camera_c* camera = scene->GetCurrentCamera();
  camera->SetPosition(vector3_c(4.0f, 3.5f, 3.0f));
  camera->SetRotation(euler_c(vector3_c(0.4f, 0, 0.3f) - vector3_c(4.0f, 3.5f, 3.0f)));
  material_c* grey = scene_fixture::MakeMaterial(r, "grey", k_material_lighting);
  grey->diffusion = vector3_c(0.7f, 0.7f, 0.7f);
  material_c* blue = scene_fixture::MakeMaterial(r, "blue", k_material_lighting);
  blue->diffusion = vector3_c(0.3f, 0.3f, 0.9f);
  geom_object_c* ground =
      scene_fixture::AddObject(*scene, scene_fixture::BoxPart(20.0f, false), scene_fixture::LitFormat(false), grey,
                               vector3_c(0, -20.0f, 0), "ground");
  // A closed cube wound outwards (the fixture's box is wound one way for all six faces); normals for the lighting.
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points = Box(vector3_c(0, 0, 0), 1.0f);
  for (size_t i = 0; i < part->points.size(); i += 3) {
    vector3_c n;
    n.Cross(part->points[i + 1] - part->points[i], part->points[i + 2] - part->points[i]);
    n.Normalize();
    part->normals.insert(part->normals.end(), {n, n, n});
  }
  cube = scene_fixture::AddObject(*scene, part, scene_fixture::LitFormat(false), blue, vector3_c(0, 0.5f, 0), "cube");
  cube->SetFlags(k_render_shadow);
  cube->SetShadowDepth(20.0f);
  light = scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
  light->SetFlag(k_light_shadows, true);
  light->SetRotation(euler_c(k_light_direction));
  light->SetShadowColor(vector3_c(0, 0, 0));
  const auto frame = [&](const std::string& _name, float _intensity) {
    light->SetShadowIntensity(_intensity);
    scene->Process(0.0f, true);
    scene->Prepare();
    r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    r->BeginRender();
    scene->Render();
    r->EndRender();
    EXPECT_TRUE(r->Swap(true));
    return Grab(*r, _name);
  };
  const std::string lit = frame("scene_lit", 0.0f), shadowed = frame("scene_shadowed", 0.6f);
  // The cube alone in white.
  ground->SetVisible(false, false);
  blue->luminosity = vector3_c(1, 1, 1);
  const std::string alone = frame("scene_cube", 0.0f);
  EXPECT_GT(d3d9_fixture::Compare("AE", lit, shadowed), 500);
  ExpectShadowPolygon("scene", lit, shadowed, alone);
}

TEST_F(D3dShadow, TwoSidedAndTwoDrawStencilAgree) {
  const struct {
    const char* name;
    vector3_c eye, target;
  } k_cases[] = {
      {"outside", {4.0f, 3.5f, 3.0f}, {0.4f, 0, 0.3f}},
      // Low in the volume, looking at shadowed ground: the near plane cuts the volume.
      {"inside", {0.65f, 0.15f, 0.36f}, {1.0f, 0, 0.6f}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    std::string grabs[2];
    for (int preset = 0; preset < 2; ++preset) {
      if (preset == 1) d3d9_test::SetPreset(d3d9_test::caps_no_two_sided_stencil);
      d3d_renderer_c* r = Make(k_width, k_height, d3d_render_config_c::k_stencil_buffer);
      ASSERT_TRUE(r);
      Stage(r, c.eye, c.target, 20.0f);
      d3d9_test::ResetCallCounts(r->GetDevice());
      grabs[preset] = Frame(r, std::string("stencil_") + c.name + (preset ? "_two_draws" : "_two_sided"), true);
      // The ground, the cube, the volume once or twice and the darkening.
      EXPECT_EQ(d3d9_test::CallCount(r->GetDevice(), d3d9_test::call_draw), 3 + (preset ? 2 : 1));
      scene.reset();
      renderer.reset();
      d3d9_test::Restore();
    }
    EXPECT_EQ(d3d9_fixture::Compare("AE", grabs[0], grabs[1]), 0);
  }
  // Inside: the ground straight ahead is in shadow.
  UINT w = 0, h = 0;
  const std::vector<uint8_t> inside =
      d3d9_fixture::ReadImage(d3d9_fixture::GrabDir() + "/stencil_inside_two_sided.png", &w, &h);
  EXPECT_LT(inside[(size_t(h / 2) * w + w / 2) * 4], 0xB4 / 2);
}

TEST_F(D3dShadow, ShaderByLightAndDepthWithTheLightInObjectSpace) {
  const struct {
    const char* what;
    uint32_t type;
    float depth;
    int shader;
  } k_cases[] = {
      {"distant, finite", k_light_distant, 5.0f, 13},
      {"point, finite", k_light_point, 5.0f, 14},
      {"distant, infinite", k_light_distant, FLT_MAX, 15},
      {"point, infinite", k_light_point, FLT_MAX, 16},
  };
  d3d_renderer_c* r = Make(k_width, k_height, d3d_render_config_c::k_stencil_buffer);
  ASSERT_TRUE(r);
  Stage(r, vector3_c(-3.0f, 3.5f, -4.0f), vector3_c(0, 0, 0), 5.0f);
  light->SetPosition(vector3_c(2, 6, 1));
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    light->SetType(c.type);
    cube->SetShadowDepth(c.depth);
    PrepareScene(0.0f);
    r->BeginRender();
    probe->DrawShadowVolume(cube);
    EXPECT_TRUE(probe->RunsVertexShader(c.shader));
    if (c.shader <= 14) {
      EXPECT_EQ(probe->VertexConstant(c.shader, "depth"), (std::vector<float>{5, 0, 0, 0}));
    }
    if (c.type == k_light_point) {
      // The cube stands at (0, 0.5, 0): the light's position relative to it.
      EXPECT_EQ(probe->VertexConstant(c.shader, "lt_pos"), (std::vector<float>{2, 5.5f, 1, 1}));
    } else {
      const std::vector<float> d = probe->VertexConstant(c.shader, "lt_dir");
      const float length = k_light_direction.Length();
      EXPECT_NEAR(d[0], k_light_direction.x / length, 1e-5f);
      EXPECT_NEAR(d[1], k_light_direction.y / length, 1e-5f);
    }
  }
  // Moving the object alone moves the light in its space.
  light->SetType(k_light_point);
  cube->SetPosition(vector3_c(1, 0.5f, 0));
  PrepareScene(0.0f);
  r->BeginRender();
  probe->DrawShadowVolume(cube);
  EXPECT_EQ(probe->VertexConstant(16, "lt_pos"), (std::vector<float>{1, 5.5f, 1, 1}));

  // Nothing without the stencil option, a shadow light or a volume.
  probe->SetShadowLight(nullptr);
  d3d9_test::ResetCallCounts(r->GetDevice());
  probe->DrawShadowVolume(cube);
  probe->DarkenShadows();
  EXPECT_EQ(d3d9_test::CallCount(r->GetDevice(), d3d9_test::call_draw), 0);
}

TEST_F(D3dShadow, ShownVolumesAndALightOfIntensityZero) {
  d3d_renderer_c* r = Make(k_width, k_height, d3d_render_config_c::k_stencil_buffer);
  ASSERT_TRUE(r);
  Stage(r, vector3_c(4.0f, 3.5f, 3.0f), vector3_c(0.4f, 0, 0.3f), 20.0f);
  IDirect3DDevice9* device = r->GetDevice();
  const std::string lit = Frame(r, "volumes_lit", false);

  // Shown volumes are grey and the darkening still follows.
  scene->SetFlags(0x4000000);
  const std::string shown = Frame(r, "volumes_shown", true);
  EXPECT_GT(d3d9_fixture::Compare("AE", lit, shown), 1000);
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_COLORWRITEENABLE), 15u);
  scene->ClearFlags(0x4000000);

  // Intensity 0 fills the stencil buffer and darkens nothing.
  light->SetShadowIntensity(0.0f);
  DrawWorld(r, false);
  probe->DrawShadowVolume(cube);
  d3d9_test::ResetCallCounts(device);
  probe->DarkenShadows();
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
  const std::vector<uint8_t> stencil = d3d9_test::ReadStencil(device);
  EXPECT_GT(std::count_if(stencil.begin(), stencil.end(), [](uint8_t _s) { return _s > 0; }), 500);
  EXPECT_TRUE(r->Swap(true));
  EXPECT_EQ(d3d9_fixture::Compare("AE", lit, Grab(*r, "volumes_zero")), 0);
}

}  // namespace
