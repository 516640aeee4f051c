// Post-processing and stencil shadows of the renderer at 640x480 with read-back, each beside the same passes and
// draws issued directly in GL on the same context: Glow(2.0, 4), a two-pass zoom Blur, and shadow frames of a
// ground plane with 1, 10 and 100 cube casters under a distant light.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/euler.h"
#include "core/vector.h"
#include "d3d9/d3d_render_config.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/screen_quads.h"
#include "d3d9_bench_gl.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

// The renderer's scene-pass state, as RenderScene sets it, for drawing shadow volumes on their own.
class d3d_renderer_probe_c {
 public:
  // Holds a reference only, so the renderer must outlive the probe.
  explicit d3d_renderer_probe_c(d3d_renderer_c& _renderer) : renderer_(_renderer) {}
  // To be called before DarkenShadows, which hands on the light stored here.
  void SetScene(scene_c* _scene, light_c* _light) {
    renderer_.scene = _scene;
    renderer_.shadow_light = _light;
  }
  // BM_ShadowRenderer sets device states directly, so what the cache holds no longer tells the
  // device's real state. Filling it with 0x55 turns every 32-bit word into 0x55555555, which
  // matches none of the small values set there.
  void ForgetStates() { std::memset(&renderer_.cache, 0x55, sizeof(renderer_.cache)); }
  void DrawShadowVolume(geom_object_c* _object) { renderer_.DrawShadowVolume(_object); }
  void DarkenShadows() { renderer_.DarkenShadows(renderer_.shadow_light); }

 private:
  d3d_renderer_c& renderer_;
};

namespace {

// Both Picture functions place their 80 x 80 square by hand for this size: (640 - 80) / 2 = 280
// and (480 - 80) / 2 = 200. Another size needs new coordinates in both.
constexpr int k_width = 640, k_height = 480;

// The last argument of setenv is 0, so a value already in the environment wins over software
// rendering. It has to be set before CreateDevice, as the GL library reads it while the context is
// made. The stencil flag is there for the shadow frames; the filters use the same renderer.
std::unique_ptr<d3d_renderer_c> MakeRenderer() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  d3d_render_config_c options;
  options.SetFlags(d3d_render_config_c::k_stencil_buffer);
  auto r = std::make_unique<d3d_renderer_c>(options);
  r->SetResolution(k_width, k_height, k_width, k_height);
  r->SetViewport(0, 0, k_width, k_height, 1.0f);
  r->CreateDevice(nullptr, true);
  return r;
}

// Reads the presented frame back, as the GL side reads its frame buffer.
void ReadBack(d3d_renderer_c& _r, IDirect3DSurface9* _grab) {
  // The front buffer holds what was last presented, so the swap has to come before the read. The
  // read also waits for the drawing, which brings the cost of the whole frame into the measured
  // time.
  _r.Swap(true);
  _r.GetDevice()->GetFrontBufferData(0, _grab);
}

// The mean of the colour bytes of a frame, so that both sides are seen to filter alike.
double Mean(const uint8_t* _bgra, size_t _pitch) {
  // The pitch is in bytes and may exceed 640 * 4, so each row is found through it. Alpha, the
  // fourth byte, is left out. The result lies in 0 to 255: the unfiltered picture, 6,400 white
  // pixels of 307,200, would give 255 / 48 = 5.3.
  double sum = 0.0;
  for (int y = 0; y < k_height; ++y)
    for (int x = 0; x < k_width; ++x) {
      const uint8_t* p = _bgra + size_t(y) * _pitch + size_t(x) * 4;
      sum += double(p[0]) + double(p[1]) + double(p[2]);
    }
  return sum / (3.0 * k_width * k_height);
}

// Black with a white square in the middle, drawn into the post-process buffer.
void Picture(d3d_renderer_c& _r) {
  _r.BeginRender();
  _r.BeginPostprocess();
  _r.Clear(vector3_c(0, 0, 0), 0.0f, true, true, false);
  // A Direct3D clear is confined to the viewport, so narrowing it to 80 x 80 makes the second
  // clear paint the white square. The full viewport must be put back afterwards, or the filter
  // would be confined to the square too.
  _r.SetViewport(280, 200, 80, 80, 1.0f);
  _r.Clear(vector3_c(1, 1, 1), 0.0f, true, false, false);
  _r.SetViewport(0, 0, k_width, k_height, 1.0f);
  _r.BeginRender();
}

