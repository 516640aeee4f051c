// The built-in pixel programs (and the terrain's vertex program that feeds one of them) drawn on the headless
// device: grabs against ImageMagick references and against the fixed-function path they stand in for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "d3d9/d3d_setup.h"
#include "d3d9_fixture.h"
#include "z3k/vertex_format.h"

namespace {

using d3d9_fixture::Compare;
using d3d9_fixture::GrabDir;
using d3d9_fixture::Magick;

std::vector<uint8_t> RandomImage(std::mt19937& _random, UINT _width, UINT _height) {
  std::vector<uint8_t> bgra(size_t(_width) * _height * 4);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = i % 4 == 3 ? 255 : uint8_t(byte(_random));
  return bgra;
}

std::vector<uint8_t> Flat(UINT _width, UINT _height, uint8_t _grey) {
  std::vector<uint8_t> bgra(size_t(_width) * _height * 4, _grey);
  for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
  return bgra;
}

class BuiltinPixelTest : public d3d9_fixture::device_test_c {
 protected:
  void TearDown() override {
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    setup.Release();
    if (back_buffer) back_buffer->Release();
    device_test_c::TearDown();
  }

  void Make(UINT _width, UINT _height) {
    ASSERT_TRUE(Create(_width, _height));
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer), S_OK);
    ASSERT_TRUE(setup.CreateBuiltinShaders(device, d3d_info_c::k_hardware, back_buffer, _width, _height));
    setup.SetLighting(false);
    setup.SetDepth(false, false, D3DCMP_LESSEQUAL);
    setup.SetCullMode(D3DCULL_NONE);
  }

  IDirect3DTexture9* Texture(const std::vector<uint8_t>& _bgra, UINT _width, UINT _height) {
    textures.push_back(d3d9_fixture::MakeTexture(device, _bgra, _width, _height, D3DFMT_X8R8G8B8, _width * 4));
    return textures.back();
  }

  // A random source saved as _name, stage 0 of post-processing pixel shader n: point-sampled, wrapped.
  void Source(int _shader, unsigned _seed, UINT _width, UINT _height, const std::string& _name) {
    Make(_width, _height);
    std::mt19937 random(_seed);
    const std::vector<uint8_t> source = RandomImage(random, _width, _height);
    d3d9_fixture::SavePng(GrabDir() + "/" + _name, source, _width, _height);
    setup.SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), Texture(source, _width, _height), 0, nullptr,
                          0, false);
    setup.SetPixelShader(_shader);
    setup.SetPixelShaderSampler(_shader, "image", false, false, true);
  }

  // A 1:1 screen quad over the target with eight uv sets, set i shifted by _shift[i] texels.
  void DrawScreenQuad(UINT _width, UINT _height, const float _shift[8]) {
    struct vertex_t {
      float x, y, z, rhw, uv[8][2];
    } quad[4];
    for (int k = 0; k < 4; ++k) {
      const float u = float(k & 1), v = float(k >> 1);
      quad[k] = {u * _width - 0.5f, v * _height - 0.5f, 0.5f, 1.0f, {}};
      for (int i = 0; i < 8; ++i) {
        quad[k].uv[i][0] = u + _shift[i] / float(_width);
        quad[k].uv[i][1] = v;
      }
    }
    device->SetFVF(D3DFVF_XYZRHW | 8 * D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(vertex_t)), S_OK);
  }

  IDirect3DSurface9* back_buffer = nullptr;
  d3d_setup_c setup;
  std::vector<IDirect3DTexture9*> textures;
};

TEST_F(BuiltinPixelTest, BlurAveragesTheEightCoordinateSets) {
  const UINT w = 64, h = 32;
  Source(2, 3, w, h, "blur_src.png");
  const float shift[8] = {-4, -3, -2, -1, 0, 1, 2, 3};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawScreenQuad(w, h, shift);
  const std::string grab = Grab("blur");
  Magick(
      "convert blur_src.png \\( -clone 0 -roll +4+0 \\) \\( -clone 0 -roll +3+0 \\) \\( -clone 0 -roll +2+0 \\) "
      "\\( -clone 0 -roll +1+0 \\) \\( -clone 0 -roll -1+0 \\) \\( -clone 0 -roll -2+0 \\) "
      "\\( -clone 0 -roll -3+0 \\) -evaluate-sequence mean -depth 8 blur_ref.png");
  // Ties of the mean round either way: one level.
  EXPECT_LE(Compare("PAE", grab, GrabDir() + "/blur_ref.png"), 257);
  // The average of shifted samples is not the source itself.
  EXPECT_GT(Compare("PAE", grab, GrabDir() + "/blur_src.png"), 257 * 8);
}

