// Texture stages of the generated programs drawn on the real device.
#include <algorithm>
#include <cmath>

#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

// Draws rectangles through fixed-function texture stage, fog, blend and alpha test state, reads
// the frame back and checks it against a reference image or against values worked out on the CPU.
// A test calls Create before it touches the device, then sets its state, clears, draws and hands a
// name to Grab; the path it returns goes to Compare or ReadImage. The fixture's device keeps its
// state from one case to the next, so loops set again what an earlier case may have changed.
// Pixels are read as four bytes with blue first, so red sits at offset 2.
class StageInterop : public device_test_c {};

// The single bump texel holds du = 127 / 127 = 1 and dv = 0. Stage 0 multiplies them by its matrix
// and adds the result to the coordinates stage 1 samples with, so u moves by 1 * 0.0625, or 4 of
// the 64 texels. Pixel x then shows texel x + 4, the picture moved left by 4, and the last four
// columns wrap round to columns 0 to 3 just as the roll in the reference does.
TEST_F(StageInterop, BumpEnvironmentMapShiftsTheNextStagesTexels) {
  ASSERT_TRUE(Create(64, 64));
  // The red bar in columns 0 to 9 breaks the pattern's repetition, so a shift of the wrong size or
  // direction cannot match the rolled reference by chance.
  Magick("convert -size 64x64 pattern:checkerboard -fill red -draw 'rectangle 0,0 9,63' -depth 8 bump_tex.png");
  Magick("convert bump_tex.png -roll -4+0 bump_ref.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> pixels = ReadImage(GrabDir() + "/bump_tex.png", &w, &h);
  ASSERT_EQ(pixels.size(), size_t(64 * 64 * 4));
  IDirect3DTexture9* colour = MakeTexture(device, pixels, 64, 64, D3DFMT_A8R8G8B8, 64 * 4);
  IDirect3DTexture9* bump = MakeTexture(device, {127, 0}, 1, 1, D3DFMT_V8U8, 2);
  ASSERT_TRUE(colour && bump);
  device->SetTexture(0, bump);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  // The vertex alpha passes through the bump stage and leaves stage 1 by way of D3DTA_CURRENT, so
  // the bump affects only where stage 1 samples.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, FloatState(0.0625f));
  device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, FloatState(0.0625f));
  device->SetTexture(1, colour);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  // A stage reads the coordinate set of its own index by default. Stage 1 is pointed at set 0 so
  // that both stages start from the same coordinates.
  device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawRect(device, 0, 0, 64, 64, 0xFFFFFFFF);
  // The textures leave their stages and are released before the frame is grabbed, so the draw's
  // result may not depend on them outliving it.
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  colour->Release();
  bump->Release();
  EXPECT_EQ(Compare("AE", Grab("bump_env_map"), "bump_ref.png"), 0);
}

// The luminance bump stage scales the next stage's colour by L * scale + offset, saturated; L is the third channel.
TEST_F(StageInterop, BumpLuminanceScalesTheNextStagesColour) {
  ASSERT_TRUE(Create(16, 16));
  IDirect3DTexture9* bump = MakeTexture(device, {0, 0, 64, 0}, 1, 1, D3DFMT_Q8W8V8U8, 4);
  IDirect3DTexture9* colour = MakeTexture(device, {40, 100, 200, 255}, 1, 1, D3DFMT_A8R8G8B8, 4);
  ASSERT_TRUE(bump && colour);
  const float luminance = 64.0f / 127.0f, rgb[3] = {200, 100, 40};
  // The cases take both signs of the scale and reach both ends of the clamp. With L = 64 / 127 =
  // 0.504 the factors are 0.754, 0.246, 1.508 held to 1 and -0.758 held to 0, so red 200 is
  // expected near 150.8, 49.2, 200 and 0.
  const struct { float scale, offset; } k_cases[] = {{1.0f, 0.25f}, {-1.0f, 0.75f}, {2.0f, 0.5f}, {-2.0f, 0.25f}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(testing::Message() << c.scale << ", " << c.offset);
    device->SetTexture(0, bump);
    // This operation also shifts coordinates, but du and dv are 0 in the bump texel and the colour
    // texture has one texel, so the luminance alone can change the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE);
    device->SetTextureStageState(0, D3DTSS_BUMPENVLSCALE, FloatState(c.scale));
    device->SetTextureStageState(0, D3DTSS_BUMPENVLOFFSET, FloatState(c.offset));
    device->SetTexture(1, colour);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawRect(device, 0, 0, 16, 16, 0xFFFFFFFF);
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = ReadImage(Grab("bump_luminance_" + std::to_string(&c - k_cases)), &w, &h);
    // A fatal check, because the centre pixel is indexed below without another look at the size.
    ASSERT_EQ(grab.size(), size_t(16 * 16 * 4));
    const float factor = std::min(std::max(luminance * c.scale + c.offset, 0.0f), 1.0f);
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(grab[(8 * 16 + 8) * 4 + 2 - channel], rgb[channel] * factor, 1.0f) << "channel " << channel;
  }
  device->SetTexture(0, nullptr);
  device->SetTexture(1, nullptr);
  bump->Release();
  colour->Release();
}

