// The BMP reader over arbitrary bytes, then the writer and the reader again over what it read.
#include <cstddef>
#include <cstdint>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/bmp.h"
#include "image/image.h"

namespace {

// A few bytes of run-length data can declare a picture near the reader's cap, which the reader fills and the
// writer encodes whole; such units only measure those loops, so they are left out.
bool SmallEnough(const uint8_t* _data, size_t _size) {
  if (_size < 26) return true;
  auto side = [&](size_t _at) {
    const int32_t v = int32_t(uint32_t(_data[_at]) | uint32_t(_data[_at + 1]) << 8 | uint32_t(_data[_at + 2]) << 16 |
                              uint32_t(_data[_at + 3]) << 24);
    return v < 0 ? -int64_t(v) : int64_t(v);
  };
  return side(18) * side(22) <= (int64_t(1) << 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 22) || !SmallEnough(_data, _size)) return 0;
  ifs_file_c file(_data, uint32_t(_size));
  image_c image;
  try {
    if (!IsBmpFile(file)) return 0;
    ReadBmp(image, file);
  } catch (const file_error_c& _error) {
    const int cause = _error.GetCause();
    if (cause < 10 || cause > 12) __builtin_trap();
    if (image.Data()) __builtin_trap();
    return 0;
  }
  ofs_file_c out;
  WriteBmp(image, out);
  ifs_file_c again(out.GetData(), out.GetSize());
  image_c back;
  ReadBmp(back, again);
  if (back.Width() != image.Width() || back.Height() != image.Height()) __builtin_trap();
  return 0;
}
