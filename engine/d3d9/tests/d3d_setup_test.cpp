// The state cache against a real device: what reaches the device (the seam's call counts and current states), the
// built-in tables by capability profile, and the vertex declarations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_setup.h"
#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "z3k/texture_def.h"

namespace {

using d3d9_test::CallCount;
using d3d9_test::RenderState;

// Holds one device with the setup made on it. Tests that loop over profiles call Create and
// TearDown themselves for each case, so both must work repeatedly on the same fixture.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mesa reads this variable when it sets up its driver, so it has to be in place before a
    // device is created.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    d3d9_test::Restore();
  }
  void TearDown() override {
    // The setup lets go of its shaders and declarations while the device still exists, then the
    // rest goes in reverse order of creation. Clearing the pointers makes a second call harmless:
    // tests that call TearDown in a loop get it once more from gtest at the end. The live count
    // then proves that nothing created on the device was left referenced.
    setup.Release();
    if (back_buffer) back_buffer->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    back_buffer = nullptr;
    device = nullptr;
    d3d = nullptr;
    EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  }

  // A device of the current profile with the setup made on it.
  bool Create(DWORD _behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING, uint32_t _kind = d3d_info_c::k_hardware) {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(32, 24);
    // An early return leaves d3d set; TearDown tests each pointer by itself and so cleans up a
    // half-made fixture too.
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, _behaviour, &p, &device))) return false;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer);
    return setup.CreateBuiltinShaders(device, _kind, back_buffer, 32, 24);
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* back_buffer = nullptr;
  d3d_setup_c setup;
};

// Float render states travel as the bit pattern in a DWORD, so they are copied back bytewise; a
// plain cast would convert the number instead.
float Bits(DWORD _w) {
  float f;
  std::memcpy(&f, &_w, 4);
  return f;
}

TEST_F(SetupTest, OnlyChangedValuesReachTheDevice) {
  ASSERT_TRUE(Create());
  // A new initialisation forgets the copies: even a viewport equal to the device's is sent again.
  ASSERT_TRUE(setup.CreateBuiltinShaders(device, d3d_info_c::k_hardware, back_buffer, 32, 24));
  // One call for each of the two initialisations, though both ask for 32 x 24.
  EXPECT_EQ(CallCount(device, d3d9_test::call_set_viewport), 2);
  d3d9_test::ResetCallCounts(device);

  // The rows run in order on one device and each inherits the state left by those before it. The
  // first relies on the viewport being 0, 0, 32, 24 from Create, and the checks after the loop
  // read what the rows left behind.
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and get the setup as
    // an argument.
    void (*action)(d3d_setup_c&);
    d3d9_test::call_e call;
    int calls;
  } k_cases[] = {
      {"same viewport", [](d3d_setup_c& _s) { _s.SetViewport(0, 0, 32, 24); }, d3d9_test::call_set_viewport, 0},
      {"new viewport twice",
       [](d3d_setup_c& _s) {
         _s.SetViewport(1, 2, 8, 8);
         _s.SetViewport(1, 2, 8, 8);
       },
       d3d9_test::call_set_viewport, 1},
      {"FVF after a declaration",
       [](d3d_setup_c& _s) {
         _s.SetFVF(D3DFVF_XYZRHW);
         // A declaration replaces the FVF on the device, so the copy of the FVF must be dropped
         // with it. The next SetFVF is sent although its value is the same as before, and only the
         // last one is held back: two calls out of three.
         _s.SetVertexDeclaration(_s.declarations[0][0][0][1][1]);
         _s.SetFVF(D3DFVF_XYZRHW);
         _s.SetFVF(D3DFVF_XYZRHW);
       },
       d3d9_test::call_set_fvf, 2},
      {"software processing on hardware", [](d3d_setup_c& _s) { _s.SetSoftwareVertexProcessing(true); },
       d3d9_test::call_set_software_vertex_processing, 0},
      {"light 8",
       [](d3d_setup_c& _s) {
         const vector3_c z(0, 0, 0);
         // Light indices end at 7 here; index 8 is turned away before it reaches the device, as is
         // texture stage 8 below.
         _s.SetLight(8, D3DLIGHT_POINT, z, z, z, z, 1, 0, 1, 0, 0, 0, 0);
       },
       d3d9_test::call_set_light, 0},
      {"texture stage 8", [](d3d_setup_c& _s) { _s.SetTexture(8, nullptr); }, d3d9_test::call_set_texture, 0},
      {"sampler 15", [](d3d_setup_c& _s) { _s.SetSampler(15, true, true, false); }, d3d9_test::call_set_sampler_state,
       6},
      {"same blending twice",
       [](d3d_setup_c& _s) {
         _s.SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
         _s.SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
       },
       d3d9_test::call_set_render_state, 3},
      {"projection every time",
       [](d3d_setup_c& _s) {
         matrix4x4_c m;
         m.SetIdentity();
         // The projection is not compared with an earlier one: two equal matrices make two calls.
         _s.SetProjection(m);
         _s.SetProjection(m);
       },
       d3d9_test::call_set_transform, 2},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d9_test::ResetCallCounts(device);
    c.action(setup);
    EXPECT_EQ(CallCount(device, c.call), c.calls);
  }
  // The request was recorded even though a hardware device never received it, so the cached value
  // and the device's differ on purpose here.
  EXPECT_EQ(setup.cache.software_vertex_processing, 1u);
  // The sampler row passed true, true, false for stage 15, and the device must now show the linear
  // mip filter and clamping that follow from it.
  EXPECT_EQ(d3d9_test::SamplerState(device, 15, D3DSAMP_MIPFILTER), D3DTEXF_LINEAR);
  EXPECT_EQ(d3d9_test::SamplerState(device, 15, D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP);
}

