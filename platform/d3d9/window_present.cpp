// Presents into the window when the context is the display's: the frame, drawn off screen, is copied into the
// window's default framebuffer, scaled to its drawable, and the window's buffers are swapped.
#include <algorithm>

#include "d3d9/d3d9_local.h"
#include "win32/window_gl.h"

namespace d3d9_detail {

bool PresentToWindow(HWND _window, GLuint _framebuffer, UINT _width, UINT _height, bool _wait) {
  int width = 0, height = 0;
  if (!_window || !DisplayContext() || !win32_gl::BeginPresent(_window, &width, &height)) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  const GLenum filter = GLint(_width) == width && GLint(_height) == height ? GL_NEAREST : GL_LINEAR;
  // Direct3D's top row is the first in memory; the window's is the last.
  glBlitFramebuffer(0, 0, GLint(_width), GLint(_height), 0, height, width, 0, GL_COLOR_BUFFER_BIT, filter);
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
