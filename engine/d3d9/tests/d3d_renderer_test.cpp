// The renderer object on the headless device: creation with its fallbacks, destruction, the resource slots, the
// frame operations, gamma and device loss.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "d3d9/d3d_error.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_texture.h"
#include "d3d9/fullscreen_d3d_renderer.h"
#include "image/texture_image.h"
#include "renderer_fixture.h"
#include "z3k/effect_ref.h"
#include "z3k/font_def.h"
#include "win32/display_api.h"
#include "z3k/geometry_def.h"
#include "z3k/texture_def.h"

namespace {

using d3d9_fixture::Magick;
using renderer_fixture::Grab;
using config_c = d3d_render_config_c;

class D3dRenderer : public renderer_fixture::renderer_test_c {};

using d3d9_fixture::AE;

TEST_F(D3dRenderer, CreationFallsBackByProfile) {
  // Marks the rows that check no cleared option. It says nothing about the options themselves: the
  // row with 0 multisample levels expects no samples but does not ask whether the antialiasing
  // flag is still set.
  constexpr uint32_t k_no_flag = 0xFFFFFFFF;
  const struct {
    const char* what;
    void (*profile)();
    uint32_t options;
    // Where this is false the loop stops at the count of live objects, so the columns after it are
    // not compared.
    bool made;
    uint32_t cleared;  // an option the check must have cleared
    D3DFORMAT depth;
    D3DMULTISAMPLE_TYPE samples;
    // Levels count from 0, so 5 levels allow 0 to 4: low takes 0, normal the middle one, 2, and
    // high the last, 4. A device that reports 0 levels gets no multisampling and quality 0.
    DWORD quality;
    D3DFORMAT lookup;
    uint32_t processing;
  } k_cases[] = {
      {"full", [] {}, 0, true, k_no_flag, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, D3DFMT_L8, d3d_info_c::k_hardware},
      {"X1R5G5B5 desktop", [] { d3d9_test::SetPreset(d3d9_test::caps_desktop_x1r5g5b5); }, 0, false, k_no_flag,
       D3DFMT_UNKNOWN, D3DMULTISAMPLE_NONE, 0, D3DFMT_UNKNOWN, 0},
      {"R5G6B5 desktop", [] { d3d9_test::SetPreset(d3d9_test::caps_desktop_r5g6b5); }, 0, true, k_no_flag, D3DFMT_D16,
       D3DMULTISAMPLE_NONE, 0, D3DFMT_L8, d3d_info_c::k_hardware},
      {"stencil without INCR and DECR",
       [] { d3d9_test::Caps().StencilCaps &= ~(D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR); },
       config_c::k_stencil_buffer, true, config_c::k_stencil_buffer, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, D3DFMT_L8,
       d3d_info_c::k_hardware},
      {"vertical sync without ONE", [] { d3d9_test::SetPreset(d3d9_test::caps_no_interval_one); },
       config_c::k_vertical_sync, true, config_c::k_vertical_sync, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, D3DFMT_L8,
       d3d_info_c::k_hardware},
      {"vertical sync without ONE and IMMEDIATE", [] { d3d9_test::Caps().PresentationIntervals = 0; },
       config_c::k_vertical_sync, false, k_no_flag, D3DFMT_UNKNOWN, D3DMULTISAMPLE_NONE, 0, D3DFMT_UNKNOWN, 0},
      {"multisample, 0 levels", [] { d3d9_test::SetPreset(d3d9_test::caps_multisample_0_levels); },
       config_c::k_antialiasing, true, k_no_flag, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, D3DFMT_L8,
       d3d_info_c::k_hardware},
      {"multisample, 5 levels, normal", [] { d3d9_test::SetPreset(d3d9_test::caps_multisample_5_levels); },
       config_c::k_antialiasing, true, k_no_flag, D3DFMT_D32, D3DMULTISAMPLE_NONMASKABLE, 2, D3DFMT_L8,
       d3d_info_c::k_hardware},
      {"multisample, 5 levels, low", [] { d3d9_test::SetPreset(d3d9_test::caps_multisample_5_levels); },
       config_c::k_antialiasing | config_c::k_antialiasing_low, true, k_no_flag, D3DFMT_D32, D3DMULTISAMPLE_NONMASKABLE,
       0, D3DFMT_L8, d3d_info_c::k_hardware},
      {"multisample, 5 levels, high", [] { d3d9_test::SetPreset(d3d9_test::caps_multisample_5_levels); },
       config_c::k_antialiasing | config_c::k_antialiasing_high, true, k_no_flag, D3DFMT_D32,
       D3DMULTISAMPLE_NONMASKABLE, 4, D3DFMT_L8, d3d_info_c::k_hardware},
      {"no L8", [] { d3d9_test::SetPreset(d3d9_test::caps_no_l8); }, 0, true, k_no_flag, D3DFMT_D32,
       D3DMULTISAMPLE_NONE, 0, D3DFMT_P8, d3d_info_c::k_hardware},
      {"no L8 and P8", [] { d3d9_test::SetPreset(d3d9_test::caps_no_l8_p8); }, 0, true, k_no_flag, D3DFMT_D32,
       D3DMULTISAMPLE_NONE, 0, D3DFMT_X8R8G8B8, d3d_info_c::k_hardware},
      {"mixed", [] { d3d9_test::SetPreset(d3d9_test::caps_mixed); }, 0, true, k_no_flag, D3DFMT_D32,
       D3DMULTISAMPLE_NONE, 0, D3DFMT_L8, d3d_info_c::k_mixed},
      {"software", [] { d3d9_test::SetPreset(d3d9_test::caps_software); }, 0, true, k_no_flag, D3DFMT_D32,
       D3DMULTISAMPLE_NONE, 0, D3DFMT_L8, d3d_info_c::k_software},
  };
  win32_display_seam::SetDesktop({640, 480, 32, 60});
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.what);
    // Undoing the last row's profile belongs at the top, because a row that expects failure leaves
    // the loop body through continue. The renderer of that row is gone by then, since made lives
    // inside the body.
    d3d9_test::Restore();
    c.profile();
    config_c options;
    options.SetFlags(c.options);
    std::unique_ptr<fullscreen_d3d_renderer_c> made;
    try {
      made = std::make_unique<fullscreen_d3d_renderer_c>(nullptr, options, d3d_display_config_c());
    } catch (const d3d_error_c& _error) {
      EXPECT_EQ(_error.GetCause(), d3d_error_c::k_create_device);
    }
    ASSERT_EQ(made != nullptr, c.made) << d3d9_test::LastError();
    if (!c.made) {
      // The destructor of a class does not run when its constructor throws, so whatever was
      // created before the failure must have been released on the way out.
      EXPECT_EQ(d3d9_test::LiveObjects(), 0);
      continue;
    }
    const d3d_renderer_c& r = *made;
    EXPECT_EQ(r.GetTargetWidth(), 640);
    const D3DPRESENT_PARAMETERS& p = r.GetPresentParameters();
    if (c.cleared != k_no_flag) {
      EXPECT_FALSE(r.GetOptions().HasFlag(c.cleared));
    }
    EXPECT_EQ(p.AutoDepthStencilFormat, c.depth);
    EXPECT_EQ(p.MultiSampleType, c.samples);
    EXPECT_EQ(p.MultiSampleQuality, c.quality);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 60u);
    // The expected interval follows the options as they stand after the check. Vertical sync
    // without ONE has had its flag cleared by then, so that row expects IMMEDIATE.
    EXPECT_EQ(p.PresentationInterval, r.GetOptions().HasFlag(config_c::k_vertical_sync)
                                          ? D3DPRESENT_INTERVAL_ONE
                                          : D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(r.GetLookupFormat(), c.lookup);
    EXPECT_EQ(r.GetVertexProcessing(), c.processing);
    // The eleven lookup textures and the sprite geometry of 256 quads.
    EXPECT_EQ(r.GetTextureList().size(), 11u);
    EXPECT_EQ(std::string(r.GetSpecularMap(9)->GetName()), "(Specular Map [2048])");
    ASSERT_EQ(r.GetMeshList().size(), 1u);
    EXPECT_EQ(r.GetSpriteGeometry()->records.size(), 256u);
    // Four vertices a quad put the last one at 255 * 4 = 1020.
    EXPECT_EQ(r.GetSpriteGeometry()->records[255].base_vertex, 1020u);
  }
}