// A texture the engine releases while a stage holds it leaves no copy of that stage behind: the next texture set
// there reaches the device even when it comes at the released one's address, as the font's atlas made again often
// does. The released address stands for that texture here; nothing draws with it.
TEST_F(SetupTest, AReleasedTextureLeavesNoCopyOfItsStage) {
  ASSERT_TRUE(Create());
  texture_def_c definition(nullptr, unspecified, true);
  definition.SetImage(new texture_image_c(4, 4, bgra, false, false));
  d3d_texture_c texture(string_c("atlas"));
  ASSERT_TRUE(texture.Load(device, definition, D3DFMT_A8R8G8B8, false, nullptr));
  IDirect3DBaseTexture9* const first = texture.GetBaseTexture();
  setup.SetTexture(0, first);
  // Two stages hold the same texture, so its release has to clear the copy of both, not just of
  // the first one found.
  setup.SetTexture(1, first);
  ASSERT_EQ(d3d9_test::Texture(device, 0), first);
  texture.Release();
  // The device forgets a texture as it goes.
  EXPECT_EQ(d3d9_test::Texture(device, 0), nullptr);
  d3d9_test::ResetCallCounts(device);
  setup.SetTexture(0, first);
  EXPECT_EQ(CallCount(device, d3d9_test::call_set_texture), 1);
  EXPECT_EQ(d3d9_test::Texture(device, 0), first);
  setup.SetTexture(0, nullptr);
  setup.SetTexture(1, nullptr);
  // Counted since the reset above: one call for the texture and one for each null. Stage 1 is
  // already empty on the device, so its null is sent only because the setup no longer trusts its
  // copy there.
  EXPECT_EQ(CallCount(device, d3d9_test::call_set_texture), 3);
  EXPECT_EQ(d3d9_test::Texture(device, 0), nullptr);
}