// Glow(2.0, 4), or a two-pass zoom blur.
void BM_FilterRenderer(benchmark::State& _state, bool _glow) {
  std::unique_ptr<d3d_renderer_c> r = MakeRenderer();
  IDirect3DSurface9* grab = nullptr;
  // Made once outside the timed loop, in the format and size GetFrontBufferData fills, and in
  // memory the CPU can lock afterwards.
  r->GetDevice()->CreateOffscreenPlainSurface(k_width, k_height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &grab, nullptr);
  for (auto _ : _state) {
    Picture(*r);
    if (_glow)
      r->Glow(2.0f, 4);
    else
      r->Blur(0.5f, vector2_c(0.2f, 0.1f), 0.0f, 2, false, true);
    r->EndPostprocess();
    ReadBack(*r, grab);
  }
  // Only the last frame is measured, after timing has ended. If the lock fails the counter is
  // simply absent.
  D3DLOCKED_RECT locked;
  if (grab->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    _state.counters["mean"] = Mean(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch));
    grab->UnlockRect();
  }
  // Released before the function ends, while the renderer and its device still exist.
  grab->Release();
}

// ---- the GL side of the filters

const char* const k_quad_vertex = R"(#version 330 core
layout(location = 0) in vec2 p; layout(location = 1) in vec2 uv[8];
out vec2 t[8];
void main() { gl_Position = vec4(p, 0.5, 1.0); for (int i = 0; i < 8; ++i) t[i] = uv[i]; })";

// A 13-tap filter along one line: the centre once, then six pairs mirrored about it, each pair
// sharing a weight. The direction and spacing come from delta alone, so one program serves the
// horizontal and the vertical passes. Of the eight uv sets it reads the first.
const char* const k_glow_fragment = R"(#version 330 core
in vec2 t[8]; uniform sampler2D s; uniform vec2 delta[6]; uniform float weight[7]; out vec4 o;
void main() {
  vec4 sum = weight[0] * texture(s, t[0]);
  for (int k = 1; k <= 6; ++k) sum += weight[k] * (texture(s, t[0] + delta[k - 1]) + texture(s, t[0] - delta[k - 1]));
  o = sum;
})";

// The plain mean of eight taps, one for each uv set: 0.125 is 1/8, so an even area keeps its
// colour.
const char* const k_blur_fragment = R"(#version 330 core
in vec2 t[8]; uniform sampler2D s; out vec4 o;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 8; ++i) sum += texture(s, t[i]);
  o = sum * 0.125;
})";

// The caller owns the program and deletes it. Attribute locations are fixed by the layout
// qualifiers in the sources, so none need binding before the link.
GLuint Program(const char* _vertex, const char* _fragment) {
  GLuint program = glCreateProgram();
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, _vertex));
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, _fragment));
  glLinkProgram(program);
  return program;
}

// A colour texture and the frame buffer that draws into it, owned together. Copying is deleted
// because two copies would delete the same GL names. A GL context must be current both when it is
// made and when it is destroyed.
struct target_t {
  GLuint texture = 0, framebuffer = 0;
  GLsizei width, height;
  target_t(GLsizei _width, GLsizei _height) : width(_width), height(_height) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer reserves storage without filling it, so a target must be drawn to before it
    // is sampled.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Taps near the border reach outside 0 to 1. Clamping repeats the edge pixel there, where GL's
    // default of repeating would bring in colour from the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  }
  ~target_t() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
  }
  target_t(const target_t&) = delete;
  target_t& operator=(const target_t&) = delete;
};

