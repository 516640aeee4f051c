// The effect resource: semantic binding, layers, annotated and procedural textures, drawing with HLSL passes, the
// technique fallbacks of the caps and the renderer's two loads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "core/file_path.h"
#include "d3d9/d3d_effect.h"
#include "d3d9/d3d_texture.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "z3k/effect_ref.h"
#include "z3k/shader.h"
#include "z3k/still_map.h"

using d3d9_fixture::Magick;

namespace {

// Effects named with this path find their map in the grab folder, since texture names are resolved
// against the effect's folder.
std::string GrabPath(const std::string& _name) { return d3d9_fixture::GrabDir() + "/" + _name; }
using d3d9_fixture::AE;

// The source travels with the reference, so the effect is compiled from this text and no file of
// that name has to exist. The name still decides where relative texture names lead.
effect_ref_c Effect(const char* _name, const std::string& _source) {
  effect_ref_c effect(_name);
  effect.SetSource(new string_c(_source.c_str()));
  return effect;
}

// The offset ends up in element [3][0], which is where the tests read it back to tell one matrix
// from another.
matrix4x3_c Translation(float _x) {
  matrix4x3_c m;
  m.MakeTranslation(vector3_c(_x, 0, 0));
  return m;
}

class D3dEffect : public renderer_fixture::renderer_test_c {
 protected:
  void TearDown() override {
    // The effect has to go before the base class takes down the renderer and the device it was
    // loaded on.
    effect = nullptr;
    owned.reset();
    renderer_test_c::TearDown();
  }
  // Loads the effect on the renderer's device; false with the messages in errors.
  bool Load(const char* _name, const std::string& _source, bool _software = false) {
    // A second Load in one test destroys the effect of the first. The plain pointer is set even
    // when loading fails, so tests can inspect what a failed load leaves.
    owned = std::make_unique<d3d_effect_c>(string_c(_name));
    effect = owned.get();
    return effect->Load(renderer->GetDevice(), renderer.get(), Effect(_name, _source), _software, errors);
  }
  // Returns a borrowed pointer, valid while the effect holds the texture, or null when the
  // parameter has none. Callers must not release it.
  IDirect3DBaseTexture9* TextureOf(const char* _parameter) {
    IDirect3DBaseTexture9* texture = nullptr;
    effect->effect->GetTexture(_parameter, &texture);
    if (texture) texture->Release();  // the effect still holds it
    return texture;
  }
  // Begin with the world translated by _x, bones translated by 1, 2, ... and a time and dissolve.
  int Begin(uint32_t _layer, size_t _bones, const matrix4x4_c& _world_view_projection) {
    // Returns the number of passes the layer has, which callers use as their loop bound.
    bones.clear();
    bone_matrices.clear();
    for (size_t i = 0; i < _bones; ++i) bone_matrices.push_back(Translation(float(i + 1)));
    // Addresses are taken only after the vector is complete, because a later push_back could move
    // the matrices and leave the earlier pointers dangling.
    for (const matrix4x3_c& b : bone_matrices) bones.push_back(&b);
    matrix4x3_c identity;
    identity.SetIdentity();
    matrix4x4_c identity4;
    identity4.SetIdentity();
    return effect->Begin(_layer, bones, Translation(100), identity, identity, identity, identity4, identity, identity4,
                         _world_view_projection, vector3_c(1, 2, 3), 0.5f, 7.0f);
  }