TEST_F(D3dRenderer, DestructionAndResourceSlotsAreSafe) {
  d3d_renderer_c unsized{config_c()};
  // No size was given and creation fails. The two counts show that nothing is left behind, neither
  // a device object nor a device context.
  EXPECT_FALSE(unsized.CreateDevice(nullptr, true));
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 0);
  std::vector<d3d_display_config_c> modes;
  ASSERT_TRUE(unsized.GetDisplayModes(modes));
  EXPECT_EQ(modes.size(), 12u);
  EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_direct3d), 0);

  d3d_renderer_c* r = Make(64, 48);
  ASSERT_TRUE(r);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 1);
  texture_res_c* mine = r->CreateTexture(string_c("mine"));
  // Lives on the stack and is not in the renderer's list. Releasing it must therefore leave it
  // alone, since deleting a stack object is undefined, and loading into it is refused.
  d3d_texture_c stranger{string_c("stranger")};
  r->ReleaseTexture(&stranger);
  r->ReleaseTexture(nullptr);
  EXPECT_EQ(r->GetTextureList().size(), 12u);
  EXPECT_FALSE(r->LoadTexture(&stranger, texture_def_c("stranger", bgra, false)));
  r->ReleaseTexture(mine);
  EXPECT_EQ(r->GetTextureList().size(), 11u);

  // An effect without source fails without a message; a font loads.
  string_c errors("stale");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(r->LoadShader(r->CreateShader(string_c("fx")), effect_ref_c("a.fx"), errors));
  EXPECT_TRUE(r->LoadFont(r->CreateFont(string_c("font")), font_def_c("Arial", 12)));
  const std::string lines = testing::internal::GetCapturedStdout();
  // The string began as "stale", so finding it empty shows that LoadShader clears it even when it
  // has no message to give.
  EXPECT_TRUE(errors.IsEmpty());

  r->DestroyDevice();
  r->DestroyDevice();
  EXPECT_EQ(r->GetDevice(), nullptr);
  EXPECT_TRUE(r->GetTextureList().empty() && r->GetEffectList().empty());
  // The font stays for the next device, holding nothing of this one.
  ASSERT_EQ(r->GetFontList().size(), 1u);
  EXPECT_FALSE(r->GetFontList().front()->IsLoaded());
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  EXPECT_EQ(win32_display_seam::OpenDeviceContexts(), 0);
}

