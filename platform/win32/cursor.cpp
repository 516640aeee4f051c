/*
 * Loads still and animated cursor files into 32-bit frames and shows them through SDL. A file's
 * bytes go through a bounds-checking reader to the PNG or bitmap decoder, and the resulting handle
 * holds the frames with their play order and times. One cursor is current at a time; its mutex
 * also guards the animation position, which setting a cursor resets and the animation call moves
 * on by the clock. SDL cursors are made only when a frame is first shown, so loading works without
 * a window.
 */
#include "win32/cursor_api.h"

#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "crt/file_io.h"
#include "win32/clock.h"
#include "win32/window_local.h"

struct cursor_handle_t {
  std::vector<win32_cursor_seam::frame_t> frames;
  // Frame numbers in play order and how long each lasts, in 1/60 s; both stay empty for a still
  // cursor, which shows frame 0.
  std::vector<uint32_t> steps, step_times;
  std::vector<SDL_Cursor*> shown;  // per frame, made when first shown
  size_t step = 0;                 // of an animated cursor, since step_start
  uint64_t step_start = 0;
};

namespace {

using frame_t = win32_cursor_seam::frame_t;

constexpr int k_max_side = 256;
constexpr uint32_t k_max_frames = 1024;

// Little-endian reads from a block of memory it does not own. U16 and U32 check nothing, so Has
// must have covered their bytes first.
struct reader_t {
  const uint8_t* data;
  size_t size;

