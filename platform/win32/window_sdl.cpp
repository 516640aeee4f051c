/*
 * Makes, focuses and destroys SDL windows and turns SDL's events into Windows messages. SdlPump
 * empties SDL's queue through Translate, which finds the window by its SDL id and packs the
 * message arguments. Keys and mouse go through PostInput, which also updates the key table that
 * KeyWasDown reads, while focus changes and close requests are posted directly. SdlVideoStarted
 * decides once whether there is a display at all.
 */
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "win32/window_local.h"

namespace win32_window_detail {

namespace {

struct key_t {
  SDL_Scancode scancode;
  int virtual_key;
};

// Keys whose codes do not run in step in both numberings; VirtualKeyOfScancode searches here after
// its ranges. Left and right modifiers share one virtual key, as do both Enter keys. Keypad 0 is
// listed because SDL numbers it after keypad 9, while Windows puts it before keypad 1.
const key_t k_keys[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
};

WPARAM ButtonFlags(uint32_t _sdl_buttons) {
  return (_sdl_buttons & SDL_BUTTON_LMASK ? MK_LBUTTON : 0) | (_sdl_buttons & SDL_BUTTON_RMASK ? MK_RBUTTON : 0) |
         (_sdl_buttons & SDL_BUTTON_MMASK ? MK_MBUTTON : 0);
}

// Answers WM_NULL for other buttons, such as the side ones, and Translate then posts nothing.
UINT ButtonMessage(uint8_t _button, bool _down) {
  switch (_button) {
    case SDL_BUTTON_LEFT:
      return _down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
      return _down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
      return _down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
      return WM_NULL;
  }
}

void Translate(const SDL_Event& _event) {
  switch (_event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int key = VirtualKeyOfScancode(_event.key.keysym.scancode);
      // A key without a virtual key is dropped.
      if (!key) break;
      const bool down = _event.type == SDL_KEYDOWN;
      // Alt held makes them system keys, as on Windows.
      const bool system = (_event.key.keysym.mod & KMOD_ALT) != 0 || key == VK_MENU;
      // The low word is the repeat count, 1, and bits 16 to 23 hold SDL's scancode. Bit 30 says
      // the key was down before and bit 31 that it is being released. Escape, scancode 41, gives
      // 0x00290001 when first pressed, 0x40290001 while it repeats and 0xC0290001 on release.
      LPARAM bits = 1 | static_cast<LPARAM>((_event.key.keysym.scancode & 0xFF) << 16);
      // KeyWasDown has to be asked before PostInput below, which records this very press in the
      // key table.
      if (!down)
        bits |= static_cast<LPARAM>(3u << 30);
      else if (_event.key.repeat || KeyWasDown(key))
        bits |= LPARAM{1} << 30;
      // Alt itself counts as a system key by its code, because its release can arrive with the
      // modifier already cleared.
      const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      PostInput(WindowOfSdl(_event.key.windowID), message, static_cast<WPARAM>(key), bits);
      break;
    }
    case SDL_MOUSEMOTION:
      PostInput(WindowOfSdl(_event.motion.windowID), WM_MOUSEMOVE, ButtonFlags(_event.motion.state),
                MAKELPARAM(_event.motion.x, _event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The button event carries no mask of the buttons held, so the flags come from SDL's current
      // mouse state.
      const UINT message = ButtonMessage(_event.button.button, _event.type == SDL_MOUSEBUTTONDOWN);
      if (message != WM_NULL)
        PostInput(WindowOfSdl(_event.button.windowID), message, ButtonFlags(SDL_GetMouseState(nullptr, nullptr)),
                  MAKELPARAM(_event.button.x, _event.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports its steps with the sign reversed; this turns them back.
      const int notches = _event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -_event.wheel.y : _event.wheel.y;
      // The cast to 16 bits keeps a negative sign out of the higher bits. One notch back is -120,
      // stored as 0xFF880000, and GET_WHEEL_DELTA_WPARAM reads -120 from it again.
      const WPARAM delta = static_cast<WPARAM>(static_cast<uint16_t>(notches * WHEEL_DELTA)) << 16;
      PostInput(WindowOfSdl(_event.wheel.windowID), WM_MOUSEWHEEL, delta, 0);
      break;
    }
    case SDL_WINDOWEVENT:
      if (_event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || _event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        PostMessageA(WindowOfSdl(_event.window.windowID), WM_ACTIVATEAPP,
                     _event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0, 0);
      else if (_event.window.event == SDL_WINDOWEVENT_CLOSE)
        PostMessageA(WindowOfSdl(_event.window.windowID), WM_CLOSE, 0, 0);
      break;
    case SDL_QUIT:
      PostMessageA(WindowOfSdl(0), WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

int VirtualKeyOfScancode(int _scancode) {
  // Windows uses the ASCII codes of capital letters and digits, so C, two after A, gives 'A' + 2.
  // SDL places 0 after 9, which is why it needs its own test.
  if (_scancode >= SDL_SCANCODE_A && _scancode <= SDL_SCANCODE_Z) return 'A' + (_scancode - SDL_SCANCODE_A);
  if (_scancode >= SDL_SCANCODE_1 && _scancode <= SDL_SCANCODE_9) return '1' + (_scancode - SDL_SCANCODE_1);
  if (_scancode == SDL_SCANCODE_0) return '0';
  if (_scancode >= SDL_SCANCODE_F1 && _scancode <= SDL_SCANCODE_F12) return VK_F1 + (_scancode - SDL_SCANCODE_F1);
  // Keypad 3 gives 0x60 + 1 + 2 = 0x63.
  if (_scancode >= SDL_SCANCODE_KP_1 && _scancode <= SDL_SCANCODE_KP_9)
    return VK_NUMPAD0 + 1 + (_scancode - SDL_SCANCODE_KP_1);
  for (const key_t& key : k_keys)
    if (key.scancode == _scancode) return key.virtual_key;
  return 0;
}

bool SdlVideoStarted() {
  // The static runs the check once, so the first answer, even a failure, holds for the rest of the
  // run.
  static const bool started = [] {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL falls back to drivers that show nothing; those count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool invisible = driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
    // An empty SDL_VIDEODRIVER counts as not asked for. Video is shut down again before refusing,
    // to undo the start above.
    if (invisible && !(asked && *asked)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    return true;
  }();
  return started;
}

void* SdlCreateWindow(const char* _title, int _width, int _height) {
  const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The attributes must be set first, since SDL reads them when it creates an OpenGL window.
  SdlGlPrepare();
  // The renderer presents into it; a driver without OpenGL still gets a window for its input.
  SDL_Window* window = SDL_CreateWindow(_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, _width, _height,
                                        flags | SDL_WINDOW_OPENGL);
  if (!window)
    window = SDL_CreateWindow(_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, _width, _height, flags);
  return window;
}

void SdlDestroyWindow(void* _window) {
  // Must come before the window is destroyed, while the context can still be moved from it to the
  // holder.
  SdlGlWindowGone(_window);
  SDL_DestroyWindow(static_cast<SDL_Window*>(_window));
}

uint32_t SdlWindowId(void* _window) { return SDL_GetWindowID(static_cast<SDL_Window*>(_window)); }

void SdlFocusWindow(void* _window) {
  SDL_RaiseWindow(static_cast<SDL_Window*>(_window));
  SDL_SetWindowInputFocus(static_cast<SDL_Window*>(_window));
}

void SdlPump(int _wait_ms) {
  SDL_Event event;
  if (_wait_ms > 0) {
    // The wait takes the event off the queue, so it is translated here; the loop below sees only
    // those after it. With a wait of 0 or less the call just drains what is there.
    if (!SDL_WaitEventTimeout(&event, _wait_ms)) return;
    Translate(event);
  }
  while (SDL_PollEvent(&event)) Translate(event);
  AnimateCursor();
}

}  // namespace win32_window_detail