  std::unique_ptr<d3d_effect_c> owned;
  // Usually points into owned, but a test may aim it at a resource the renderer owns. It must then
  // be cleared before that resource is released.
  d3d_effect_c* effect = nullptr;
  string_c errors;
  // Holds the matrices that the pointers in bones refer to, so both are rebuilt together.
  std::vector<matrix4x3_c> bone_matrices;
  std::vector<const matrix4x3_c*> bones;
};

// The source puts doubtful cases side by side: semantics in different letter case, a float
// claiming a matrix semantic, two parameters for one semantic, and a pass without a layer.
TEST_F(D3dEffect, SemanticsLayersAndPassesBind) {
  ASSERT_TRUE(Make(64, 64));
  ASSERT_TRUE(Load("bind.fx", R"(
float4x4 first : World;
row_major float4x4 second : WORLD;
float third : World;
float early : time;
float late : TIME;
float fade : Dissolve;
float4 eye : EyePos;
float4x4 bones[20] : WorldMatrixArray;
technique t {
  pass a < string layer = "opaque"; > { TextureFactor = 1; }
  pass b { TextureFactor = 2; }
  pass c < string layer = "Transparent"; > { TextureFactor = 3; }
}
)")) << errors.GetData();
  ID3DXEffect* e = effect->effect;
  // Letter case is ignored; the float is not a matrix; the last of two wins.
  EXPECT_EQ(effect->semantics[d3d_effect_c::k_world], e->GetParameterByName(nullptr, "second"));
  EXPECT_EQ(effect->semantics[d3d_effect_c::k_time], e->GetParameterByName(nullptr, "late"));
  // Taken from the declared array size, not from the number of bones given later.
  EXPECT_EQ(effect->matrix_array_size, 20u);
  // A pass without an annotation falls into layer 0, the same as "opaque", and "Transparent" gives
  // 2 whatever its letter case. Layer 1 stays empty.
  EXPECT_EQ(effect->pass_layers, (std::vector<uint32_t>{0, 0, 2}));
  EXPECT_TRUE(effect->HasLayer(0));
  EXPECT_FALSE(effect->HasLayer(1));
  EXPECT_TRUE(effect->HasLayer(2));

  matrix4x4_c identity;
  identity.SetIdentity();
  EXPECT_EQ(Begin(0, 5, identity), 2);
  // The second argument counts within the layer, not within the technique: (0, 1) is pass b, and
  // (2, 0) below is pass c, the third pass overall. The texture factor tells which pass was
  // applied.
  effect->BeginPass(0, 1);
  EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_TEXTUREFACTOR), 2u);
  effect->BeginPass(2, 0);
  EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_TEXTUREFACTOR), 3u);
  effect->BeginPass(2, 1);  // no second transparent pass: nothing
  EXPECT_EQ(d3d9_test::RenderState(renderer->GetDevice(), D3DRS_TEXTUREFACTOR), 3u);
  effect->End();

  float value = 0;
  ASSERT_EQ(e->GetFloat("late", &value), S_OK);
  EXPECT_EQ(value, 7.0f);
  // Only the last parameter bound to a semantic receives the value, so the earlier one keeps its
  // initial 0.
  ASSERT_EQ(e->GetFloat("early", &value), S_OK);
  EXPECT_EQ(value, 0.0f);
  ASSERT_EQ(e->GetFloat("fade", &value), S_OK);
  EXPECT_EQ(value, 0.5f);
  D3DXVECTOR4 eye{};
  ASSERT_EQ(e->GetVector("eye", &eye), S_OK);
  EXPECT_EQ(eye.z, 3.0f);
  // The three-component eye position is filled up to a point with w = 1.
  EXPECT_EQ(eye.w, 1.0f);
  // Element 0 and those past the bone list are the world; 1 to 4 the bones (translated by their number + 1).
  D3DXMATRIX array[20];
  ASSERT_EQ(e->GetMatrixArray("bones", array, 20), S_OK);
  for (int i = 0; i < 20; ++i) {
    // Traced with the five bones, which are translated by 1 to 5: element 0 holds the world's 100
    // and not bone 0's 1, element 1 holds 2, element 4 holds 5, and elements 5 to 19 hold 100
    // again.
    EXPECT_EQ(array[i].m[3][0], i >= 1 && i <= 4 ? float(i + 1) : 100.0f) << i;
    // The last column shows that the 4x3 matrices were widened to full 4x4 ones.
    EXPECT_EQ(array[i].m[3][3], 1.0f) << i;
  }
  // Setters go by name; an unloaded resource refuses them.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 0, 0, 1};
  EXPECT_TRUE(effect->SetMatrix("first", m));
  EXPECT_FALSE(effect->SetMatrix("missing", m));
  EXPECT_TRUE(effect->SetColor("eye", 1, 0, 0, 1));
  effect->Release();
  EXPECT_FALSE(effect->SetFloat("late", 1));
  // With nothing loaded there are no passes, so a drawing loop over the result does nothing.
  EXPECT_EQ(Begin(0, 0, identity), 0);
}