  // Compares by subtraction because the sum of offset and length could wrap around.
  bool Has(uint64_t _offset, uint64_t _length) const { return _offset <= size && _length <= size - _offset; }
  uint16_t U16(size_t _at) const { return static_cast<uint16_t>(data[_at] | data[_at + 1] << 8); }
  uint32_t U32(size_t _at) const {
    return uint32_t{data[_at]} | uint32_t{data[_at + 1]} << 8 | uint32_t{data[_at + 2]} << 16 |
           uint32_t{data[_at + 3]} << 24;
  }
};

bool DecodePng(const uint8_t* _data, size_t _size, frame_t* _frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, _data, _size)) return false;
  // Checked before the pixels are allocated, so a small file cannot claim a huge image.
  if (image.width == 0 || image.height == 0 || image.width > k_max_side || image.height > k_max_side) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine
  _frame->width = static_cast<int>(image.width);
  _frame->height = static_cast<int>(image.height);
  _frame->pixels.assign(size_t{image.width} * image.height, 0);
  // A row stride of 0 means tightly packed rows, which is how the pixel vector is laid out.
  if (!png_image_finish_read(&image, nullptr, _frame->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// A device-independent bitmap of 1, 4, 8, 24 or 32 bits, twice as high as the image (colours, then the AND mask).
bool DecodeDib(const reader_t& _file, uint64_t _at, uint64_t _length, frame_t* _frame) {
  if (!_file.Has(_at, _length) || _length < 40) return false;
  const reader_t dib{_file.data + _at, static_cast<size_t>(_length)};
  // Fields of the bitmap header by offset: 0 its size, 4 width, 8 height, 14 bits per pixel, 16
  // compression, 32 palette entries used.
  const uint32_t header = dib.U32(0);
  const int32_t width = static_cast<int32_t>(dib.U32(4)), double_height = static_cast<int32_t>(dib.U32(8));
  const uint16_t bits = dib.U16(14);
  const uint32_t compression = dib.U32(16), used = dib.U32(32);
  // A negative height, which marks rows stored top down, is refused as well, so the loops below
  // can count on bottom-up rows.
  if (header < 40 || header > dib.size || width <= 0 || width > k_max_side || double_height <= 0 || double_height % 2 ||
      double_height / 2 > k_max_side || compression != 0)
    return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  const int height = double_height / 2;
  // A count of 0 or one too large means the full palette: at 4 bits, 10 gives 10 entries, while 0
  // and 20 both give 16.
  const uint64_t colours = bits <= 8 ? (used && used < (1u << bits) ? used : 1u << bits) : 0;
  const uint64_t palette = header, pixels = palette + colours * 4;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 gives 16
  // bytes.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  const uint64_t mask_stride = (uint64_t{static_cast<uint32_t>(width)} + 31) / 32 * 4;
  const uint64_t mask = pixels + stride * static_cast<uint32_t>(height);
  // The palette lies before the pixels, so this check covers its bytes too.
  if (!dib.Has(pixels, stride * static_cast<uint32_t>(height))) return false;
  // A 32-bit image may carry its transparency in alpha alone and leave the mask out.
  const bool has_mask = dib.Has(mask, mask_stride * static_cast<uint32_t>(height));
  if (!has_mask && bits != 32) return false;

  _frame->width = width;
  _frame->height = height;
  _frame->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    // The file's last row is the top of the image.
    const size_t row = static_cast<size_t>(pixels + stride * static_cast<uint32_t>(height - 1 - y));
    for (int x = 0; x < width; ++x) {
      uint32_t colour;
      if (bits == 32) {
        colour = dib.U32(row + 4 * static_cast<size_t>(x));
        any_alpha = any_alpha || (colour >> 24) != 0;
      } else if (bits == 24) {
        const size_t at = row + 3 * static_cast<size_t>(x);
        colour = 0xFF000000u | uint32_t{dib.data[at + 2]} << 16 | uint32_t{dib.data[at + 1]} << 8 | dib.data[at];
      } else {
        const size_t bit = static_cast<size_t>(x) * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shifted by 8 - 4 - 4 = 0, which is the low half.
        const unsigned index = (dib.data[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A shortened palette can have fewer entries than the bits can number.
        if (index >= colours) return false;
        colour = 0xFF000000u | (dib.U32(static_cast<size_t>(palette) + 4 * index) & 0xFFFFFF);
      }
      _frame->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = colour;
    }
  }
  // One pixel with alpha is enough to take the image's own transparency and ignore the mask.
  if (bits == 32 && any_alpha) return true;
  if (!has_mask) return true;
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(mask + mask_stride * static_cast<uint32_t>(height - 1 - y));
    for (int x = 0; x < width; ++x) {
      uint32_t& colour = _frame->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      const bool transparent = (dib.data[row + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
      // A set mask bit clears the pixel whatever its colour. Otherwise alpha is forced to full,
      // which 32-bit images need here because theirs was zero throughout.
      colour = transparent ? 0 : colour | 0xFF000000u;
    }
  }
  return true;
}

// An icon directory (type 1) or a cursor directory (type 2): the first image, with its hot spot.
bool ReadCursorFile(const reader_t& _file, frame_t* _frame) {
  if (!_file.Has(0, 6) || _file.U16(0) != 0) return false;
  const uint16_t type = _file.U16(2), count = _file.U16(4);
  if ((type != 1 && type != 2) || count == 0 || !_file.Has(6, 16)) return false;
  // The first directory entry starts at byte 6; its length and offset fields are 8 and 12 bytes
  // in, and the offset counts from the start of the file.
  const uint32_t length = _file.U32(6 + 8), offset = _file.U32(6 + 12);
  if (!_file.Has(offset, length)) return false;
  static const uint8_t k_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The directory does not say which format the image has, so the PNG signature decides.
  const bool png = length >= 8 && std::memcmp(_file.data + offset, k_png, 8) == 0;
  if (png ? !DecodePng(_file.data + offset, length, _frame) : !DecodeDib(_file, offset, length, _frame)) return false;
  if (type == 2) {
    // Kept inside the image: a hot spot of 40 in a cursor 32 wide becomes 31.
    _frame->hot_x = std::min<int>(_file.U16(6 + 4), _frame->width - 1);
    _frame->hot_y = std::min<int>(_file.U16(6 + 6), _frame->height - 1);
  } else {
    _frame->hot_x = _frame->width / 2;  // an icon has none: its centre
    _frame->hot_y = _frame->height / 2;
  }
  return true;
}

// Packs four characters in the order U32 reads them, so chunk names compare as numbers: "RIFF" is
// 0x46464952. The text must have at least four characters.
uint32_t Tag(const char* _text) {
  return uint32_t{static_cast<uint8_t>(_text[0])} | uint32_t{static_cast<uint8_t>(_text[1])} << 8 |
         uint32_t{static_cast<uint8_t>(_text[2])} << 16 | uint32_t{static_cast<uint8_t>(_text[3])} << 24;
}

// RIFF "ACON": the header "anih", the frames in LIST "fram" as "icon" chunks, and optional "rate" and "seq ".
bool ReadAnimatedCursor(const reader_t& _file, cursor_handle_t* _cursor) {
  if (!_file.Has(0, 12) || _file.U32(0) != Tag("RIFF") || _file.U32(8) != Tag("ACON")) return false;
  // The RIFF length leaves out its own 8-byte header. The file's real size caps it, so a wrong
  // length cannot lead past the data.
  const uint64_t end = std::min<uint64_t>(_file.size, uint64_t{_file.U32(4)} + 8);
  uint32_t frames = 0, steps = 0, rate = 0;
  bool header = false, sequenced = false;
  std::vector<uint32_t> times, order;
  for (uint64_t at = 12; at + 8 <= end;) {
    const uint32_t id = _file.U32(static_cast<size_t>(at)), length = _file.U32(static_cast<size_t>(at) + 4);
    // Chunks start at even offsets: a body of 5 bytes at 20 is followed by the next chunk at 26.
    // The sums are 64-bit, so a huge length cannot wrap them.
    const uint64_t body = at + 8, next = body + length + (length & 1);
    if (body + length > end) return false;
    if (id == Tag("anih") && length >= 36) {
      frames = _file.U32(static_cast<size_t>(body) + 4);
      steps = _file.U32(static_cast<size_t>(body) + 8);
      rate = _file.U32(static_cast<size_t>(body) + 28);
      sequenced = (_file.U32(static_cast<size_t>(body) + 32) & 2) != 0;
      header = true;
      if (frames == 0 || frames > k_max_frames || steps > k_max_frames) return false;
    } else if ((id == Tag("rate") || id == Tag("seq ")) && header && length >= uint64_t{steps} * 4) {
      std::vector<uint32_t>& list = id == Tag("rate") ? times : order;
      for (uint32_t i = 0; i < steps; ++i) list.push_back(_file.U32(static_cast<size_t>(body) + 4 * i));
    } else if (id == Tag("LIST") && length >= 4 && _file.U32(static_cast<size_t>(body)) == Tag("fram")) {
      // Starts after the 4 bytes that name the list. Each icon must end within the list, not
      // merely within the file.
      for (uint64_t icon = body + 4; icon + 8 <= body + length;) {
        const uint32_t icon_length = _file.U32(static_cast<size_t>(icon) + 4);
        if (icon + 8 + icon_length > body + length) return false;
        if (_file.U32(static_cast<size_t>(icon)) == Tag("icon")) {
          if (_cursor->frames.size() >= k_max_frames) return false;
          frame_t frame;
          // Each frame is a complete cursor or icon file of its own, and its offsets count from
          // its own start, hence the new reader.
          if (!ReadCursorFile(reader_t{_file.data + icon + 8, icon_length}, &frame)) return false;
          _cursor->frames.push_back(std::move(frame));
        }
        icon += 8 + uint64_t{icon_length} + (icon_length & 1);
      }
    }
    at = next;
  }
  if (!header || _cursor->frames.empty() || _cursor->frames.size() != frames) return false;
  if (!sequenced) steps = frames;
  // With 3 frames and the order 0 1 2 1, four steps result. Without an order the frames play in
  // turn, and a step without its own time takes the header's rate.
  for (uint32_t i = 0; i < steps; ++i) {
    const uint32_t frame = i < order.size() ? order[i] : i;
    // Refused here because showing a step uses this number as an index without another check.
    if (frame >= frames) return false;
    _cursor->steps.push_back(frame);
    _cursor->step_times.push_back(i < times.size() ? times[i] : rate);
  }
  return true;
}

// The mutex also guards the step and step_start of the current cursor. The handle is not owned: it
// stays with whoever loaded it.
struct current_t {
  std::mutex mutex;
  HCURSOR cursor = nullptr;
  int shown_frame = -1;
};

current_t& Current() {
  static current_t current;
  return current;
}

// Without SDL video, or in another window mode, cursors are only remembered and never handed to
// SDL.
bool Showing() {
  return win32_window_detail::SdlVideoStarted() && win32_window_seam::CurrentMode() == win32_window_seam::mode_e::sdl;
}

// The caller holds the current cursor's mutex. The frame number is recorded even if SDL then fails
// to make its cursor.
void ShowFrame(HCURSOR _cursor, size_t _frame) {
  Current().shown_frame = static_cast<int>(_frame);
  if (_cursor->shown.empty()) _cursor->shown.assign(_cursor->frames.size(), nullptr);
  SDL_Cursor*& shown = _cursor->shown[_frame];
  if (!shown) {
    frame_t& frame = _cursor->frames[_frame];
    // The surface borrows the frame's pixels rather than copying them, so it is freed as soon as
    // the cursor has been made.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(frame.pixels.data(), frame.width, frame.height, 32,
                                                              frame.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    shown = SDL_CreateColorCursor(surface, frame.hot_x, frame.hot_y);
    SDL_FreeSurface(surface);
  }
  // After a failure the entry stays null, and the next showing of this frame tries again.
  if (shown) SDL_SetCursor(shown);
}

size_t FrameOfStep(HCURSOR _cursor) { return _cursor->steps.empty() ? 0 : _cursor->steps[_cursor->step]; }

// Starts the animation from its first step at the present time; null hides the pointer instead.
// The caller holds the current cursor's mutex.
void Show(HCURSOR _cursor) {
  if (!_cursor) {
    Current().shown_frame = -1;
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  _cursor->step = 0;
  _cursor->step_start = win32_clock::NowNanoseconds();
  ShowFrame(_cursor, FrameOfStep(_cursor));
  SDL_ShowCursor(SDL_ENABLE);
}

}  // namespace

namespace win32_window_detail {

void AnimateCursor() {
  // Asked before taking the cursor's mutex, in the same order as in SetCursor.
  if (!Showing()) return;
  current_t& current = Current();
  std::lock_guard<std::mutex> lock(current.mutex);
  const HCURSOR cursor = current.cursor;
  if (!cursor || cursor->steps.size() < 2) return;
  // Times are in 1/60 s; a step of none still lasts one.
  auto length = [&](size_t _step) { return std::max<uint32_t>(cursor->step_times[_step], 1) * 1000000000ull / 60; };
  const uint64_t now = win32_clock::NowNanoseconds();
  const size_t before = FrameOfStep(cursor);
  if (cursor->step == 0) {
    uint64_t cycle = 0;
    for (size_t i = 0; i < cursor->steps.size(); ++i) cycle += length(i);
    // With a cycle of 500 ms and 1700 ms gone, the start moves on by 1500 ms and 200 ms remain for
    // the loop below. This is right only at step 0, where step_start is also the start of the
    // cycle. Each step lasts at least 1/60 s, so the cycle is never zero.
    cursor->step_start += (now - cursor->step_start) / cycle * cycle;  // whole cycles missed
  }
  while (now - cursor->step_start >= length(cursor->step)) {
    // Adds the step's length instead of taking the present time, so late calls do not slow the
    // animation down.
    cursor->step_start += length(cursor->step);
    cursor->step = (cursor->step + 1) % cursor->steps.size();
  }
  // Neighbouring steps may name the same frame, which needs no new call to SDL.
  if (FrameOfStep(cursor) != before) ShowFrame(cursor, FrameOfStep(cursor));
}

}  // namespace win32_window_detail

HCURSOR LoadCursorFromFileA(const char* _path) {
  if (!_path) return nullptr;
  std::ifstream in(crt_host_path(_path), std::ios::binary);
  if (!in) return nullptr;
  // Far more than any cursor needs; a larger file is not one.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > (16u << 20)) return nullptr;
  const reader_t file{bytes.data(), bytes.size()};
  auto cursor = std::make_unique<cursor_handle_t>();
  frame_t frame;
  // The still format is tried first; an animated file fails it at once, since its first two bytes
  // are not zero.
  if (ReadCursorFile(file, &frame)) {
    cursor->frames.push_back(std::move(frame));
  } else if (!ReadAnimatedCursor(file, cursor.get())) {
    return nullptr;
  }
  // The caller now owns the handle and gives it back through DestroyCursor.
  return cursor.release();
}

BOOL DestroyCursor(HCURSOR _cursor) {
  if (!_cursor) return FALSE;
  {
    current_t& current = Current();
    std::lock_guard<std::mutex> lock(current.mutex);
    // The current cursor is kept, since the animation still reads it; another one, or null, must
    // be set first.
    if (current.cursor == _cursor) return FALSE;  // in use
  }
  for (SDL_Cursor* shown : _cursor->shown)
    if (shown) SDL_FreeCursor(shown);
  delete _cursor;
  return TRUE;
}

HCURSOR SetCursor(HCURSOR _cursor) {
  // Asked before the cursor's lock: the message pump holds the window layer's lock while it takes the cursor's.
  const bool showing = Showing();
  current_t& current = Current();
  std::lock_guard<std::mutex> lock(current.mutex);
  const HCURSOR before = current.cursor;
  current.cursor = _cursor;
  // When nothing is being shown, the cursor is still recorded, so GetCursor returns it.
  if (showing) Show(_cursor);
  return before;
}

HCURSOR GetCursor() {
  current_t& current = Current();
  std::lock_guard<std::mutex> lock(current.mutex);
  return current.cursor;
}

namespace win32_cursor_seam {

// These point into the handle itself and are valid until it is destroyed.
const std::vector<frame_t>* Frames(HCURSOR _cursor) { return _cursor ? &_cursor->frames : nullptr; }
const std::vector<uint32_t>* Steps(HCURSOR _cursor) { return _cursor ? &_cursor->steps : nullptr; }
const std::vector<uint32_t>* StepTimes(HCURSOR _cursor) { return _cursor ? &_cursor->step_times : nullptr; }

// The number of the frame last handed over for showing, or -1 if there was none or the pointer was
// hidden since.
int ShownFrame() {
  current_t& current = Current();
  std::lock_guard<std::mutex> lock(current.mutex);
  return current.shown_frame;
}

}  // namespace win32_cursor_seam
