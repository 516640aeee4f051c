// Terrain drawing on the headless device: the choice of point lights, the pixel-shader, stage and vertex-shader
// paths by device and maps, the part numbers, and a terrain frame to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/vector.h"
#include "d3d9/d3d_mesh.h"
#include "image/image.h"
#include "renderer_fixture.h"
#include "renderer_probe.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/terrain.h"

namespace {

using d3d9_fixture::Magick;
using renderer_fixture::Grab;

// One tile, centred on x = 0 below and ahead of the camera.
const bounding_box_c k_extent(vector3_c(-32.0f, -9.0f, 8.0f), vector3_c(32.0f, -3.0f, 72.0f));

// Gentle waves across the tile, higher towards the far side.
image_c Waves(int _size) {
  // Heights must stay within a byte. For size 17 the last row has r = 16, so the values lie
  // between 60 - 30 = 30 and 60 + 128 + 30 = 218. From r = 21 on the sum can pass 255 (60 + 168 +
  // 30 = 258), and the conversion to uint8_t is then undefined.
  image_c image(_size, _size, grayscale);
  for (int i = 0; i < _size * _size; ++i) {
    const int r = i / _size, c = i % _size;
    image.Data()[size_t(r) * image.Pitch() + size_t(c)] = uint8_t(60 + 8 * r + 30 * std::sin(c * 0.7));
  }
  return image;
}

// The command names the file without a directory while the result puts it in GrabDir(), so the
// path holds only if Magick runs there.
std::string Dds(const std::string& _name, const std::string& _image) {
  Magick("convert -size 64x64 " + _image + " -define dds:compression=none -define dds:mipmaps=0 " + _name + ".dds");
  return d3d9_fixture::GrabDir() + "/" + _name + ".dds";
}

class D3dTerrain : public scene_renderer_test_c {
 protected:
  // The scene with a terrain of the slots in _maps (bit k: slot k), prepared; the tile drawn is returned.
  terrain_c* Ground(d3d_renderer_c* _r, bool _lit, unsigned _maps, uint32_t _scene_flags = 0) {
    MakeScene(_r, "terrain");
    scene->SetFlags(_scene_flags);
    terrain_c* terrain = new terrain_c("ground", _r);
    if (_lit) terrain->SetFlags(k_render_lit);
    terrain->SetHeightMap(Waves(17), k_extent);
    // All four files are written on each call, whichever slots are used. Their order is the slot
    // order, so _maps = 3 means colour and detail_y, and 15 means all four.
    const std::string files[4] = {
        Dds("colour", "xc:'rgb(70,140,60)' -fill 'rgb(150,110,70)' -draw 'circle 32,32 32,6'"),
        Dds("detail_y", "pattern:checkerboard +level 40%,60%"), Dds("detail_x", "xc:gray50"),
        Dds("detail_z", "xc:gray50")};
    for (int slot = 0; slot < 4; ++slot)
      if (_maps & (1u << slot)) terrain->SetColorMap(slot, files[slot].c_str(), slot == 0 ? 64.0f : 8.0f);
    scene->AddObject(terrain);
    PrepareScene(0.0f);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. On an empty list the result is null, which the tests check with
    // ASSERT_TRUE.
    EXPECT_EQ(scene->GetRenderList(0).size(), 1u);
    return scene->GetRenderList(0).empty() ? nullptr : static_cast<terrain_c*>(scene->GetRenderList(0)[0]);
  }
  // A point light of range 5 (squared fall-off of distance 1) at _offset from the tile's centre.
  light_c* PointLight(terrain_c* _tile, const vector3_c& _offset, bool _diffuse) {
    light_c* light = new light_c("lamp");
    light->SetType(k_light_point);
    light->SetFalloff(true, true);
    light->SetFalloffDistance(1.0f);
    light->SetFlag(k_light_diffuse, _diffuse);
    // Distances count from the centre of the bounding box, so an offset of radius + 1 along x is a
    // distance of radius + 1, to be compared with the range plus the radius.
    light->SetPosition(_tile->GetBoundingBox().GetCenter() + _offset);
    scene->AddLight(light);
    // Ground has already prepared the scene, so the matrix is brought up to date here and the
    // light goes by hand into the list the terrain picks from. The tests read the position back
    // from that matrix.
    light->UpdateTransform();
    probe->PointLights().push_back(light);
    return light;
  }
};

TEST_F(D3dTerrain, TwoNearestDiffusePointLightsWithinReach) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  terrain_c* tile = Ground(r, true, 1);
  ASSERT_TRUE(tile);
  const float radius = tile->GetBoundingBox().GetRadius();
  // Added farthest first: the sort puts the unlit one first, which is passed over without counting.
  light_c* far = PointLight(tile, vector3_c(radius + 3.0f, 0, 0), true);
  light_c* middle = PointLight(tile, vector3_c(radius + 2.0f, 0, 0), true);
  light_c* near = PointLight(tile, vector3_c(radius + 1.0f, 0, 0), true);
  // Nearest of the four, but without the diffuse flag. Were it counted, it would take set 1 and
  // push the light at radius + 2 out of set 2.
  PointLight(tile, vector3_c(radius, 0, 0), false);
  r->BeginRender();
  tile->Render(0);
  EXPECT_TRUE(probe->RunsVertexShader(12));
  const auto x = [&](const char* _name) { return probe->VertexConstant(12, _name)[0]; };
  EXPECT_FLOAT_EQ(x("light_pos_1"), near->GetMatrix().GetTranslation().x);
  EXPECT_FLOAT_EQ(x("light_pos_2"), middle->GetMatrix().GetTranslation().x);
  EXPECT_NE(x("light_pos_2"), far->GetMatrix().GetTranslation().x);
  EXPECT_EQ(probe->VertexConstant(12, "light_atten_1"), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_FLOAT_EQ(x("light_range_1"), 5.0f);

  // Range plus radius equal to the distance does not reach; one light fills set 1 and set 2 keeps its empty values.
  probe->PointLights().clear();
  PointLight(tile, vector3_c(radius + 5.0f, 0, 0), true);
  tile->Render(0);
  EXPECT_FALSE(d3d9_test::VertexShader(r->GetDevice()));
  // The light that does not reach stays in the list, so this also shows that it does not slip into
  // set 2.
  light_c* reaching = PointLight(tile, vector3_c(radius + 4.5f, 0, 0), true);
  tile->Render(0);
  EXPECT_FLOAT_EQ(x("light_pos_1"), reaching->GetMatrix().GetTranslation().x);
  EXPECT_EQ(probe->VertexConstant(12, "light_atten_2"), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(probe->VertexConstant(12, "light_color_2"), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(D3dTerrain, PathByDeviceMapsAndLights) {
  constexpr DWORD k_off = D3DTOP_DISABLE;
  const struct {
    const char* what;
    // Runs before Make, because the renderer chooses its paths by the capabilities of the device
    // it is created on.
    void (*profile)();
    // lit is the flag of the terrain, light tells whether a lamp stands over it. Vertex shader 12
    // is expected only where both are true.
    bool lit, light;
    unsigned maps;
    // 0 stands for no shader. With all four maps, pixel shader 3 serves the tile without a lamp
    // and 4 the one with a lamp. Under the PS 1.1 profile the lamp case expects no pixel shader
    // and goes back to the texture stages, with the same operations as colour and detail_y.
    int vertex_shader, pixel_shader;
    // Flat shading is expected where neither shader runs, Gouraud where at least one does.
    DWORD shading;
    DWORD ops[3];  // colour operations of stages 0 to 2 on the stage path
  } k_cases[] = {
      {"no lighting flag", [] {}, false, true, 3, 0, 0, D3DSHADE_FLAT, {D3DTOP_SELECTARG1, D3DTOP_MODULATE2X, k_off}},
      {"colour map alone", [] {}, true, false, 1, 0, 0, D3DSHADE_FLAT, {D3DTOP_SELECTARG1, k_off, k_off}},
      {"colour and detail_y, lit",
       [] {},
       true,
       true,
       3,
       12,
       0,
       D3DSHADE_GOURAUD,
       {D3DTOP_SELECTARG1, D3DTOP_MODULATE2X, D3DTOP_MULTIPLYADD}},
      {"all four", [] {}, true, false, 15, 0, 3, D3DSHADE_GOURAUD, {k_off, k_off, k_off}},
      {"all four, lit", [] {}, true, true, 15, 12, 4, D3DSHADE_GOURAUD, {k_off, k_off, k_off}},
      {"PS 1.1, all four",
       [] { d3d9_test::SetPreset(d3d9_test::caps_ps_1_1); },
       true,
       false,
       15,
       0,
       3,
       D3DSHADE_GOURAUD,
       {k_off, k_off, k_off}},
      {"PS 1.1, all four, lit",
       [] { d3d9_test::SetPreset(d3d9_test::caps_ps_1_1); },
       true,
       true,
       15,
       12,
       0,
       D3DSHADE_GOURAUD,
       {D3DTOP_SELECTARG1, D3DTOP_MODULATE2X, D3DTOP_MULTIPLYADD}},
      {"two stages, lit",
       [] { d3d9_test::Caps().MaxSimultaneousTextures = 2; },
       true,
       true,
       3,
       12,
       0,
       D3DSHADE_GOURAUD,
       {D3DTOP_SELECTARG1, D3DTOP_MODULATE2X, k_off}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    c.profile();
    d3d_renderer_c* r = Make();
    ASSERT_TRUE(r);
    IDirect3DDevice9* device = r->GetDevice();
    terrain_c* tile = Ground(r, c.lit, c.maps);
    ASSERT_TRUE(tile);
    if (c.light) PointLight(tile, vector3_c(0, 1, 0), true);
    r->BeginRender();
    // Counting starts after BeginRender, so the single draw below is the tile's: a lamp adds no
    // second pass.
    d3d9_test::ResetCallCounts(device);
    tile->Render(0);
    EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 1);
    if (c.vertex_shader)
      EXPECT_TRUE(probe->RunsVertexShader(c.vertex_shader));
    else
      EXPECT_FALSE(d3d9_test::VertexShader(device));
    if (c.pixel_shader)
      EXPECT_TRUE(probe->RunsPixelShader(c.pixel_shader));
    else
      EXPECT_FALSE(d3d9_test::PixelShader(device));
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_SHADEMODE), c.shading);
    EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_COLORVERTEX), c.vertex_shader ? 1u : c.pixel_shader ? 1u : 0u);
    for (DWORD s = 0; s < 3; ++s)
      EXPECT_EQ(d3d9_test::TextureStageState(device, s, D3DTSS_COLOROP), c.ops[s]) << "stage " << s;
    // The stage path and pixel shader 3 take camera-space positions through the texture matrix.
    if (!c.vertex_shader) {
      EXPECT_EQ(d3d9_test::TextureStageState(device, 0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACEPOSITION);
    }
    // The terrain was created with a pointer to this renderer, so the scene goes first. The
    // capabilities are put back last, once the device made from them is gone, and the next row
    // starts from the defaults.
    scene.reset();
    renderer.reset();
    d3d9_test::Restore();
  }
}

TEST_F(D3dTerrain, PartNumbersAndWireframe) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  terrain_c* tile = Ground(r, false, 1, k_scene_wireframe);
  ASSERT_TRUE(tile);
  const d3d_mesh_c* geometry = static_cast<const d3d_mesh_c*>(tile->GetRoot()->GetMesh()->GetGeometry());
  const uint32_t records = uint32_t(geometry->records.size());
  ASSERT_GT(records, tile->GetTileIndex());
  r->BeginRender();
  d3d9_test::ResetCallCounts(device);
  // An index equal to the number of records is one past the end. The call still sets the fill mode
  // and the index buffer; only the draw is left out.
  r->DrawTerrain(tile, tile->GetRoot()->GetMesh(), tile->GetTileIndex(), records);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 0);
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
  EXPECT_EQ(d3d9_test::Indices(device), geometry->index_buffer);

  tile->Render(0);
  ASSERT_EQ(d3d9_test::CallCount(device, d3d9_test::call_draw), 1);
  const d3d9_test::draw_t& draw = d3d9_test::LastDraw(device);
  // A tile draws with two records: its own gives the vertex range, the one at the stitch code
  // gives the indices. Different index sets can thus run over the same vertices.
  const mesh_record_t& vertices = geometry->records[tile->GetTileIndex()];
  const mesh_record_t& indices = geometry->records[tile->GetStitchCode()];
  EXPECT_TRUE(draw.indexed);
  EXPECT_EQ(draw.base_vertex, INT(vertices.base_vertex));
  EXPECT_EQ(draw.vertex_count, vertices.vertex_count);
  EXPECT_EQ(draw.first, indices.first_index);
  EXPECT_EQ(draw.primitives, indices.primitive_count);

  // Outside a scene being rendered nothing at all.
  probe->SetScene(nullptr);
  d3d9_test::ResetCallCounts(device);
  tile->Render(0);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_set_render_state), 0);
}

