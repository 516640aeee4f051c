#include "z3k/import/import_startup.h"

#include "z3k/import/importer_lws.h"
#include "z3k/scene_file.h"

namespace {

// Each probe returns null without consuming anything when the input is not its kind; a probe that returns a scene
// leaves the read position at the end of what it read.
scene_c* LoadForeignScene(ifs_file_c& _file, renderer_c* _renderer) {
  if (scene_c* scene = LoadLwsScene(_file, _renderer)) return scene;
  return nullptr;
}

}  // namespace

void ImportStartup() {
  import_hooks_t hooks;
  hooks.load_scene = LoadForeignScene;
  hooks.load_envelope = LoadLwsEnvelope;
  SetImportHooks(hooks);
}
