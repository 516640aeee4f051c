/*
 * Keeps a single OpenGL context for the whole run, created together with a hidden 1 by 1 window
 * that can hold it when no other window is being drawn to. MakeCurrent opens both on its first
 * call with a display; before that BeginPresent refuses. A frame is shown by BeginPresent, which
 * moves the context to the target window, then drawing, then EndPresent, which swaps that window.
 */
#include "win32/window_gl.h"

#include <SDL2/SDL.h>

#include "win32/window_local.h"

namespace {

struct gl_t {
  // Set before opening starts, so a failure is final: later calls repeat the stored error instead
  // of trying again.
  bool tried = false;
  SDL_Window* holder = nullptr;  // kept for the whole run, as the context is
  SDL_GLContext context = nullptr;
  std::string error;
  // -1 equals neither 0 nor 1, so the first EndPresent sets the swap interval.
  int interval = -1;
};

gl_t& Gl() {
  static gl_t gl;
  return gl;
}

void Open(gl_t& _gl) {
  _gl.tried = true;
  win32_window_detail::SdlGlPrepare();
  _gl.holder = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!_gl.holder) {
    _gl.error = std::string("no OpenGL window: ") + SDL_GetError();
    return;
  }
  _gl.context = SDL_GL_CreateContext(_gl.holder);
  if (!_gl.context) _gl.error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
}

}  // namespace

namespace win32_window_detail {

void SdlGlPrepare() {
  // SDL counts loads of the library, so this one extra load keeps the driver in place when the
  // last OpenGL window goes.
  static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)loaded;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Frames are drawn off screen; the window needs colour only.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void SdlGlWindowGone(void* _window) {
  gl_t& gl = Gl();
  // SDL would leave the thread without a context; the device goes on drawing on the holder.
  if (gl.context && SDL_GL_GetCurrentWindow() == _window) SDL_GL_MakeCurrent(gl.holder, gl.context);
}

}  // namespace win32_window_detail

namespace win32_gl {

bool HasDisplay() { return win32_window_seam::CurrentMode() == win32_window_seam::mode_e::sdl; }

bool MakeCurrent(std::string* _error) {
  gl_t& gl = Gl();
  if (!gl.tried) {
    if (!HasDisplay()) {
      if (_error) *_error = "no display";
      return false;
    }
    Open(gl);
  }
  if (!gl.context) {
    if (_error) *_error = gl.error;
    return false;
  }
  // A context still current on a presented window is left there; only a thread without it switches
  // to the holder.
  if (SDL_GL_GetCurrentContext() != gl.context && SDL_GL_MakeCurrent(gl.holder, gl.context) != 0) {
    if (_error) *_error = std::string("the OpenGL context cannot be made current: ") + SDL_GetError();
    return false;
  }
  return true;
}

bool BeginPresent(HWND _window, int* _width, int* _height) {
  gl_t& gl = Gl();
  auto* window = static_cast<SDL_Window*>(win32_window_detail::SdlWindowOf(_window));
  if (!gl.context || !window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return false;
  if (SDL_GL_GetCurrentWindow() != window && SDL_GL_MakeCurrent(window, gl.context) != 0) {
    // Back to the holder, so that drawing off screen can go on after the failed switch.
    SDL_GL_MakeCurrent(gl.holder, gl.context);
    return false;
  }
  SDL_GL_GetDrawableSize(window, _width, _height);
  return *_width > 0 && *_height > 0;
}

void EndPresent(HWND _window, bool _wait) {
  gl_t& gl = Gl();
  auto* window = static_cast<SDL_Window*>(win32_window_detail::SdlWindowOf(_window));
  if (!window) return;
  const int interval = _wait ? 1 : 0;
  if (gl.interval != interval) {
    SDL_GL_SetSwapInterval(interval);
    gl.interval = interval;
  }
  SDL_GL_SwapWindow(window);
}

}  // namespace win32_gl
