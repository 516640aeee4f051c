// JPEG reader on arbitrary bytes: it loads or raises file_error_c, never anything worse.
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "image/image.h"
#include "image/jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct quiet_error_t {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void QuietExit(j_common_ptr _info) { std::longjmp(reinterpret_cast<quiet_error_t*>(_info->err)->jump, 1); }
void QuietMessage(j_common_ptr, int) {}

// A few hundred bytes can declare a picture of tens of millions of pixels that the decoder then fills with
// zeros; such units only measure the decoder's speed, so they are left out.
bool SmallEnough(const uint8_t* _data, size_t _size) {
  jpeg_decompress_struct info;
  quiet_error_t error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = QuietExit;
  error.manager.emit_message = QuietMessage;
  jpeg_create_decompress(&info);
  bool small = true;
  if (setjmp(error.jump) == 0) {
    jpeg_mem_src(&info, _data, static_cast<unsigned long>(_size));
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK)
      small = uint64_t(info.image_width) * info.image_height <= (uint64_t(1) << 22);
  }
  jpeg_destroy_decompress(&info);
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (!SmallEnough(_data, _size)) return 0;
  ifs_file_c file(_data, uint32_t(_size));
  image_c image;
  try {
    ReadJpeg(image, file);
  } catch (const file_error_c&) {
  }
  return 0;
}
