// The OpenGL context of the display. With SDL windows the Direct3D layer draws with a context of theirs and shows
// its frames in them; headless it makes its own.
#pragma once

#include <string>

#include "win32/window_api.h"

namespace win32_gl {

// True when windows are SDL windows on a display.
bool HasDisplay();
// Makes the process's OpenGL 3.3 core context of the display current on this thread. It is made on first use, on a
// hidden window of its own that holds it while no window shows a frame; false with the reason when SDL refuses.
bool MakeCurrent(std::string* _error);
// Makes the context current on the window's drawable and gives the drawable's size in pixels; false for a window
// that has none.
bool BeginPresent(HWND _window, int* _width, int* _height);
// Shows what was drawn into the window's default framebuffer; _wait waits for the display's refresh.
void EndPresent(HWND _window, bool _wait);

}  // namespace win32_gl