TEST_F(D3dTerrain, FramesToLookAt) {
  const struct {
    const char* name;
    bool lit;
  } k_cases[] = {{"terrain", false}, {"terrain_lit", true}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    d3d_renderer_c* r = Make();
    ASSERT_TRUE(r);
    terrain_c* tile = Ground(r, c.lit, 15, k_render_depth_test);
    ASSERT_TRUE(tile);
    if (c.lit) {
      light_c* lamp = PointLight(tile, vector3_c(-8, 6, -10), true);
      lamp->SetColor(vector3_c(1.0f, 0.8f, 0.3f));
      lamp->SetFalloff(true, false);
      lamp->SetFalloffDistance(8.0f);
    }
    r->BeginRender();
    r->Clear(vector3_c(0.2f, 0.3f, 0.5f), 0.0f, true, true, false);
    // After a Clear the renderer is no longer in a scene, so drawing needs another BeginRender.
    r->BeginRender();
    tile->Render(0);
    ASSERT_TRUE(r->Swap(true));
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = d3d9_fixture::ReadImage(d3d9_fixture::GrabDir() + "/" + Grab(*r, c.name), &w, &h);
    // No reference image is compared. The test asks only for enough greenish pixels, at four bytes
    // each; the saved frames are there for the eye.
    size_t ground = 0;
    for (size_t i = 0; i < grab.size(); i += 4) ground += grab[i + 1] > grab[i] + 20;  // greener than the sky
    EXPECT_GT(ground, 20000u);
    scene.reset();
    renderer.reset();
  }
}

}  // namespace
