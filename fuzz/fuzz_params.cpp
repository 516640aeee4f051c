// The parameter-file reader over arbitrary text, served by a loader of its own: every name it is asked for
// ("#include" lines included) is the input itself, or one of its two halves, so include cycles are exercised.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/script_loader.h"

namespace {

class input_loader_c : public file_loader_c {
 public:
  input_loader_c(const uint8_t* _data, size_t _size) : data_(_data), size_(_size) {}

  uint32_t GetSize(const char* _path) override { return uint32_t(Part(_path, nullptr)); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const uint8_t* start = nullptr;
    const size_t n = Part(_path, &start);
    if (n > _buffer_size) throw file_error_c(_path, 0);
    if (n) memcpy(_buffer, start, n);
    return uint32_t(n);
  }

 private:
  // "a" is the first half, "b" the second, anything else the whole input; a name starting with 'x' is missing.
  size_t Part(const char* _path, const uint8_t** _start) const {
    if (_path[0] == 'x' || _path[0] == 'X') throw file_error_c(_path, 2);
    size_t begin = 0, end = size_;
    if (strcmp(_path, "a") == 0) end = size_ / 2;
    if (strcmp(_path, "b") == 0) begin = size_ / 2;
    if (_start) *_start = data_ + begin;
    return end - begin;
  }

  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  input_loader_c loader(_data, _size);
  try {
    script_loader_c reader("main");
    int lines = 0;
    while (reader.ReadCommand() && ++lines < 10000) {
      reader.GetParameterCount();
      reader.GetToken(1u, "");
      reader.GetInt(1u, 0);
      reader.GetFloat("f", 0.0f);
      reader.GetColor(2u, vector3_c(0, 0, 0));
      reader.GetVector2("v", "w", vector2_c(0, 0));
      reader.GetVector3(1u, vector3_c(0, 0, 0));
      reader.FindValue("");
      reader.GetProgress();
    }
  } catch (const command_error_c&) {
  } catch (const file_error_c&) {
  }
  return 0;
}