TEST_F(D3dRenderer, GeometryGoesToSoftwareProcessingWhenHardwareCannotSkin) {
  geometry_def_c skinned("skinned");
  // The second and third numbers set this format apart from the rigid one, which has 0 in both.
  // The three points may coincide, because the geometry is loaded here and never drawn.
  skinned.vertex_format = vertex_format_t(1, 3, 4, 1, 0, 0);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  skinned.parts.emplace_back(part);
  part->points.assign(3, vector3_c(0, 0, 0));
  part->normals.assign(3, vector3_c(0, 0, 1));
  part->weights.assign(3, blend_weight_t());
  geometry_def_c rigid("rigid");
  rigid.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 0);
  // A copy of the skinned part, so that dropping the weights here leaves the skinned geometry
  // whole. The weights go because the rigid format has no place for them.
  rigid.parts.emplace_back(new mesh_data_c(*part));
  rigid.parts.back()->weights.clear();

  const struct {
    d3d9_test::caps_preset_e preset;
    // The two values lie on either side of the limit for skinning in hardware: at 37 the mixed
    // device keeps the part there, at 35 it hands it to software processing.
    DWORD palette_index;  // MaxVertexBlendMatrixIndex on top of the preset, 0 to keep it
    const geometry_def_c* geometry;
    // Decides for the rigid geometry on the mixed device: with a vertex shader needed it goes to
    // software, without one it stays in hardware.
    bool needs_vertex_shader;
    bool software;
  } k_cases[] = {
      {d3d9_test::caps_full, 0, &skinned, false, false},   {d3d9_test::caps_mixed, 0, &skinned, false, true},
      {d3d9_test::caps_mixed, 37, &skinned, false, false}, {d3d9_test::caps_mixed, 35, &skinned, false, true},
      {d3d9_test::caps_mixed, 0, &rigid, false, false},    {d3d9_test::caps_mixed, 0, &rigid, true, true},
      {d3d9_test::caps_software, 0, &rigid, false, true},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(testing::Message() << c.preset << " " << c.palette_index << " " << c.geometry->name.GetData() << " "
                                    << c.needs_vertex_shader);
    d3d9_test::SetPreset(c.preset);
    if (c.palette_index) {
      // 18 palette matrices at index 37, 17 at 35; four blend matrices either way.
      d3d9_test::Caps().MaxVertexBlendMatrixIndex = c.palette_index;
      d3d9_test::Caps().MaxVertexBlendMatrices = 4;
    }
    d3d_renderer_c* r = Make(32, 32);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->GetVertexProcessing(), c.preset == d3d9_test::caps_full    ? d3d_info_c::k_hardware
                                        : c.preset == d3d9_test::caps_mixed ? d3d_info_c::k_mixed
                                                                            : d3d_info_c::k_software);
    d3d_mesh_c* mesh = static_cast<d3d_mesh_c*>(r->CreateGeometry(string_c("m")));
    ASSERT_TRUE(r->LoadGeometry(mesh, *c.geometry, false, c.needs_vertex_shader));
    EXPECT_EQ(mesh->software_processing, c.software ? 1 : 0);
    renderer.reset();
  }
}

