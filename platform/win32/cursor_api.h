// Mouse cursors from ".cur" and ".ani" files, and the one current cursor of the program. With a display the
// current cursor is shown on the SDL windows (an animated one steps through its frames as messages are taken); a null cursor hides it.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/window_api.h"

// Reads the file through the run-time library's path rules; null for a missing or malformed file.
HCURSOR LoadCursorFromFileA(const char* _path);
BOOL DestroyCursor(HCURSOR _cursor);
// Makes the cursor current and answers the one before.
HCURSOR SetCursor(HCURSOR _cursor);
HCURSOR GetCursor();

namespace win32_cursor_seam {
struct frame_t {
  int width, height, hot_x, hot_y;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
};
// What a loaded cursor holds: its frames and, for an animated one, the frame of each step and its time in 1/60 s.
const std::vector<frame_t>* Frames(HCURSOR _cursor);
const std::vector<uint32_t>* Steps(HCURSOR _cursor);
const std::vector<uint32_t>* StepTimes(HCURSOR _cursor);
// The frame of the current cursor shown on the SDL windows; -1 when none is.
int ShownFrame();
}  // namespace win32_cursor_seam
