// 1,000 textured quads in a 640x480 frame, each drawn as its own mesh with one HLSL effect (its matrix set by
// semantic, begun, its pass started, ended), with read-back: through the effect resource on the Direct3D 9 stand-in,
// and the same GLSL draws issued directly in GL on the same context. Also the load of a three-technique effect.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "core/matrix.h"
#include "d3d9/d3d_effect.h"
#include "d3d9_bench_gl.h"
#include "d3d_renderer_bench.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/shader.h"

namespace {

// Compares three ways of drawing the same grid of small textured quads: one effect begin and end
// per quad, the effect begun once with only matrix registers rewritten, and plain GL. Each of
// these frames clears, draws, shows the result and reads it back, so GPU work is included in the
// time. A fourth benchmark sends a similar grid through the scene and its shader surfaces, and a
// fifth loads the effect repeatedly. The device and GL variants take their matrices from
// Placement, and their "drawn" counters let the pictures be compared.
constexpr UINT k_width = 640, k_height = 480;
// 1,000 meshes in 40 columns make the 25 rows that Placement divides by.
constexpr int k_meshes = 1000, k_columns = 40;

// Only the first technique is drawn, as the frames call Begin with technique 0; the other two add
// work to the load benchmark. Nothing here sets tint, so the effect draws with its initial value,
// which the GL variant has to repeat by hand.
const char* const k_effect = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4 tint = {1, 0.4, 0.2, 1};
texture map;
sampler2D image = sampler_state { Texture = <map>; MinFilter = Point; MagFilter = Point; };
struct vo { float4 p : POSITION; float2 t : TEXCOORD0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) { vo o; o.p = mul(p, wvp); o.t = t; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
float4 plain(float2 t : TEXCOORD0) : COLOR { return tint; }
technique full {
  pass { CullMode = None; ZEnable = false; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); }
}
technique flat { pass { CullMode = None; VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_2_0 plain(); } }
technique fixed { pass { Texture[0] = <map>; } }
)";

// 20 bytes without padding, in the order D3DFVF_XYZ | D3DFVF_TEX1 prescribes. The GL attribute
// setup relies on the uv pair starting at byte 12.
struct vertex_t {
  float x, y, z, u, v;
};

// Mesh i is a unit quad moved onto cell i of a 40 x 25 grid of the target.
matrix4x4_c Placement(int _i) {
  matrix4x4_c m;
  m.SetIdentity();
  // A cell is 2 / 40 = 0.05 wide and 2 / 25 = 0.08 high in clip space. The negative y scale makes
  // the quad extend downwards from its cell's top edge.
  m.m[0][0] = 2.0f / k_columns;
  m.m[1][1] = -2.0f / 25;
  // The offset sits in row 3 because positions are multiplied as row vectors. Mesh 41 is in column
  // 1 of row 1, so its top left corner goes to x = -1 + 0.05 = -0.95 and y = 1 - 0.08 = 0.92.
  m.m[3][0] = -1.0f + 2.0f * float(_i % k_columns) / k_columns;
  m.m[3][1] = 1.0f - 2.0f * float(_i / k_columns) / 25;
  return m;
}

effect_ref_c Effect() {
  effect_ref_c effect("bench.fx");
  effect.SetSource(new string_c(k_effect));
  return effect;
}

double Drawn(const uint8_t* _bgra, size_t _pitch) { return d3d9_bench::Drawn(_bgra, _pitch, k_width, k_height); }