TEST_F(D3dRenderer, ClearViewportSwapAndGrab) {
  d3d_renderer_c* r = Make();
  ASSERT_TRUE(r);
  r->BeginRender();
  r->Clear(vector3_c(200 / 255.0f, 0, 0), 0.0f, true, true, false);
  r->SetViewport(20, 10, 100, 50, 1.0f);
  // The halves test the conversion to bytes: 10.5 of 255 has to come out as 10, not 11, and
  // likewise 200.5 as 200 and 30.5 as 30.
  r->Clear(vector3_c(10.5f / 255.0f, 200.5f / 255.0f, 30.5f / 255.0f), 0.0f, true, false, false);
  EXPECT_FALSE(r->IsInScene());
  ASSERT_TRUE(r->Swap(true));
  EXPECT_EQ(r->GetPresentParity(), 1);

  Magick("convert -size 100x50 xc:'rgb(10,200,30)' viewport_ref.png");
  // Grab takes the current viewport, 100 by 50 here; for the whole target the viewport is widened
  // first. AE is the number of differing pixels, so 0 asks for an exact match.
  EXPECT_EQ(AE(Grab(*r, "viewport"), "viewport_ref.png"), 0);
  r->SetViewport(0, 0, 640, 480, 1.0f);
  // The corners of the rectangle are inclusive: 20 + 100 - 1 = 119 and 10 + 50 - 1 = 59. Red all
  // round shows that the second clear stayed within the viewport.
  Magick(
      "convert -size 640x480 xc:'rgb(200,0,0)' -fill 'rgb(10,200,30)' -draw 'rectangle 20,10 119,59' target_ref.png");
  EXPECT_EQ(AE(Grab(*r, "target"), "target_ref.png"), 0);

  IDirect3DDevice9* device = r->GetDevice();
  d3d9_test::ResetCallCounts(device);
  r->Clear(vector3_c(1, 1, 1), 0.0f, false, false, true);  // no stencil option: nothing at all
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_clear), 0);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_set_viewport), 0);

  // Still drawing: nothing presented, the parity stays.
  d3d9_test::InjectStillDrawing(device, 1);
  // With false, Swap does not wait for the device: one still-drawing answer ends it.
  EXPECT_FALSE(r->Swap(false));
  EXPECT_EQ(r->GetPresentParity(), 1);
  // An odd number of presents: ClearScreen presents one black frame more.
  r->ClearScreen();
  EXPECT_EQ(r->GetPresentParity(), 0);
  Magick("convert -size 640x480 xc:black black_ref.png");
  EXPECT_EQ(AE(Grab(*r, "clear_screen"), "black_ref.png"), 0);
}

