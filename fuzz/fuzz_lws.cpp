// LightWave scene files over arbitrary text after the header: import, then run the scene's animation.
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/scene.h"

namespace {

// Names inside the input (images, objects) must not reach the disk: every file is missing.
class no_files_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override { throw file_error_c(_path, 2); }
  uint32_t Load(const char* _path, void*, uint32_t) override { throw file_error_c(_path, 2); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  static no_files_c* no_files = new no_files_c();
  static const bool started = (ImportStartup(), true);
  (void)no_files;
  (void)started;
  std::string text = "LWSC\n3\n";
  text.append(reinterpret_cast<const char*>(_data), _size);
  ifs_file_c in(text.data(), static_cast<uint32_t>(text.size()));
  std::unique_ptr<scene_c> scene(scene_c::Load(in, nullptr));
  if (!scene) __builtin_trap();
  scene->Process(0.5f, true);
  scene->Process(-3.0f, true);
  scene->Process(1e6f, true);
  return 0;
}
