/*
 * Plays a film in a window by replacing the window's procedure for as long as the player object
 * lives. Play sends the open message, then runs its own message loop until Stop, called on input
 * or on the film's completion, closes the film and posts WM_QUIT. The film and its flags are
 * globals because the static procedure has no object to reach.
 */
#include "shell/film_window_player.h"

#include <stdexcept>

#include "shell/film_graph.h"
#include "win32/com_api.h"

namespace {

film_graph_t g_film;
bool g_playing = false;
bool g_started = true;

// The WM_QUIT is meant for Play's loop, which consumes it, so the caller's loop does not see it.
void Stop(HWND _window) {
  SendMessageA(_window, k_film_close, 0, 0);
  PostQuitMessage(0);
}

}  // namespace

film_window_player_c::film_window_player_c(HWND _window) : window_(_window) {
  if (FAILED(CoInitialize(nullptr))) throw std::runtime_error("Cannot initialize COM");
  previous_procedure_ = SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&WindowProc));
}

film_window_player_c::~film_window_player_c() {
  CoUninitialize();
  SetWindowLongPtrA(window_, GWLP_WNDPROC, previous_procedure_);
}

bool film_window_player_c::Play(const char* _file) {
  // Sent, not posted: g_started already holds the result when the call returns.
  SendMessageA(window_, k_film_open, 0, reinterpret_cast<LPARAM>(_file));
  if (!g_started) return false;
  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return g_started;
}

LRESULT film_window_player_c::WindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam) {
  if (TakeFilmInput(_window, _message, _wparam, &Stop)) return 0;
  switch (_message) {
    case k_film_open:
      g_started = g_film.Open(reinterpret_cast<const char*>(_lparam), _window, false);
      // Play returns at once then, with no loop to take a quit message, so none is posted.
      if (!g_started) SendMessageA(_window, k_film_close, 0, 0);
      g_playing = g_started;
      return 0;
    case k_film_close:
      g_playing = false;
      g_film.Close(false);
      return 0;
    case k_film_events:
      if (g_film.TakeEvents()) Stop(_window);
      return 0;
    default:
      break;
  }
  // Other messages go to the default procedure, not to the one replaced, so the window's owner
  // handles nothing while the player lives.
  return DefWindowProcA(_window, _message, _wparam, _lparam);
}
