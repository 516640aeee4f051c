// Frames of 100, 1,000 and 5,000 textured, lit cubes at 640x480: prepared and drawn through scene_c::Render on the
// renderer, against the same draws (one per cube, the same matrices, vertices, texture and sampling) issued directly
// in GL on the same context, once in the cubes' grid order and once in the renderer's draw order. All sides share the
// process's heap, on large pages as a game asks for it.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "crt/heap.h"
#include "d3d9/d3d_renderer.h"
#include "d3d_renderer_bench.h"
#include "d3d9_bench_calls.h"
#include "d3d9_bench_gl.h"
#include "image/image.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"

namespace {

constexpr int k_width = 640, k_height = 480;

d3d_renderer_c& Renderer() { return d3d9_bench::BenchRenderer(k_width, k_height); }

struct vertex_t {
  float x, y, z, nx, ny, nz, u, v;
};

// 24 vertices (one quad per face) and 36 indices of a cube of half size _h.
void Cube(float _h, std::vector<vertex_t>& _vertices, std::vector<uint16_t>& _indices) {
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const float side = face % 2 ? 1.0f : -1.0f;
    const uint16_t base = uint16_t(_vertices.size());
    for (int corner = 0; corner < 4; ++corner) {
      float p[3], n[3] = {0, 0, 0};
      n[axis] = side;
      p[axis] = side * _h;
      p[(axis + 1) % 3] = (corner == 1 || corner == 2) ? _h : -_h;
      p[(axis + 2) % 3] = corner >= 2 ? _h : -_h;
      _vertices.push_back(
          {p[0], p[1], p[2], n[0], n[1], n[2], corner == 1 || corner == 2 ? 1.0f : 0.0f, corner >= 2 ? 1.0f : 0.0f});
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) _indices.push_back(uint16_t(base + i));
  }
}

// A scene of _count cubes in a square grid facing the camera, one distant light, one texture for all.
std::unique_ptr<scene_c> CubeScene(int _count) {
  d3d_renderer_c& renderer = Renderer();
  static const std::string texture = [] {
    image_c image(64, 64, bgr);
    for (size_t i = 0; i < image.Size(); ++i) image.Data()[i] = uint8_t(i * 977 >> 3);
    const std::string path = bench_scratch::Path("texture.png");
    image.Save(path.c_str());
    return path;
  }();
  auto scene = std::make_unique<scene_c>("cubes", &renderer);
  scene->SetFlags(k_render_depth_test);
  scene->SetAspect(0.75f);
  scene->SetClipPlanes(1.0f, 1000.0f);
  scene->AddCamera(new camera_c("eye"));
  light_c* sun = scene->AddLight(new light_c("sun"));
  sun->SetColor(vector3_c(1, 1, 1));
  sun->SetRotation(euler_c(0.3f, 0.4f, 0.0f));
  scene->SetAmbientColor(vector3_c(0.2f, 0.2f, 0.2f));

  std::vector<vertex_t> vertices;
  std::vector<uint16_t> indices;
  const int side = int(std::ceil(std::sqrt(float(_count))));
  const float spacing = 16.0f / float(side);
  Cube(spacing * 0.35f, vertices, indices);
  // The renderer keeps geometry by name: each count gets its own, or it would draw the cubes of another count.
  const std::string name = "cube" + std::to_string(_count);
  geometry_def_c geometry(name.c_str());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 1);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  geometry.parts.emplace_back(part);
  for (const vertex_t& v : vertices) {
    part->points.emplace_back(v.x, v.y, v.z);
    part->normals.emplace_back(v.nx, v.ny, v.nz);
    part->uv_sets[0].emplace_back(v.u, v.v);
  }
  part->indices.assign(indices.begin(), indices.end());
  for (int i = 0; i < _count; ++i) {
    auto* cube = new geom_object_c("cube", &renderer);
    mesh_c* mesh = cube->AddMesh(new mesh_c(name.c_str(), geometry, &renderer, false, false));
    auto* material = new material_c("textured", &renderer);
    material->SetFlags(k_material_lighting | k_material_smoothing);
    material->diffusion = vector3_c(0.8f, 0.8f, 0.8f);
    material->ambient = vector3_c(1, 1, 1);
    material->SetColorMap(0, texture.c_str());
    mesh->SetSurface(0, cube->AddSurface(material));
    cube->SetPosition(vector3_c((float(i % side) - float(side - 1) * 0.5f) * spacing,
                                (float(i / side) - float(side - 1) * 0.5f) * spacing * 0.75f, 30.0f));
    cube->SetRotation(euler_c(0.5f + 0.01f * float(i), 0.4f, 0.0f));
    scene->AddObject(cube);
  }
  return scene;
}

// The share of the bound frame buffer's pixels a frame drew into, so that both sides are seen to draw the same.
double DrawnShare() { return d3d9_bench::DrawnShareOfBound(k_width, k_height); }

std::string Row(const benchmark::State& _state) { return std::to_string(_state.range(0)) + " cubes"; }

// One timed frame, a call of its own so that a profiler can cut a run into frames (callgrind --dump-after=*OneFrame*).
template <class Frame>
[[gnu::noinline]] void OneFrame(Frame& _frame) {
  _frame();
}

