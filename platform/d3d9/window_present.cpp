// Presents into the window when the context is the display's: the frame, drawn off screen, is copied into the
// window's default framebuffer, scaled to its drawable, and the window's buffers are swapped.
#include <algorithm>

#include "d3d9/d3d9_local.h"
#include "d3d9/saved_gl.h"
#include "win32/window_gl.h"

namespace d3d9_detail {

namespace {

const char* const k_gamma_vertex =
    "#version 330 core\n"
    "void main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }\n";
// The frame's pixel under the window's (rows flipped, filtered when scaled), each channel's byte looked up in the
// ramp as the grabs do.
const char* const k_gamma_pixel =
    "#version 330 core\n"
    "uniform sampler2D u_frame, u_ramp;\n"
    "uniform vec2 u_window;\n"
    "uniform bool u_exact;\n"
    "out vec4 o_colour;\n"
    "void main() {\n"
    "  ivec2 size = textureSize(u_frame, 0);\n"
    "  vec2 at = vec2(gl_FragCoord.x, u_window.y - gl_FragCoord.y) / u_window;\n"
    "  vec3 c = u_exact ? texelFetch(u_frame, ivec2(gl_FragCoord.x, u_window.y - gl_FragCoord.y), 0).rgb\n"
    "                   : texture(u_frame, at).rgb;\n"
    "  ivec3 i = clamp(ivec3(floor(c * 255.0 + 0.5)), 0, 255);\n"
    "  o_colour = vec4(texelFetch(u_ramp, ivec2(i.r, 0), 0).r, texelFetch(u_ramp, ivec2(i.g, 0), 0).g,\n"
    "                  texelFetch(u_ramp, ivec2(i.b, 0), 0).b, 1.0);\n"
    "}\n";

// Units past the device's eight stages and their lookups.
constexpr GLuint k_frame_unit = 30, k_ramp_unit = 31;

// The display context's objects of the gamma pass, made on first use and kept with the context.
struct gamma_pass_t {
  GLuint program = 0, vao = 0, frame = 0, ramp = 0, framebuffer = 0;
  GLint window = -1, exact = -1;
  UINT width = 0, height = 0;
  bool failed = false;

  bool Make() {
    if (program || failed) return program != 0;
    failed = true;
    program = glCreateProgram();
    GLint ok = 0;
    if (CompileStage(GL_VERTEX_SHADER, k_gamma_vertex, program) &&
        CompileStage(GL_FRAGMENT_SHADER, k_gamma_pixel, program)) {
      glLinkProgram(program);
      glGetProgramiv(program, GL_LINK_STATUS, &ok);
    }
    if (!ok) {
      glDeleteProgram(program);
      program = 0;
    }
    if (!program) return false;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_frame"), GLint(k_frame_unit));
    glUniform1i(glGetUniformLocation(program, "u_ramp"), GLint(k_ramp_unit));
    window = glGetUniformLocation(program, "u_window");
    exact = glGetUniformLocation(program, "u_exact");
    glGenVertexArrays(1, &vao);
    glGenTextures(1, &frame);
    glGenTextures(1, &ramp);
    glGenFramebuffers(1, &framebuffer);
    failed = false;
    return true;
  }
};

gamma_pass_t& GammaPass() {
  static gamma_pass_t pass;
  return pass;
}

// Draws the frame through the ramp into the bound default framebuffer of _width x _height pixels.
bool DrawThroughRamp(GLuint _framebuffer, UINT _frame_width, UINT _frame_height, int _width, int _height,
                     const D3DGAMMARAMP& _ramp) {
  saved_gl_c saved;
  GLint active = 0, bound[2] = {}, samplers[2] = {};
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  const GLuint units[2] = {k_frame_unit, k_ramp_unit};
  for (int k = 0; k < 2; ++k) {
    glActiveTexture(GL_TEXTURE0 + units[k]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound[k]);
    glGetIntegerv(GL_SAMPLER_BINDING, &samplers[k]);
    glBindSampler(units[k], 0);
  }
  gamma_pass_t& pass = GammaPass();
  const bool made = pass.Make();
  if (made) {
    const bool exact = GLint(_frame_width) == _width && GLint(_frame_height) == _height;
    glActiveTexture(GL_TEXTURE0 + k_frame_unit);
    glBindTexture(GL_TEXTURE_2D, pass.frame);
    if (pass.width != _frame_width || pass.height != _frame_height) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(_frame_width), GLsizei(_frame_height), 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      pass.width = _frame_width;
      pass.height = _frame_height;
    }
    const GLint filter = exact ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // The frame into the texture, then the texture through the ramp into the window.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.frame, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    glBlitFramebuffer(0, 0, GLint(_frame_width), GLint(_frame_height), 0, 0, GLint(_frame_width), GLint(_frame_height),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The grabs take the ramp's high bytes.
    uint8_t bytes[256][4];
    for (int i = 0; i < 256; ++i) {
      bytes[i][0] = uint8_t(_ramp.red[i] >> 8);
      bytes[i][1] = uint8_t(_ramp.green[i] >> 8);
      bytes[i][2] = uint8_t(_ramp.blue[i] >> 8);
      bytes[i][3] = 255;
    }
    glActiveTexture(GL_TEXTURE0 + k_ramp_unit);
    glBindTexture(GL_TEXTURE_2D, pass.ramp);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, _width, _height);
    glUseProgram(pass.program);
    glUniform2f(pass.window, float(_width), float(_height));
    glUniform1i(pass.exact, exact ? 1 : 0);
    glBindVertexArray(pass.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  for (int k = 0; k < 2; ++k) {
    glActiveTexture(GL_TEXTURE0 + units[k]);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound[k]));
    glBindSampler(units[k], GLuint(samplers[k]));
  }
  glActiveTexture(GLenum(active));
  return made;
}

}  // namespace

