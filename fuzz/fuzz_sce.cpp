// Level scene files over arbitrary bytes: the container loads them through a loader that serves the input under
// one name (every other file, such as a scene instance's or a terrain's height map, is missing), then writes back
// what it read. The same bytes are also read as the text form of a flare definition.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "core/chunk_saver.h"
#include "core/core_startup.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "level/flare_def.h"
#include "level/parameter_scene.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/z3k_startup.h"

namespace {

constexpr const char* k_name = "fuzz.sce";

class input_loader_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override {
    if (!IsInput(_path)) throw file_error_c(_path, 2);
    return size;
  }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    if (!IsInput(_path)) throw file_error_c(_path, 2);
    const uint32_t n = _buffer_size < size ? _buffer_size : size;
    if (n) std::memcpy(_buffer, data, n);
    return n;
  }
  const uint8_t* data = nullptr;
  uint32_t size = 0;

 private:
  static bool IsInput(const char* _path) {
    const size_t length = std::strlen(_path), name = std::strlen(k_name);
    return length >= name && std::strcmp(_path + length - name, k_name) == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  {
    std::istringstream text(std::string(reinterpret_cast<const char*>(_data), _size));
    flare_def_c definition;
    definition.ReadText(text);
    std::ostringstream back;
    definition.WriteText(back);
  }
  static input_loader_c* loader = new input_loader_c();
  static recording_renderer_c* renderer = new recording_renderer_c();
  loader->data = _data;
  loader->size = uint32_t(_size);
  renderer->calls.clear();
  parameter_scene_c scene;
  try {
    scene.Load(k_name, renderer);
  } catch (const file_error_c&) {
    return 0;
  }
  CChunkSaver out;
  out.Open(CChunkSaver::k_write, nullptr, 0);
  scene.Serialize(out, renderer);
  out.Close();
  return 0;
}
