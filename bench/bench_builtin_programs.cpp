// One 640x480 frame of a 16,384-particle emitter (camera-facing, spinning and rotated: built-in vertex shader 8),
// textured, alpha-tested and blended, with read-back: through the Direct3D 9 stand-in and the renderer's built-in
// program, and through a hand-written GLSL program of the same arithmetic issued directly in GL on the same context.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/euler.h"
#include "core/matrix.h"
#include "d3d9/d3d_setup.h"
#include "d3d9_bench_gl.h"
#include "z3k/vertex_format.h"

namespace {

// Both benchmarks draw at this size. In the direct one it also fixes the length of the read-back
// buffer: 640 * 480 * 4 = 1,228,800 bytes.
constexpr UINT k_width = 640, k_height = 480;
// Each particle is one quad, so a frame draws 65,536 vertices through 98,304 indices as 32,768
// triangles.
constexpr int k_particles = 16384;
constexpr int k_shader = 8;

// The emitter's vertex layout: position, velocity, corner, (birth, life), (repeat, spin x), (spin y, spin z).
struct vertex_t {
  // Sixteen floats, 64 bytes with the padding. The attribute table in BM_DirectGl repeats these
  // byte offsets (0, 12, 24, 32, 40, 48), so a change of order or size here must be made there
  // too.
  float p[3], v[3], corner[2], birth_life[2], repeat_spin[2], spin_yz[2], pad[2];
};

// The seed is fixed and braced initialisers are evaluated from left to right, so both benchmarks
// get the same particles. Reordering the calls to uniform changes the picture.
std::vector<vertex_t> Particles() {
  std::mt19937 random(1);
  auto uniform = [&](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  static const float k_corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<vertex_t> out;
  for (int i = 0; i < k_particles; ++i) {
    // The repeat period of 3 is at least as long as any life, so a particle may be dead for part
    // of each cycle. Born at 0.5 with a life of 1, at time 4.0 it has age 3.5, which wraps to 0.5
    // and is alive; at time 2.0 its age of 1.5 is past its life.
    const vertex_t base = {{uniform(-2, 2), uniform(-1.5f, 1.5f), uniform(5, 9)},
                           {uniform(-0.3f, 0.3f), uniform(0, 0.6f), uniform(-0.3f, 0.3f)},
                           {},
                           {uniform(0, 3), uniform(1, 3)},
                           {3.0f, uniform(-2, 2)},
                           {uniform(-2, 2), uniform(-2, 2)},
                           {}};
    // The four vertices of a particle differ only in their corner. They go round the quad in
    // order, which the index pattern in Indices relies on.
    for (const auto& c : k_corners) {
      out.push_back(base);
      std::memcpy(out.back().corner, c, sizeof(c));
    }
  }
  return out;
}

std::vector<uint32_t> Indices() {
  std::vector<uint32_t> out;
  // Two triangles share the diagonal from corner 0 to corner 2. Particle 1 starts at vertex 4 and
  // gives 4, 5, 6 and 4, 6, 7.
  for (uint32_t i = 0; i < uint32_t(k_particles) * 4; i += 4) out.insert(out.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
  return out;
}

// A row-vector projection with Direct3D's depth range of 0 to 1: w is z, and depth is (1.01 z -
// 0.1) / z, which is 0 near z = 0.099 and 1 at z = 10. Particles start at depths 5 to 9 and drift
// by at most 0.3 * 3 = 0.9, so they stay between the planes. The 4/3 makes up for the 640 x 480
// shape.
matrix4x4_c Projection() {
  matrix4x4_c p;
  std::memset(&p, 0, sizeof(p));
  p.m[0][0] = 1.0f;
  p.m[1][1] = 4.0f / 3.0f;
  p.m[2][2] = 1.01f;
  p.m[2][3] = 1.0f;
  p.m[3][2] = -0.1f;
  return p;
}

const matrix4x4_c k_rotation(euler_c(0.3f, 0.2f, 0.1f));
constexpr float k_size[2] = {0.15f, 0.03f};

// Runs from 2.0 to 2.0 + 0.016 * 199 = 5.184 and then starts again, so a long run goes through the
// same 200 pictures as a short one.
float Time(int64_t _frame) { return 2.0f + 0.016f * float(_frame % 200); }

// Shared by both benchmarks so that their drawn counters are counted in the same way and can be
// compared.
double Drawn(const uint8_t* _bgra, size_t _pitch) { return d3d9_bench::Drawn(_bgra, _pitch, k_width, k_height); }

void BM_StandIn(benchmark::State& _state) {
  d3d9_bench::stand_in_t s(k_width, k_height);
  IDirect3DSurface9* back_buffer = nullptr;
  // GetBackBuffer adds a reference, which the Release at the end of the benchmark gives back.
  s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer);
  d3d_setup_c setup;
  setup.CreateBuiltinShaders(s.device, d3d_info_c::k_hardware, back_buffer, k_width, k_height);
  const std::vector<vertex_t> particles = Particles();
  const std::vector<uint32_t> indices = Indices();
  IDirect3DVertexBuffer9* vb = d3d9_bench::FilledVertexBuffer(s.device, particles.data(),
                                                               particles.size() * sizeof(vertex_t), D3DPOOL_DEFAULT);
  IDirect3DIndexBuffer9* ib =
      d3d9_bench::FilledIndexBuffer(s.device, indices.data(), indices.size() * 4, D3DFMT_INDEX32, D3DPOOL_DEFAULT);

  // The effect drawing's states for a blended, alpha-tested emitter with a colour map.
  setup.SetDepth(false, false, D3DCMP_LESSEQUAL);
  // The quads spin about three axes and may turn their back to the viewer, so culling would drop
  // some of them.
  setup.SetCullMode(D3DCULL_NONE);
  setup.SetLighting(false);
  setup.SetAlphaTest(true, 0.01f);
  setup.SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
  setup.SetShading(false);
  setup.SetTextureStage(0, stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT),
                        stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT), s.texture, 0, nullptr, 0,
                        false);
  setup.SetSampler(0, false, true, false);
  // Disabling stage 1 ends the texture cascade after the single modulate of stage 0.
  setup.SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, 1, nullptr, 0, false);
  const matrix4x4_c projection = Projection();
  setup.SetStreams(ib, vb, sizeof(vertex_t));
  setup.SetVertexFormat(k_shader, vertex_format_t(1, 0, 0, 1, 0, 4), false);
  setup.SetVertexShaderConstant(k_shader, "projection", projection);
  setup.SetVertexShaderConstant(k_shader, "rotation", k_rotation);
  setup.SetVertexShaderConstant(k_shader, "half_gravity", vector3_c(0.0f, -0.1f, 0.0f));
  setup.SetVertexShaderConstant(k_shader, "start_color", vector4_c(1.0f, 0.7f, 0.2f, 0.9f));
  setup.SetVertexShaderConstant(k_shader, "end_color", vector4_c(0.3f, 0.3f, 1.0f, 0.1f));
  // The scale is taken straight to clip space: 0.15 * 1 across and -0.15 * 4/3 = -0.2 down. The
  // minus sign puts corner (0, 0), which is also texture coordinate (0, 0), at the upper left of
  // an unrotated particle.
  setup.SetVertexShaderConstant(k_shader, "start_scale",
                                vector2_c(k_size[0] * projection.m[0][0], -k_size[0] * projection.m[1][1]));
  setup.SetVertexShaderConstant(k_shader, "end_scale",
                                vector2_c(k_size[1] * projection.m[0][0], -k_size[1] * projection.m[1][1]));
  int64_t frame = 0;
  // States, streams and the other constants are set once above. Only the time changes from frame
  // to frame, as in the direct benchmark.
  for (auto _ : _state) {
    s.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    setup.SetVertexShaderConstant(k_shader, "cur_time", Time(frame++));
    s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(particles.size()), 0, k_particles * 2);
    s.device->Present(nullptr, nullptr, nullptr, nullptr);
    // The read-back belongs to the timed frame here, just as glReadPixels does in BM_DirectGl.
    s.device->GetFrontBufferData(0, s.grab);
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  D3DLOCKED_RECT locked;
  // Only the last frame is counted, after timing has ended.
  if (s.grab->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    _state.counters["drawn"] = Drawn(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch));
    s.grab->UnlockRect();
  }
  // The buffers are unbound before their release, so that the device no longer refers to them, and
  // everything is released while the device in s still exists.
  s.device->SetStreamSource(0, nullptr, 0, 0);
  s.device->SetIndices(nullptr);
  setup.Release();
  ib->Release();
  vb->Release();
  back_buffer->Release();
}

