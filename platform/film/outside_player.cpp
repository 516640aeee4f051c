/*
 * Logs the requested film, a null path as an empty name, and reports failure.
 */
#include "film/outside_player.h"

#include <cstdio>

bool play(const char* _path, HWND) {
  std::fprintf(stderr, "film: \"%s\" is not played (films are not decoded)\n", _path ? _path : "");
  return false;
}