TEST_F(SetupTest, CompoundSettersSendTheirValues) {
  ASSERT_TRUE(Create());
  // The reference is scaled by 255 and truncated, so 0.5 gives 127.5 and then 127. Values outside
  // 0 to 1 are clamped; 1e30 shows that this happens before the conversion to an integer, which
  // could not hold it.
  const struct {
    float reference;
    DWORD expected;
  } k_alpha[] = {{0.5f, 127}, {2.0f, 255}, {-1.0f, 0}, {1e30f, 255}};
  for (const auto& c : k_alpha) {
    setup.SetAlphaTest(true, c.reference);
    EXPECT_EQ(RenderState(device, D3DRS_ALPHAREF), c.expected) << c.reference;
    EXPECT_EQ(RenderState(device, D3DRS_ALPHAFUNC), D3DCMP_GREATEREQUAL);
  }

  setup.SetDepth(true, true, D3DCMP_LESS);
  // With the depth test off, writing goes off as well although true is passed, and the comparison
  // is not sent: the function stays LESS from the call before.
  setup.SetDepth(false, true, D3DCMP_ALWAYS);
  EXPECT_EQ(RenderState(device, D3DRS_ZENABLE), 0u);
  EXPECT_EQ(RenderState(device, D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(RenderState(device, D3DRS_ZFUNC), DWORD(D3DCMP_LESS));

  // At most three weights are stored per vertex, the fourth matrix taking the remainder, so 5 is
  // cut to 3.
  setup.SetVertexBlend(true, 5);
  EXPECT_EQ(RenderState(device, D3DRS_VERTEXBLEND), 3u);
  // Zero weights still means blending, with one matrix at full weight. That is D3DVBF_0WEIGHTS, a
  // value of its own and not the number 0, which would switch blending off.
  setup.SetVertexBlend(true, 0);
  EXPECT_EQ(RenderState(device, D3DRS_VERTEXBLEND), D3DVBF_0WEIGHTS);
  EXPECT_EQ(RenderState(device, D3DRS_INDEXEDVERTEXBLENDENABLE), 1u);

  const vector3_c grey(0.5f, 0.5f, 0.5f);
  // With a power of 0 the specular colour must go out black despite the grey passed in, since a
  // power of 0 would add the highlight at full strength everywhere. The last argument ends up as
  // the alpha of the diffuse colour.
  setup.SetMaterial(grey, grey, grey, vector3_c(1, 1, 1), 0.0f, 0.25f);
  D3DMATERIAL9 m = d3d9_test::Material(device);
  EXPECT_EQ(m.Specular.r, 0.0f);
  EXPECT_EQ(m.Power, 0.0f);
  EXPECT_EQ(m.Diffuse.a, 0.25f);

  // A coordinate index of -1 stands for the stage's own number, hence 3.
  setup.SetTextureStage(3, stage_op_t::Select(D3DTA_TEXTURE), stage_op_t::Disable(), nullptr, -1, nullptr, 0, false);
  EXPECT_EQ(d3d9_test::TextureStageState(device, 3, D3DTSS_TEXCOORDINDEX), 3u);
  EXPECT_EQ(d3d9_test::TextureStageState(device, 3, D3DTSS_COLORARG1), D3DTA_TEXTURE);

  setup.SetTextureFactor(vector3_c(1, 0.5f, 0), 0.5f);
  // Packed as ARGB with truncation: alpha 0.5 gives 7F, red 1 gives FF, green 0.5 gives 7F and
  // blue 0 gives 00.
  EXPECT_EQ(RenderState(device, D3DRS_TEXTUREFACTOR), 0x7FFF7F00u);
}

TEST_F(SetupTest, FogModesStartEndAndDensity) {
  ASSERT_TRUE(Create());
  // The order of the rows matters, because a value that a fog type does not use keeps what an
  // earlier row set. In the first row the end of 50 lies before the start and is raised to 100; in
  // the second the start of -5 becomes 0. The exponential rows take their density from last, with
  // 7.0 limited to 1.0, and that 1.0 is still there in the final linear row, whose own 0.5 is
  // ignored.
  const struct {
    uint32_t type;
    float start, end, last;
    DWORD mode;
    float expected_start, expected_end, expected_density;
  } k_cases[] = {
      {0, 100, 50, 0, D3DFOG_LINEAR, 100, 100, 0},
      {0, -5, 40, 0, D3DFOG_LINEAR, 0, 40, 0},
      {1, 10, 20, 0.25f, D3DFOG_EXP, 0, 40, 0.25f},  // start and end stay from the case before
      {2, 10, 20, 7.0f, D3DFOG_EXP2, 0, 40, 1.0f},
      {5, 30, 60, 0.5f, D3DFOG_LINEAR, 30, 60, 1.0f},  // other types are linear with their own start and end
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.type);
    fog_t fog;
    fog.type = c.type;
    fog.red = 1;
    fog.near_distance = c.start;
    fog.far_distance = c.end;
    fog.last = c.last;
    setup.SetFog(&fog, false);
    EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 1u);
    EXPECT_EQ(RenderState(device, D3DRS_FOGCOLOR), 0x00FF0000u);
    EXPECT_EQ(RenderState(device, D3DRS_FOGVERTEXMODE), c.mode);
    EXPECT_EQ(Bits(RenderState(device, D3DRS_FOGSTART)), c.expected_start);
    EXPECT_EQ(Bits(RenderState(device, D3DRS_FOGEND)), c.expected_end);
    EXPECT_EQ(Bits(RenderState(device, D3DRS_FOGDENSITY)), c.expected_density);
  }
  setup.SetFog(nullptr, false);
  EXPECT_EQ(RenderState(device, D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(RenderState(device, D3DRS_FOGVERTEXMODE), D3DFOG_NONE);
}

TEST_F(SetupTest, VertexFormatsPickDescriptionAndShader) {
  // Each row gives a vertex format and what the device must hold afterwards: an FVF, a declaration
  // or neither, and the shader variant. The first row asks for more than the table has, 5 weights,
  // 4 colours and 9 uv pairs, and gets the limits 3, 2 and 8. Screen vertices go by FVF with no
  // declaration and no shader; the row with normals but no declaration sets a shader only.
  const struct {
    const char* what;
    d3d9_test::caps_preset_e preset;
    DWORD behaviour;
    uint32_t kind;
    int shader;
    vertex_format_t format;
    bool software;
    DWORD fvf;
    // Indices into setup.declarations, in the order weights, indices, normal, colours, uv pairs.
    int declaration[5];  // -1: none
    int variant;         // -1: no shader
  } k_cases[] = {
      {"mesh layout, 2.0 variant",
       d3d9_test::caps_full,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       3,
       vertex_format_t(1, 5, 1, 1, 4, 9),
       false,
       0,
       {3, 1, 1, 2, 8},
       1},
      {"screen vertices",
       d3d9_test::caps_full,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       0,
       vertex_format_t(0, 0, 0, 0, 2, 3),
       false,
       D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 3 * D3DFVF_TEX1,
       {-1, 0, 0, 0, 0},
       -1},
      {"normals without a declaration",
       d3d9_test::caps_full,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       1,
       vertex_format_t(0, 0, 0, 1, 1, 1),
       false,
       0,
       {-1, 0, 0, 0, 0},
       0},
      {"1.1 hardware takes variant 0",
       d3d9_test::caps_vs_1_1,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       4,
       vertex_format_t(1, 0, 0, 0, 1, 1),
       false,
       0,
       {0, 0, 0, 1, 1},
       0},
      {"mixed in software takes variant 1",
       d3d9_test::caps_mixed,
       D3DCREATE_MIXED_VERTEXPROCESSING,
       1,
       4,
       vertex_format_t(1, 0, 0, 0, 1, 1),
       true,
       0,
       {0, 0, 0, 1, 1},
       1},
      {"mixed in hardware takes variant 0",
       d3d9_test::caps_mixed,
       D3DCREATE_MIXED_VERTEXPROCESSING,
       1,
       4,
       vertex_format_t(1, 0, 0, 0, 1, 1),
       false,
       0,
       {0, 0, 0, 1, 1},
       0},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d9_test::Restore();
    // The preset decides what the device reports, so it must be chosen before Create, and after
    // Restore, which would undo it.
    d3d9_test::SetPreset(c.preset);
    ASSERT_TRUE(Create(c.behaviour, c.kind));
    setup.SetVertexFormat(c.shader, c.format, c.software);
    EXPECT_EQ(d3d9_test::Fvf(device), c.fvf);
    const int* d = c.declaration;
    // The sign is tested first so that -1 is never used as an index.
    EXPECT_EQ(d3d9_test::Declaration(device), d[0] < 0 ? nullptr : setup.declarations[d[0]][d[1]][d[2]][d[3]][d[4]]);
    EXPECT_EQ(d3d9_test::VertexShader(device), c.variant < 0 ? nullptr : setup.vertex_shaders[c.shader][c.variant]);
    EXPECT_EQ(d3d9_test::SoftwareVertexProcessing(device), c.software);
    // The next case needs a fresh device. If an ASSERT leaves the loop early, gtest's own TearDown
    // does this instead.
    TearDown();
  }
}

TEST_F(SetupTest, LightsComeInCameraSpace) {
  ASSERT_TRUE(Create());
  // A spot light at x = 10 seen by a camera at x = 4: camera space puts it at x = 6.
  light_c light("spot");
  light.SetType(k_light_spot);
  light.SetFalloff(true, true);
  // The expected quadratic attenuation comes from this distance: 1 / (4 * 4) = 1/16, with the
  // constant and linear terms at 0.
  light.SetFalloffDistance(4.0f);
  light.SetConeAngles(0.25f, 0.5f);
  light.SetColor(vector3_c(1, 0.5f, 0));
  // Intensity multiplies the colour: (1, 0.5, 0) times 2 arrives as a diffuse of 2 in red and 1 in
  // green, unclamped.
  light.SetIntensity(2.0f);
  light.SetPosition(vector3_c(10, 0, 0));
  light.UpdateTransform();
  light_c camera("camera");
  camera.SetPosition(vector3_c(4, 0, 0));
  camera.UpdateTransform();
  // Needs both transforms up to date, so it comes after the two UpdateTransform calls;
  // SetLightFromLight then reads the result of 10 - 4 = 6. The direction stays +z because neither
  // object is turned.
  light.UpdateViewMatrix(&camera);
  setup.SetLightFromLight(2, &light);
  EXPECT_TRUE(d3d9_test::LightEnabled(device, 2));
  const D3DLIGHT9 l = d3d9_test::Light(device, 2);
  EXPECT_EQ(l.Type, D3DLIGHT_SPOT);
  EXPECT_FLOAT_EQ(l.Position.x, 6.0f);
  EXPECT_FLOAT_EQ(l.Direction.z, 1.0f);
  EXPECT_FLOAT_EQ(l.Diffuse.r, 2.0f);
  EXPECT_FLOAT_EQ(l.Diffuse.g, 1.0f);
  EXPECT_EQ(l.Ambient.r, 0.0f);
  EXPECT_EQ(l.Attenuation0, 0.0f);
  EXPECT_EQ(l.Attenuation1, 0.0f);
  EXPECT_FLOAT_EQ(l.Attenuation2, 1.0f / 16.0f);
  EXPECT_EQ(l.Falloff, 1.0f);
  EXPECT_EQ(l.Theta, 0.25f);
  EXPECT_EQ(l.Phi, 0.5f);
  setup.SetLightFromLight(2, nullptr);
  EXPECT_FALSE(d3d9_test::LightEnabled(device, 2));
}

TEST_F(SetupTest, BuiltinTablesFollowTheProfile) {
  // The vertex count covers both variants of each shader. The 1.1 profile ends with 16 programs
  // instead of 22, its hardware refusing six of the second variants, while the mixed device keeps
  // 22 because software processing can run them. The pixel flags are listed by slot; ps 1.3 leaves
  // only slot 3.
  const struct {
    const char* what;
    d3d9_test::caps_preset_e preset;
    DWORD behaviour;
    uint32_t kind;
    int vertex_programs;
    bool pixel[5];
  } k_cases[] = {
      {"full", d3d9_test::caps_full, D3DCREATE_HARDWARE_VERTEXPROCESSING, 2, 22, {false, true, true, true, true}},
      {"vs 1.1 hardware",
       d3d9_test::caps_vs_1_1,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       16,
       {false, true, true, true, true}},
      {"mixed with no hardware shaders",
       d3d9_test::caps_mixed,
       D3DCREATE_MIXED_VERTEXPROCESSING,
       1,
       22,
       {false, true, true, true, true}},
      {"ps 1.3",
       d3d9_test::caps_ps_1_3,
       D3DCREATE_HARDWARE_VERTEXPROCESSING,
       2,
       22,
       {false, false, false, true, false}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    d3d9_test::SetPreset(c.preset);
    ASSERT_TRUE(Create(c.behaviour, c.kind));
    int vertex_programs = 0;
    for (int n = 0; n < k_builtin_vertex_shader_count; ++n) {
      for (int v = 0; v < 2; ++v) vertex_programs += setup.vertex_shaders[n][v] != nullptr;
      // Constant tables do not depend on the profile: they exist even where the device refused the
      // shader, so names can be looked up in either case. Slot 0 stands for no shader and stays
      // empty.
      EXPECT_EQ(setup.vertex_constant_tables[n] != nullptr, n != 0);
    }
    EXPECT_EQ(vertex_programs, c.vertex_programs);
    for (int n = 0; n < k_builtin_pixel_shader_count; ++n) {
      EXPECT_EQ(setup.pixel_shaders[n] != nullptr, c.pixel[n]) << n;
      EXPECT_EQ(setup.pixel_constant_tables[n] != nullptr, n != 0);
    }
    TearDown();
    d3d9_test::Restore();
  }
}

TEST_F(SetupTest, BuiltinNamesAndSamplers) {
  ASSERT_TRUE(Create());
  const struct {
    int shader;
    std::vector<const char*> names;
  } k_vertex[] = {
      {1, {"cur_time", "start_color", "end_color", "start_scale", "end_scale", "half_gravity", "projection"}},
      {4,
       {"cur_time", "start_color", "end_color", "start_scale", "end_scale", "half_gravity", "projection", "rotation"}},
      {11, {"cur_time", "inv_lifetime", "last_position", "lifetime", "opacity", "projection"}},
      {12,
       {"coord_matrix", "coord_matrix_x", "coord_matrix_y", "coord_matrix_z", "detail_strength", "light_pos_1",
        "light_pos_2", "light_color_1", "light_color_2", "light_range_1", "light_range_2", "light_atten_1",
        "light_atten_2", "projection"}},
      {13, {"transform", "lt_dir", "depth"}},
      {16, {"transform", "lt_pos"}},
  };
  for (const auto& c : k_vertex)
    for (const char* name : c.names)
      EXPECT_NE(setup.vertex_constant_tables[c.shader]->GetConstantByName(nullptr, name), nullptr)
          << c.shader << " " << name;
  // Shaders 1 and 4 share most of their names, but only 4 has a rotation; likewise depth belongs
  // to 13 and not to 15. A name in the wrong table would mean two shaders were swapped.
  EXPECT_EQ(setup.vertex_constant_tables[1]->GetConstantByName(nullptr, "rotation"), nullptr);
  EXPECT_EQ(setup.vertex_constant_tables[15]->GetConstantByName(nullptr, "depth"), nullptr);
  EXPECT_NE(setup.pixel_constant_tables[1]->GetConstantByName(nullptr, "delta"), nullptr);
  EXPECT_NE(setup.pixel_constant_tables[1]->GetConstantByName(nullptr, "weight"), nullptr);
  ASSERT_EQ(setup.pixel_sampler_names[4].size(), 4u);
  EXPECT_STREQ(setup.pixel_sampler_names[1][0], "image");
  EXPECT_STREQ(setup.pixel_sampler_names[2][0], "image");

  // Names compare exactly: a name differing in letter case sets nothing.
  d3d9_test::ResetCallCounts(device);
  setup.SetPixelShaderSampler(3, "Image_X", true, true, false);
  EXPECT_EQ(CallCount(device, d3d9_test::call_set_sampler_state), 0);
  setup.SetPixelShaderSampler(3, "image_x", true, true, false);
  // The name was resolved to sampler 2 of shader 3, so the state has to show up there and not at
  // sampler 0.
  EXPECT_EQ(d3d9_test::SamplerState(device, 2, D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP);

  // A constant set by name lands in its register; an array fills consecutive registers.
  const vector3_c points[2] = {vector3_c(1, 2, 3), vector3_c(4, 5, 6)};
  setup.SetVertexShaderConstant(11, "last_position", points, 2);
  D3DXCONSTANT_DESC desc;
  // In and out: the room in desc on entry, the number of descriptions on return.
  UINT count = 1;
  setup.vertex_constant_tables[11]->GetConstantDesc(
      setup.vertex_constant_tables[11]->GetConstantByName(nullptr, "last_position"), &desc, &count);
  // The second point sits one register after the first. A register has four floats, and the
  // vector's unused fourth is filled with 1.
  EXPECT_EQ(d3d9_test::VertexConstant(device, desc.RegisterIndex + 1), (std::vector<float>{4, 5, 6, 1}));
  matrix4x4_c m;
  m.SetIdentity();
  m.m[3][0] = 7;  // translation row: the transposed register 0 ends in 7
  setup.SetVertexShaderConstant(13, "transform", m);
  EXPECT_EQ(d3d9_test::VertexConstant(device, 0), (std::vector<float>{1, 0, 0, 7}));

  // TearDown releases the setup again afterwards, so Release must also accept a setup that is
  // already empty.
  setup.Release();
  EXPECT_EQ(setup.device, nullptr);
  EXPECT_EQ(setup.vertex_processing, d3d_info_c::k_hardware);
  for (auto& v : setup.vertex_shaders) EXPECT_TRUE(v[0] == nullptr && v[1] == nullptr);
  EXPECT_EQ(setup.declarations[3][1][1][2][8], nullptr);
  EXPECT_TRUE(setup.pixel_sampler_names[4].empty());
}

TEST_F(SetupTest, FailedInitialisationReleasesEverything) {
  // One kind of creation fails per round, each at a different stage of the initialisation, so the
  // clean-up is tried with different amounts already made.
  const d3d9_test::failure_e k_failures[] = {d3d9_test::failure_declaration, d3d9_test::failure_vertex_shader,
                                             d3d9_test::failure_constant_table, d3d9_test::failure_samplers};
  for (d3d9_test::failure_e f : k_failures) {
    SCOPED_TRACE(int(f));
    d3d9_test::Restore();
    d3d9_test::FailCreation(f, 1, 3);
    // The failure comes from the setup, not from the device, which the fixture still owns. What
    // the setup had made by then must already be gone, before TearDown gets a chance to release
    // it.
    EXPECT_FALSE(Create());
    EXPECT_EQ(setup.device, nullptr);
    EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_declaration), 0);
    EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_constant_table), 0);
    TearDown();
  }
}

