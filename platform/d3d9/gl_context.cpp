// One EGL display and one OpenGL 3.3 core context for the whole process. The display is never terminated:
// terminating unloads the driver, whose blocks the leak checker would then report.
#include <epoxy/egl.h>

#include <cstring>
#include <string>

#include "d3d9/d3d9_local.h"

namespace d3d9_detail {
namespace {

struct context_t {
  bool tried = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::string error;
};

context_t& Context() {
  static context_t context;
  return context;
}

void Open(context_t& _c) {
  _c.tried = true;
  // Headless: Mesa's surfaceless platform needs no window system.
  _c.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (_c.display == EGL_NO_DISPLAY || !eglInitialize(_c.display, nullptr, nullptr)) {
    _c.error = "no EGL surfaceless display";
    _c.display = EGL_NO_DISPLAY;
    return;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    _c.error = "EGL offers no desktop OpenGL";
    return;
  }
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  _c.context = eglCreateContext(_c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (_c.context == EGL_NO_CONTEXT) {
    _c.error = "no OpenGL 3.3 core context";
    return;
  }
  if (!eglMakeCurrent(_c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, _c.context)) {
    _c.error = "the OpenGL 3.3 core context cannot be made current";
    _c.context = EGL_NO_CONTEXT;
    return;
  }
  // Direct3D's conventions: top row first, depth 0 to 1.
  if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45) {
    _c.error = "OpenGL lacks GL_ARB_clip_control";
    _c.context = EGL_NO_CONTEXT;
    return;
  }
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CW);
}

}  // namespace

bool MakeContextCurrent(std::string* _error) {
  context_t& c = Context();
  if (!c.tried) Open(c);
  if (c.context == EGL_NO_CONTEXT) {
    if (_error) *_error = c.error;
    return false;
  }
  if (eglGetCurrentContext() != c.context) eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context);
  return true;
}

bool HasExtension(const char* _name) { return epoxy_has_gl_extension(_name); }

const char* RendererName() {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "OpenGL";
}

}  // namespace d3d9_detail