// Direct3D's clip space to GL's is folded into the projection here: the same vertices reach the same pixels.
const char* const k_vertex_source = R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 11) in vec3 v; layout(location = 3) in vec2 corner;
layout(location = 4) in vec2 birth_life; layout(location = 5) in vec2 repeat_spin; layout(location = 6) in vec2 spin_yz;
uniform mat4 projection, rotation; uniform float time; uniform vec4 c0, c1; uniform vec2 s0, s1; uniform vec3 g;
flat out vec4 vc; out vec2 vt;
void main() {
  float age = time - birth_life.x, life = birth_life.y, repeat = repeat_spin.x;
  if (repeat > 0.0 && age > 0.0) age -= repeat * floor(age / repeat);
  bool alive = age >= 0.0 && age <= life && life > 0.0;
  float t = life > 0.0 ? clamp(age / life, 0.0, 1.0) : 1.0;
  vec3 centre = p + v * age + g * (age * age);
  vec3 o = vec3((corner * 2.0 - 1.0) * mix(s0, s1, t), 0.0);
  vec3 a = vec3(repeat_spin.y, spin_yz) * age, c = cos(a), n = sin(a);
  o = vec3(o.x, c.x * o.y - n.x * o.z, n.x * o.y + c.x * o.z);
  o = vec3(c.y * o.x + n.y * o.z, o.y, c.y * o.z - n.y * o.x);
  o = vec3(c.z * o.x - n.z * o.y, n.z * o.x + c.z * o.y, o.z);
  o = (vec4(o, 0.0) * rotation).xyz;
  vec4 clip = vec4(centre, 1.0) * projection + vec4(o.xy, 0.0, 0.0);
  gl_Position = vec4(clip.xy, clip.z * 2.0 - clip.w, clip.w);
  vc = clamp(mix(c0, c1, t), 0.0, 1.0);
  if (!alive) vc.a = 0.0;
  vt = corner;
})";