// Stage operations on a solid texture T, the vertex colour D, the vertex specular S and the texture factor F, against
// their formulas.
TEST_F(StageInterop, CombinerOperationsFollowTheirFormulas) {
  ASSERT_TRUE(Create(16, 16));
  // Channels are listed red first on the 0 to 255 scale. They must agree with the same colours
  // written elsewhere in this test: the texture's bytes in blue-first order, 0xB46496C8 and
  // 0xFFF01446 in the vertices, and 0x401E3C5A as the texture factor.
  const float t[4] = {200, 100, 50, 128}, d[3] = {100, 150, 200}, sp[3] = {240, 20, 70}, f[4] = {30, 60, 90, 64};
  IDirect3DTexture9* texture = MakeTexture(device, {50, 100, 200, 128}, 1, 1, D3DFMT_A8R8G8B8, 4);
  ASSERT_TRUE(texture);
  const DWORD k_texture = D3DTA_TEXTURE, k_diffuse = D3DTA_DIFFUSE, k_factor = D3DTA_TFACTOR;
  struct values_t {
    float t, d, s, f, t_alpha, d_alpha;
  };
  // Each row pairs an operation and its arguments with the formula for one channel. For red, with
  // T = 200, D = 100 and F = 30, modulate2x gives 2 * 200 * 100 / 255 = 156.9, add gives 300 held
  // to 255, and lerp gives (30 * 200 + 225 * 100) / 255 = 111.8. In stage 0 the current colour is
  // the diffuse one, which is why blendcurrentalpha has the same formula as blenddiffusealpha.
  const struct {
    const char* name;
    DWORD op, arg0, arg1, arg2;
    // A plain function pointer takes only lambdas without captures, so a formula sees no more than
    // values_t. The factor's alpha is not in there, and blendfactoralpha writes it out as 64 and
    // 255 - 64 = 191; change these along with f[3].
    float (*formula)(const values_t& _v);
  } k_cases[] = {
      {"modulate2x", D3DTOP_MODULATE2X, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(2.0f * _v.t * _v.d / 255.0f, 255.0f); }},
      {"add", D3DTOP_ADD, 0, k_texture, k_diffuse, [](const values_t& _v) { return std::min(_v.t + _v.d, 255.0f); }},
      {"multiplyadd", D3DTOP_MULTIPLYADD, k_factor, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(_v.f + _v.t * _v.d / 255.0f, 255.0f); }},
      {"lerp", D3DTOP_LERP, k_factor, k_texture, k_diffuse,
       [](const values_t& _v) { return (_v.f * _v.t + (255.0f - _v.f) * _v.d) / 255.0f; }},
      {"blendtexturealpha", 13, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return (_v.t_alpha * _v.t + (255.0f - _v.t_alpha) * _v.d) / 255.0f; }},
      {"tfactor complement", D3DTOP_SELECTARG1, 0, k_factor | 0x10, k_diffuse,
       [](const values_t& _v) { return 255.0f - _v.f; }},
      {"specular", D3DTOP_MODULATE, 0, k_texture, D3DTA_SPECULAR,
       [](const values_t& _v) { return _v.t * _v.s / 255.0f; }},
      {"modulate4x", D3DTOP_MODULATE4X, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(4.0f * _v.t * _v.d / 255.0f, 255.0f); }},
      {"addsigned", 8, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(std::max(_v.t + _v.d - 127.5f, 0.0f), 255.0f); }},
      {"addsigned2x", 9, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(std::max(2.0f * (_v.t + _v.d - 127.5f), 0.0f), 255.0f); }},
      {"blenddiffusealpha", 12, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return (_v.d_alpha * _v.t + (255.0f - _v.d_alpha) * _v.d) / 255.0f; }},
      {"blendfactoralpha", 14, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return (64 * _v.t + 191 * _v.d) / 255.0f; }},
      {"blendtexturealphapm", 15, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(_v.t + _v.d * (255.0f - _v.t_alpha) / 255.0f, 255.0f); }},
      {"blendcurrentalpha", 16, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return (_v.d_alpha * _v.t + (255.0f - _v.d_alpha) * _v.d) / 255.0f; }},
      {"modulatealpha_addcolor", 18, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(_v.t + _v.t_alpha * _v.d / 255.0f, 255.0f); }},
      {"modulateinvalpha_addcolor", 20, 0, k_texture, k_diffuse,
       [](const values_t& _v) { return std::min(_v.t + (255.0f - _v.t_alpha) * _v.d / 255.0f, 255.0f); }},
      {"selectarg2", D3DTOP_SELECTARG2, 0, k_texture, k_diffuse, [](const values_t& _v) { return _v.d; }},
      {"texture alpha replicated", D3DTOP_SELECTARG1, 0, k_texture | 0x20, k_diffuse,
       [](const values_t& _v) { return _v.t_alpha; }},
  };
  // The members have to stay in the order the vertex format lays down: position, diffuse,
  // specular, texture coordinates.
  struct vertex_t {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
  };
  // Pixel centres lie on whole coordinates for pre-transformed vertices, so -0.5 to 15.5 covers
  // pixels 0 to 15 exactly. All four corners carry the same colours, which leaves nothing to
  // interpolate.
  const vertex_t quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xB46496C8, 0xFFF01446, 0, 0},
                            {15.5f, -0.5f, 0.5f, 1, 0xB46496C8, 0xFFF01446, 1, 0},
                            {-0.5f, 15.5f, 0.5f, 1, 0xB46496C8, 0xFFF01446, 0, 1},
                            {15.5f, 15.5f, 0.5f, 1, 0xB46496C8, 0xFFF01446, 1, 1}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    // Set for every case, also where the operation has no third argument, so that the factor used
    // by multiplyadd and lerp does not stay behind for later cases.
    device->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x401E3C5A);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t)), S_OK);
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = ReadImage(Grab(std::string("stage_") + c.name), &w, &h);
    ASSERT_EQ(grab.size(), size_t(16 * 16 * 4));
    for (int channel = 0; channel < 3; ++channel) {
      // The two alphas are the same for each channel: t[3] is the texture's 128, and 180 is the
      // 0xB4 in the vertex colour.
      const float expected = c.formula({t[channel], d[channel], sp[channel], f[channel], t[3], 180});
      EXPECT_NEAR(grab[(8 * 16 + 8) * 4 + 2 - channel], expected, 1.0f) << "channel " << channel;
    }
  }
  // The alpha test against 128 keeps alpha 128 and drops 127.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // The alpha test looks at the alpha that leaves the stages, so the vertex alpha has to be routed
  // through; the texture's own alpha of 128 would pass in both rounds.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device->SetRenderState(D3DRS_ALPHAREF, 128);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  for (DWORD alpha : {127u, 128u}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawRect(device, 0, 0, 16, 16, alpha << 24 | 0xFFFFFF);
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = ReadImage(Grab("alpha_test_" + std::to_string(alpha)), &w, &h);
    ASSERT_EQ(grab.size(), size_t(16 * 16 * 4));
    // One byte is enough, since the pixel is either the drawn white or the cleared black.
    EXPECT_EQ(grab[(8 * 16 + 8) * 4], alpha >= 128 ? 255 : 0) << alpha;
  }
  device->SetTexture(0, nullptr);
  texture->Release();
}

