// Draws with shader programs that carry GLSL: what the layer adds around their bodies (fog, alpha test).
#include <iterator>
#include <string>

#include "d3d9/d3dx9.h"
#include "d3d9_fixture.h"

using namespace d3d9_fixture;

namespace {

// A quad over the whole 16 x 16 target, presented: the centre pixel (blue, green, red, alpha).
std::vector<uint8_t> DrawSquareOf16(IDirect3DDevice9* _device) {
  struct {
    float x, y, z, rhw;
  } quad[4];
  for (int k = 0; k < 4; ++k) quad[k] = {float((k >> 1) * 16), float((k & 1) * 16), 0.5f, 1};
  EXPECT_EQ(_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), S_OK) << d3d9_test::LastError();
  EXPECT_EQ(_device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(_device, &w, &h);
  if (front.size() != size_t(16 * 16 * 4)) {
    ADD_FAILURE() << "front copy of " << front.size() << " bytes";
    return std::vector<uint8_t>(4);
  }
  return {front.begin() + (8 * 16 + 8) * 4, front.begin() + (8 * 16 + 9) * 4};
}

class ShaderDrawInterop : public device_test_c {
 protected:
  void TearDown() override {
    if (device) {
      device->SetVertexShader(nullptr);
      device->SetPixelShader(nullptr);
    }
    if (vertex_shader) vertex_shader->Release();
    if (pixel_shader) pixel_shader->Release();
    vertex_shader = nullptr;
    pixel_shader = nullptr;
    device_test_c::TearDown();
  }
  void VertexShader(const std::string& _body) {
    const std::vector<DWORD> program = d3dx9::BuildProgram(D3DVS_VERSION(1, 1), {}, {}, _body);
    ASSERT_EQ(device->CreateVertexShader(program.data(), &vertex_shader), S_OK);
    device->SetVertexShader(vertex_shader);
  }
  void PixelShader(const std::string& _body) {
    const std::vector<DWORD> program = d3dx9::BuildProgram(D3DPS_VERSION(2, 0), {}, {}, _body);
    ASSERT_EQ(device->CreatePixelShader(program.data(), &pixel_shader), S_OK);
    device->SetPixelShader(pixel_shader);
  }

  IDirect3DVertexShader9* vertex_shader = nullptr;
  IDirect3DPixelShader9* pixel_shader = nullptr;
};

TEST_F(ShaderDrawInterop, VertexFogComesFromTheClipDepth) {
  ASSERT_TRUE(Create());
  VertexShader("void main() { gl_Position = vec4(a_position.xy, 0.0, a_position.z); }");
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGSTART, FloatState(2.0f));
  device->SetRenderState(D3DRS_FOGEND, FloatState(10.0f));
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  device->SetVertexDeclaration(declaration);
  const struct {
    float w, fog;
  } k_cases[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, 0.75f}, {6.0f, 0.5f}, {10.0f, 0.0f}, {12.0f, 0.0f}};
  std::vector<float> vertices;
  for (const auto& c : k_cases) vertices.insert(vertices.end(), {0.25f, -0.5f, c.w});
  const auto out = d3d9_test::RunVertexStage(device, vertices.data(), UINT(std::size(k_cases)), 12);
  ASSERT_EQ(out.size(), std::size(k_cases)) << d3d9_test::LastError();
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].specular[3], k_cases[i].fog, 1e-6) << "w " << k_cases[i].w;
    EXPECT_FLOAT_EQ(out[i].clip[3], k_cases[i].w);
  }
  // Without fog the specular alpha reads 1.
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  const auto unfogged = d3d9_test::RunVertexStage(device, vertices.data(), 1, 12);
  ASSERT_EQ(unfogged.size(), 1u) << d3d9_test::LastError();
  EXPECT_EQ(unfogged[0].specular[3], 1.0f);
  device->SetVertexDeclaration(nullptr);
  declaration->Release();
}

