#include "z3k/import/import_startup.h"

#include <memory>

#include "core/ifs_file.h"
#include "z3k/import/importer_3ds.h"
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_lws.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

// Each probe returns null without consuming anything when the input is not its kind; a probe that returns a scene
// leaves the read position at the end of what it read.
scene_c* LoadForeignScene(ifs_file_c& _file, renderer_c* _renderer) {
  if (scene_c* scene = LoadLwsScene(_file, _renderer)) return scene;
  if (IsAseFile(_file)) {
    // A count in the file that cannot be reserved throws; the scene goes with it.
    std::unique_ptr<scene_c> scene(new scene_c("(Unnamed)", _renderer));
    {
      importer_ase_c importer(_file);
      importer.Load(scene.get(), _renderer);
    }
    _file.Seek(0, 2);
    return scene.release();
  }
  if (Is3dsFile(_file)) {
    scene_c* scene = new scene_c("(Unnamed)", _renderer);
    {
      importer_3ds_c importer(_file);
      importer.Load(*scene, _renderer);
    }
    _file.Seek(0, 2);
    return scene;
  }
  return nullptr;
}

}  // namespace

void ImportStartup() {
  import_hooks_t hooks;
  hooks.load_scene = LoadForeignScene;
  hooks.load_envelope = LoadLwsEnvelope;
  SetImportHooks(hooks);
}