// Table fog per pixel across a quad whose depth runs 0.1 to 0.9 and whose w runs 1 to 4: from the depth, or from w
// under a w-friendly projection (its _34 is 1). White under black fog shows the factor; the vertex mode is set too and
// must not count.
TEST_F(StageInterop, TableFogIsComputedPerPixel) {
  ASSERT_TRUE(Create(64, 8));
  struct screen_t {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  // The right edge has rhw 0.25, the reciprocal of w = 4, while z runs separately from 0.1 to 0.9.
  // Depth and w therefore give different fog at the same pixel, and the wrong source shows.
  const screen_t screen[4] = {{-0.5f, -0.5f, 0.1f, 1, 0xFFFFFFFF},
                              {63.5f, -0.5f, 0.9f, 0.25f, 0xFFFFFFFF},
                              {-0.5f, 7.5f, 0.1f, 1, 0xFFFFFFFF},
                              {63.5f, 7.5f, 0.9f, 0.25f, 0xFFFFFFFF}};
  struct plain_t {
    float x, y, z;
    D3DCOLOR colour;
  };
  // Under the projection z' = 0.5 z + 0.5 the depth runs 0.1 to 0.9 as well.
  const plain_t plain[4] = {
      {-1, 1, -0.8f, 0xFFFFFFFF}, {1, 1, 0.8f, 0xFFFFFFFF}, {-1, -1, -0.8f, 0xFFFFFFFF}, {1, -1, 0.8f, 0xFFFFFFFF}};
  // Pre-transformed vertices are not moved by the projection, so for them these matrices only
  // choose the fog's source. The untransformed quad does pass through k_ortho, which takes z =
  // -0.8 to 0.1 and 0.8 to 0.9.
  const D3DMATRIX k_ortho = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};
  const D3DMATRIX k_w_friendly = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
  enum { by_depth, by_w, untransformed };
  const struct {
    const char* name;
    int kind;
    DWORD mode;
    float start, end, density;
  } k_cases[] = {{"fog_table_linear", by_depth, D3DFOG_LINEAR, 0.3f, 0.7f, 0},
                 {"fog_table_exp", by_depth, D3DFOG_EXP, 0, 0, 2.0f},
                 {"fog_table_exp2", by_depth, D3DFOG_EXP2, 0, 0, 1.5f},
                 {"fog_table_linear_w", by_w, D3DFOG_LINEAR, 1.0f, 4.0f, 0},
                 {"fog_table_exp_w", by_w, D3DFOG_EXP, 0, 0, 0.5f},
                 {"fog_table_linear_untransformed", untransformed, D3DFOG_LINEAR, 0.3f, 0.7f, 0}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Lighting would replace the white vertex colour of the untransformed quad, and the pixel
    // would no longer equal the fog factor times 255.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
    // The linear cases have density 0, so if this exponential vertex fog were used in place of the
    // table fog its factor would be 1 and the whole row would stay white.
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    device->SetRenderState(D3DRS_FOGSTART, FloatState(c.start));
    device->SetRenderState(D3DRS_FOGEND, FloatState(c.end));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatState(c.density));
    device->SetTransform(D3DTS_PROJECTION, c.kind == by_w ? &k_w_friendly : &k_ortho);
    if (c.kind == untransformed) {
      device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plain, sizeof(plain_t)), S_OK);
    } else {
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
      ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen, sizeof(screen_t)), S_OK);
    }
    UINT w = 0, h = 0;
    const std::vector<uint8_t> grab = ReadImage(Grab(c.name), &w, &h);
    ASSERT_EQ(grab.size(), size_t(64 * 8 * 4));
    for (int x = 0; x < 64; ++x) {
      // The screen quad's edges lie on pixel edges; x = -1 after the projection on the centre of pixel 0.
      const float t = (float(x) + (c.kind == untransformed ? 0.0f : 0.5f)) / 64.0f;
      // Across the screen 1/w is linear, not w, so w is the reciprocal of a value running from 1
      // to 0.25. At pixel 32, t is 0.508, w is 1.615, and linear fog from 1 to 4 leaves 0.795, a
      // grey of about 203. Depth is itself linear across the screen and needs no division.
      const float d = c.kind == by_w ? 1.0f / (1.0f - 0.75f * t) : 0.1f + 0.8f * t;
      const float fog = c.mode == D3DFOG_LINEAR ? (c.end - d) / (c.end - c.start)
                        : c.mode == D3DFOG_EXP  ? std::exp(-d * c.density)
                                                : std::exp(-(d * c.density) * (d * c.density));
      EXPECT_NEAR(grab[(4 * 64 + size_t(x)) * 4], 255.0f * std::min(std::max(fog, 0.0f), 1.0f), 1.0f) << "x " << x;
    }
  }
  device->SetRenderState(D3DRS_FOGENABLE, 0);
}

