// 3D Studio files over arbitrary bytes: import through the scene reader, run a frame with a recording renderer,
// clone the scene and save both.
#include <cstdint>
#include <memory>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/z3k_startup.h"

#include "no_files.h"
#include "scene_frame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  no_files_c::MakeCurrent();
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  std::unique_ptr<scene_c> scene(scene_c::Load(in, (_size & 1) ? FrameRenderer() : nullptr));
  RunSceneFrame(scene.get());
  return 0;
}
