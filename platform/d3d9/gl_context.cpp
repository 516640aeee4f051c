// One OpenGL 3.3 core context for the whole process: the display's, made through the window layer, when windows are
// SDL windows; otherwise one on EGL's surfaceless platform. The EGL display is never terminated: terminating unloads
// the driver, whose blocks the leak checker would then report.
#include <epoxy/egl.h>

#include <string>

#include "d3d9/d3d9_local.h"
#include "win32/window_gl.h"

namespace d3d9_detail {
namespace {

struct context_t {
  bool tried = false;
  bool ready = false;
  bool display = false;  // the window layer's context
  EGLDisplay egl = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::string error;
};

context_t& Context() {
  static context_t context;
  return context;
}

bool OpenSurfaceless(context_t& _c) {
  // Headless: Mesa's surfaceless platform needs no window system.
  _c.egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (_c.egl == EGL_NO_DISPLAY || !eglInitialize(_c.egl, nullptr, nullptr)) {
    _c.error = "no EGL surfaceless display";
    _c.egl = EGL_NO_DISPLAY;
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    _c.error = "EGL offers no desktop OpenGL";
    return false;
  }
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  _c.context = eglCreateContext(_c.egl, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (_c.context == EGL_NO_CONTEXT) {
    _c.error = "no OpenGL 3.3 core context";
    return false;
  }
  if (!eglMakeCurrent(_c.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, _c.context)) {
    _c.error = "the OpenGL 3.3 core context cannot be made current";
    return false;
  }
  return true;
}

void Open(context_t& _c) {
  _c.tried = true;
  _c.display = win32_gl::HasDisplay();
  if (_c.display ? !win32_gl::MakeCurrent(&_c.error) : !OpenSurfaceless(_c)) return;
  // Direct3D's conventions: top row first, depth 0 to 1.
  if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45) {
    _c.error = "OpenGL lacks GL_ARB_clip_control";
    return;
  }
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CW);
  _c.ready = true;
}

}  // namespace

bool MakeContextCurrent(std::string* _error) {
  context_t& c = Context();
  if (!c.tried) Open(c);
  if (!c.ready) {
    if (_error) *_error = c.error;
    return false;
  }
  if (c.display) return win32_gl::MakeCurrent(_error);
  if (eglGetCurrentContext() != c.context) eglMakeCurrent(c.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context);
  return true;
}

bool DisplayContext() { return Context().ready && Context().display; }

bool HasExtension(const char* _name) { return epoxy_has_gl_extension(_name); }

bool DecodesBlocks() {
  static const bool software = [] {
    const std::string name = RendererName();
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
  }();
  return software;
}

const char* RendererName() {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "OpenGL";
}

}  // namespace d3d9_detail