// The same frame with the effect's programs set once and only the matrix registers written per mesh: what the
// device's draws cost without the effect's work.
void MeshFrames(benchmark::State& _state, bool _through_effect) {
  d3d9_bench::stand_in_t s(k_width, k_height);
  d3d_effect_c effect(string_c("bench"));
  string_c errors;
  // A failed load ends the benchmark here, before the vertex and index buffers exist, so there is
  // nothing of those to release.
  if (!effect.Load(s.device, nullptr, Effect(), false, errors)) {
    _state.SkipWithError(errors.GetData());
    return;
  }
  effect.effect->SetTexture("map", s.texture);
  const vertex_t quad[4] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
  std::vector<vertex_t> vertices;
  // The quad is repeated once per mesh although the copies are equal, so each draw addresses
  // vertices of its own.
  for (int i = 0; i < k_meshes; ++i) vertices.insert(vertices.end(), quad, quad + 4);
  // One set of six indices serves all meshes, since the base vertex of the draw shifts it: mesh 10
  // reads vertices 40 to 43.
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  IDirect3DVertexBuffer9* vb = d3d9_bench::FilledVertexBuffer(s.device, vertices.data(),
                                                               vertices.size() * sizeof(vertex_t), D3DPOOL_MANAGED);
  IDirect3DIndexBuffer9* ib =
      d3d9_bench::FilledIndexBuffer(s.device, indices, sizeof(indices), D3DFMT_INDEX16, D3DPOOL_MANAGED);
  std::vector<matrix4x4_c> placements;
  for (int i = 0; i < k_meshes; ++i) placements.push_back(Placement(i));
  matrix4x3_c identity;
  identity.SetIdentity();
  matrix4x4_c identity4;
  identity4.SetIdentity();
  const std::vector<const matrix4x3_c*> bones;
  for (auto _ : _state) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    s.device->SetStreamSource(0, vb, 0, sizeof(vertex_t));
    s.device->SetIndices(ib);
    s.device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // Without per-mesh effect work, technique and pass are started once per frame. The identity
    // passed as the last matrix is only a placeholder, as the loop below writes registers 0 to 3
    // before each draw.
    if (!_through_effect) {
      effect.Begin(0, bones, identity, identity, identity, identity, identity4, identity, identity4, identity4,
                   vector3_c(), 1.0f, 0.0f);
      effect.BeginPass(0, 0);
    }
    // _through_effect is part of both loop conditions, so exactly one of the two loops draws.
    for (int i = 0; _through_effect && i < k_meshes; ++i) {
      // The matrix travels with Begin, so each mesh needs its own Begin and End even though
      // nothing else changes.
      const int passes = effect.Begin(0, bones, identity, identity, identity, identity, identity4, identity, identity4,
                                      placements[size_t(i)], vector3_c(), 1.0f, 0.0f);
      for (int p = 0; p < passes; ++p) {
        effect.BeginPass(0, p);
        // Base vertex i * 4, four vertices from index 0, and two triangles starting at the first
        // index.
        s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
      }
      effect.End();
    }
    for (int i = 0; !_through_effect && i < k_meshes; ++i) {
      // The program reads the matrix's columns from registers 0 to 3.
      matrix4x4_c columns;
      // After transposing, each group of four floats is one column of the placement. For mesh 41
      // register 0 receives (0.05, 0, 0, -0.95), whose dot product with the position is the clip
      // x.
      columns.SetTranspose(placements[size_t(i)]);
      s.device->SetVertexShaderConstantF(0, columns.GetData(), 4);
      s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
    }
    // Closes the single Begin of the device variant; the effect variant has already ended each of
    // its own.
    if (!_through_effect) effect.End();
    // Present has to come first, because the grab reads the front buffer and would otherwise miss
    // the frame just drawn.
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
    s.device->GetFrontBufferData(0, s.grab);
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  D3DLOCKED_RECT locked;
  if (s.grab->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    // Rows in the locked surface may be longer than the picture, so the pitch comes from the lock
    // and not from the width. Only the last frame is examined.
    _state.counters["drawn"] = Drawn(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch));
    s.grab->UnlockRect();
  }
  // Shaders, stream and indices are unbound first, so the device no longer refers to them when the
  // effect and buffers are released.
  s.device->SetVertexShader(nullptr);
  s.device->SetPixelShader(nullptr);
  s.device->SetStreamSource(0, nullptr, 0, 0);
  s.device->SetIndices(nullptr);
  effect.Release();
  ib->Release();
  vb->Release();
}

void BM_EffectMeshes(benchmark::State& _state) { MeshFrames(_state, true); }
void BM_DeviceMeshes(benchmark::State& _state) { MeshFrames(_state, false); }

// Direct3D's clip depth to GL's is folded into the program here.
const char* const k_vertex_source = R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 3) in vec2 t;
uniform mat4 wvp; out vec2 vt;
void main() {
  vec4 clip = vec4(p, 1.0) * wvp;
  gl_Position = vec4(clip.xy, clip.z * 2.0 - clip.w, clip.w);
  vt = t;
})";

// The sampler uniform is never assigned and keeps its initial value 0, which is why the frame
// binds its texture to unit 0.
const char* const k_fragment_source = R"(#version 330 core
in vec2 vt; uniform sampler2D s; uniform vec4 tint; out vec4 o;
void main() { o = texture(s, vt) * tint; })";

void BM_DirectGl(benchmark::State& _state) {
  d3d9_bench::stand_in_t s(k_width, k_height);  // for the context only
  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  // The frame is shown before it is read, as the device's present copies its back buffer to the front one that the
  // grab reads: a program that shows its frames pays that copy too.
  const d3d9_bench::direct_frame_t shown(k_width, k_height);
  GLuint program = glCreateProgram();
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, k_vertex_source));
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, k_fragment_source));
  glLinkProgram(program);
  glUseProgram(program);
  // glUniform writes to the program in use, so this must follow glUseProgram. The values repeat
  // the effect's initial tint.
  glUniform4f(glGetUniformLocation(program, "tint"), 1.0f, 0.4f, 0.2f, 1.0f);
  const GLint wvp = glGetUniformLocation(program, "wvp");
  const vertex_t quad[4] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
  std::vector<vertex_t> vertices;
  for (int i = 0; i < k_meshes; ++i) vertices.insert(vertices.end(), quad, quad + 4);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  GLuint buffers[2], vao;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(vertex_t)), vertices.data(), GL_STATIC_DRAW);
  // The element array binding is recorded in the bound vertex array object, so binding the object
  // in the frame loop brings the indices back too.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(vertex_t), nullptr);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(vertex_t), reinterpret_cast<const void*>(12));
  std::vector<matrix4x4_c> placements;
  for (int i = 0; i < k_meshes; ++i) placements.push_back(Placement(i));
  std::vector<uint8_t> pixels(k_width * k_height * 4);
  for (auto _ : _state) {
    // The state the draw depends on is set again each frame, so the frame does not rely on what
    // the context held before. This binding sets both the draw and the read framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    // A bound sampler object would override the texture's own filtering, so unit 0 is cleared of
    // one.
    glBindSampler(0, 0);
    glBindVertexArray(vao);
    for (int i = 0; i < k_meshes; ++i) {
      // GL_TRUE makes GL read the matrix row by row as it lies in memory; the shader then
      // multiplies with the vector on the left, as the HLSL does.
      glUniformMatrix4fv(wvp, 1, GL_TRUE, placements[size_t(i)].GetData());
      glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, i * 4);
    }
    // Only the draw side changes, so the blit still reads from the frame just rendered. The read
    // side moves to the shown frame afterwards, for glReadPixels.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown.framebuffer);
    glBlitFramebuffer(0, 0, k_width, k_height, 0, 0, k_width, k_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, shown.framebuffer);
    // Reading into client memory returns only once the pixels are available, so no glFinish is
    // needed to count the drawing.
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  _state.counters["drawn"] = Drawn(pixels.data(), k_width * 4);
  glDeleteProgram(program);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
}

