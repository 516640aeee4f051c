/*
 * Holds the format table, the size arithmetic and the lifetime of image_c's pixel buffer. Sizes
 * and validity are worked out from the table, and buffers come from Allocate and are freed with
 * delete[]. Copying, converting and scaling constructors check the source first, then allocate,
 * then fill the buffer without gaps between rows. Create and Release move an existing object
 * between the empty and the filled state.
 */
#include "image/image.h"
#include "image/sub_image.h"

#include <stdexcept>
#include <utility>

namespace {

struct format_info_t {
  // Bits per pixel; for block formats an average, so 4 means 8 bytes for a block of 4x4 pixels.
  int bpp;
  int color_channels;
  bool alpha;
  bool compressed;
};

// Indexed by the numeric value of format_e, so the rows must stay in the order of the enum.
const format_info_t format_table[] = {
    {0, 0, false, false},   // unspecified
    {8, 1, false, false},   // grayscale
    {8, 0, true, false},    // alpha
    {32, 3, false, false},  // bgr
    {32, 3, true, false},   // bgra
    {16, 3, false, false},  // bgr_565
    {16, 3, false, false},  // bgr_555
    {16, 3, true, false},   // bgra_5551
    {16, 3, false, false},  // bgr_444
    {16, 3, true, false},   // bgra_4444
    {4, 3, true, true},     // dxt1
    {8, 3, true, true},     // dxt3
    {8, 3, true, true},     // dxt5
    {16, 0, false, false},  // uv
    {32, 0, false, false},  // uvw
};

const format_info_t& Info(format_e _format) {
  // The cast turns negative values into large ones, so one comparison catches both ends. Unknown
  // formats get the first row, whose bpp of 0 makes them invalid.
  unsigned index = unsigned(_format);
  return index < sizeof(format_table) / sizeof(format_table[0]) ? format_table[index] : format_table[0];
}

// Adding 3 and clearing the two low bits turns 5 into 8 and leaves 8 as it is.
int64_t RoundUp4(int64_t _n) { return (_n + 3) & ~int64_t(3); }

}  // namespace

bool IsPowerOfTwo(int _n) { return _n >= 1 && (_n & (_n - 1)) == 0; }

int image_c::ColorChannels(format_e _format) { return Info(_format).color_channels; }
bool image_c::AlphaChannel(format_e _format) { return Info(_format).alpha; }
bool image_c::Compressed(format_e _format) { return Info(_format).compressed; }
int image_c::Bpp(format_e _format) { return Info(_format).bpp; }

size_t image_c::Pitch(int _width, int _modulo, format_e _format) {
  int64_t bpp = Bpp(_format);
  if (Compressed(_format)) {
    if (_modulo != 0) return 0;
    // Bytes in one row of blocks, which covers four pixel rows: dxt1 at width 8 gives 8 * 4 / 8 *
    // 4 = 16, two blocks.
    int64_t pitch = RoundUp4(_width) * bpp / 8 * 4;
    return pitch > 0 ? size_t(pitch) : 0;
  }
  // The modulo counts extra pixels per row, not bytes: width 6 and modulo 2 at 32 bits give 32.
  int64_t pitch = (int64_t(_width) + _modulo) * bpp / 8;
  return pitch > 0 ? size_t(pitch) : 0;
}

size_t image_c::Size(int _width, int _height, format_e _format) {
  if (_width < 1 || _height < 1) return 0;
  uint64_t bpp = uint64_t(Bpp(_format));
  // Sides are rounded up to whole blocks, so a 2x2 dxt5 level still takes 16 bytes.
  if (Compressed(_format)) return size_t(uint64_t(RoundUp4(_width)) * uint64_t(RoundUp4(_height)) * bpp / 8);
  return size_t(uint64_t(_width) * uint64_t(_height) * bpp / 8);
}

bool image_c::IsValid(int _width, int _height, int _modulo, format_e _format, const void* _data) {
  if (_width < 1 || _height < 1 || _modulo < 0 || Bpp(_format) == 0 || _data == nullptr) return false;
  if (Compressed(_format)) return IsPowerOfTwo(_width) && IsPowerOfTwo(_height) && _modulo == 0;
  return true;
}

// True in either direction for pairs whose pixels can be copied byte for byte, with only the
// format label changing.
bool image_c::IsRelabel(format_e _from, format_e _to) {
  auto pair = [&](format_e _a, format_e _b) { return (_from == _a && _to == _b) || (_from == _b && _to == _a); };
  return pair(grayscale, alpha) || pair(bgr, bgra) || pair(bgr_555, bgra_5551) || pair(bgr_444, bgra_4444);
}

// Rounds the byte count up to 4, so 3x3 grayscale gets 12 bytes for its 9 pixels. The contents are
// not initialised, and the caller must fill them.
uint8_t* image_c::Allocate(int _width, int _height, format_e _format) {
  return new uint8_t[size_t(RoundUp4(int64_t(Size(_width, _height, _format))))];
}

image_c::image_c() = default;

