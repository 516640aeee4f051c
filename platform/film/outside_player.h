// The outside film player the game calls for its intro film.
#pragma once

#include "win32/windows_types.h"

// Films are not decoded here: logs the film and returns at once, false (nothing was played).
bool play(const char* _path, HWND _window);
