// Effects on the device: HLSL passes drawn for real, techniques chosen by the caps, errors, texture functions.
#include <cmath>
#include <cstring>
#include <string>

#include "d3d9/d3dx9.h"
#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

// The effect that both technique tests load. The search for a valid technique starts at the first
// one, so ps20 is found wherever its 2.0 programs can run, and fixed, which needs only texture
// stage 0, is found where they cannot. The tint has a different factor for each of red, green and
// blue, so swapped channels would show in the picture.
const char* const k_tinted = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4 tint = {1, 0.4, 0.2, 1};
texture map;
sampler2D image = sampler_state { Texture = <map>; MinFilter = Point; MagFilter = Point; };
struct vo { float4 p : POSITION; float2 t : TEXCOORD0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) { vo o; o.p = mul(p, wvp); o.t = t; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
technique ps20 { pass { CullMode = None; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }
technique fixed { pass { Texture[0] = <map>; ColorOp[0] = SelectArg1; ColorArg1[0] = Texture; } }
)";

class EffectInterop : public device_test_c {
 protected:
  // The programs and the texture are unbound first, so the device no longer uses them when the
  // effect goes. The effect and the messages are released before the base fixture's own TearDown.
  // Every pointer is tested because a test may stop before it is set.
  void TearDown() override {
    if (device) {
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
      device->SetTexture(0, nullptr);
    }
    if (effect) effect->Release();
    if (errors) errors->Release();
    device_test_c::TearDown();
    d3d9_test::Restore();
  }
  // Passes the text by address and length and leaves the results in effect and errors. Both
  // pointers are overwritten, so a test that calls this twice has to release what the first call
  // left there.
  HRESULT Make(const std::string& _text) {
    return D3DXCreateEffect(device, _text.data(), UINT(_text.size()), nullptr, nullptr, 0, nullptr, &effect, &errors);
  }
  // Gives an empty string when there is no message buffer, so it can be streamed into any
  // assertion.
  std::string Errors() const { return errors ? static_cast<const char*>(errors->GetBufferPointer()) : ""; }
  // A quad over the whole target in [0, 1]^2, uv from its top left; the matrix maps it to clip space.
  void DrawQuad() {
    // Five packed floats, in the order that D3DFVF_XYZ | D3DFVF_TEX1 describes. The corners run
    // top left, top right, bottom left, bottom right, which a strip turns into two triangles.
    struct vertex_t {
      float x, y, z, u, v;
    } const quad[4] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // A failed ASSERT in a helper returns from the helper only; the calling test records the
    // failure and goes on.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t)), S_OK) << d3d9_test::LastError();
  }

  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
};

TEST_F(EffectInterop, HlslPassDrawsTheTintedTexture) {
  // The target has the size of ImageMagick's built-in rose picture, so each pixel takes one texel
  // unscaled and the comparison below can ask for no differing pixel at all.
  ASSERT_TRUE(Create(70, 46));
  Magick("convert rose: rose.png");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> rose = ReadImage(GrabDir() + "/rose.png", &w, &h);
  IDirect3DTexture9* texture = MakeTexture(device, rose, w, h, D3DFMT_A8R8G8B8, w * 4);
  ASSERT_EQ(Make(k_tinted), S_OK) << Errors();
  D3DXHANDLE technique = nullptr;
  ASSERT_EQ(effect->FindNextValidTechnique(nullptr, &technique), S_OK);
  // The handle is compared as text: it points to the technique's name.
  EXPECT_STREQ(technique, "ps20");
  ASSERT_EQ(effect->SetTechnique(technique), S_OK);
  // Row vectors: the translation row puts the quad's corner (0, 0) at the top left.
  const D3DXMATRIX wvp = {{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
  ASSERT_EQ(effect->SetMatrix("wvp", &wvp), S_OK);
  ASSERT_EQ(effect->SetTexture("map", texture), S_OK);
  texture->Release();  // the effect keeps its own reference
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  UINT passes = 0;
  // The flag leaves the programs and their constants out of what End puts back. That is why the
  // pixel program is still set after End, and why its registers can be read later.
  ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESHADERSTATE), S_OK);
  EXPECT_EQ(passes, 1u);
  ASSERT_EQ(effect->Pass(0), S_OK);
  DrawQuad();
  // Read between Pass and End, because End restores the caller's cull mode.
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_CULLMODE), D3DCULL_NONE);
  effect->End();
  // The render states the pass changed are back; the programs stay for the caller to clear.
  EXPECT_EQ(d3d9_test::RenderState(device, D3DRS_CULLMODE), D3DCULL_CCW);
  EXPECT_NE(d3d9_test::PixelShader(device), nullptr);
  Grab("effect_tinted_rose");
  // The tint in eight-bit steps: 0.4 * 255 = 102 and 0.2 * 255 = 51, rounded to nearest. A green
  // of 200 gives 200 / 255 * 102 = 80. Red has the factor 1 and needs no change.
  Magick(
      "convert rose.png -channel G -fx 'floor(u*102+0.5)/255' -channel B -fx 'floor(u*51+0.5)/255' +channel "
      "-depth 8 effect_tinted_ref.png");
  EXPECT_EQ(Compare("AE", "effect_tinted_rose.png", "effect_tinted_ref.png"), 0);

  // The pixel program does not read the matrix it shares the globals with: a new matrix leaves its registers alone.
  const auto registers = [this](std::vector<float> (*_read)(IDirect3DDevice9*, UINT)) {
    std::vector<float> all;
    for (UINT r = 0; r < 8; ++r) {
      const std::vector<float> v = _read(device, r);
      all.insert(all.end(), v.begin(), v.end());
    }
    return all;
  };
  const std::vector<float> pixel = registers(d3d9_test::PixelConstant), vertex = registers(d3d9_test::VertexConstant);
  // Differs from wvp only in the x translation, -0.5 in place of -1.
  const D3DXMATRIX moved = {{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0}, {-0.5f, 1, 0, 1}}};
  ASSERT_EQ(effect->SetMatrix("wvp", &moved), S_OK);
  ASSERT_EQ(effect->Begin(&passes, D3DXFX_DONOTSAVESHADERSTATE), S_OK);
  ASSERT_EQ(effect->Pass(0), S_OK);
  EXPECT_EQ(registers(d3d9_test::PixelConstant), pixel);
  // Shows that the new matrix did reach the device; without this, unchanged pixel registers would
  // prove nothing.
  EXPECT_NE(registers(d3d9_test::VertexConstant), vertex);
  effect->End();
}