TEST_F(SetupTest, PaletteMatricesAndStages) {
  d3d_info_c info;
  // Only these few caps are filled in, enough for the limits asked below; no shader version is
  // given.
  info.caps.DeclTypes = D3DDTCAPS_UBYTE4;
  info.caps.MaxVertexBlendMatrixIndex = 37;
  info.caps.MaxTextureBlendStages = 8;
  info.caps.MaxSimultaneousTextures = 4;
  // An index limit of 37 leaves 18 palette matrices, half of it rounded down.
  EXPECT_EQ(info.GetMaxPaletteMatrices(false), 18u);
  // The smaller of 8 blend stages and 4 simultaneous textures.
  EXPECT_EQ(info.GetMaxTextureStages(), 4u);
  info.vertex_processing = d3d_info_c::k_mixed;
  // Software processing on a mixed device ignores the hardware's index limit and offers 255. It
  // also accepts vertex shaders up to 3.0, while the hardware side of the same device refuses even
  // 1.1 with these caps.
  EXPECT_EQ(info.GetMaxPaletteMatrices(true), 255u);
  EXPECT_TRUE(info.SupportsVertexShader(3, 0, true));
  EXPECT_FALSE(info.SupportsVertexShader(3, 1, true));
  EXPECT_FALSE(info.SupportsVertexShader(1, 1, false));
}

