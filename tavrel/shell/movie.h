// Films between two application states, each in a full-screen topmost window of its own.
#pragma once

#include "win32/window_api.h"

// Plays the film and returns when it ends or the player stops it. True when the film window was made, also when the
// film could not be played; false when COM or the window class fails.
bool PlayMovie(const char* _path, HWND _owner);
LRESULT MovieWindowProc(HWND _window, UINT _message, WPARAM _wparam, LPARAM _lparam);
bool OpenMovie(const char* _path, HWND _window);
void CloseMovie();
// False once the film has completed.
bool HandleMovieEvents();
