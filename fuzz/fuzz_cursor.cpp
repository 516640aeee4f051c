// Arbitrary bytes as a ".cur" or ".ani" file: a cursor whose frames hold their pixels, or null, never a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win32/cursor_api.h"

// Writes the input to a file, loads it by path as a cursor and checks the result. A null cursor is
// accepted; otherwise the process aborts on a frame whose size, pixel count or hot spot disagree,
// or on a step that names no frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  static const std::string path =
      (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/fuzz_cursor_") +
      std::to_string(getpid());
  {
    // The block closes the stream, so the bytes are flushed before the loader opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(_data), static_cast<std::streamsize>(_size));
  }
  HCURSOR cursor = LoadCursorFromFileA(path.c_str());
  std::filesystem::remove(path);
  if (!cursor) return 0;
  for (const win32_cursor_seam::frame_t& frame : *win32_cursor_seam::Frames(cursor))
    if (frame.width <= 0 || frame.height <= 0 || frame.pixels.size() != size_t(frame.width) * size_t(frame.height) ||
        frame.hot_x < 0 || frame.hot_x >= frame.width || frame.hot_y < 0 || frame.hot_y >= frame.height)
      std::abort();
  // Steps are indices into the frames: with 3 frames, 0 to 2 pass and 3 aborts.
  for (uint32_t step : *win32_cursor_seam::Steps(cursor))
    if (step >= win32_cursor_seam::Frames(cursor)->size()) std::abort();
  DestroyCursor(cursor);
  return 0;
}