// Register ranges that leave the files are refused, also where the end passes 2^32.
TEST_F(ShaderDrawInterop, ConstantsOutsideTheRegisterFilesAreRefused) {
  ASSERT_TRUE(Create(8, 8));
  const float values[4] = {1, 2, 3, 4};
  const struct {
    bool pixel;
    UINT first, count;
    HRESULT result;
  } k_cases[] = {{false, 255, 1, S_OK},
                 {false, 256, 1, D3DERR_INVALIDCALL},
                 {false, ~0u, 1, D3DERR_INVALIDCALL},
                 {false, 1, ~0u, D3DERR_INVALIDCALL},
                 {true, 31, 1, S_OK},
                 {true, ~0u, 1, D3DERR_INVALIDCALL}};
  for (const auto& c : k_cases) {
    const HRESULT r = c.pixel ? device->SetPixelShaderConstantF(c.first, values, c.count)
                              : device->SetVertexShaderConstantF(c.first, values, c.count);
    EXPECT_EQ(r, c.result) << c.pixel << " " << c.first << " " << c.count;
  }
  EXPECT_EQ(d3d9_test::VertexConstant(device, 255), std::vector<float>(values, values + 4));
}

TEST_F(ShaderDrawInterop, PixelShaderOutputIsFoggedThenAlphaTested) {
  ASSERT_TRUE(Create(64, 32));
  // Green; its alpha from register 0.
  PixelShader("void main() { o_colour = vec4(0.0, 1.0, 0.0, pc[0].x); }");
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  device->SetRenderState(D3DRS_ALPHAREF, 128);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_SPECULAR);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Pre-transformed vertices carry the fog factor in their specular alpha: 128 of 255 is left of the colour.
  for (int half = 0; half < 2; ++half) {
    const float alpha[4] = {half ? 0.25f : 1.0f, 0, 0, 0};
    device->SetPixelShaderConstantF(0, alpha, 1);
    struct {
      float x, y, z, rhw;
      D3DCOLOR specular;
    } quad[4];
    for (int k = 0; k < 4; ++k)
      quad[k] = {float(half * 32 + (k & 1) * 32) - 0.5f, float((k >> 1) * 32) - 0.5f, 0.5f, 1.0f, 0x80000000};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), S_OK);
  }
  Grab("shader_fog");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  ASSERT_EQ(front.size(), size_t(64 * 32 * 4));
  const uint8_t* fogged = &front[(16 * 64 + 16) * 4];
  EXPECT_NEAR(fogged[2], 127, 1);  // red: the fog's share
  EXPECT_NEAR(fogged[1], 128, 1);  // green: the shader's
  EXPECT_EQ(fogged[0], 0);
  // Alpha 0.25 fails the test: the clear colour stays.
  const uint8_t* cut = &front[(16 * 64 + 48) * 4];
  EXPECT_EQ(cut[0] | cut[1] | cut[2], 0);
}

// Each program keeps the registers it was last sent: one drawn after another changed them must be sent them again,
// and states every draw reads (culling here) change nothing of that.
TEST_F(ShaderDrawInterop, ProgramsTakeTheRegistersOfTheirOwnDraw) {
  ASSERT_TRUE(Create(64, 16));
  IDirect3DPixelShader9* shaders[2] = {};
  const char* const k_bodies[2] = {"void main() { o_colour = pc[0]; }", "void main() { o_colour = pc[0].bgra; }"};
  for (int i = 0; i < 2; ++i) {
    const std::vector<DWORD> program = d3dx9::BuildProgram(D3DPS_VERSION(2, 0), {}, {}, k_bodies[i]);
    ASSERT_EQ(device->CreatePixelShader(program.data(), &shaders[i]), S_OK);
  }
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetFVF(D3DFVF_XYZRHW);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Per column of 16 pixels: the program, its register, the culling, and the pixel expected (blue, green, red).
  const struct {
    int shader;
    float colour[4];
    DWORD cull;
    uint8_t expected[3];
  } k_columns[] = {{0, {1, 0, 0, 1}, D3DCULL_NONE, {0, 0, 255}},
                   {0, {0, 1, 0, 1}, D3DCULL_CW, {0, 255, 0}},
                   {1, {1, 0, 0, 1}, D3DCULL_NONE, {255, 0, 0}},
                   {0, {1, 0, 0, 1}, D3DCULL_CW, {0, 0, 255}}};
  for (int c = 0; c < 4; ++c) {
    device->SetPixelShader(shaders[k_columns[c].shader]);
    device->SetPixelShaderConstantF(0, k_columns[c].colour, 1);
    device->SetRenderState(D3DRS_CULLMODE, k_columns[c].cull);
    struct {
      float x, y, z, rhw;
    } quad[4];
    // Wound counter-clockwise on the screen: culling clockwise faces keeps it.
    for (int k = 0; k < 4; ++k) quad[k] = {float(c * 16 + (k >> 1) * 16) - 0.5f, float((k & 1) * 16) - 0.5f, 0.5f, 1};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), S_OK);
  }
  Grab("shader_registers");
  UINT w = 0, h = 0;
  const std::vector<uint8_t> front = d3d9_test::ReadFront(device, &w, &h);
  ASSERT_EQ(front.size(), size_t(64 * 16 * 4));
  for (int c = 0; c < 4; ++c)
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_EQ(front[(8 * 64 + c * 16 + 8) * 4 + size_t(channel)], k_columns[c].expected[channel])
          << "column " << c << ", channel " << channel;
  device->SetPixelShader(nullptr);
  for (IDirect3DPixelShader9* shader : shaders) shader->Release();
}