TEST_F(BuiltinPixelTest, GlowIsTheWeightedSymmetricKernel) {
  const UINT w = 64, h = 32;
  Source(1, 5, w, h, "glow_src.png");
  // The narrow kernel: Gaussian weights of sigma 2, normalised over the 13 taps.
  double weights[7], sum = 0;
  for (int i = 0; i < 7; ++i) sum += (i ? 2 : 1) * (weights[i] = std::exp(-i * i / 8.0));
  vector3_c weight[7];
  vector2_c delta[6];
  for (int i = 0; i < 7; ++i)
    weight[i] = vector3_c(float(weights[i] / sum), float(weights[i] / sum), float(weights[i] / sum));
  for (int k = 1; k <= 6; ++k) delta[k - 1] = vector2_c(float(k) / float(w), 0.0f);
  setup.SetPixelShaderConstant(1, "delta", delta, 6);
  setup.SetPixelShaderConstant(1, "weight", weight, 7);
  const float shift[8] = {};
  DrawScreenQuad(w, h, shift);
  const std::string grab = Grab("glow");
  std::string kernel;
  for (int i = -6; i <= 6; ++i) {
    char value[32];
    std::snprintf(value, sizeof(value), "%s%.9g", i > -6 ? "," : "", double(weight[std::abs(i)].x));
    kernel += value;
  }
  Magick("convert glow_src.png -virtual-pixel tile -morphology Convolve \"13x1: " + kernel +
         "\" -depth 8 glow_ref.png");
  EXPECT_LE(Compare("PAE", grab, GrabDir() + "/glow_ref.png"), 257);
  EXPECT_GT(Compare("PAE", grab, GrabDir() + "/glow_src.png"), 257 * 8);
}

// ---- terrain

constexpr UINT k_terrain_size = 128;
constexpr int k_grid = 16;  // grid units; a unit is 8 pixels

// Scene x to the right, z downwards on the screen: grid vertex (i, j) lands on pixel centre (8i, 8j).
matrix4x4_c TopView() {
  matrix4x4_c p;
  std::memset(&p, 0, sizeof(p));
  p.m[0][0] = 1.0f / 8.0f;
  p.m[3][0] = -1.0f;
  p.m[2][1] = -1.0f / 8.0f;
  p.m[3][1] = 1.0f;
  p.m[3][2] = 0.5f;
  p.m[3][3] = 1.0f;
  return p;
}

// Map transforms: scene (x, z) to (u, v), each map its own tiling.
matrix4x3_c MapTransform(float _scale, float _offset) {
  matrix4x3_c m;
  std::memset(&m, 0, sizeof(m));
  m.m[0][0] = _scale;
  m.m[2][1] = _scale;
  m.m[3][0] = _offset;
  m.m[3][1] = _offset * 0.5f;
  return m;
}

std::vector<uint32_t> GridIndices() {
  std::vector<uint32_t> out;
  for (int j = 0; j < k_grid; ++j)
    for (int i = 0; i < k_grid; ++i) {
      const uint32_t a = uint32_t(j * (k_grid + 1) + i), b = a + 1, c = a + k_grid + 1, d = c + 1;
      out.insert(out.end(), {a, b, c, b, d, c});
    }
  return out;
}

class TerrainProgramTest : public BuiltinPixelTest {
 protected:
  void SetUp() override {
    BuiltinPixelTest::SetUp();
    Make(k_terrain_size, k_terrain_size);
    setup.SetProjection(TopView());
    matrix4x3_c identity;
    std::memset(&identity, 0, sizeof(identity));
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
    setup.SetWorldMatrix(0, identity);
  }

