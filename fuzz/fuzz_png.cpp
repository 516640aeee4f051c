// PNG reader on arbitrary bytes: it loads or raises file_error_c, never anything worse.
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "image/image.h"
#include "image/png.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  ifs_file_c file(_data, uint32_t(_size));
  image_c image;
  try {
    if (IsPngFile(file)) ReadPng(image, file);
  } catch (const file_error_c&) {
  }
  return 0;
}