// A shader made again from the body of one released before (the next level's copy of an effect) draws with the
// program built for the first: programs are not built anew, and so not kept anew, for every copy.
TEST_F(ShaderDrawInterop, ShaderMadeAgainReusesItsProgram) {
  ASSERT_TRUE(Create(16, 16));
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetFVF(D3DFVF_XYZRHW);
  const float k_green[4] = {0, 1, 0, 1};
  device->SetPixelShaderConstantF(0, k_green, 1);
  const std::string k_vertex = "void main() { gl_Position = vec4(a_position.xy / 8.0 - 1.0, 0.5, 1.0); }";
  // Made twice alike, then with a pixel body of its own: the programs each draw adds, and its centre pixel's green.
  const struct {
    const char* pixel;
    int added;
    uint8_t green;
  } k_makes[] = {{"void main() { o_colour = pc[0]; }", 1, 255},
                 {"void main() { o_colour = pc[0]; }", 0, 255},
                 {"void main() { o_colour = pc[0].grba; }", 1, 0}};
  for (const auto& make : k_makes) {
    SCOPED_TRACE(make.pixel);
    VertexShader(k_vertex);
    PixelShader(make.pixel);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const int programs = d3d9_test::ProgramCount(device);
    std::vector<uint8_t> centre;
    ASSERT_NO_FATAL_FAILURE(centre = DrawSquareOf16(device));
    EXPECT_EQ(d3d9_test::ProgramCount(device), programs + make.added);
    EXPECT_EQ(centre[1], make.green);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vertex_shader->Release();
    pixel_shader->Release();
    vertex_shader = nullptr;
    pixel_shader = nullptr;
  }
}

// A device made after another was released (the menu's after a level's, the next level's) draws with the programs
// the first built, sent its own registers.
TEST_F(ShaderDrawInterop, DeviceMadeAgainFindsTheProgramsOfTheLast) {
  const float k_colours[2][4] = {{0, 1, 0, 1}, {1, 0, 0, 1}};
  const uint8_t k_expected[2][3] = {{0, 255, 0}, {0, 0, 255}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Create(16, 16));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetFVF(D3DFVF_XYZRHW);
    VertexShader("void main() { gl_Position = vec4(a_position.xy / 8.0 - 1.0, 0.25, 1.0); }");
    PixelShader("void main() { o_colour = pc[0].rgba; }");
    device->SetPixelShaderConstantF(0, k_colours[round], 1);
    const int built = d3d9_test::ProgramsBuilt();
    std::vector<uint8_t> centre;
    ASSERT_NO_FATAL_FAILURE(centre = DrawSquareOf16(device));
    if (round == 1) {
      EXPECT_EQ(d3d9_test::ProgramsBuilt(), built);
    }
    EXPECT_EQ(d3d9_test::ProgramCount(device), 1);
    for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(centre[size_t(channel)], k_expected[round][channel]);
    TearDown();
  }
}

}  // namespace