// Distinct offsets make a swapped pair of arguments show up as a wrong number under the
// parameter's name.
TEST_F(D3dEffect, EachMatrixSemanticGetsItsOwnMatrix) {
  ASSERT_TRUE(Make(64, 64));
  ASSERT_TRUE(Load("matrices.fx", R"(
float4x4 w : World;
float4x4 wi : WorldIT;
float4x4 v : View;
float4x4 vi : ViewInverse;
float4x4 p : Projection;
float4x4 wv : WorldView;
float4x4 wvi : WorldViewIT;
float4x4 vp : ViewProjection;
float4x4 wvp : WorldViewProjection;
technique t { pass { } }
)")) << errors.GetData();
  // Every matrix a translation along x by its own number; the inverse world view comes out at -6.
  const auto projective = [](float _x) {
    matrix4x4_c m;
    m.SetIdentity();
    m.m[3][0] = _x;
    return m;
  };
  // No 7 is passed, because the inverse of the world view matrix is not an argument. Begin derives
  // it from the world view translation of 6, which gives -6.
  ASSERT_EQ(effect->Begin(0, {}, Translation(1), Translation(2), Translation(3), Translation(4), projective(5),
                          Translation(6), projective(8), projective(9), vector3_c(), 1.0f, 0.0f),
            1);
  effect->End();
  const struct {
    const char* parameter;
    float x;
  } k_cases[] = {{"w", 1}, {"wi", 2}, {"v", 3}, {"vi", 4}, {"p", 5}, {"wv", 6}, {"wvi", -6}, {"vp", 8}, {"wvp", 9}};
  for (const auto& c : k_cases) {
    D3DXMATRIX m{};
    ASSERT_EQ(effect->effect->GetMatrix(c.parameter, &m), S_OK) << c.parameter;
    EXPECT_EQ(m.m[3][0], c.x) << c.parameter;
    EXPECT_EQ(m.m[0][0], 1.0f) << c.parameter;
  }
}

TEST_F(D3dEffect, AnnotatedAndProceduralTextures) {
  ASSERT_TRUE(Make(64, 64));
  // The folder is fx\rock, so the leading ".." of the texture name leads to fx and the result is
  // fx\tex\rock.tga.
  ASSERT_TRUE(Load("fx\\rock\\x.fx", R"(
texture rock < string name = "..\\tex\\rock.tga"; >;
texture flat < string function = "gradient"; >;
texture cube < string function = "gradient"; string type = "cube"; >;
texture deep < string function = "gradient"; int depth = 8; >;
texture sized < string function = "gradient"; int width = 16; int height = 32; >;
texture broken < string function = "nothing"; >;
float4 gradient(float2 t : POSITION, float2 s : PSIZE) : COLOR { return float4(t, 0, 1); }
technique t { pass { } }
)")) << errors.GetData();
  // The file's name is resolved against the effect's folder; the missing file still gives the checkerboard.
  ASSERT_EQ(effect->textures.size(), 1u);
  // Only the texture loaded from a file is listed in textures. The procedural ones are reached
  // through their effect parameters.
  const auto* map = static_cast<const still_map_c*>(effect->textures[0].Get());
  EXPECT_STREQ(map->GetTextureDef(0)->name.GetData(), "fx\\tex\\rock.tga");
  EXPECT_NE(TextureOf("rock"), nullptr);

  // Sizes not annotated default to 64. A depth of 0 marks a texture that is not a volume.
  const struct {
    const char* parameter;
    UINT width, height, depth;
    bool cube;
  } k_cases[] = {
      {"flat", 64, 64, 0, false}, {"cube", 64, 64, 0, true}, {"deep", 64, 64, 8, false}, {"sized", 16, 32, 0, false}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.parameter);
    IDirect3DBaseTexture9* texture = TextureOf(c.parameter);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    // The concrete interface shows which kind of texture was created, and each kind has its own
    // description call.
    if (auto* volume = dynamic_cast<IDirect3DVolumeTexture9*>(texture)) {
      D3DVOLUME_DESC desc{};
      volume->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
      // The sizes are packed into one number for a single comparison: 64 x 64 x 8 becomes 64648.
      EXPECT_EQ(desc.Width * 1000 + desc.Height * 10 + desc.Depth, c.width * 1000 + c.height * 10 + c.depth);
    } else {
      EXPECT_EQ(c.depth, 0u);
      D3DSURFACE_DESC desc{};
      if (auto* cube = dynamic_cast<IDirect3DCubeTexture9*>(texture)) {
        cube->GetLevelDesc(0, &desc);
      } else {
        ASSERT_EQ(dynamic_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc), S_OK);
      }
      EXPECT_EQ(dynamic_cast<IDirect3DCubeTexture9*>(texture) != nullptr, c.cube);
      EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
      EXPECT_EQ(desc.Width * 1000 + desc.Height, c.width * 1000 + c.height);
    }
  }
  // A function that does not compile leaves its parameter alone and says why; the load goes on.
  EXPECT_EQ(TextureOf("broken"), nullptr);
  // The load succeeded, yet the error text is not empty: it names the function that could not be
  // compiled.
  EXPECT_NE(std::string(errors.GetData()).find("nothing"), std::string::npos) << errors.GetData();

  // The planar function over level 0 equals ImageMagick's gradient of texel centres.
  auto* flat = dynamic_cast<IDirect3DTexture9*>(TextureOf("flat"));
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(flat->LockRect(0, &locked, nullptr, 0), S_OK);
  std::vector<uint8_t> texels(64 * 64 * 4);
  // Copied row by row because the locked pitch may be larger than the 256 bytes of a row.
  for (int y = 0; y < 64; ++y)
    std::memcpy(&texels[size_t(y) * 256], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 256);
  flat->UnlockRect(0);
  d3d9_fixture::SavePng(GrabPath("procedural_gradient.png"), texels, 64, 64);
  // Column i is sampled at its centre, (i + 0.5) / 64, and rounded to 8 bits: column 0 gives 2 and
  // column 63 gives 253. Blue stays at the 0 of the black canvas.
  Magick(
      "convert -size 64x64 xc:black -channel R -fx 'floor((i+0.5)/64*255+0.5)/255' -channel G "
      "-fx 'floor((j+0.5)/64*255+0.5)/255' +channel -depth 8 procedural_ref.png");
  // On a 16-bit scale 257 is one step of an 8-bit channel (65535 / 255), so a texel may differ by
  // one rounding step.
  EXPECT_LE(d3d9_fixture::Compare("PAE", "procedural_gradient.png", "procedural_ref.png"), 257);
}