TEST_F(EffectInterop, TechniquesThatNeedMoreThanTheCapsAreNotValid) {
  // One program version out of reach, pixel or vertex, is enough to make ps20 not valid, and the
  // search moves on to fixed.
  const struct {
    d3d9_test::caps_preset_e preset;
    DWORD behaviour;
    const char* first;
  } k_cases[] = {
      {d3d9_test::caps_full, D3DCREATE_HARDWARE_VERTEXPROCESSING, "ps20"},
      {d3d9_test::caps_ps_1_1, D3DCREATE_HARDWARE_VERTEXPROCESSING, "fixed"},
      {d3d9_test::caps_vs_1_1, D3DCREATE_HARDWARE_VERTEXPROCESSING, "fixed"},
      // Software vertex processing runs any vertex program.
      {d3d9_test::caps_vs_1_1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "ps20"},
  };
  for (const auto& c : k_cases) {
    // Each case needs a device of its own. The preset is set after TearDown, which ends with
    // Restore, and before Create, so that the new device is made under it.
    TearDown();
    SetUp();
    d3d9_test::SetPreset(c.preset);
    ASSERT_TRUE(Create(8, 8, c.behaviour));
    ASSERT_EQ(Make(k_tinted), S_OK);
    D3DXHANDLE technique = nullptr;
    EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &technique), S_OK);
    EXPECT_STREQ(technique, c.first) << c.preset;
  }
}

TEST_F(EffectInterop, BrokenTextAndProgramsReportTheirMessages) {
  ASSERT_TRUE(Create(8, 8));
  EXPECT_EQ(Make("float4 tint\ntechnique t { }"), D3DXERR_INVALIDDATA);
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(Errors(), "(2,1): error: syntax error: unexpected token 'technique'\n");
  // Released and cleared here because the next Make overwrites the pointer.
  errors->Release();
  errors = nullptr;
  // A program that does not compile leaves its technique not valid, with the compiler's message.
  ASSERT_EQ(Make("float4 ps() : COLOR { return undeclared; }\n"
                 "technique t { pass { PixelShader = compile ps_2_0 ps(); } }"),
            S_OK);
  EXPECT_NE(Errors().find("undeclared"), std::string::npos) << Errors();
  D3DXHANDLE technique = nullptr;
  // The search for a valid technique also writes the compiler's message to stderr; it is captured
  // to be checked and to keep it out of the test's own output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &technique), E_FAIL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("undeclared"), std::string::npos);
  EXPECT_EQ(technique, nullptr);
}

