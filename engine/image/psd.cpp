#include "image/psd.h"

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"

bool IsPsdFile(ifs_file_c& _file) {
  uint32_t value = 0;
  return _file.PeekDwordAligned(&value) && value == 0x53504238u;
}

void ReadPsd(image_c& _image, ifs_file_c& _file) {
  _image.Release();
  throw file_error_c(_file.GetName().GetData(), file_error_c::unknown_format);
}

void WritePsd(const image_c&, ofs_file_c&) {}

image_base_c::type_e LoadImageLayers(layered_image_c&, ifs_file_c& _file) {
  throw file_error_c(_file.GetName().GetData(), file_error_c::unknown_format);
}

image_base_c::type_e LoadImageLayers(layered_image_c&, const char* _path) {
  throw file_error_c(_path, file_error_c::unknown_format);
}
