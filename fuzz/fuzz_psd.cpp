// The PSD readers over arbitrary bytes: the merged image and every layer, each failing only with file_error_c.
#include <cstddef>
#include <cstdint>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image_layer.h"
#include "image/psd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  {
    ifs_file_c file(_data, uint32_t(_size));
    image_c image;
    try {
      ReadPsd(image, file);
      // What was read writes and reads back.
      ofs_file_c out;
      WritePsd(image, out);
      ifs_file_c again(out.GetData(), out.GetSize());
      image_c copy;
      ReadPsd(copy, again);
    } catch (const file_error_c&) {
    }
  }
  {
    ifs_file_c file(_data, uint32_t(_size));
    layered_image_c layers;
    try {
      LoadImageLayers(layers, file);
      layers.IsValid();
    } catch (const file_error_c&) {
    }
  }
  return 0;
}