TEST_F(D3dEffect, EmptyOrBrokenSourceFails) {
  ASSERT_TRUE(Make(64, 64));
  // Old text is planted so that an empty result proves Load clears it. An empty source therefore
  // fails without a message.
  errors = "stale";
  EXPECT_FALSE(Load("empty.fx", ""));
  EXPECT_TRUE(errors.IsEmpty());
  EXPECT_EQ(d3d9_test::LiveObjects(d3d9_kind_effect), 0);
  EXPECT_FALSE(Load("broken.fx", "float4 a\ntechnique t { pass { } }"));
  EXPECT_STREQ(errors.GetData(), "(2,1): error: syntax error: unexpected token 'technique'\n");
  EXPECT_EQ(effect->effect, nullptr);
  EXPECT_EQ(effect->device, nullptr);
  // No technique valid on the device: an empty error text.
  d3d9_test::SetPreset(d3d9_test::caps_ps_1_1);
  // The device is made again because the new preset has to be in place when it is created.
  ASSERT_TRUE(Make(64, 64));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Load("ps20.fx",
                    "float4 ps() : COLOR { return 1; }\n"
                    "technique t { pass { PixelShader = compile ps_2_0 ps(); } }"));
  testing::internal::GetCapturedStderr();
  // Callers cannot take an empty error text as success; only the return value tells.
  EXPECT_TRUE(errors.IsEmpty()) << errors.GetData();
}