TEST_F(D3dRenderer, ClearScreenAfterCreationAndResolutionChanges) {
  d3d_renderer_c* r = Make(64, 48);
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  d3d9_test::ResetCallCounts(device);
  // Nothing has been presented yet, so the parity is even and no black frame is due. The other
  // half of the rule is in the test above, where a parity of 1 brings one.
  r->ClearScreen();
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_clear), 0);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_present), 0);

  // The same size leaves the device alone; a reset would send the whole state again.
  r->SetResolution(64, 48, 64, 48);
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_set_render_state), 0);
  r->SetResolution(80, 48, 80, 48);
  EXPECT_GT(d3d9_test::CallCount(device, d3d9_test::call_set_render_state), 0);
  EXPECT_EQ(r->GetPresentParameters().BackBufferWidth, 80u);
  // The grab below takes its size from the viewport, which therefore has to be set to the new
  // width first.
  r->SetViewport(0, 0, 80, 48, 1.0f);
  r->Clear(vector3_c(0, 0, 1), 0.0f, true, false, false);
  ASSERT_TRUE(r->Swap(true));
  image_c grab;
  r->GrabScreen(grab);
  EXPECT_EQ(grab.Width(), 80);
  EXPECT_EQ(grab.Height(), 48);
}

TEST_F(D3dRenderer, GammaRampReachesTheDeviceExceptWhileLost) {
  d3d_renderer_c* r = Make(64, 48);
  ASSERT_TRUE(r);
  IDirect3DDevice9* device = r->GetDevice();
  const auto device_ramp = [&] {
    D3DGAMMARAMP ramp;
    device->GetGammaRamp(0, &ramp);
    return ramp;
  };
  r->SetContrast(0.5f, true);
  r->SetInverted(true, true);
  uint16_t expected[256];
  r->GetGammaRamp(expected);
  D3DGAMMARAMP held = device_ramp();
  EXPECT_EQ(std::memcmp(held.red, expected, sizeof(expected)), 0);
  EXPECT_EQ(std::memcmp(held.green, expected, sizeof(expected)), 0);
  EXPECT_EQ(std::memcmp(held.blue, expected, sizeof(expected)), 0);
  EXPECT_EQ(held.red[0], 65535);

  d3d9_test::LoseDevice(device);
  EXPECT_FALSE(r->Swap(true));
  // The renderer takes the new setting but does not send it, so the lost device still holds the
  // inverted ramp with 65535 at entry 0.
  r->SetInverted(false, true);
  EXPECT_EQ(device_ramp().red[0], 65535);

  // Back with the default ramp: a grab through it is unchanged.
  d3d9_test::AllowReset(device);
  ASSERT_TRUE(r->Swap(true));
  // Only the contrast is set here, yet entry 0 comes back as 0: the inversion switched off during
  // the loss was remembered.
  r->SetContrast(0.0f, true);
  EXPECT_EQ(device_ramp().red[255], 65535);
  EXPECT_EQ(device_ramp().red[0], 0);
  // From here on grabs pass through the device's ramp, and the exact match shows that the default
  // ramp maps each of the three values to itself.
  d3d9_test::SetGammaOnGrabs(true);
  r->SetViewport(0, 0, 64, 48, 1.0f);
  r->Clear(vector3_c(10 / 255.0f, 200 / 255.0f, 30 / 255.0f), 0.0f, true, false, false);
  ASSERT_TRUE(r->Swap(true));
  Magick("convert -size 64x48 xc:'rgb(10,200,30)' gamma_ref.png");
  EXPECT_EQ(AE(Grab(*r, "gamma_default"), "gamma_ref.png"), 0);
}

// A quad over the right half of clip space in one colour.
geometry_def_c RightHalf() {
  geometry_def_c quad("quad");
  quad.vertex_format = vertex_format_t(1, 0, 0, 0, 1, 0);
  mesh_data_c* part = new mesh_data_c(k_triangle_strip);
  quad.parts.emplace_back(part);
  // Strip order: top left, top right, bottom left, bottom right. In clip space x from 0 to 1 is
  // the right half of the target, so at a width of 64 the quad begins at the middle, pixel 32.
  part->points = {{0, 1, 0.5f}, {1, 1, 0.5f}, {0, -1, 0.5f}, {1, -1, 0.5f}};
  part->colors[0].assign(4, 0xFF20A040u);
  return quad;
}