// One screen quad of four vertices with eight uv sets, from memory as the renderer's are.
void Quad(const float _uv[4][8][2]) {
  // Top left, top right, bottom left, bottom right: the order of a triangle strip, and the order
  // the first index of _uv must follow.
  static const float k_corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  // Two floats of position and 8 * 2 of uv make 18, a stride of 72 bytes.
  float vertices[4][18];
  for (int v = 0; v < 4; ++v) {
    vertices[v][0] = k_corners[v][0];
    vertices[v][1] = k_corners[v][1];
    std::memcpy(&vertices[v][2], _uv[v], sizeof(_uv[v]));
  }
  GLuint buffer;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(vertices[0]), nullptr);
  for (GLuint i = 0; i < 8; ++i) {
    glEnableVertexAttribArray(1 + i);
    // Set i lies behind the position and the i sets before it: set 3 starts at 4 * (2 + 6) = 32
    // bytes.
    glVertexAttribPointer(1 + i, 2, GL_FLOAT, GL_FALSE, sizeof(vertices[0]),
                          reinterpret_cast<const void*>(sizeof(float) * (2 + 2 * i)));
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Deleting right after the draw is allowed: GL keeps the storage until the commands using it are
  // done. The attribute pointers are set anew by the next call.
  glDeleteBuffers(1, &buffer);
}

// Gives all eight uv sets the same rectangle, with (_u0, _v0) at the top left of the target. In GL
// v = 0 is the bottom row, so a pass with v running from 0 to 1 turns the image upside down. The
// glow's four passes, like the blur's two, bring it upright again.
void UniformQuad(float _u0, float _v0, float _u1, float _v1) {
  float uv[4][8][2] = {};
  for (int i = 0; i < 8; ++i) {
    const float corners[4][2] = {{_u0, _v0}, {_u1, _v0}, {_u0, _v1}, {_u1, _v1}};
    for (int q = 0; q < 4; ++q) std::memcpy(uv[q][i], corners[q], sizeof(corners[q]));
  }
  Quad(uv);
}

// The context comes first on purpose: members are built in order and destroyed in reverse, so it
// exists before the targets create their textures and still exists when they delete them. Moving
// it below them would leave their GL calls without it.
struct gl_filters_t {
  d3d9_bench::stand_in_t context{k_width, k_height};
  target_t full[2] = {{k_width, k_height}, {k_width, k_height}};
  target_t half[2] = {{k_width / 2, k_height / 2}, {k_width / 2, k_height / 2}};
  target_t shown{k_width, k_height};
  GLuint vao = 0;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(k_width) * k_height * 4);

  gl_filters_t() {
    // The device leaves its sampler objects bound and another texture unit active: without these the passes would
    // sample a stale unit with the device's filters.
    for (GLuint i = 0; i < 8; ++i) glBindSampler(i, 0);
    glActiveTexture(GL_TEXTURE0);
    // A core profile accepts no attribute pointers or draws without a bound vertex array; this one
    // stays bound for every Quad.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
  }
  ~gl_filters_t() { glDeleteVertexArrays(1, &vao); }
  // Paints the picture into full[0]. Both filters end by writing their result there, so it has to
  // be painted anew for each frame.
  void Picture() {
    glBindFramebuffer(GL_FRAMEBUFFER, full[0].framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Unlike in Direct3D, a GL clear ignores the viewport; the scissor is what limits it to the
    // square. Left enabled, it would also cut the following passes and the blit down to 80 x 80.
    glEnable(GL_SCISSOR_TEST);
    glScissor(280, 200, 80, 80);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  // Sets up a pass without drawing; a Quad must follow. Target and source must differ, since
  // sampling the texture being drawn into is undefined. The source goes to unit 0, the one an
  // unset sampler uniform reads.
  void Pass(const target_t& _target, const target_t& _source, bool _linear) {
    glBindFramebuffer(GL_FRAMEBUFFER, _target.framebuffer);
    glViewport(0, 0, _target.width, _target.height);
    glBindTexture(GL_TEXTURE_2D, _source.texture);
    // The targets have no mipmaps while GL's default minifying filter expects them, so a source
    // cannot be sampled properly until it has been given one of these filters.
    const GLint filter = _linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  }
  // The counterpart of ReadBack: the blit takes the place of the swap, then the pixels are read
  // from the copy. BGRA order lets Mean and Shadowed read both sides alike.
  void Show(const target_t& _source) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _source.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown.framebuffer);
    glBlitFramebuffer(0, 0, k_width, k_height, 0, 0, k_width, k_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, shown.framebuffer);
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
};