TEST_F(SetupTest, DeclarationsPackTheMeshLayout) {
  ASSERT_TRUE(Create());
  // Walks the whole table: 4 * 2 * 2 * 3 * 9 = 432 declarations.
  for (uint32_t w = 0; w < 4; ++w)
    for (uint32_t i = 0; i < 2; ++i)
      for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t uv = 0; uv < 9; ++uv) {
            // Large enough for the longest one: position, weights, indices, normal, 2 colours and
            // 8 uv pairs are 14 elements, and the end marker makes 15.
            D3DVERTEXELEMENT9 e[16];
            UINT count = 0;
            ASSERT_EQ(setup.declarations[w][i][n][c][uv]->GetDeclaration(e, &count), S_OK);
            // The mesh's packed order: position, weights, indices, normal, colours, uv pairs.
            std::vector<std::pair<BYTE, WORD>> expected;
            // Running byte offset of the next element. With 3 weights, indices, a normal and 2
            // colours the offsets are 0, 12, 24, 28, 40 and 44, and the uv pairs start at 48.
            WORD at = 0;
            auto add = [&](BYTE _usage, WORD _size) {
              expected.push_back({_usage, at});
              at = WORD(at + _size);
            };
            add(D3DDECLUSAGE_POSITION, 12);
            // The weights form a single element of w floats, unlike colours and uv pairs, which
            // get one element each.
            if (w) add(D3DDECLUSAGE_BLENDWEIGHT, WORD(4 * w));
            if (i) add(D3DDECLUSAGE_BLENDINDICES, 4);
            if (n) add(D3DDECLUSAGE_NORMAL, 12);
            for (uint32_t k = 0; k < c; ++k) add(D3DDECLUSAGE_COLOR, 4);
            for (uint32_t k = 0; k < uv; ++k) add(D3DDECLUSAGE_TEXCOORD, 8);
            // GetDeclaration counts the closing element too, which is recognised by its stream
            // number 0xFF.
            ASSERT_EQ(count, expected.size() + 1);
            for (size_t k = 0; k < expected.size(); ++k) {
              EXPECT_EQ(e[k].Usage, expected[k].first);
              EXPECT_EQ(e[k].Offset, expected[k].second);
            }
            EXPECT_EQ(e[expected.size()].Stream, 0xFF);
          }
}

}  // namespace
