// A film player that takes over a window: it plays one film full screen in it and returns when the film ends or the
// player presses a key or a mouse button. One film at a time in the whole process.
#pragma once

#include "win32/window_api.h"

class film_window_player_c {
 public:
  // Raises std::runtime_error "Cannot initialize COM"; otherwise the window takes the player's procedure.
  explicit film_window_player_c(HWND _window);
  ~film_window_player_c();
  film_window_player_c(const film_window_player_c&) = delete;
  film_window_player_c& operator=(const film_window_player_c&) = delete;

  // True when the film ran to its end or was stopped; false at once when it could not be started.
  bool Play(const char* _file);

 private:
  static LRESULT WindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);

  HWND window_;
  intptr_t previous_procedure_ = 0;
};