// Picks every _spacing-th entry of a Gaussian table and scales the picks so that the centre plus
// twice the six others is 1, which keeps the brightness of an even area. The highest index is 6 *
// _spacing and must stay below 64; the calls here reach 6 and 30.
void Weights(float _sigma, int _spacing, float _out[7]) {
  float w[64] = {};
  GaussianWeights(w, 64, _sigma);
  float sum = w[0];
  for (int k = 1; k < 7; ++k) sum += 2 * w[k * _spacing];
  for (int k = 0; k < 7; ++k) _out[k] = w[k * _spacing] / sum;
}

void BM_GlowDirectGl(benchmark::State& _state) {
  gl_filters_t gl;
  const GLuint program = Program(k_quad_vertex, k_glow_fragment);
  glUseProgram(program);
  const GLint delta = glGetUniformLocation(program, "delta"), weight = glGetUniformLocation(program, "weight");
  // One texel of the half-size targets: 2 / 640 = 1 / 320 across and 2 / 480 = 1 / 240 down.
  const float du = 2.0f / k_width, dv = 2.0f / k_height;
  // Each offset array holds six x, y pairs: the horizontal ones fill the even slots, the vertical
  // ones the odd, and the rest stay 0.
  float narrow[7], wide[7], dx[12] = {}, dy[12] = {}, wx[12] = {}, wy[12] = {};
  Weights(2.0f, 1, narrow);
  // The spacing of 5 has to agree with the factor 5 in wx and wy: the taps lie 5, 10, up to 30
  // texels out and take the weights of those distances.
  Weights(10.0f, 5, wide);
  for (int k = 0; k < 6; ++k) {
    dx[2 * k] = du * float(k + 1);
    dy[2 * k + 1] = dv * float(k + 1);
    wx[2 * k] = 5 * du * float(k + 1);
    wy[2 * k + 1] = 5 * dv * float(k + 1);
  }
  // Uniforms go to the program in use, so glUseProgram must come first.
  const auto pass = [&](const float* _delta, const float* _weight) {
    glUniform2fv(delta, 6, _delta);
    glUniform1fv(weight, 7, _weight);
  };
  for (auto _ : _state) {
    gl.Picture();
    glUseProgram(program);
    glDisable(GL_BLEND);
    // First pass: shrink to half size and blur across with the narrow weights. The quad's uv are
    // shifted by du / 2 = 1 / 640, one texel of the full-size source.
    gl.Pass(gl.half[0], gl.full[0], true);
    pass(dx, narrow);
    UniformQuad(du / 2, dv / 2, 1 + du / 2, 1 + dv / 2);
    glEnable(GL_BLEND);
    // The source is multiplied by itself and the old contents by 0, so this narrow vertical pass
    // stores the square of its colour: white stays 1 while 0.5 falls to 0.25. Faint areas
    // therefore glow less.
    glBlendFunc(GL_SRC_COLOR, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    gl.Pass(gl.half[1], gl.half[0], false);
    pass(dy, narrow);
    UniformQuad(0, 0, 1, 1);
    glDisable(GL_BLEND);
    // The wide horizontal pass writes over half[0], whose contents the pass before has already
    // used.
    gl.Pass(gl.half[0], gl.half[1], false);
    pass(wx, wide);
    UniformQuad(0, 0, 1, 1);
    glEnable(GL_BLEND);
    // The last pass lays the glow over the picture still in full[0], keeping the larger value of
    // each channel, so it can brighten but not darken. GL_MAX ignores the blend factors. Linear
    // filtering smooths the step from half to full size.
    glBlendEquation(GL_MAX);
    gl.Pass(gl.full[0], gl.half[0], true);
    pass(wy, wide);
    UniformQuad(0, 0, 1, 1);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    gl.Show(gl.full[0]);
  }
  _state.counters["mean"] = Mean(gl.pixels.data(), size_t(k_width) * 4);
  glDeleteProgram(program);
}

void BM_BlurDirectGl(benchmark::State& _state) {
  gl_filters_t gl;
  const GLuint program = Program(k_quad_vertex, k_blur_fragment);
  for (auto _ : _state) {
    gl.Picture();
    glUseProgram(program);
    glDisable(GL_BLEND);
    for (int k = 0; k < 2; ++k) {
      // The two passes swap source and target: full[0] into full[1], then back, so the result ends
      // in full[0], where Show reads it.
      gl.Pass(gl.full[1 - k], gl.full[k], true);
      float uv[4][8][2];
      for (int i = 0; i < 8; ++i) {
        // Copy i is sampled from a rectangle inset by s, which enlarges it. The second pass adds
        // half a step, so its insets fall between the first's: i = 4 gives 4 / 32 = 0.125, then
        // 4.5 / 32 = 0.1406. The shift ex, ey grows with s, moving the centre of the zoom, and
        // stays smaller than s, so no uv leaves 0 to 1.
        const float s = (float(i) + float(k) / 2.0f) * 0.5f / 16.0f, ex = 0.2f * s, ey = -0.1f * s;
        const float corners[4][2] = {
            {s + ex, s + ey}, {1 - s + ex, s + ey}, {s + ex, 1 - s + ey}, {1 - s + ex, 1 - s + ey}};
        for (int q = 0; q < 4; ++q) std::memcpy(uv[q][i], corners[q], sizeof(corners[q]));
      }
      Quad(uv);
    }
    gl.Show(gl.full[0]);
  }
  _state.counters["mean"] = Mean(gl.pixels.data(), size_t(k_width) * 4);
  glDeleteProgram(program);
}

// ---- shadows

const vector3_c k_light_direction(0.6f, -1.0f, 0.35f);

// The six faces of a unit cube about the origin, wound so that the first two edges' cross product points out.
std::vector<vector3_c> Cube() {
  const vector3_c normals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<vector3_c> points;
  for (const vector3_c& n : normals) {
    // Any axis not parallel to the normal will do. With v = n x u, the cross product of u and v is
    // n again, which gives the outward winding: for n = (0, 1, 0), u is (0, 0, 1) and v is (1, 0,
    // 0).
    const vector3_c u = std::fabs(n.y) > 0 ? vector3_c(0, 0, 1) : vector3_c(0, 1, 0);
    vector3_c v;
    v.Cross(n, u);
    const auto corner = [&](float _s, float _t) { return n * 0.5f + u * (_s - 0.5f) + v * (_t - 0.5f); };
    // Two triangles a face with no shared points, 36 in all, so the list can be drawn without
    // indices.
    points.insert(points.end(), {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 0), corner(1, 1), corner(0, 1)});
  }
  return points;
}