TEST_F(D3dRenderer, LossResetsTheDeviceAndKeepsTheResources) {
  d3d_renderer_c* r = Make(64, 32);
  ASSERT_TRUE(r);
  texture_def_c checks("checks", bgr, false);
  checks.SetImage(new texture_image_c(32, 32, bgr, false, false));
  FillCheckerboard(checks.GetImage()->Image(0));
  auto* texture = static_cast<d3d_texture_c*>(r->CreateTexture(string_c("checks")));
  ASSERT_TRUE(r->LoadTexture(texture, checks));
  auto* mesh = static_cast<d3d_mesh_c*>(r->CreateGeometry(string_c("quad")));
  ASSERT_TRUE(r->LoadGeometry(mesh, RightHalf(), false, false));

  // Device and texture are asked for anew in each call, so no pointer from before a reset is used.
  // The texture fills the left 32 pixels and the mesh the right half, so a resource lost in the
  // reset would show in its own half.
  const auto frame = [&](const char* _name) {
    r->BeginRender();
    r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
    IDirect3DDevice9* device = r->GetDevice();
    d3d9_fixture::DrawTexturedRect(device, texture->GetBaseTexture(), 0, 0, 32, 32);
    renderer_fixture::DrawMeshPart(device, *mesh, 0);
    EXPECT_TRUE(r->Swap(true));
    image_c grab;
    r->GrabScreen(grab);
    renderer_fixture::SavePng(grab, _name);
    return grab;
  };
  const image_c before = frame("loss_before");
  ASSERT_EQ(before.Width(), 64);
  const uint8_t* top_left = before.Data();
  // Pixel 40 of the first row, at 4 bytes a pixel, is inside the right half. The bytes come as
  // blue, green, red, so the colour 0xFF20A040 reads 0x40, 0xA0, 0x20.
  const uint8_t* right = before.Data() + 40 * 4;
  EXPECT_EQ(top_left[0], 0xCC);
  EXPECT_EQ(right[0], 0x40);
  EXPECT_EQ(right[1], 0xA0);
  EXPECT_EQ(right[2], 0x20);

  IDirect3DDevice9* device = r->GetDevice();
  d3d9_test::LoseDevice(device);
  EXPECT_FALSE(r->Swap(true));
  EXPECT_TRUE(r->IsDeviceLost());
  d3d9_test::ResetCallCounts(device);
  r->BeginRender();
  r->Clear(vector3_c(1, 1, 1), 0.0f, true, true, true);
  EXPECT_FALSE(r->IsInScene());
  EXPECT_EQ(d3d9_test::CallCount(device, d3d9_test::call_clear), 0);
  // The device cannot be reset yet, so Swap fails again and a later call has to retry. Once the
  // reset is allowed, the same call brings the device back.
  EXPECT_FALSE(r->Swap(true));
  d3d9_test::AllowReset(device);
  EXPECT_TRUE(r->Swap(true));
  EXPECT_FALSE(r->IsDeviceLost());
  const image_c after = frame("loss_after");
  // Texture and mesh were not loaded again between the frames, so equal images show that the
  // renderer brought them through the reset itself.
  EXPECT_EQ(AE("loss_before.png", "loss_after.png"), 0);

  // Rebuilding after a successful reset fails: the device goes and the error reaches the caller.
  d3d9_test::LoseDevice(device);
  d3d9_test::AllowReset(device);
  d3d9_test::FailCreation(d3d9_test::failure_vertex_buffer);
  try {
    r->Swap(true);
    ADD_FAILURE() << "no exception";
  } catch (const d3d_error_c& _error) {
    EXPECT_EQ(_error.GetCause(), d3d_error_c::k_reset_device);
  }
  EXPECT_EQ(r->GetDevice(), nullptr);
  // The renderer has dropped its meshes, so the pointer mesh from above must not be used past this
  // point.
  EXPECT_TRUE(r->GetMeshList().empty());
}

