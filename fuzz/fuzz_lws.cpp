// LightWave scene files over arbitrary text after the header: import, then run the scene's animation.
#include <cstdint>
#include <memory>
#include <string>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/z3k_startup.h"
#include "z3k/scene.h"
#include "no_files.h"

// Puts a fixed scene header before the input, so fuzzing starts in the text after it, then loads
// the scene without a renderer and processes it at three times. The loader must return a scene for
// any such text; null traps.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  no_files_c::MakeCurrent();
  std::string text = "LWSC\n3\n";
  text.append(reinterpret_cast<const char*>(_data), _size);
  ifs_file_c in(text.data(), static_cast<uint32_t>(text.size()));
  std::unique_ptr<scene_c> scene(scene_c::Load(in, nullptr));
  if (!scene) __builtin_trap();
  scene->Process(0.5f, true);
  // Goes back before zero, then far ahead.
  scene->Process(-3.0f, true);
  scene->Process(1e6f, true);
  return 0;
}
