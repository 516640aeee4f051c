// One 640x480 frame of 10,000 textured pre-transformed triangles with read-back: through the Direct3D 9 stand-in
// and directly in GL on the same context, so the cost of the layer shows as the ratio of the two.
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

// The order follows the vertex format set in BM_StandIn: position and rhw in 16 bytes, colour at
// 16, texture coordinates at 20, 28 bytes in all. BM_DirectGl repeats these offsets by hand, so a
// changed field has to be changed there too.
struct vertex_t {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

std::vector<vertex_t> Triangles() {
  std::vector<vertex_t> v;
  uint32_t seed = 1;
  // A linear congruential generator that wraps at 32 bits and returns bits 16 to 30 scaled to
  // 0..1. From seed 1 the first state is 2745024, giving 41 / 32767. The fixed seed hands both
  // benchmarks the same triangles.
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return float((seed >> 16) & 0x7FFF) / 32767.0f;
  };
  for (int i = 0; i < k_triangles; ++i) {
    // The margin of 40 keeps each triangle within the frame: x is at most 600, so x + 40 reaches
    // 640 at most.
    const float x = next() * (k_width - 40), y = next() * (k_height - 40), z = next();
    v.push_back({x, y, z, 1, 0xFFFFFFFF, 0, 0});
    v.push_back({x + 40, y, z, 1, 0xFFFFFFFF, 1, 0});
    v.push_back({x, y + 40, z, 1, 0xFFFFFFFF, 0, 1});
  }
  return v;
}

using stand_in_t = d3d9_bench::stand_in_t;

void BM_StandIn(benchmark::State& _state) {
  stand_in_t s(k_width, k_height);
  const std::vector<vertex_t> triangles = Triangles();
  for (auto _ : _state) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    s.device->SetTexture(0, s.texture);
    s.device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    s.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, k_triangles, triangles.data(), sizeof(vertex_t));
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
    // Reads the frame back after Present, as glReadPixels does on the direct side, so both timings
    // include waiting for the drawing.
    s.device->GetFrontBufferData(0, s.grab);
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  d3d9_bench::ReportDrawn(_state, "triangles", d3d9_bench::side_ours,
                          d3d9_bench::DrawnShareOf(s.grab, k_width, k_height));
}

void BM_DirectGl(benchmark::State& _state) {
  stand_in_t s(k_width, k_height);  // for the context only
  const std::vector<vertex_t> triangles = Triangles();
  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  const GLuint framebuffer = frame.framebuffer, texture = frame.texture;
  GLuint buffer, vao, program = glCreateProgram();
  // The vertex shader turns pixel positions into clip space. It multiplies by w, the inverse of
  // rhw, because the hardware divides by it again. The added 0.5 moves Direct3D 9's whole-number
  // pixel centres to GL's half positions, and y is flipped. The literals 640 and 480 have to match
  // k_width and k_height.
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec4 p; layout(location = 1) in vec4 c; layout(location = 3) in vec2 t;
out vec4 vc; out vec2 vt;
void main() { float w = 1.0 / p.w;
  gl_Position = vec4(((p.x + 0.5) / 640.0 * 2.0 - 1.0) * w, (1.0 - (p.y + 0.5) / 480.0 * 2.0) * w, p.z * w, w);
  vc = c; vt = t; })"));
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;
void main() { o = texture(s, vt) * vc; })"));
  glLinkProgram(program);
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &buffer);
  std::vector<uint8_t> pixels(k_width * k_height * 4);
  for (auto _ : _state) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    // The depth mask also governs glClear: with it off, the depth buffer would keep the last
    // frame's values.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With no sampler object bound, the texture's own filtering and wrapping settings apply.
    glBindSampler(0, 0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Uploaded again every frame, to match DrawPrimitiveUP, which takes its vertices from the
    // caller's memory on each call.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(vertex_t)), triangles.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(vertex_t), nullptr);
    glEnableVertexAttribArray(1);
    // A D3DCOLOR lies in memory as blue, green, red, alpha; GL_BGRA puts the channels back in
    // order and requires the normalised form.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(vertex_t), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<void*>(20));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(triangles.size()));
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  d3d9_bench::ReportDrawn(_state, "triangles", d3d9_bench::side_direct,
                          d3d9_bench::Drawn(pixels.data(), k_width * 4, k_width, k_height));
  glDeleteProgram(program);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
}

// Wall-clock time, because work done by the GPU would not show in this thread's processor time.
BENCHMARK(BM_StandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int _argc, char** _argv) { return d3d9_bench::RunDrawingBenchmarks(_argc, _argv); }
