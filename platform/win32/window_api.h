// Windows, their procedures and the message queue of the window thread, message boxes and the program's own path.
// With a display, a window is a borderless full-screen SDL2 window and SDL's events arrive as window messages;
// headless (no usable video driver, or TAVREL_HEADLESS set), windows live only here, and an input script named by
// TAVREL_INPUT_SCRIPT posts its events as the program runs. A script line "0 frame_ms N" puts the program on a manual
// clock from its first window on, advanced N ms whenever PeekMessageA finds the queue empty, so scripted runs repeat.
#pragma once

#include <cstdint>
#include <string>

#include "win32/windows_types.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = WORD;
using HICON = struct icon_handle_t*;
using HCURSOR = struct cursor_handle_t*;
using HBRUSH = struct brush_handle_t*;
using HMENU = struct menu_handle_t*;
using HGDIOBJ = void*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);


struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
  HICON hIconSm;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr UINT CS_CLASSDC = 0x0040;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t{-1});
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t{-2});
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;

// System commands, as wParam & 0xFFF0 of WM_SYSCOMMAND.
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

constexpr UINT MB_OK = 0x0000;
constexpr int IDOK = 1;

constexpr WORD LOWORD(uintptr_t _value) { return static_cast<WORD>(_value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t _value) { return static_cast<WORD>((_value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int _low, int _high) {
  return static_cast<LPARAM>(static_cast<uint32_t>((_low & 0xFFFF) | (static_cast<uint32_t>(_high & 0xFFFF) << 16)));
}
// Signed client coordinates of a mouse message.
constexpr int GET_X_LPARAM(LPARAM _value) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(_value))); }
constexpr int GET_Y_LPARAM(LPARAM _value) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(_value))); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM _value) { return static_cast<int16_t>(HIWORD(_value)); }

// Windows virtual-key codes the game reads.
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_F1 = 0x70;

ATOM RegisterClassExA(const WNDCLASSEXA* _class);
BOOL UnregisterClassA(const char* _name, HINSTANCE _instance);
// WM_CREATE reaches the class's procedure before this returns; a procedure answering -1 fails the creation.
HWND CreateWindowExA(DWORD _ex_style, const char* _class, const char* _title, DWORD _style, int _x, int _y, int _width,
                     int _height, HWND _owner, HMENU _menu, HINSTANCE _instance, void* _param);
// Sends WM_DESTROY and WM_NCDESTROY, then forgets the window and its queued messages.
BOOL DestroyWindow(HWND _window);
BOOL IsWindow(HWND _window);
BOOL ShowWindow(HWND _window, int _command);
BOOL UpdateWindow(HWND _window);
// Headless, an inactive program becomes active: the window gets WM_ACTIVATEAPP 1 before this returns.
BOOL SetForegroundWindow(HWND _window);
HWND SetFocus(HWND _window);
HWND GetFocus();
BOOL MoveWindow(HWND _window, int _x, int _y, int _width, int _height, BOOL _repaint);
BOOL SetWindowPos(HWND _window, HWND _after, int _x, int _y, int _width, int _height, UINT _flags);
BOOL GetClientRect(HWND _window, RECT* _rect);
int GetWindowTextA(HWND _window, char* _text, int _size);
// GWLP_WNDPROC replaces the window's procedure and answers the one it had.
intptr_t SetWindowLongPtrA(HWND _window, int _index, intptr_t _value);
intptr_t GetWindowLongPtrA(HWND _window, int _index);
LRESULT CallWindowProcA(WNDPROC _procedure, HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProcA(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);

// Calls the window's procedure at once, also from inside another procedure.
LRESULT SendMessageA(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);
// Queues a message; any thread may post.
BOOL PostMessageA(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);
// Queues WM_QUIT, which ends the one loop that takes it.
void PostQuitMessage(int _exit_code);
// Never waits. A null window takes the messages of every window.
BOOL PeekMessageA(MSG* _message, HWND _window, UINT _first, UINT _last, UINT _remove);
// Waits for a message; 0 for WM_QUIT.
BOOL GetMessageA(MSG* _message, HWND _window, UINT _first, UINT _last);
BOOL TranslateMessage(const MSG* _message);
LRESULT DispatchMessageA(const MSG* _message);

// One line on standard error with the caption and the text; answers IDOK at once.
int MessageBoxA(HWND _window, const char* _text, const char* _caption, UINT _type);

// The running program's path. Answers the characters written; a path that does not fit is cut (terminated).
DWORD GetModuleFileNameA(HINSTANCE _module, char* _path, DWORD _size);
HINSTANCE GetModuleHandleA(const char* _name);

// The stock icon a window class names; a handle that stands for it and is never drawn. Stock brushes are
// platform/gdi's.
inline const char* const IDI_APPLICATION = reinterpret_cast<const char*>(uintptr_t{32512});
HICON LoadIconA(HINSTANCE _instance, const char* _name);

// What the input layer reads of the window's input: the keys (and mouse buttons, as VK_LBUTTON, VK_RBUTTON and
// VK_MBUTTON) down now and the mouse movement since the last read.
namespace win32_input {
bool IsKeyDown(int _virtual_key);
void TakeMouseMotion(int* _dx, int* _dy, int* _wheel);
}  // namespace win32_input

namespace win32_window_seam {
enum class mode_e { automatic, headless, sdl };
// Chooses how windows are made before the first one is; automatic asks SDL for a display.
void SetMode(mode_e _mode);
mode_e CurrentMode();
// Drops every window, class and queued message, and the input state; the input script is read again.
void Reset();
// Called when the input script asks for a screen grab, with the file name it gives.
void SetGrabHook(void (*_hook)(const char* _file));
// How many times PeekMessageA has found the queue empty.
int EmptyQueueCount();
}  // namespace win32_window_seam