// The casters on a grid over the ground, the camera above looking down on them.
struct shadow_scene_t {
  scene_c scene;
  std::vector<geom_object_c*> casters;
  light_c* light;

  shadow_scene_t(renderer_c* _r, int _count) : scene("shadows", _r) {
    scene.SetFlags(k_render_depth_test);
    camera_c* camera = scene.AddCamera(new camera_c("eye"));
    camera->SetPosition(vector3_c(0, 18, -16));
    // The direction is the position negated, so the camera looks at the origin, the middle of the
    // grid.
    camera->SetRotation(euler_c(vector3_c(0, -18, 16)));
    geometry_def_c geometry("cube");
    geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
    mesh_data_c* part = new mesh_data_c(k_triangle_list);
    part->points = Cube();
    geometry.parts.emplace_back(part);
    for (int i = 0; i < _count; ++i) {
      geom_object_c* cube = new geom_object_c("cube", _r);
      cube->AddMesh(new mesh_c("cube", geometry, nullptr, false, false));
      cube->SetFlags(k_render_shadow);
      // Rows of up to ten, centred under the camera.
      const int columns = std::min(_count, 10), rows = (_count + 9) / 10;
      // A hundred casters run from 2 * (0 - 4.5) = -9 to 9 on both axes; a single one stands at
      // the origin. The height of 0.5 rests a unit cube on the ground at y = 0.
      cube->SetPosition(vector3_c(2.0f * (float(i % 10) - float(columns - 1) / 2.0f), 0.5f,
                                  2.0f * (float(i / 10) - float(rows - 1) / 2.0f)));
      // BM_ShadowDirectGl passes the same 20 to its shader; the two must change together. Along
      // the light that is about 16 units down, so the volumes end well below the ground.
      cube->SetShadowDepth(20.0f);
      cube->BuildShadowVolume();
      cube->SetRenderer(_r);
      scene.AddObject(cube);
      casters.push_back(cube);
    }
    light = new light_c("sun");
    light->SetType(k_light_distant);
    light->SetRotation(euler_c(k_light_direction));
    light->SetShadowIntensity(0.6f);
    scene.AddLight(light);
    // Done once with no time passing. The benchmark loops read matrices and move nothing, so each
    // frame draws the same picture.
    scene.Process(0.0f, true);
    scene.Prepare();
  }
};