// The techniques stand in order of preference: the first needs pixel shader 2.0, the second only
// fixed-function stages and ignores the tint. Point filtering without mipmaps copies texels
// unchanged, which the exact image comparisons depend on.
const char* const k_tinted = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4 tint = {1, 0.4, 0.2, 1};
texture map < string name = "map.dds"; >;
sampler2D image = sampler_state { Texture = <map>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
struct vo { float4 p : POSITION; float2 t : TEXCOORD0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) { vo o; o.p = mul(p, wvp); o.t = t; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
technique hlsl {
  pass { CullMode = None; ZEnable = false; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); }
}
technique fixed {
  pass { CullMode = None; ZEnable = false; Lighting = false; Texture[0] = <map>; ColorOp[0] = SelectArg1;
         ColorArg1[0] = Texture; MinFilter[0] = Point; MagFilter[0] = Point; }
}
)";

// The tinted effect over a map of that name: tests that run at the same time write maps of their own names into
// the one grab folder.
std::string TintedEffect(const std::string& _map) {
  // The 7 is the length of "map.dds", so the placeholder in the source and this count must change
  // together.
  std::string source = k_tinted;
  source.replace(source.find("map.dds"), 7, _map + ".dds");
  return source;
}

class D3dEffectInterop : public D3dEffect {
 protected:
  // Draws the quad [0, 1]^2 through the effect's passes of layer 0, mapped 1:1 onto the target.
  void Draw(const std::string& _grab) {
    renderer->BeginRender();
    renderer->Clear(vector3_c(0, 0, 0), 1.0f, true, true, false);
    matrix4x4_c wvp;
    wvp.SetIdentity();
    // Maps x to 2x - 1 and y to 1 - 2y: (0, 0) goes to the top left corner (-1, 1) and (1, 1) to
    // the bottom right (1, -1).
    wvp[0][0] = 2;
    wvp[1][1] = -2;
    wvp[3][0] = -1;
    wvp[3][1] = 1;
    const int passes = Begin(0, 0, wvp);
    // The layout has to match the vertex format set below: three position floats, then one pair of
    // texture coordinates.
    struct vertex_t {
      float x, y, z, u, v;
    } const quad[4] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
    IDirect3DDevice9* device = renderer->GetDevice();
    for (int p = 0; p < passes; ++p) {
      effect->BeginPass(0, p);
      device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t));
    }
    effect->End();
    // Takes the effect's shaders off the device so that later drawing does not run through them.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // A failed assertion leaves only this helper. The calling test goes on and fails at its image
    // comparison.
    ASSERT_TRUE(renderer->Swap(true));
    renderer_fixture::Grab(*renderer, _grab);
  }
  void MakeMap() {
    // Names of their own: the scene tests write a square "map" into the same folder at the same time.
    Magick("convert rose: -crop 64x46+0+0 +repage -define dds:compression=none -define dds:mipmaps=0 effect_map.dds");
    Magick("convert effect_map.dds effect_map.png");
    // The reference applies the tint outside the renderer: 102 / 255 is the green factor 0.4 and
    // 51 / 255 the blue factor 0.2, rounded to 8 bits. A green of 200 becomes 80, and red is
    // unchanged.
    Magick(
        "convert effect_map.png -channel G -fx 'floor(u*102+0.5)/255' -channel B -fx 'floor(u*51+0.5)/255' +channel "
        "-depth 8 tinted_ref.png");
  }
};