// The 1,000 quads as objects of a scene, each with a shader surface of the effect (one shared resource, its map a
// texture function), prepared and drawn through scene_c::Render: RenderShader for every one.
const char* const k_scene_effect = R"(
float4x4 wvp : WORLDVIEWPROJECTION;
float4 tint = {1, 0.4, 0.2, 1};
texture map < string function = "pattern"; >;
sampler2D image = sampler_state { Texture = <map>; MinFilter = Point; MagFilter = Point; };
float4 pattern(float2 t : POSITION, float2 s : PSIZE) : COLOR { return float4(t, 0.5, 1); }
struct vo { float4 p : POSITION; float2 t : TEXCOORD0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) { vo o; o.p = mul(p, wvp); o.t = t; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
technique full {
  pass { CullMode = None; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); }
}
)";

// Builds the whole scene before timing; the loop then renders it unchanged, so loading the effect
// for the surfaces is not part of the frame time.
void BM_SceneShaders(benchmark::State& _state) {
  d3d_renderer_c& renderer = d3d9_bench::BenchRenderer(k_width, k_height);
  effect_ref_c effect("bench_scene.fx");
  effect.SetSource(new string_c(k_scene_effect));
  auto scene = std::make_unique<scene_c>("quads", &renderer);
  scene->SetFlags(k_render_depth_test);
  scene->SetAspect(0.75f);
  scene->SetClipPlanes(1.0f, 1000.0f);
  scene->AddCamera(new camera_c("eye"));
  geometry_def_c geometry("quad");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 1);
  auto* part = new mesh_data_c(k_triangle_list);
  geometry.parts.emplace_back(part);
  const float h = 0.2f;
  // x, y, u, v per corner, with v running against y: the lower edge has v = 1.
  const float corners[4][4] = {{-h, -h, 0, 1}, {h, -h, 1, 1}, {h, h, 1, 0}, {-h, h, 0, 0}};
  for (const auto& c : corners) {
    part->points.emplace_back(c[0], c[1], 0.0f);
    part->uv_sets[0].emplace_back(c[2], c[3]);
  }
  part->indices = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < k_meshes; ++i) {
    auto* object = new geom_object_c("quad", &renderer);
    mesh_c* mesh = object->AddMesh(new mesh_c("quad", geometry, &renderer, false, false));
    mesh->SetSurface(0, object->AddSurface(new shader_c("tinted", effect, &renderer)));
    // Centres the grid on the view axis: columns run from -8.775 to 8.775 and rows from -4.8 to
    // 4.8. Quads are 0.4 wide, which leaves gaps of 0.05 between columns and none between rows.
    // The depth of 30 lies between the clip planes at 1 and 1000.
    object->SetPosition(vector3_c((float(i % k_columns) - 19.5f) * 0.45f, (float(i / k_columns) - 12.0f) * 0.4f, 30));
    scene->AddObject(object);
  }
  for (auto _ : _state) d3d9_bench::SceneFrame(renderer, *scene);
  // The length of the render list shows how many of the 1,000 quads the scene actually took up for
  // drawing.
  _state.counters["quads"] = double(scene->GetRenderList(0).size());
}

// Loads into one effect object over and over, so from the second iteration on a load starts from
// an object that already holds an effect.
void BM_LoadThreeTechniques(benchmark::State& _state) {
  d3d9_bench::stand_in_t s(k_width, k_height);
  const effect_ref_c source = Effect();
  d3d_effect_c effect(string_c("bench"));
  string_c errors;
  for (auto _ : _state)
    if (!effect.Load(s.device, nullptr, source, false, errors)) _state.SkipWithError(errors.GetData());
  effect.Release();
}

BENCHMARK(BM_SceneShaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EffectMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadThreeTechniques)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