  // The four maps: colour, detail_y, detail_x, detail_z.
  void SetMaps(const std::vector<uint8_t> _maps[4]) {
    for (int s = 0; s < 4; ++s) maps[s] = Texture(_maps[s], 16, 16);
  }

  // Stage s's coordinates: the camera-space position through the map's transform (the camera is the identity).
  void TexgenStage(int _stage, const stage_op_t& _colour, const stage_op_t& _alpha) {
    setup.SetTextureStage(_stage, _colour, _alpha, maps[_stage], D3DTSS_TCI_CAMERASPACEPOSITION, &transforms[_stage], 0,
                          false);
  }
  void DisableStage(int _stage) {
    setup.SetTextureStage(_stage, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, _stage, nullptr, 0, false);
  }

  // Unlit tiles carry the detail weights as colours (red x, green y, blue z, squared); facing up: green only.
  void DrawUnlit() {
    struct vertex_t {
      float p[3];
      D3DCOLOR colour;
    };
    std::vector<vertex_t> grid;
    for (int j = 0; j <= k_grid; ++j)
      for (int i = 0; i <= k_grid; ++i) grid.push_back({{float(i), 0.0f, float(j)}, 0xFF00FF00});
    setup.SetVertexFormat(0, vertex_format_t(1, 0, 0, 0, 1, 0), false);
    Draw(grid);
  }
  void DrawLit() {
    struct vertex_t {
      float p[3], n[3];
    };
    std::vector<vertex_t> grid;
    for (int j = 0; j <= k_grid; ++j)
      for (int i = 0; i <= k_grid; ++i) grid.push_back({{float(i), 0.0f, float(j)}, {0.0f, 1.0f, 0.0f}});
    setup.SetVertexFormat(12, vertex_format_t(1, 0, 0, 1, 0, 0), false);
    Draw(grid);
  }
  template <class vertex_t>
  void Draw(const std::vector<vertex_t>& _grid) {
    const std::vector<uint32_t> indices = GridIndices();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(_grid.size()), UINT(indices.size() / 3),
                                             indices.data(), D3DFMT_INDEX32, _grid.data(), sizeof(vertex_t)),
              S_OK);
  }

  // The fixed-function reference: colour map, then detail_y modulated twice.
  std::string FixedFunction(const std::string& _name) {
    setup.SetPixelShader(0);
    TexgenStage(0, stage_op_t::Select(D3DTA_TEXTURE), stage_op_t::Select(D3DTA_TEXTURE));
    TexgenStage(1, stage_op_t::Two(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT),
                stage_op_t::Two(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT));
    setup.SetSampler(0, false, true, true);
    setup.SetSampler(1, false, false, true);
    DisableStage(2);
    DrawUnlit();
    return Grab(_name);
  }

  // Pixel shader 3 or 4, the maps' samplers found by name in pixel shader 3's list.
  void PixelShaderStages(int _shader, bool _texgen) {
    setup.SetPixelShader(_shader);
    for (int s = 0; s < 4; ++s) {
      if (_texgen)
        TexgenStage(s, stage_op_t::Disable(), stage_op_t::Disable());
      else
        setup.SetTextureStage(s, stage_op_t::Disable(), stage_op_t::Disable(), maps[s], s, nullptr, 0, false);
    }
    DisableStage(4);
    // detail_y point-sampled, the others filtered: each name must reach its own stage's sampler.
    for (const char* name : {"image", "image_y", "image_x", "image_z"})
      setup.SetPixelShaderSampler(3, name, false, std::strcmp(name, "image_y") != 0, true);
  }

  void TerrainConstants(const vector3_c& _light, const vector3_c& _colour) {
    setup.SetVertexShaderConstant(12, "projection", TopView());
    setup.SetVertexShaderConstant(12, "detail_strength", vector3_c(0.5f, 1.0f, 0.75f), 1.0f);
    const char* const k_matrices[] = {"coord_matrix", "coord_matrix_y", "coord_matrix_x", "coord_matrix_z"};
    for (int s = 0; s < 4; ++s) setup.SetVertexShaderConstant(12, k_matrices[s], Matrix4x3To4x4(transforms[s]));
    setup.SetVertexShaderConstant(12, "light_pos_1", _light, 1.0f);
    setup.SetVertexShaderConstant(12, "light_color_1", _colour, 1.0f);
    setup.SetVertexShaderConstant(12, "light_range_1", 9.0f);
    setup.SetVertexShaderConstant(12, "light_atten_1", vector3_c(1.0f, 0.25f, 0.05f), 1.0f);
    setup.SetVertexShaderConstant(12, "light_pos_2", vector3_c(0.0f, 0.0f, 0.0f), 1.0f);
    setup.SetVertexShaderConstant(12, "light_color_2", vector3_c(0.0f, 0.0f, 0.0f), 1.0f);
    setup.SetVertexShaderConstant(12, "light_range_2", 0.0f);
    setup.SetVertexShaderConstant(12, "light_atten_2", vector3_c(1.0f, 0.0f, 0.0f), 1.0f);
  }

  IDirect3DTexture9* maps[4] = {};
  matrix4x3_c transforms[4] = {MapTransform(1.0f / 6.0f, 0.01f), MapTransform(1.0f / 3.0f, 0.03f),
                               MapTransform(1.0f / 4.0f, 0.05f), MapTransform(1.0f / 5.0f, 0.07f)};
};