// The share of pixels of shadowed ground (its grey 0xB4 darkened by 0.6 black), so that both sides are seen to
// draw the same shadows.
double Shadowed(const uint8_t* _bgra, size_t _pitch) {
  size_t dark = 0;
  for (int y = 0; y < k_height; ++y)
    for (int x = 0; x < k_width; ++x) {
      const uint8_t* p = _bgra + size_t(y) * _pitch + size_t(x) * 4;
      // Shadowed ground is 180 * 0.4 = 72 = 0x48, and the open range 0x40 to 0x50 leaves room for
      // rounding. Lit ground at 0xB4 and the black background fall outside it; the cubes drop out
      // because their blue differs from their green, darkened or not.
      dark += p[0] == p[1] && p[1] == p[2] && p[1] > 0x40 && p[1] < 0x50;
    }
  return double(dark) / double(k_width * k_height);
}

// Both sides rely on this layout of 16 bytes: the FVF of position and diffuse colour on the
// device, and the colour at byte 12 in GL.
struct coloured_t {
  float x, y, z;
  D3DCOLOR colour;
};

// The ground and the cubes into colour and depth.
std::vector<coloured_t> Ground() {
  // Two triangles wound like the cube's faces, their first two edges' cross product pointing up,
  // so culling treats ground and cubes alike.
  return {{-30, 0, -30, 0xFFB4B4B4}, {-30, 0, 30, 0xFFB4B4B4}, {30, 0, 30, 0xFFB4B4B4},
          {-30, 0, -30, 0xFFB4B4B4}, {30, 0, 30, 0xFFB4B4B4},  {30, 0, -30, 0xFFB4B4B4}};
}

void BM_ShadowRenderer(benchmark::State& _state) {
  std::unique_ptr<d3d_renderer_c> r = MakeRenderer();
  IDirect3DDevice9* device = r->GetDevice();
  IDirect3DSurface9* grab = nullptr;
  device->CreateOffscreenPlainSurface(k_width, k_height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &grab, nullptr);
  shadow_scene_t world(r.get(), int(_state.range(0)));
  d3d_renderer_probe_c probe(*r);
  probe.SetScene(&world.scene, world.light);
  std::vector<coloured_t> cube;
  for (const vector3_c& p : Cube()) cube.push_back({p.x, p.y, p.z, 0xFF6060FF});
  const std::vector<coloured_t> ground = Ground();
  // The complete view-projection matrix goes into the projection slot, while the world and view
  // transforms are left untouched.
  const auto draw = [&](const std::vector<coloured_t>& _vertices, const matrix4x4_c& _projection) {
    D3DMATRIX m;
    std::memcpy(m.m, _projection.m, sizeof(m.m));
    device->SetTransform(D3DTS_PROJECTION, &m);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(_vertices.size() / 3), _vertices.data(), sizeof(coloured_t));
  };
  for (auto _ : _state) {
    r->BeginRender();
    r->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
    r->BeginRender();
    // Set anew for each frame, since drawing the shadows changes states after the world is drawn.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // The vertices carry no normals; with lighting off and the stage set to select the diffuse
    // argument, their colours arrive unchanged.
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    draw(ground, world.scene.GetCurrentCamera()->GetViewProjection());
    for (geom_object_c* c : world.casters) draw(cube, c->GetViewProjection());
    probe.ForgetStates();
    // The world's depth must be complete before the volumes are tested against it, and all of them
    // must be counted before the darkening.
    for (geom_object_c* c : world.casters) probe.DrawShadowVolume(c);
    probe.DarkenShadows();
    ReadBack(*r, grab);
  }
  D3DLOCKED_RECT locked;
  if (grab->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    _state.counters["shadowed"] = Shadowed(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch));
    grab->UnlockRect();
  }
  grab->Release();
}

