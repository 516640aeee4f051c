// Text through the renderer's text slot against the same glyph quads drawn directly in GL in one draw: 1,000 strings
// of 20 characters a frame at 800x600 in a 12-point "Arial". Also the layout and atlas build of 200 new characters.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/vector.h"
#include "d3d9/d3d_font.h"
#include "d3d9/d3d_renderer.h"
#include "d3d_renderer_bench.h"
#include "d3d9/d3d_texture.h"
#include "d3d9_bench_gl.h"
#include "z3k/font.h"

namespace {

// Draws the same 1,000 lines along two paths and times each, then times glyph creation on its own.
// Renderer(), Font() and Lines() are built on first use and shared, so font, text and places match
// on both paths. The direct path asks the font for its quads, copies the atlas out of the locked
// texture and from then on draws with GL alone. The atlas benchmark shares the renderer but
// reloads a font of its own in each iteration.
constexpr int k_width = 800, k_height = 600, k_strings = 1000;

d3d_renderer_c& Renderer() { return d3d9_bench::BenchRenderer(k_width, k_height); }

font_c& Font() {
  static font_c* font = [] {
    font_def_c def("Arial", 12.0f);
    def.antialias = 1;
    font_c* made = new font_c(def, &Renderer());
    if (!made->GetResource()) std::abort();
    return made;
  }();
  return *font;
}

struct line_t {
  std::u16string text;
  int x, y, width, height;
};

// Twenty characters each, every line different, spread over the screen.
const std::vector<line_t>& Lines() {
  static const std::vector<line_t> lines = [] {
    std::vector<line_t> made;
    for (int i = 0; i < k_strings; ++i) {
      std::u16string text;
      for (int c = 0; c < 20; ++c) text += char16_t(u'!' + (i * 7 + c * 13) % 94);
      int width = 0, height = 0;
      Font().GetResource()->GetTextExtent(width, height, text.c_str());
      made.push_back({text, (i % 5) * 160, (i / 5) % 36 * 16, width, height});
    }
    return made;
  }();
  return lines;
}

void BM_TextThroughRenderer(benchmark::State& _state) {
  d3d_renderer_c& r = Renderer();
  font_c& font = Font();
  const std::vector<line_t>& lines = Lines();
  const vector3_c white(1, 1, 1), black(0, 0, 0);
  for (auto _ : _state) {
    r.Clear(black, 0.0f, true, false, false);
    r.BeginRender();
    for (const line_t& line : lines)
      r.DrawText(&font, line.x, line.y, line.width, line.height, line.text.c_str(), white, 0.0f);
    r.EndRender();
    // Waits for the GPU; without it the time would cover little more than queueing the commands.
    glFinish();
  }
  _state.counters["strings/s"] =
      benchmark::Counter(double(_state.iterations() * k_strings), benchmark::Counter::kIsRate);
  d3d9_bench::ReportDrawn(_state, "text", d3d9_bench::side_ours, d3d9_bench::DrawnShareOfBound(k_width, k_height));
}

// The quads the renderer draws, the atlas it samples, and one draw of them all with blending and the alpha test.
void BM_TextDirectGl(benchmark::State& _state) {
  Renderer();
  auto& font = *static_cast<d3d_font_c*>(Font().GetResource());
  std::vector<text_vertex_t> vertices, line_vertices;
  for (const line_t& line : Lines()) {
    // The whole of line_vertices is appended after each call, so a call must leave just its own
    // line there. This runs before the atlas is copied, because laying out new characters can add
    // to it.
    font.BuildTextQuads(line_vertices, line.x, line.y, line.text.c_str(), vector3_c(1, 1, 1), 0.0f);
    vertices.insert(vertices.end(), line_vertices.begin(), line_vertices.end());
  }
  D3DLOCKED_RECT locked;
  if (FAILED(font.texture->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) std::abort();
  std::vector<uint8_t> atlas;
  for (uint32_t y = 0; y < font.atlas_height; ++y) {
    // Rows are Pitch bytes apart, which can exceed width * 4, while the upload below reads them
    // packed.
    const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    atlas.insert(atlas.end(), row, row + font.atlas_width * 4);
  }
  font.texture->texture->UnlockRect(0);

  const d3d9_bench::direct_frame_t frame(k_width, k_height);
  GLuint texture = 0, buffer = 0, vao = 0, program = glCreateProgram();
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(font.atlas_width), GLsizei(font.atlas_height), 0, GL_BGRA,
               GL_UNSIGNED_BYTE, atlas.data());
  // Only level 0 is uploaded, and the default minifying filter wants mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Maps pixels to clip space with Direct3D 9's half-pixel shift: x = 99.5 gives 100 / 400 - 1 =
  // -0.75. The 400 and 300 are half of k_width and k_height and must change with them.
  glAttachShader(program, d3d9_bench::Shader(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec4 p; layout(location = 1) in vec4 c; layout(location = 2) in vec2 t;
out vec4 vc; out vec2 vt;
void main() {
  gl_Position = vec4((p.x + 0.5) / 400.0 - 1.0, 1.0 - (p.y + 0.5) / 300.0, p.z, 1.0);
  vc = c; vt = t; })"));
  // Only the atlas's alpha is used; the colour comes from the vertex. The discard does the alpha
  // test, which core GL lacks: alpha 1/255 is dropped, 3/255 stays.
  glAttachShader(program, d3d9_bench::Shader(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec4 vc; in vec2 vt; uniform sampler2D s0; out vec4 o;
void main() { o = vec4(vc.rgb, vc.a * texture(s0, vt).a); if (o.a < 2.0 / 255.0) discard; })"));
  glLinkProgram(program);
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &buffer);
  const GLsizei stride = sizeof(text_vertex_t);
  for (auto _ : _state) {
    d3d9_bench::BeginBlendedFrame(frame.framebuffer, k_width, k_height);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A sampler object left on unit 0 would override the filters and wrapping set on the texture.
    glBindSampler(0, 0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(text_vertex_t)), vertices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    // The offsets follow text_vertex_t: four floats, then 4 colour bytes at 16 and the texture
    // coordinates at 20. GL_BGRA swaps the colour's byte order and needs normalized values.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(20));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    glFinish();
  }
  _state.counters["strings/s"] =
      benchmark::Counter(double(_state.iterations() * k_strings), benchmark::Counter::kIsRate);
  d3d9_bench::ReportDrawn(_state, "text", d3d9_bench::side_direct, d3d9_bench::DrawnShareOfBound(k_width, k_height));
  glDisable(GL_BLEND);
  glDeleteProgram(program);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(1, &texture);
}

// A fresh font, then 200 characters it has not seen: their layout, the GDI drawing and both uploads.
void BM_AtlasBuild200(benchmark::State& _state) {
  d3d_renderer_c& r = Renderer();
  std::u16string text;
  // Gives 94 characters up to 0x7E, skips the control codes and the no-break space, and takes 106
  // more from 0xA1 to 0x10A.
  for (char16_t c = 0x21; text.size() < 200; ++c)
    if (c < 0x7F || c > 0xA0) text += c;
  font_def_c def("Arial", 12.0f);
  def.antialias = 1;
  def.shadow = 2;
  std::vector<text_vertex_t> vertices;
  d3d_font_c font{string_c("bench")};
  for (auto _ : _state) {
    _state.PauseTiming();
    // Reloaded untimed in each round, so that the timed call meets characters the font has yet to
    // draw.
    if (!font.Load(r.GetDevice(), nullptr, def, k_height)) std::abort();
    _state.ResumeTiming();
    font.BuildTextQuads(vertices, 0, 0, text.c_str(), vector3_c(1, 1, 1), 0.0f);
    if (vertices.empty()) std::abort();
    glFinish();
  }
}

BENCHMARK(BM_TextThroughRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtlasBuild200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int _argc, char** _argv) { return d3d9_bench::RunDrawingBenchmarks(_argc, _argv); }