bool IsIdentityRamp(const D3DGAMMARAMP& _ramp) {
  for (UINT i = 0; i < 256; ++i) {
    const WORD identity = WORD(i * 257);
    if (_ramp.red[i] != identity || _ramp.green[i] != identity || _ramp.blue[i] != identity) return false;
  }
  return true;
}

bool PresentToWindow(HWND _window, GLuint _framebuffer, UINT _width, UINT _height, bool _wait,
                     const D3DGAMMARAMP* _ramp) {
  int width = 0, height = 0;
  if (!_window || !DisplayContext() || !win32_gl::BeginPresent(_window, &width, &height)) return false;
  // The identity ramp (and a pass that cannot be made) copies the frame as it is.
  if (!_ramp || !DrawThroughRamp(_framebuffer, _width, _height, width, height, *_ramp)) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    const GLenum filter = GLint(_width) == width && GLint(_height) == height ? GL_NEAREST : GL_LINEAR;
    // Direct3D's top row is the first in memory; the window's is the last.
    glBlitFramebuffer(0, 0, GLint(_width), GLint(_height), 0, height, width, 0, GL_COLOR_BUFFER_BIT, filter);
  }
  win32_gl::EndPresent(_window, _wait);
  return true;
}

}  // namespace d3d9_detail

namespace d3d9_test {

bool DisplayContext() { return d3d9_detail::DisplayContext(); }

std::vector<uint8_t> ReadWindow(IDirect3DDevice9* _device, UINT* _width, UINT* _height) {
  auto* device = dynamic_cast<d3d9_detail::device_c*>(_device);
  int width = 0, height = 0;
  *_width = *_height = 0;
  if (!device || !d3d9_detail::DisplayContext() || !win32_gl::BeginPresent(device->present_window, &width, &height))
    return {};
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_FRONT);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glReadBuffer(GL_BACK);
  // Rows top first, as the other grabs.
  const size_t row = size_t(width) * 4;
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(pixels.begin() + std::ptrdiff_t(row * size_t(y)),
                     pixels.begin() + std::ptrdiff_t(row * size_t(y + 1)),
                     pixels.begin() + std::ptrdiff_t(row * size_t(height - 1 - y)));
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  *_width = UINT(width);
  *_height = UINT(height);
  return pixels;
}

}  // namespace d3d9_test
