// Engine scene files over arbitrary bytes: load every object, run it through a frame with a recording renderer,
// clone it and save both.
#include <cstdint>
#include <memory>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/emitter.h"
#include "z3k/import/import_startup.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/z3k_startup.h"

#include "no_files.h"

namespace {

// An emitter builds and fills a mesh of four vertices per particle on every prepare and copy: the same loops at
// any count, but at the stored limit they took most of each run. Emitters here keep a few particles.
void LimitParticles(null_object_c* _object) {
  if (emitter_c* emitter = dynamic_cast<emitter_c*>(_object)) {
    if (emitter->GetParticleCount() > 16) emitter->SetParticleCount(16);
  } else if (aggregate_c* aggregate = dynamic_cast<aggregate_c*>(_object)) {
    for (null_object_c* child : aggregate->GetObjects()) LimitParticles(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  no_files_c::MakeCurrent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  // A renderer of this input alone, so that a run frees all it allocates: libFuzzer runs an input a second time,
  // and then looks for leaks, whenever a run leaves more allocations than it freed.
  recording_renderer_c renderer;
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  for (int i = 0; i < 8; ++i) {
    const uint32_t start = in.GetPosition();
    std::unique_ptr<null_object_c> object(LoadObject(in, (i & 1) ? &renderer : nullptr));
    if (!object) {
      if (in.GetPosition() == start) break;
      continue;
    }
    LimitParticles(object.get());
    object->SetRenderer(&renderer);
    if (scene_c* scene = dynamic_cast<scene_c*>(object.get())) {
      scene->Process(0.5f, true);
      scene->Prepare();
      scene->Render();
      hit_t hit;
      scene->PickAt(&hit, 0.5f, 0.5f, true, true, 1e6f);
    } else {
      object->Prepare();
    }
    std::unique_ptr<null_object_c> copy(object->Clone());
    ofs_file_c out;
    object->Save(out);
    if (copy) copy->Save(out);
  }
  // Every resource is unreferenced by now: the purges release them all.
  renderer.PurgeShaders(0);
  renderer.PurgeGeometries(0);
  renderer.PurgeTextures(0);
  renderer.PurgeFonts(0);
  return 0;
}