image_c::image_c(int _width, int _height, format_e _format) { Create(_width, _height, _format); }

image_c::image_c(const image_c& _image)
    : image_base_c(), width(_image.width), height(_image.height), format(_image.format) {
  // An invalid source passes on its size and format, but no buffer is allocated.
  if (!_image.IsValid()) return;
  data = Allocate(width, height, format);
  CopyPixels(data, 0, _image.data, _image.modulo, width, height, format);
}

image_c::image_c(const image_c& _image, format_e _format)
    : width(_image.width), height(_image.height), format(_format == unspecified ? _image.format : _format) {
  if (!_image.IsValid()) return;
  data = Allocate(width, height, format);
  if (format == _image.format || IsRelabel(_image.format, format)) {
    CopyPixels(data, 0, _image.data, _image.modulo, width, height, _image.format);
    return;
  }
  // The destructor does not run when a constructor throws, so the buffer must be freed here.
  try {
    ChangeFormat(data, 0, format, _image.data, _image.modulo, _image.format, width, height);
  } catch (...) {
    Release();
    throw;
  }
}

// A side below 1 keeps the source's: a 128x32 image with 0 and 64 becomes 128x64.
image_c::image_c(const image_c& _image, int _width, int _height, resample_e _resample)
    : width(_width < 1 ? _image.width : _width), height(_height < 1 ? _image.height : _height), format(_image.format) {
  if (!_image.IsValid()) return;
  // A compressed image resized to sides that are not powers of two cannot hold the result; it gets no pixels
  // rather than pixels that were never written.
  if (!IsValid(width, height, 0, format, _image.data)) return;
  const bool same_size = width == _image.width && height == _image.height;
  // An unknown filter writes nothing: no pixels rather than unwritten ones.
  if (!same_size && (_resample < resample_point || _resample > resample_bicubic)) return;
  data = Allocate(width, height, format);
  if (same_size) {
    CopyPixels(data, 0, _image.data, _image.modulo, width, height, format);
    return;
  }
  try {
    ScalePixels(data, width, height, 0, _image.data, _image.width, _image.height, _image.modulo, format, _resample);
  } catch (...) {
    Release();
    throw;
  }
}

image_c::image_c(image_c&& _image)
    : width(_image.width), height(_image.height), modulo(_image.modulo), format(_image.format), data(_image.data) {
  // A sub_image_c keeps its pointer and its pixels are copied, so this object never deletes memory
  // it did not allocate.
  if (dynamic_cast<const sub_image_c*>(&_image)) {
    modulo = 0;
    data = nullptr;
    if (!_image.IsValid()) {
      width = height = 0;
      format = unspecified;
      return;
    }
    data = Allocate(width, height, format);
    CopyPixels(data, 0, _image.data, _image.modulo, width, height, format);
    return;
  }
  // The source is emptied so that its destructor does not free the buffer taken over here.
  _image.width = _image.height = _image.modulo = 0;
  _image.format = unspecified;
  _image.data = nullptr;
}

image_c::~image_c() { delete[] data; }

image_c& image_c::operator=(const image_c& _image) {
  if (&_image == this) return *this;
  // With the same shape and no modulo the present buffer is reused, so pointers to its pixels stay
  // good.
  if (width == _image.width && height == _image.height && format == _image.format && modulo == 0 && data) {
    CopyPixels(data, 0, _image.data, _image.modulo, width, height, format);
    return *this;
  }
  // Allocate before freeing, so that running out of memory leaves this image as it was.
  uint8_t* buffer = _image.IsValid() ? Allocate(_image.width, _image.height, _image.format) : nullptr;
  delete[] data;
  width = _image.width;
  height = _image.height;
  format = _image.format;
  modulo = 0;
  data = buffer;
  CopyPixels(data, 0, _image.data, _image.modulo, width, height, format);
  return *this;
}

// A matching image is left as it is, old pixels included. Otherwise it is released before the
// arguments are checked, so it is empty after a throw and also after a size below 1 or an
// unspecified format, which do not throw.
void image_c::Create(int _width, int _height, format_e _format) {
  if (width == _width && height == _height && format == _format && modulo == 0 && data) return;
  Release();
  if (_width < 1 || _height < 1 || _format == unspecified) return;
  if (Compressed(_format) && (!IsPowerOfTwo(_width) || !IsPowerOfTwo(_height)))
    throw std::invalid_argument("void image_c::Create(int _width, int _height, format_e _format)");
  if (Bpp(_format) == 0) throw std::invalid_argument("void image_c::Create(int _width, int _height, format_e _format)");
  // Allocation comes before the fields are set, so running out of memory leaves a consistent empty
  // image.
  data = Allocate(_width, _height, _format);
  width = _width;
  height = _height;
  format = _format;
  modulo = 0;
}

void image_c::Release() {
  delete[] data;
  // Clearing the pointer makes a second Release, or the destructor, harmless.
  data = nullptr;
  width = height = modulo = 0;
  format = unspecified;
}
