// 3D Studio files over arbitrary bytes: import through the scene reader, run a frame with a recording renderer,
// clone the scene and save both.
#include <cstdint>
#include <memory>

#include "core/core_startup.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/z3k_startup.h"

namespace {

// Map names inside the input must not reach the disk: every file is missing.
class no_files_c : public file_loader_c {
 public:
  uint32_t GetSize(const char* _path) override { throw file_error_c(_path, 2); }
  uint32_t Load(const char* _path, void*, uint32_t) override { throw file_error_c(_path, 2); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  static no_files_c* no_files = new no_files_c();
  static recording_renderer_c* renderer = [] {
    recording_renderer_c* r = new recording_renderer_c();
    r->render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
    return r;
  }();
  (void)no_files;
  renderer->calls.clear();
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  std::unique_ptr<scene_c> scene(scene_c::Load(in, (_size & 1) ? renderer : nullptr));
  if (scene) {
    scene->SetRenderer(renderer);
    scene->Process(0.5f, true);
    scene->Prepare();
    scene->Render();
    std::unique_ptr<null_object_c> copy(scene->Clone());
    ofs_file_c out;
    scene->Save(out);
    copy->Save(out);
  }
  renderer->PurgeShaders(0);
  renderer->PurgeGeometries(0);
  renderer->PurgeTextures(0);
  renderer->PurgeFonts(0);
  return 0;
}
