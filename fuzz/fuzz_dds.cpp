// The DDS readers over arbitrary bytes: the header checks, level 0 into an image, every level of every face into a
// texture, and what was read written back and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/dds.h"
#include "image/texture_image.h"

namespace {

void Expect(bool _condition) {
  if (!_condition) std::abort();
}

// Reads the bytes into a fresh target; what loads must save and load again to the same size, and a failure must
// be a reading cause that leaves the target empty.
template <typename target_t, typename read_t>
void ReadBack(const uint8_t* _data, size_t _size, read_t _read) {
  ifs_file_c file(_data, uint32_t(_size));
  target_t target;
  try {
    _read(target, file);
    Expect(target.IsValid());
    ofs_file_c out;
    target.SaveDDS(out);
    ifs_file_c again(out.GetData(), out.GetSize());
    target_t back;
    _read(back, again);
    Expect(back.Size() == target.Size() && back.Format() == target.Format());
  } catch (const file_error_c& _error) {
    const int cause = _error.GetCause();
    Expect(cause == 10 || cause == 11 || cause == 12);
    Expect(!target.IsValid());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > 1 << 20) return 0;
  ReadBack<image_c>(_data, _size, [](image_c& _image, ifs_file_c& _file) { ReadDds(_image, _file); });
  ReadBack<texture_image_c>(_data, _size,
                            [](texture_image_c& _texture, ifs_file_c& _file) { ReadDdsTexture(_texture, _file); });
  return 0;
}