// The alpha test works on alpha rounded to 8 bits: 0.0059 * 255 = 1.50 rounds to 2 and stays,
// 0.005 * 255 = 1.28 rounds to 1 and is discarded. It also removes dead particles, whose alpha the
// vertex shader sets to 0.
const char* const k_fragment_source = R"(#version 330 core
flat in vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;
void main() {
  o = texture(s, vt) * vc;
  if (floor(o.a * 255.0 + 0.5) < 2.0) discard;
})";

void BM_DirectGl(benchmark::State& _state) {
  d3d9_bench::stand_in_t s(k_width, k_height);  // for the context only
  // Declared after s and so destroyed before it, while the GL context is still there.
  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  const std::vector<vertex_t> particles = Particles();
  const std::vector<uint32_t> indices = Indices();
  GLuint program = glCreateProgram();
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, k_vertex_source));
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, k_fragment_source));
  glLinkProgram(program);
  glUseProgram(program);
  const matrix4x4_c projection = Projection();
  // Uploaded transposed into GL's column order, so that v * M in GLSL is the row-vector product.
  glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_TRUE, projection.GetData());
  glUniformMatrix4fv(glGetUniformLocation(program, "rotation"), 1, GL_TRUE, k_rotation.GetData());
  // Half the acceleration, since the shader multiplies it by age squared without a factor of one
  // half: at age 2 a particle has dropped by 0.1 * 4 = 0.4.
  glUniform3f(glGetUniformLocation(program, "g"), 0.0f, -0.1f, 0.0f);
  glUniform4f(glGetUniformLocation(program, "c0"), 1.0f, 0.7f, 0.2f, 0.9f);
  glUniform4f(glGetUniformLocation(program, "c1"), 0.3f, 0.3f, 1.0f, 0.1f);
  glUniform2f(glGetUniformLocation(program, "s0"), k_size[0] * projection.m[0][0], -k_size[0] * projection.m[1][1]);
  glUniform2f(glGetUniformLocation(program, "s1"), k_size[1] * projection.m[0][0], -k_size[1] * projection.m[1][1]);
  const GLint time = glGetUniformLocation(program, "time");
  GLuint buffers[2], vao;
  // The vertex array records the attribute pointers and the index buffer binding, so it has to be
  // bound before both. The loop then needs to bind only the vertex array.
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particles.size() * sizeof(vertex_t)), particles.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  // Shader location, number of floats and byte offset in vertex_t. The locations must match the
  // layout qualifiers in k_vertex_source.
  const struct {
    GLuint location;
    GLint size;
    size_t offset;
  } k_attributes[] = {{0, 3, 0}, {11, 3, 12}, {3, 2, 24}, {4, 2, 32}, {5, 2, 40}, {6, 2, 48}};
  for (const auto& a : k_attributes) {
    glEnableVertexAttribArray(a.location);
    glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, sizeof(vertex_t),
                          reinterpret_cast<const void*>(a.offset));
  }
  glBindTexture(GL_TEXTURE_2D, frame.texture);
  // The default minifying filter reads mipmaps, and a texture without them would count as
  // incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  std::vector<uint8_t> pixels(k_width * k_height * 4);
  int64_t n = 0;
  for (auto _ : _state) {
    d3d9_bench::BeginBlendedFrame(frame.framebuffer, k_width, k_height);
    glUseProgram(program);
    glUniform1f(time, Time(n++));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    // A bound sampler object would override the filters set on the texture above.
    glBindSampler(0, 0);
    glBindVertexArray(vao);
    glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
    // Reading into client memory returns only once the pixels have arrived, so the iteration
    // includes the drawing itself. The BGRA order is the one Drawn takes.
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
  _state.counters["fps"] = benchmark::Counter(double(_state.iterations()), benchmark::Counter::kIsRate);
  _state.counters["drawn"] = Drawn(pixels.data(), k_width * 4);
  glDeleteProgram(program);
  glDeleteBuffers(2, buffers);
  glDeleteVertexArrays(1, &vao);
}

// Wall-clock time is used because time spent waiting for the graphics work need not show up as CPU
// time of this thread; the fps rate is based on the same clock.
BENCHMARK(BM_StandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