TEST_F(D3dRenderer, AResetTellsMeshesThenTexturesAndKeepsTheDiscardingParameters) {
  d3d_renderer_c* r = Make(64, 32);
  ASSERT_TRUE(r);
  auto* mesh = static_cast<d3d_mesh_c*>(r->CreateGeometry(string_c("quad")));
  ASSERT_TRUE(r->LoadGeometry(mesh, RightHalf(), false, false));
  texture_def_c plain("target", bgr, false);
  plain.width = plain.height = 32;
  auto* target = static_cast<d3d_texture_c*>(r->CreateTexture(string_c("target")));
  // Loaded through the texture itself rather than through LoadTexture, to make it a render target:
  // size and format are given, and no image.
  ASSERT_TRUE(target->Load(r->GetDevice(), plain, D3DFMT_X8R8G8B8, true, nullptr));

  // Default-pool objects go and come back: the mesh buffers (the sprite's and the quad's) before the render target.
  // Effects and fonts are told first and last; they release nothing here (no effect objects yet, managed atlases).
  IDirect3DDevice9* device = r->GetDevice();
  d3d9_test::LoseDevice(device);
  d3d9_test::AllowReset(device);
  d3d9_test::StartObjectLog();
  EXPECT_TRUE(r->Swap(true));
  std::string order;
  for (const d3d9_test::object_event_t& e : d3d9_test::ObjectLog()) {
    const bool buffer = e.kind == d3d9_kind_vertex_buffer || e.kind == d3d9_kind_index_buffer;
    if (!buffer && e.kind != d3d9_kind_texture) continue;
    // Vertex and index buffers share the name mesh, and a step equal to the last one is dropped.
    // Several released buffers and one released target thus read "-mesh -target", while a buffer
    // released after the target would add another "-mesh" and break the match.
    const std::string step = std::string(e.made ? "+" : "-") + (buffer ? "mesh" : "target");
    if (order.size() < step.size() || order.compare(order.size() - step.size(), step.size(), step) != 0)
      order += (order.empty() ? "" : " ") + step;
  }
  // Direct3D refuses a reset while default-pool resources exist, so both releases have to come
  // before the first creation.
  EXPECT_EQ(order, "-mesh -target +mesh +target");
  EXPECT_NE(target->GetBaseTexture(), nullptr);

  // Every reset reuses the parameters: the swap chain and the depth-stencil buffer are discarded at each present.
  r->SetResolution(80, 32, 80, 32);
  const D3DPRESENT_PARAMETERS& p = r->GetPresentParameters();
  EXPECT_EQ(p.BackBufferWidth, 80u);
  EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(p.Flags, DWORD(D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL));
  EXPECT_EQ(p.BackBufferCount, 1u);
  EXPECT_TRUE(p.EnableAutoDepthStencil);
}

TEST_F(D3dRenderer, FullScreenSwitchesTheModeForItsLifetime) {
  win32_display_seam::SetDesktop({640, 480, 32, 60});
  const auto current = [] { return win32_display_seam::CurrentMode(); };
  d3d_display_config_c mode;
  mode.Set(800, 600, 32, 60);
  {
    // The block bounds the renderer's life: the constructor switches the mode and the destructor
    // switches it back, which makes the count of 2 below.
    fullscreen_d3d_renderer_c r(nullptr, config_c(), mode);
    EXPECT_EQ(current().width, 800u);
    EXPECT_EQ(r.GetTargetWidth(), 800);
    EXPECT_EQ(r.GetPresentParameters().BackBufferHeight, 600u);
    EXPECT_FALSE(r.GetPresentParameters().Windowed);
  }
  EXPECT_EQ(current().width, 640u);
  EXPECT_EQ(win32_display_seam::SwitchCount(), 2);

  mode.Set(0, 600, 32, 0);
  {
    // With a width of 0 the height of 600 is ignored too, and the desktop's 640 by 480 is used. No
    // switch happens, so the count stays at 2.
    fullscreen_d3d_renderer_c r(nullptr, config_c(), mode);
    EXPECT_EQ(r.GetTargetWidth(), 640);
    EXPECT_EQ(r.GetTargetHeight(), 480);
  }
  EXPECT_EQ(win32_display_seam::SwitchCount(), 2);

  // Gives the cause of a failed construction, or -1 when the renderer was made. It captures mode
  // by reference and so tries the mode set last.
  const auto cause = [&] {
    try {
      fullscreen_d3d_renderer_c r(nullptr, config_c(), mode);
    } catch (const d3d_error_c& _error) {
      return _error.GetCause();
    }
    return -1;
  };
  mode.Set(800, 600, 32, 0);
  win32_display_seam::RefuseSwitches(true);
  EXPECT_EQ(cause(), d3d_error_c::k_change_display_mode);
  EXPECT_EQ(d3d9_test::LiveObjects(), 0);
  win32_display_seam::RefuseSwitches(false);
  // The device fails after the switch; the mode stays until the program ends.
  d3d9_test::FailCreation(d3d9_test::failure_device);
  EXPECT_EQ(cause(), d3d_error_c::k_create_device);
  EXPECT_EQ(current().width, 800u);
}

}  // namespace
