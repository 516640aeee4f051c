// WAV descriptions over arbitrary bytes, served by a loader that holds the input as the one file; the samples
// are read back with byte counts around the data size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/wave.h"
#include "core/file_error.h"
#include "core/file_loader.h"

namespace {

class input_loader_c : public file_loader_c {
 public:
  input_loader_c(const uint8_t* _data, size_t _size) : data_(_data), size_(_size) {}
  uint32_t GetSize(const char*) override { return uint32_t(size_); }
  uint32_t Load(const char*, void* _buffer, uint32_t _buffer_size) override {
    const size_t n = size_ < _buffer_size ? size_ : _buffer_size;
    if (n) std::memcpy(_buffer, data_, n);
    return uint32_t(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  // An exact-size copy, so any read past the input is caught.
  std::vector<uint8_t> bytes(_data, _data + _size);
  input_loader_c loader(bytes.data(), bytes.size());
  try {
    wave_on_disk_c wave("input.wav");
    const uint32_t size = wave.GetSize();
    if (size > _size) __builtin_trap();  // the data must lie within the file
    std::vector<uint8_t> out(size_t(size) + 16);
    for (uint32_t ask : {0u, size / 2, size, size + 16}) {
      if (wave.Read(out.data(), ask) != (ask < size ? ask : size)) __builtin_trap();
    }
  } catch (const file_error_c&) {
  }
  return 0;
}