// With BENCH_GL_CALLS set, each side prints the GL calls of one more frame after its timed ones.
template <class Frame>
void MaybePrintGlCalls(const benchmark::State& _state, const char* _side, Frame&& _frame) {
  if (std::getenv("BENCH_GL_CALLS")) d3d9_bench::PrintGlCalls(Row(_state) + ", " + _side, _frame);
}

void BM_SceneRender(benchmark::State& _state) {
  d3d_renderer_c& renderer = Renderer();
  std::unique_ptr<scene_c> scene = CubeScene(int(_state.range(0)));
  const auto scene_frame = [&] { d3d9_bench::SceneFrame(renderer, *scene); };
  scene_frame();  // compiles the programs and settles the objects, as the direct side's set-up does
  for (auto _ : _state) OneFrame(scene_frame);
  MaybePrintGlCalls(_state, "scene", scene_frame);
  _state.counters["cubes"] = double(scene->GetRenderList(0).size());
  d3d9_bench::ReportDrawn(_state, Row(_state), d3d9_bench::side_ours, DrawnShare());
}

// The direct side: in the grid order the cubes were made in, or (reordered) in the order the renderer draws them,
// nearest first, so that the two direct rows differ by the memory order of the draws alone.
void DirectGlFrames(benchmark::State& _state, d3d9_bench::side_e _side) {
  d3d_renderer_c& renderer = Renderer();  // for the context, and the draw order
  const int count = int(_state.range(0));
  std::unique_ptr<scene_c> scene = CubeScene(count);
  scene->Prepare();
  std::vector<null_object_c*> drawn = scene->GetRenderList(0);
  if (_side == d3d9_bench::side_direct_reordered) renderer.SortByDepth(scene->GetRenderList(0), drawn, 0, true);
  // The same matrices the scene draws with: each cube's view matrix and the camera's projection.
  std::vector<float> world_views;
  for (null_object_c* object : drawn) {
    const matrix4x4_c m = Matrix4x3To4x4(object->GetViewMatrix());
    world_views.insert(world_views.end(), &m.m[0][0], &m.m[0][0] + 16);
  }
  const matrix4x4_c& projection = scene->GetCurrentCamera()->GetProjection();
  // The sun's direction in camera space, as the renderer hands it to the device.
  const matrix4x3_c& sun = scene->GetFrameLights().at(0)->GetViewMatrix();
  const vector3_c light_direction = vector3_c(sun[2][0], sun[2][1], sun[2][2]).Normalized();
  const int side = int(std::ceil(std::sqrt(float(count))));
  std::vector<vertex_t> vertices;
  std::vector<uint16_t> indices;
  Cube(16.0f / float(side) * 0.35f, vertices, indices);

  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  // The texture the renderer made of the image (its mip chain, in the format it holds it) and the sampling a map
  // asks for by default: filtered, mip-mapped, wrapped.
  d3d9_bench::SceneFrame(Renderer(), *scene);
  GLint texture = 0;
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
  GLuint program = glCreateProgram();
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 1) in vec3 n; layout(location = 2) in vec2 t;
uniform mat4 wv, proj; uniform vec3 light_direction;
out vec4 vc; out vec2 vt;
void main() {
  gl_Position = proj * (wv * vec4(p, 1.0));
  vec3 normal = normalize(mat3(wv) * n);
  vc = vec4(clamp(vec3(0.2) + vec3(0.8) * max(dot(normal, -light_direction), 0.0), 0.0, 1.0), 1.0);
  vt = t; })"));
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec4 vc; in vec2 vt; uniform sampler2D s0; out vec4 o;
void main() { o = texture(s0, vt) * vc; })"));
  glLinkProgram(program);
  const GLint wv = glGetUniformLocation(program, "wv");
  GLuint vao, buffers[2];
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vertex_t)), vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vertex_t), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<void*>(24));
  const auto direct_frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "proj"), 1, GL_FALSE, &projection.m[0][0]);
    glUniform3f(glGetUniformLocation(program, "light_direction"), light_direction.x, light_direction.y,
                light_direction.z);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glBindSampler(0, sampler);
    glBindVertexArray(vao);
    for (size_t i = 0; i < world_views.size() / 16; ++i) {
      glUniformMatrix4fv(wv, 1, GL_FALSE, &world_views[i * 16]);
      glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
  };
  direct_frame();  // the driver compiles its variants of the program at the first draws
  for (auto _ : _state) OneFrame(direct_frame);
  MaybePrintGlCalls(_state, _side == d3d9_bench::side_direct ? "direct" : "direct reordered", direct_frame);
  _state.counters["cubes"] = double(world_views.size() / 16);
  d3d9_bench::ReportDrawn(_state, Row(_state), _side, DrawnShare());
  glBindSampler(0, 0);
  glDeleteSamplers(1, &sampler);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
}

void BM_DirectGl(benchmark::State& _state) { DirectGlFrames(_state, d3d9_bench::side_direct); }
void BM_DirectGlDepthOrder(benchmark::State& _state) { DirectGlFrames(_state, d3d9_bench::side_direct_reordered); }

BENCHMARK(BM_SceneRender)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGl)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGlDepthOrder)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int _argc, char** _argv) {
  // The heap a game process asks for at its start, before anything is loaded: the scene's objects on large pages.
  crt_use_large_pages(size_t(256) << 20);
  return d3d9_bench::RunDrawingBenchmarks(_argc, _argv);
}