// Multiplying the vector from the left suits the row-vector matrices, which are uploaded with
// transpose set. Depth goes from Direct3D's 0 to w to GL's -w to w: z = 0 becomes -w and z = w
// stays w. A D3DCOLOR lies in memory as blue, green, red, alpha, hence the swizzle.
const char* const k_world_vertex = R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 1) in vec4 c; uniform mat4 m; out vec4 vc;
void main() { vec4 q = vec4(p, 1.0) * m; gl_Position = vec4(q.xy, q.z * 2.0 - q.w, q.w); vc = c.bgra; })";
const char* const k_colour_fragment = R"(#version 330 core
in vec4 vc; out vec4 o; void main() { o = vc; })";
// Vertices whose normal points along the light, on the side turned away from it, are pushed out by
// depth; the others stay in place. dir has to be of unit length for depth to be a distance.
const char* const k_volume_vertex = R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 1) in vec3 n; uniform mat4 m; uniform vec3 dir; uniform float depth;
void main() {
  vec4 q = vec4(p, 1.0);
  if (dot(n, dir) > 0.0) q.xyz += dir * depth;
  q = q * m;
  gl_Position = vec4(q.xy, q.z * 2.0 - q.w, q.w);
})";
const char* const k_darken_vertex = R"(#version 330 core
layout(location = 0) in vec2 p; void main() { gl_Position = vec4(p, 0.5, 1.0); })";
// The alpha of 0.6 repeats the light's shadow intensity: with the blending below, 0.4 of the
// colour remains.
const char* const k_darken_fragment = R"(#version 330 core
out vec4 o; void main() { o = vec4(0.0, 0.0, 0.0, 0.6); })";

