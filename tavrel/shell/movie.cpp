/*
 * Plays a film in a full-screen window of its own and returns when that window is gone. PlayMovie
 * makes the window, sends it k_film_open and pumps messages; MovieWindowProc passes the film
 * messages to the shared g_movie, so one film plays at a time. The end of the film, a failed
 * opening or user input leads to EndMovie, whose WM_DESTROY posts the quit that ends the loop.
 */
#include "shell/movie.h"

#include "shell/film_graph.h"
#include "gdi/gdi.h"
#include "win32/com_api.h"
#include "win32/cursor_api.h"
#include "win32/display_api.h"

namespace {

constexpr const char* k_class_name = "Video Window";

film_graph_t g_movie;

// The close message is sent, not posted, so the film lets go of the window before it is destroyed.
void EndMovie(HWND _window) {
  SendMessageA(_window, k_film_close, 0, 0);
  DestroyWindow(_window);
}

// DirectShow expects the owner window to forward its messages to the video window.
LRESULT DefaultMovieProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (g_movie.video)
    g_movie.video->NotifyOwnerMessage(reinterpret_cast<OAHWND>(_window), static_cast<LONG>(_message),
                                      static_cast<LONG_PTR>(_wparam), _lparam);
  return DefWindowProcA(_window, _message, _wparam, _lparam);
}

}  // namespace

bool OpenMovie(const char* _path, HWND _window) { return g_movie.Open(_path, _window, true); }

void CloseMovie() { g_movie.Close(true); }

// True while the film goes on; false tells the window procedure to end it.
bool HandleMovieEvents() { return !g_movie.TakeEvents(); }

LRESULT MovieWindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (TakeFilmInput(_window, _message, _wparam, &EndMovie)) return 0;
  switch (_message) {
    case k_film_open:
      if (!OpenMovie(reinterpret_cast<const char*>(_lparam), _window)) EndMovie(_window);
      return 0;
    case k_film_close:
      CloseMovie();
      return 0;
    case k_film_events:
      if (!HandleMovieEvents()) EndMovie(_window);
      return 0;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_MOVE:
    case WM_SIZE:
      if (g_movie.video) g_movie.Place(_window);
      break;
    case WM_ACTIVATEAPP:
      SetWindowPos(_window, _wparam ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      // Puts back full-screen mode if it was lost while another application was active. The
      // message drain directs the video's mouse and keyboard input to this window.
      if (_wparam && g_movie.video) {
        LONG full_screen = OATRUE;
        if (SUCCEEDED(g_movie.video->get_FullScreenMode(&full_screen)) && full_screen == OAFALSE) {
          g_movie.video->put_MessageDrain(reinterpret_cast<OAHWND>(_window));
          g_movie.video->put_FullScreenMode(OATRUE);
        }
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefaultMovieProc(_window, _message, _wparam, _lparam);
}

// The answer tells whether the window was made, not whether the film opened.
bool PlayMovie(const char* _path, HWND _owner) {
  if (FAILED(CoInitialize(nullptr))) return false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &MovieWindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = k_class_name;
  if (!RegisterClassExA(&window_class)) {
    CoUninitialize();
    return false;
  }

  char title[128] = {};
  const bool titled = _owner && GetWindowTextA(_owner, title, sizeof title) > 0;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, k_class_name, titled ? title : k_class_name,
                                WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), _owner, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  if (window) {
    SendMessageA(window, k_film_open, 0, reinterpret_cast<LPARAM>(_path));
    MSG message;
    // Ends on the quit message (0) and on an error (-1).
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // Allowed only once the window is gone; a class left registered would make the next
  // RegisterClassExA fail.
  UnregisterClassA(k_class_name, instance);
  CoUninitialize();
  return window != nullptr;
}