TEST_F(D3dEffectInterop, HlslTechniqueDrawsTheTintedMapThroughALoss) {
  MakeMap();
  ASSERT_TRUE(Make(64, 46));
  // The renderer's own resource, so that its device reset reaches the effect.
  const std::string name = GrabPath("tinted.fx");
  shader_res_c* resource = renderer->CreateShader(string_c("tinted"));
  ASSERT_TRUE(renderer->LoadShader(resource, Effect(name.c_str(), TintedEffect("effect_map")), errors))
      << errors.GetData();
  // Points at a resource of the renderer while owned stays empty, so this test has to release it
  // through the renderer.
  effect = static_cast<d3d_effect_c*>(resource);
  EXPECT_STREQ(effect->technique_desc.Name, "hlsl");
  EXPECT_EQ(effect->software_processing, 0);
  Draw("effect_tinted");
  EXPECT_EQ(AE("effect_tinted.png", "tinted_ref.png"), 0);

  IDirect3DDevice9* device = renderer->GetDevice();
  d3d9_test::LoseDevice(device);
  // While the device is lost, presenting fails. Once a reset is allowed, the next Swap recovers
  // the device, and the same effect must draw the same picture without being loaded again.
  EXPECT_FALSE(renderer->Swap(true));
  d3d9_test::AllowReset(device);
  ASSERT_TRUE(renderer->Swap(true));
  Draw("effect_tinted_after_reset");
  EXPECT_EQ(AE("effect_tinted_after_reset.png", "tinted_ref.png"), 0);
  // Cleared first so that the pointer does not outlive the resource.
  effect = nullptr;
  renderer->ReleaseShader(resource);
}

TEST_F(D3dEffectInterop, PixelShader11PresetFallsBackToFixedFunction) {
  MakeMap();
  // Set before Make, since the device takes its capabilities from the preset.
  d3d9_test::SetPreset(d3d9_test::caps_ps_1_1);
  ASSERT_TRUE(Make(64, 46));
  const std::string name = GrabPath("tinted.fx");
  ASSERT_TRUE(Load(name.c_str(), TintedEffect("effect_map"))) << errors.GetData();
  EXPECT_STREQ(effect->technique_desc.Name, "fixed");
  // The fixed-function pass takes the quad's mapping from the world transform.
  D3DMATRIX world = {{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}}, identity = {};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  // Draw passes its matrix only to effect parameters, which the fixed technique does not read, so
  // the same mapping is set here as the world transform with view and projection left neutral.
  renderer->GetDevice()->SetTransform(D3DTS_WORLD, &world);
  renderer->GetDevice()->SetTransform(D3DTS_VIEW, &identity);
  renderer->GetDevice()->SetTransform(D3DTS_PROJECTION, &identity);
  Draw("effect_fixed");
  // Compared with the plain map, because this technique does not apply the tint.
  EXPECT_EQ(AE("effect_fixed.png", "effect_map.png"), 0);
}

TEST_F(D3dEffectInterop, MixedDeviceLoadsVertexShader20ForSoftware) {
  d3d9_test::SetPreset(d3d9_test::caps_mixed);
  // Lowered after the preset and before Make. Vertex shader 2.0 is then beyond the hardware, but a
  // mixed device can still run it in software.
  d3d9_test::Caps().VertexShaderVersion = D3DVS_VERSION(1, 1);
  ASSERT_TRUE(Make(64, 46));
  const effect_ref_c source = Effect("vs20.fx",
                                     "float4 vs(float4 p : POSITION) : POSITION { return p; }\n"
                                     "technique t { pass { VertexShader = compile vs_2_0 vs(); } }");
  shader_res_c* resource = renderer->CreateShader(string_c("vs20"));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(renderer->LoadShader(resource, source, errors));
  testing::internal::GetCapturedStderr();
  // The load through the renderer succeeds by switching to software processing, recorded in the
  // resource, and the device is left in that mode, as the next check shows.
  EXPECT_EQ(static_cast<d3d_effect_c*>(resource)->software_processing, 1);
  EXPECT_TRUE(d3d9_test::SoftwareVertexProcessing(renderer->GetDevice()));
  renderer->ReleaseShader(resource);
}

