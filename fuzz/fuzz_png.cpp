// PNG reader on arbitrary bytes: it loads or raises file_error_c, never anything worse.
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "image/image.h"
#include "image/png.h"

#include <cstddef>
#include <cstdint>

namespace {

// The image data of a few kilobytes can inflate to a picture near the reader's cap; such units only measure
// zlib and the row filters, so headers of more pixels than this are left out.
bool SmallEnough(const uint8_t* _data, size_t _size) {
  if (_size < 24) return true;
  auto get32 = [&](size_t _at) {
    return uint64_t(_data[_at]) << 24 | uint64_t(_data[_at + 1]) << 16 | uint64_t(_data[_at + 2]) << 8 | _data[_at + 3];
  };
  return get32(16) * get32(20) <= (uint64_t(1) << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20) || !SmallEnough(_data, _size)) return 0;
  ifs_file_c file(_data, uint32_t(_size));
  image_c image;
  try {
    if (IsPngFile(file)) ReadPng(image, file);
  } catch (const file_error_c&) {
  }
  return 0;
}
