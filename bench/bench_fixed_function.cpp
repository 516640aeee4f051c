// One 640x480 frame of 10,000 lit, textured untransformed triangles (two directional and two point lights, two texture
// stages) with read-back: through the Direct3D 9 stand-in's generated program and through a hand-written GLSL program
// issued directly in GL on the same context. Also the cost of a program-cache miss.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"
#include "d3d9_bench_gl.h"

namespace {

constexpr UINT k_width = 640, k_height = 480;
constexpr int k_triangles = 10000;

// 32 bytes without padding, ordered as the vertex format requires. The GL attribute offsets 12 and
// 24 depend on this layout.
struct vertex_t {
  float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD k_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

std::vector<vertex_t> Triangles() {
  std::vector<vertex_t> v;
  uint32_t seed = 1;
  // Returns 15 bits of the generator scaled to 0 to 1. The first call yields 41 / 32767, about
  // 0.00125, so the first x is about -0.898. The fixed seed gives both sides the same triangles.
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return float((seed >> 16) & 0x7FFF) / 32767.0f;
  };
  for (int i = 0; i < k_triangles; ++i) {
    // The ranges leave room for the 0.1 edges added below: x ends at 1.0 at most and y at -1.0 at
    // least, so no triangle leaves the screen.
    const float x = next() * 1.8f - 0.9f, y = next() * 1.8f - 0.9f, z = next() * 0.8f - 0.4f;
    v.push_back({x, y, z, 0, 0, -1, 0, 0});
    v.push_back({x + 0.1f, y, z, 0.3f, 0, -0.95f, 1, 0});
    v.push_back({x, y - 0.1f, z, 0, 0.3f, -0.95f, 0, 1});
  }
  return v;
}

// Leaves x and y alone and maps z to 0.5 * z + 0.5, so the depths from -0.4 to 0.4 become 0.3 to
// 0.7, inside Direct3D's range of 0 to 1.
constexpr D3DMATRIX k_ortho = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}}};

// The stand-in with the lit, two-stage states of the frame.
struct stand_in_t : d3d9_bench::stand_in_t {
  stand_in_t() : d3d9_bench::stand_in_t(k_width, k_height) {
    device->SetTransform(D3DTS_PROJECTION, &k_ortho);
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&m);
    for (DWORD i = 0; i < 4; ++i) {
      D3DLIGHT9 l{};
      // Lights 0 and 1 are directional and 2 and 3 are point lights; the GLSL loops split at the
      // same index.
      l.Type = i < 2 ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;
      l.Diffuse = {0.4f, 0.3f + 0.1f * float(i), 0.5f, 1};
      l.Direction = {0.2f * float(i), -0.3f, 1};
      l.Position = {float(i) - 1.5f, 0.5f, -1};
      // No vertex is as far as 10 from a point light, so the range never cuts one off and the GLSL
      // can do without a range test.
      l.Range = 10;
      l.Attenuation0 = 1;
      // With the constant term this gives 1 / (1 + 0.5 * r), so a vertex at distance 2 receives
      // half the light.
      l.Attenuation1 = 0.5f;
      device->SetLight(i, &l);
      device->LightEnable(i, 1);
    }
    for (DWORD s = 0; s < 2; ++s) {
      device->SetTexture(s, texture);
      device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
      // The vertices carry a single uv set, so stage 1 is pointed at set 0 instead of its default,
      // set 1.
      device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
    }
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
};

void BM_StandIn(benchmark::State& _state) {
  stand_in_t s;
  const std::vector<vertex_t> triangles = Triangles();
  d3d9_test::ResetCallCounts(s.device);
  // Taken before the loop so the counter shows only the programs generated while drawing frames.
  const int programs = d3d9_test::ProgramCount(s.device);
  for (auto _ : _state) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    s.device->SetFVF(k_fvf);
    // The vertices are passed from client memory on each draw: 30,000 of 32 bytes, or 960,000
    // bytes a frame.
    s.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, k_triangles, triangles.data(), sizeof(vertex_t));
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
    s.device->GetFrontBufferData(0, s.grab);
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  _state.counters["programs"] = double(d3d9_test::ProgramCount(s.device) - programs);
  d3d9_bench::ReportDrawn(_state, "lit triangles", d3d9_bench::side_ours,
                          d3d9_bench::DrawnShareOf(s.grab, k_width, k_height));
}