TEST_F(TerrainProgramTest, FlatTerrainLooksLikeTheFixedFunctionPath) {
  std::mt19937 random(9);
  const std::vector<uint8_t> m[4] = {RandomImage(random, 16, 16), RandomImage(random, 16, 16),
                                     RandomImage(random, 16, 16), RandomImage(random, 16, 16)};
  SetMaps(m);
  const std::string reference = FixedFunction("terrain_ff");

  PixelShaderStages(3, true);
  DrawUnlit();
  EXPECT_LE(Compare("PAE", Grab("terrain_ps3"), reference), 257);

  // Lit tiles with black lights: the vertex program's coordinates and weights, nothing added.
  TerrainConstants(vector3_c(4.0f, 3.0f, 5.0f), vector3_c(0.0f, 0.0f, 0.0f));
  PixelShaderStages(4, false);
  DrawLit();
  EXPECT_LE(Compare("PAE", Grab("terrain_ps4"), reference), 257);
}

TEST_F(TerrainProgramTest, PointLightFollowsTheAttenuationFormula) {
  const std::vector<uint8_t> m[4] = {Flat(16, 16, 128), Flat(16, 16, 64), Flat(16, 16, 255), Flat(16, 16, 255)};
  SetMaps(m);
  const vector3_c light(6.0f, 2.0f, 9.0f), colour(0.9f, 0.6f, 0.3f);
  TerrainConstants(light, colour);
  PixelShaderStages(4, false);
  DrawLit();
  Grab("terrain_light");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  ASSERT_EQ(w, k_terrain_size);
  // colour map 128, detail_y 64: base = c * d * 2; plus c * the light's N.L / (a0 + a1 d + a2 d^2) within range 9.
  const double c = 128.0 / 255.0, base = c * (64.0 / 255.0) * 2.0;
  const double rgb[3] = {colour.x, colour.y, colour.z};
  int lit = 0, dark = 0;
  for (int j = 0; j < k_grid; ++j)
    for (int i = 0; i < k_grid; ++i) {
      const double d[3] = {light.x - i, light.y, light.z - j};
      const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double factor = dist > 9.0 ? 0.0 : (d[1] / dist) / (1.0 + 0.25 * dist + 0.05 * dist * dist);
      (factor > 0 ? lit : dark)++;
      const uint8_t* pixel = &front[(size_t(8 * j) * w + size_t(8 * i)) * 4];
      for (int k = 0; k < 3; ++k) {
        const double want = std::min(base + c * std::min(rgb[k] * factor, 1.0), 1.0) * 255.0;
        // The grab is blue, green, red.
        EXPECT_NEAR(pixel[2 - k], want, 1.0) << "vertex " << i << ", " << j << " channel " << k;
      }
    }
  EXPECT_GT(lit, 20);
  EXPECT_GT(dark, 20);
}

}  // namespace