TEST_F(EffectInterop, ParametersKeepDefaultsAnnotationsAndValues) {
  ASSERT_TRUE(Create(8, 8));
  // The parameters are numbered as declared: tint 0, bones 1, t 2, n 3. The two annotations of
  // tint do not add to the count of 4.
  ASSERT_EQ(Make("float4 tint <string name = \"a.tga\"; int width = 32;> = {1, 0.4, 0.2, 1};\n"
                 "float4x3 bones[20] : WorldMatrixArray; texture t; int n = 2;"),
            S_OK)
      << Errors();
  D3DXEFFECT_DESC desc{};
  ASSERT_EQ(effect->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Parameters, 4u);
  D3DXPARAMETER_DESC p{};
  ASSERT_EQ(effect->GetParameterDesc(effect->GetParameter(nullptr, 1), &p), S_OK);
  EXPECT_STREQ(p.Name, "bones");
  EXPECT_STREQ(p.Semantic, "WorldMatrixArray");
  // HLSL stores matrices by columns unless told otherwise, and this declaration does not say
  // otherwise.
  EXPECT_EQ(p.Class, D3DXPC_MATRIX_COLUMNS);
  EXPECT_EQ(p.Elements, 20u);
  D3DXVECTOR4 v{};
  ASSERT_EQ(effect->GetVector("tint", &v), S_OK);
  EXPECT_FLOAT_EQ(v.y, 0.4f);
  const D3DXHANDLE name = effect->GetAnnotation("tint", 0), width = effect->GetAnnotation("tint", 1);
  const char* text = nullptr;
  INT value = 0;
  ASSERT_EQ(effect->GetString(name, &text), S_OK);
  EXPECT_STREQ(text, "a.tga");
  ASSERT_EQ(effect->GetInt(width, &value), S_OK);
  EXPECT_EQ(value, 32);
  // One past the last annotation gives null, which lets a caller loop until it meets it.
  EXPECT_EQ(effect->GetAnnotation("tint", 2), nullptr);
  // Names given as handles, copies included; setters check the class.
  const std::string copy = "n";
  EXPECT_EQ(effect->SetInt(copy.c_str(), 7), S_OK);
  ASSERT_EQ(effect->GetInt("n", &value), S_OK);
  EXPECT_EQ(value, 7);
  // One matrix more than bones has elements. The longer array is refused as a whole, not cut to
  // fit.
  std::vector<D3DXMATRIX> many(21);
  EXPECT_EQ(effect->SetMatrixArray("bones", many.data(), 21), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetMatrixArray("bones", many.data(), 20), S_OK);
  // A texture parameter takes no float, and a name that matches no parameter gives the same error.
  EXPECT_EQ(effect->SetFloat("t", 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetFloat("missing", 1), D3DERR_INVALIDCALL);
}

TEST_F(EffectInterop, TextureFunctionsFillEveryTexel) {
  ASSERT_TRUE(Create(8, 8));
  // Both functions write their input into the colour so that it can be read back. f puts the
  // coordinate straight into red and green; g maps -1..1 to 0..1 for the cube's directions and
  // puts the scaled size into alpha.
  const std::string source =
      "float4 f(float2 t : POSITION, float2 s : PSIZE) : COLOR { return float4(t, 0, 1); }\n"
      "float4 g(float3 t : POSITION, float3 s : PSIZE) : COLOR { return float4(t * 0.5 + 0.5, s.x * 64); }\n";
  ID3DXBuffer* planar = nullptr;
  ID3DXBuffer* spatial = nullptr;
  ASSERT_EQ(D3DXCompileShader(source.data(), UINT(source.size()), nullptr, nullptr, "f", "tx_1_0", 0, &planar, &errors,
                              nullptr),
            S_OK)
      << Errors();
  ASSERT_EQ(D3DXCompileShader(source.data(), UINT(source.size()), nullptr, nullptr, "g", "tx_1_0", 0, &spatial, nullptr,
                              nullptr),
            S_OK);
  const auto* f = static_cast<const DWORD*>(planar->GetBufferPointer());
  const auto* g = static_cast<const DWORD*>(spatial->GetBufferPointer());
  // Rounds to the nearest eight-bit step: the first texel centre of 16 is 0.5 / 16 = 0.03125, and
  // 0.03125 * 255 + 0.5 = 8.47 gives 8.
  auto unorm = [](float _v) { return int(std::floor(_v * 255 + 0.5f)); };

  IDirect3DTexture9* flat = nullptr;
  // Zero levels asks for the full chain: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
  ASSERT_EQ(device->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), S_OK);
  ASSERT_EQ(D3DXFillTextureTX(flat, f, nullptr, 0), S_OK);
  for (UINT level = 0; level < flat->GetLevelCount(); ++level) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(flat->LockRect(level, &locked, nullptr, 0), S_OK);
    // The shorter side reaches zero first: at level 4 the height is 8 >> 4 = 0 and has to count as
    // 1.
    const UINT w = std::max(16u >> level, 1u), h = std::max(8u >> level, 1u);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        // Rows are stepped by the pitch, which may be larger than the width times 4. The bytes of
        // a texel lie blue, green, red, alpha, so red is at index 2.
        const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4;
        ASSERT_EQ(texel[2], unorm((x + 0.5f) / float(w))) << level << " " << x << "," << y;
        ASSERT_EQ(texel[1], unorm((y + 0.5f) / float(h))) << level << " " << x << "," << y;
        ASSERT_EQ(texel[0], 0);
      }
    flat->UnlockRect(level);
  }
  flat->Release();

  // Cube faces +X, -X, +Y, -Y, +Z, -Z get directions: texel (1, 1) of a 4-texel face lies at s = t = -0.25.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
  ASSERT_EQ(D3DXFillCubeTextureTX(cube, g, nullptr, 0), S_OK);
  // The directions are not normalised: the face's own axis stays at 1 or -1. For texel (1, 1), (1
  // + 0.5) / 4 * 2 - 1 = -0.25 is the source of the other two values, with signs that depend on
  // the face.
  const struct {
    DWORD face;
    float x, y, z;
  } k_faces[] = {{0, 1, 0.25f, 0.25f},   {1, -1, 0.25f, -0.25f}, {2, -0.25f, 1, -0.25f},
                 {3, -0.25f, -1, 0.25f}, {4, -0.25f, 0.25f, 1},  {5, 0.25f, 0.25f, -1}};
  for (const auto& c : k_faces) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(c.face), 0, &locked, nullptr, 0), S_OK);
    const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + 1 * UINT(locked.Pitch) + 1 * 4;
    // As bytes, 1 becomes 255, -1 becomes 0 and 0.25 becomes 0.625 * 255, rounded to 159.
    EXPECT_EQ(texel[2], unorm(c.x * 0.5f + 0.5f)) << c.face;
    EXPECT_EQ(texel[1], unorm(c.y * 0.5f + 0.5f)) << c.face;
    EXPECT_EQ(texel[0], unorm(c.z * 0.5f + 0.5f)) << c.face;
    cube->UnlockRect(D3DCUBEMAP_FACES(c.face), 0);
  }
  cube->Release();

  // Volume slices get their depth; the size reaches the function too (1/4 * 64 = 16 -> alpha 1).
  IDirect3DVolumeTexture9* volume = nullptr;
  ASSERT_EQ(device->CreateVolumeTexture(4, 4, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), S_OK);
  ASSERT_EQ(D3DXFillVolumeTextureTX(volume, g, nullptr, 0), S_OK);
  D3DLOCKED_BOX box{};
  ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), S_OK);
  for (UINT z = 0; z < 8; ++z) {
    const uint8_t* texel = static_cast<const uint8_t*>(box.pBits) + z * UINT(box.SlicePitch);
    // Volume coordinates run from 0 to 1, at slice centres. Slice 0 has 0.5 / 8 = 0.0625, which g
    // turns into 0.53125, or 135 in the blue byte.
    EXPECT_EQ(texel[0], unorm(((z + 0.5f) / 8) * 0.5f + 0.5f)) << z;
    EXPECT_EQ(texel[3], 255);
  }
  volume->UnlockBox(0);
  volume->Release();
  // Constants are not taken; programs that are not texture functions are refused.
  IDirect3DTexture9* other = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), S_OK);
  const D3DXVECTOR4 constant{};
  // Each of the two calls has one thing wrong: here a valid function comes with a constant, below
  // a pixel program comes without any.
  EXPECT_EQ(D3DXFillTextureTX(other, f, &constant, 1), D3DERR_INVALIDCALL);
  const std::vector<DWORD> pixel = d3dx9::BuildProgram(D3DPS_VERSION(2, 0), {}, {}, "void main() {}");
  EXPECT_EQ(D3DXFillTextureTX(other, pixel.data(), nullptr, 0), D3DERR_INVALIDCALL);
  other->Release();
  planar->Release();
  spatial->Release();
}

}  // namespace