TEST_F(D3dEffectInterop, BrokenEffectFileIsReportedByTheRegistry) {
  ASSERT_TRUE(Make(64, 46));
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(GrabPath("broken.fx")) << "float4 tint\ntechnique t { pass { } }";
  const std::string name = GrabPath("broken.fx");
  testing::internal::CaptureStdout();
  // No source is attached to this reference, so the effect comes from the file on disk. The report
  // goes to standard output, hence the capture.
  shader_res_c* resource = renderer->DefineShader(effect_ref_c(name.c_str()), true);
  const std::string lines = testing::internal::GetCapturedStdout();
  ASSERT_NE(resource, nullptr);  // registered all the same, without an effect
  EXPECT_EQ(static_cast<d3d_effect_c*>(resource)->effect, nullptr);
  ReleaseShaderResource(resource);
  EXPECT_NE(lines.find("Could not define shader [\"" + name + "\"]"), std::string::npos) << lines;
  EXPECT_NE(lines.find("(2,1): error: syntax error: unexpected token 'technique'"), std::string::npos) << lines;
}

}  // namespace

namespace {

class ShaderSceneInterop : public scene_fixture::scene_test_c {};

// The scene's own drawing of a shader surface: the quad whose edges fall on pixels 96 and 159 at depth 12.8, drawn
// by the HLSL technique with the object's world-view-projection, is the tinted map texel for texel.
TEST_F(ShaderSceneInterop, RenderShaderDrawsTheTintedMapOneToOne) {
  ASSERT_TRUE(MakeScene());
  scene_fixture::MakeRose("shader_map");
  Magick(
      "convert shader_map.png -channel G -fx 'floor(u*102+0.5)/255' -channel B -fx 'floor(u*51+0.5)/255' +channel "
      "-alpha off -depth 8 scene_tinted_ref.png");
  const std::string name = GrabPath("scene_tinted.fx");
  auto* shader = new shader_c("tinted", Effect(name.c_str(), TintedEffect("shader_map")), renderer.get());
  ASSERT_NE(shader->GetResource(), nullptr);
  // Checked separately from the resource, which exists even when its effect failed to load.
  ASSERT_NE(static_cast<d3d_effect_c*>(shader->GetResource())->effect, nullptr);
  // The quad is 2 units wide and covers 64 pixels, so a unit is 32 pixels and half a pixel is 1 /
  // 64 = 4 / 256. Moving the quad left and up by that much lines texels up with Direct3D 9's pixel
  // centres.
  const float half_pixel = 4.0f / 256.0f;
  scene_fixture::AddObject(
      *scene,
      scene_fixture::QuadPart(-1.0f - half_pixel, -1.0f + half_pixel, 1.0f - half_pixel, 1.0f + half_pixel, 12.8f),
      scene_fixture::LitFormat(true), shader, vector3_c(0, 0, 0));
  const std::string grab = Frame("scene_shader_quad");
  // Cuts out exactly pixels 96 to 159 in both directions, the area the quad covers.
  Magick("convert " + grab + " -crop 64x64+96+96 +repage -alpha off scene_shader_crop.png");
  EXPECT_EQ(AE("scene_shader_crop.png", "scene_tinted_ref.png"), 0);
  // Outside the quad the frame stays black.
  UINT w = 0, h = 0;
  const std::vector<uint8_t> pixels = d3d9_fixture::ReadImage(GrabPath(grab), &w, &h);
  // The index below assumes rows of 256 pixels.
  ASSERT_EQ(w, 256u);
  EXPECT_EQ(pixels[(10 * 256 + 10) * 4 + 2], 0);
}

}  // namespace
