// The layer's own draws beside the device's: their stages compiled, the GL state saved and restored around them.
#pragma once

#include <iterator>
#include <string>

#include "d3d9/d3d9_local.h"

namespace d3d9_detail {

// Compiles a stage and attaches it to the program; false when it does not compile.
inline bool CompileStage(GLenum _type, const std::string& _source, GLuint _program) {
  const GLuint shader = glCreateShader(_type);
  const char* text = _source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) glAttachShader(_program, shader);
  glDeleteShader(shader);
  return ok != 0;
}

// The GL state a draw of the layer's own (texture fills, the present pass) changes, put back afterwards so the
// device finds what it left. Taking it turns the listed capabilities off and opens the colour mask.
class saved_gl_c {
 public:
  saved_gl_c() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
    glGetIntegerv(GL_CLIP_ORIGIN, &origin_);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode_);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    for (size_t i = 0; i < std::size(k_caps); ++i) enabled_[i] = glIsEnabled(k_caps[i]);
    for (GLenum c : k_caps) glDisable(c);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  ~saved_gl_c() {
    for (size_t i = 0; i < std::size(k_caps); ++i)
      if (enabled_[i]) glEnable(k_caps[i]);
    glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
    glClipControl(GLenum(origin_), GLenum(depth_mode_));
    glPixelStorei(GL_PACK_ALIGNMENT, pack_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    // A program that was deleted while current is gone once another took its place.
    glBindVertexArray(glIsVertexArray(GLuint(vao_)) ? GLuint(vao_) : 0);
    glUseProgram(glIsProgram(GLuint(program_)) ? GLuint(program_) : 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glIsFramebuffer(GLuint(draw_)) ? GLuint(draw_) : 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, glIsFramebuffer(GLuint(read_)) ? GLuint(read_) : 0);
  }

 private:
  static constexpr GLenum k_caps[] = {GL_BLEND,          GL_DEPTH_TEST,       GL_CULL_FACE,
                                      GL_SCISSOR_TEST,   GL_STENCIL_TEST,     GL_RASTERIZER_DISCARD,
                                      GL_CLIP_DISTANCE0, GL_FRAMEBUFFER_SRGB, GL_POLYGON_OFFSET_FILL};
  GLint origin_ = GL_LOWER_LEFT, depth_mode_ = GL_NEGATIVE_ONE_TO_ONE;
  GLint draw_ = 0, read_ = 0, program_ = 0, vao_ = 0, viewport_[4] = {}, pack_ = 4;
  GLboolean mask_[4] = {};
  GLboolean enabled_[std::size(k_caps)] = {};
};

}  // namespace d3d9_detail