void BM_DirectGl(benchmark::State& _state) {
  stand_in_t s;  // for the context only
  const std::vector<vertex_t> triangles = Triangles();
  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  const GLuint framebuffer = frame.framebuffer, texture = frame.texture;
  GLuint buffer, vao, program = glCreateProgram();
  // The shift by 1/640 and 1/480 is half a pixel, as clip space spans 2 units over the width and
  // height; it accounts for Direct3D 9 placing pixel centres at whole coordinates. Lighting is
  // summed per vertex and clamped to 1 before interpolation, as in the fixed-function pipeline.
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 11) in vec3 n; layout(location = 3) in vec2 t;
uniform vec3 ld[4], lp[4], lc[4];
out vec4 vc; out vec2 vt;
void main() {
  gl_Position = vec4(p.x + 1.0 / 640.0, p.y - 1.0 / 480.0, p.z * 0.5 + 0.5, 1.0);
  vec3 c = vec3(0.0);
  for (int i = 0; i < 2; ++i) c += lc[i] * max(dot(n, -ld[i]), 0.0);
  for (int i = 2; i < 4; ++i) {
    vec3 d = lp[i] - p; float r = length(d);
    c += lc[i] * max(dot(n, d / r), 0.0) / (1.0 + 0.5 * r);
  }
  vc = vec4(clamp(c, 0.0, 1.0), 1.0); vt = t; })"));
  // Follows the stage order: stage 0 modulates the lit colour and stage 1 modulates that result.
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec4 vc; in vec2 vt; uniform sampler2D s0, s1; out vec4 o;
void main() { o = texture(s1, vt) * (texture(s0, vt) * vc); })"));
  glLinkProgram(program);
  glUseProgram(program);
  // Only s1 needs a unit, because a sampler uniform starts at 0.
  glUniform1i(glGetUniformLocation(program, "s1"), 1);
  // Directions are given at about unit length, since the shader does not normalise them: (0, -0.3,
  // 1) becomes roughly (0, -0.29, 0.96). The entries of the point lights are zero and never read,
  // as are the first two positions below.
  const float ld[12] = {0, -0.29f, 0.96f, 0.2f, -0.29f, 0.94f, 0, 0, 0, 0, 0, 0};
  const float lp[12] = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, -1, 1.5f, 0.5f, -1};
  // Green follows 0.3 + 0.1 * i from the device's lights: 0.3, 0.4, 0.5 and 0.6.
  const float lc[12] = {0.4f, 0.3f, 0.5f, 0.4f, 0.4f, 0.5f, 0.4f, 0.5f, 0.5f, 0.4f, 0.6f, 0.5f};
  glUniform3fv(glGetUniformLocation(program, "ld"), 4, ld);
  glUniform3fv(glGetUniformLocation(program, "lp"), 4, lp);
  glUniform3fv(glGetUniformLocation(program, "lc"), 4, lc);
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &buffer);
  std::vector<uint8_t> pixels(k_width * k_height * 4);
  for (auto _ : _state) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    // Depth writes must be on before the clear, because glClear respects the depth mask.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    for (GLuint unit = 0; unit < 2; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, texture);
      glBindSampler(unit, 0);
    }
    glBindVertexArray(vao);
    // glVertexAttribPointer records the buffer bound at the time of the call, so the binding has
    // to precede the attribute setup.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Uploaded again every frame to match the device side, which also passes its vertices with
    // each draw.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(vertex_t)), triangles.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vertex_t), nullptr);
    glEnableVertexAttribArray(11);
    glVertexAttribPointer(11, 3, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<void*>(24));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(triangles.size()));
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  d3d9_bench::ReportDrawn(_state, "lit triangles", d3d9_bench::side_direct,
                          d3d9_bench::Drawn(pixels.data(), k_width * 4, k_width, k_height));
  glDeleteProgram(program);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
}

// Each iteration draws one triangle with light types never used before, so the program is generated anew.
void BM_CacheMiss(benchmark::State& _state) {
  stand_in_t s;
  const std::vector<vertex_t> triangles = Triangles();
  s.device->SetFVF(k_fvf);
  DWORD combination = 0;
  for (auto _ : _state) {
    ++combination;
    for (DWORD i = 0; i < 8; ++i) {
      D3DLIGHT9 l{};
      // Each light takes two bits of the counter, where 0 means off. Combination 6 is binary 0110:
      // light 0 has type 2, a spot light, light 1 has type 1, a point light, and the others are
      // off. All eight lights are rewritten each time, so nothing remains from the constructor or
      // the previous iteration.
      const DWORD type = (combination >> (i * 2)) & 3;
      // A light that is off still gets a valid type, as 0 is not a D3DLIGHTTYPE value.
      l.Type = type ? D3DLIGHTTYPE(type) : D3DLIGHT_POINT;
      l.Range = 1;
      l.Attenuation0 = 1;
      s.device->SetLight(i, &l);
      s.device->LightEnable(i, type != 0);
    }
    s.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangles.data(), sizeof(vertex_t));
    glFinish();
  }
  _state.counters["programs"] = double(d3d9_test::ProgramCount(s.device));
}

BENCHMARK(BM_StandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count keeps the combinations at 1 to 200, so none repeats within a run and finds its
// program already made.
BENCHMARK(BM_CacheMiss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int _argc, char** _argv) { return d3d9_bench::RunDrawingBenchmarks(_argc, _argv); }