void BM_ShadowDirectGl(benchmark::State& _state) {
  // The casters' matrices from the same scene, on a renderer that is then left alone; its device gives the context.
  std::unique_ptr<d3d_renderer_c> r = MakeRenderer();
  shadow_scene_t world(r.get(), int(_state.range(0)));
  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  const GLuint world_program = Program(k_world_vertex, k_colour_fragment);
  const GLuint volume_program = Program(k_volume_vertex, k_colour_fragment);
  const GLuint darken_program = Program(k_darken_vertex, k_darken_fragment);
  // Each caster's own volume buffers, as each has its own mesh.
  struct volume_t {
    GLuint buffers[2];
    GLsizei indices;
  };
  std::vector<volume_t> volumes;
  for (geom_object_c* c : world.casters) {
    const mesh_data_c& volume = *c->GetShadowMesh()->GetGeometryDef().parts[0];
    std::vector<float> vertices;
    // Position and normal interleaved, six floats or 24 bytes a vertex, the stride used when
    // drawing.
    for (size_t i = 0; i < volume.points.size(); ++i)
      vertices.insert(vertices.end(), {volume.points[i].x, volume.points[i].y, volume.points[i].z, volume.normals[i].x,
                                       volume.normals[i].y, volume.normals[i].z});
    volume_t v;
    glGenBuffers(2, v.buffers);
    glBindBuffer(GL_ARRAY_BUFFER, v.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, v.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(volume.indices.size() * 4), volume.indices.data(), GL_STATIC_DRAW);
    v.indices = GLsizei(volume.indices.size());
    volumes.push_back(v);
  }
  std::vector<coloured_t> cube;
  for (const vector3_c& p : Cube()) cube.push_back({p.x, p.y, p.z, 0xFF6060FF});
  const std::vector<coloured_t> ground = Ground();
  GLuint vao, stream;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &stream);
  // The world from memory, as the device's draws from memory are.
  const auto coloured = [stream](const std::vector<coloured_t>& _vertices) {
    glBindBuffer(GL_ARRAY_BUFFER, stream);
    // Giving the buffer new storage on every call lets draws still pending keep the old vertices.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(_vertices.size() * sizeof(coloured_t)), _vertices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(coloured_t), nullptr);
    glEnableVertexAttribArray(1);
    // The bytes are normalised, so 0 to 255 reaches the shader as 0 to 1.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(coloured_t), reinterpret_cast<const void*>(12));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(_vertices.size()));
  };
  const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
  std::vector<uint8_t> pixels(size_t(k_width) * k_height * 4);
  const GLint world_m = glGetUniformLocation(world_program, "m"), volume_m = glGetUniformLocation(volume_program, "m");
  for (auto _ : _state) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glViewport(0, 0, k_width, k_height);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClearStencil(0);
    // Clears obey the write masks, and the volumes of the previous frame left depth writing off.
    // Without this the old depth would survive the clear.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glUseProgram(world_program);
    glUniformMatrix4fv(world_m, 1, GL_TRUE, world.scene.GetCurrentCamera()->GetViewProjection().GetData());
    coloured(ground);
    for (geom_object_c* c : world.casters) {
      glUniformMatrix4fv(world_m, 1, GL_TRUE, c->GetViewProjection().GetData());
      coloured(cube);
    }
    // Depth-fail counting, both faces in one draw.
    glUseProgram(volume_program);
    // The volumes may change the stencil alone: writing colour would show them, and writing depth
    // would make later volumes test against earlier ones instead of the world.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    // GL's counter-clockwise front faces are Direct3D's clockwise ones here: y points up on both.
    glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_DECR_WRAP, GL_KEEP);
    // Wrapping makes the order of the faces irrelevant: a decrement at 0 gives 255 and the
    // matching increment returns to 0, where clamping would lose the decrement.
    glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
    glUniform1f(glGetUniformLocation(volume_program, "depth"), 20.0f);
    // The direction is about 1.22 long; unscaled, it would stretch the volumes by about 24 instead
    // of 20.
    const float length = k_light_direction.Length();
    glUniform3f(glGetUniformLocation(volume_program, "dir"), k_light_direction.x / length, k_light_direction.y / length,
                k_light_direction.z / length);
    for (size_t i = 0; i < volumes.size(); ++i) {
      glBindBuffer(GL_ARRAY_BUFFER, volumes[i].buffers[0]);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, volumes[i].buffers[1]);
      glUniformMatrix4fv(volume_m, 1, GL_TRUE, world.casters[i]->GetViewProjection().GetData());
      glDrawElements(GL_TRIANGLES, volumes[i].indices, GL_UNSIGNED_INT, nullptr);
    }
    // The darkening where the count is above 0.
    glUseProgram(darken_program);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The quad covers the screen at one fixed depth, so with the test on, nearer parts of the
    // world would keep it from darkening them.
    glDisable(GL_DEPTH_TEST);
    // GL compares the reference with the stored value, so this passes where 0 is less than the
    // count.
    glStencilFunc(GL_LESS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLuint quad_buffer;
    glGenBuffers(1, &quad_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STREAM_DRAW);
    // The quad supplies positions only; coloured turns attribute 1 on again in the next frame.
    glDisableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDeleteBuffers(1, &quad_buffer);
    glDisable(GL_STENCIL_TEST);
    // Reading into memory waits for the drawing, so the frame is finished within the measured
    // time.
    glReadPixels(0, 0, k_width, k_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  }
  _state.counters["shadowed"] = Shadowed(pixels.data(), size_t(k_width) * 4);
  for (volume_t& v : volumes) glDeleteBuffers(2, v.buffers);
  glDeleteBuffers(1, &stream);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(world_program);
  glDeleteProgram(volume_program);
  glDeleteProgram(darken_program);
}

// Real time is reported because work done by the GPU or by the driver's own threads does not
// appear in this thread's CPU time.
BENCHMARK_CAPTURE(BM_FilterRenderer, glow, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlowDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FilterRenderer, blur, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowRenderer)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowDirectGl)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
