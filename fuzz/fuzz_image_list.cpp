// The image list reader over arbitrary text, served by a loader that returns the input for every name; names are
// resolved against a nested current directory so that "." and ".." folding runs too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/file_path.h"
#include "z3k/script/image_list.h"

namespace {

class input_loader_c : public file_loader_c {
 public:
  input_loader_c(const uint8_t* _data, size_t _size) : data_(_data), size_(_size) {}

  uint32_t GetSize(const char*) override { return uint32_t(size_); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    if (size_ > _buffer_size) throw file_error_c(_path, 0);
    if (size_) memcpy(_buffer, data_, size_);
    return uint32_t(size_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  static const bool directory_set = (SetCurrentDirectory("content\\maps\\"), true);
  (void)directory_set;
  input_loader_c loader(_data, _size);
  try {
    size_t total = 0;
    for (const string_c& name : ReadImageList("frames.txt")) total += name.GetLength();
    (void)total;
  } catch (const file_error_c&) {
  }
  return 0;
}
