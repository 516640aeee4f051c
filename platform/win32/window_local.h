// What the window layer's files share: the SDL side (display windows and their events) and the input state.
#pragma once

#include <cstdint>

#include "win32/window_api.h"

namespace win32_window_detail {

// True once SDL video runs on a usable driver (made on the first call).
bool SdlVideoStarted();
// A borderless full-screen SDL window; null when SDL refuses.
void* SdlCreateWindow(const char* _title, int _width, int _height);
void SdlDestroyWindow(void* _window);
uint32_t SdlWindowId(void* _window);
// Loads OpenGL for the whole run (unloading the driver would leave its blocks to the leak checker) and sets the
// attributes of SDL windows; called before one is made.
void SdlGlPrepare();
// Moves the display's context off a window about to go.
void SdlGlWindowGone(void* _window);
// The SDL window of a window, or null (headless, or a window that is gone).
void* SdlWindowOf(HWND _window);
// Turns the SDL events waiting into posted messages; waits up to _wait_ms for the first when asked.
void SdlPump(int _wait_ms);

// Moves an animated current cursor on to the frame of its time.
void AnimateCursor();
// The window an SDL window belongs to, or null.
HWND WindowOfSdl(uint32_t _sdl_id);
// Posts an input message and keeps the key table and mouse motion up to date.
void PostInput(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);
bool KeyWasDown(int _virtual_key);
// The virtual key of an SDL scancode, or 0.
int VirtualKeyOfScancode(int _scancode);
// Sends the message to every window that is not a child, as Windows tells them of a new display mode.
void SendToTopLevelWindows(UINT _message, WPARAM _wparam, LPARAM _lparam);
// Raises the SDL window and gives it the input focus (a film window took it).
void SdlFocusWindow(void* _window);

}  // namespace win32_window_detail