TEST_F(StageInterop, MaxIgnoresTheFactorsAndTheMaskKeepsUnwrittenChannels) {
  ASSERT_TRUE(Create(16, 16));
  // Draws 0x803010 over 0x204060 with the MAX blend operation and returns the path of the grab.
  // Each call needs a name of its own, because an earlier grab is compared after a later draw.
  auto draw = [&](DWORD _source, DWORD _mask, const std::string& _name) {
    // The previous call may have left a narrower mask, so all four channels are opened before the
    // clear and the wanted mask is set only after it.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX);
    device->SetRenderState(D3DRS_SRCBLEND, _source);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, _mask);
    DrawRect(device, 0, 0, 16, 16, 0xFF803010);
    return Grab(_name);
  };
  // The larger value of each channel gives 0x804060. If the source factor counted, SRCCOLOR would
  // scale red to 0x80 * 0x80 / 255 = 0x40 and the two grabs would differ.
  const std::string one = draw(D3DBLEND_ONE, 15, "max_one_one");
  EXPECT_EQ(Compare("AE", one, draw(D3DBLEND_SRCCOLOR, 15, "max_srccolor_one")), 0);
  Magick("convert -size 16x16 xc:'#804060' max_ref.png");
  EXPECT_EQ(Compare("AE", one, "max_ref.png"), 0);
  // Red only: MAX takes the drawn red, green and blue stay the cleared ones.
  Magick("convert -size 16x16 xc:'#804060' red_only_ref.png");
  EXPECT_EQ(Compare("AE", draw(D3DBLEND_ONE, D3DCOLORWRITEENABLE_RED, "mask_red_only"), "red_only_ref.png"), 0);
}

}  // namespace
