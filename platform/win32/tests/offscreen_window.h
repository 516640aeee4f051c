// A window on SDL's offscreen driver, which takes pushed events and gives an OpenGL context without a display.
#pragma once

#include <cstdlib>

#include "win32/window_api.h"

namespace win32_test {

// A 640 x 480 pop-up of class "Game" in the current mode, its messages going to _proc.
inline HWND MakeGameWindow(WNDPROC _proc = DefWindowProcA) {
  WNDCLASSEXA type{};
  type.lpfnWndProc = _proc;
  type.lpszClassName = "Game";
  RegisterClassExA(&type);
  return CreateWindowExA(0, "Game", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
}

// Drops every window and makes one of class "Game" on an SDL window; null when SDL video did not start.
inline HWND MakeOffscreenWindow() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);  // read when SDL video first starts
  win32_window_seam::SetMode(win32_window_seam::mode_e::sdl);
  win32_window_seam::Reset();
  if (win32_window_seam::CurrentMode() != win32_window_seam::mode_e::sdl) return nullptr;
  return MakeGameWindow();
}

}  // namespace win32_test
