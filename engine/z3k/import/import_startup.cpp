#include "z3k/import/import_startup.h"

#include <memory>

#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/import/importer_3ds.h"
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_lws.h"
#include "z3k/import/lwo_file.h"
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

// A LightWave object as one geometry object: its lowest-numbered named layer. The importer uses every byte from the
// read position on.
geom_object_c* LoadLwoObject(ifs_file_c& _file, renderer_c* _renderer) {
  geom_object_c* object = nullptr;
  {
    lwo_file_c lwo(_file);
    if (!lwo.IsLwo2()) return nullptr;
    std::vector<string_c> names;
    lwo.GetLayers(names);
    for (uint32_t layer = 0; layer < names.size() && !object; ++layer) {
      if (names[layer].IsEmpty()) continue;
      object = new geom_object_c("(Unnamed)", _renderer);
      lwo.LoadLayer(object, layer, _renderer);
    }
  }
  if (object) _file.Seek(0, 2);
  return object;
}

// A LightWave object as an aggregate of one geometry object per named layer.
aggregate_c* LoadLwoAggregate(ifs_file_c& _file, renderer_c* _renderer) {
  aggregate_c* aggregate = nullptr;
  {
    lwo_file_c lwo(_file);
    if (!lwo.IsLwo2()) return nullptr;
    aggregate = new aggregate_c("(Unnamed)", _renderer);
    lwo.Import(aggregate, _renderer);
  }
  _file.Seek(0, 2);
  return aggregate;
}

// Layers of a LightWave object held by the program, read without the format test.
void LoadLwoLayer(ifs_file_c& _file, geom_object_c* _object, uint32_t _layer, renderer_c* _renderer) {
  lwo_file_c lwo(_file);
  lwo.LoadLayer(_object, _layer, _renderer);
}

}  // namespace

void ImportStartup() {
  import_hooks_t hooks;
  hooks.load_object = LoadLwoObject;
  hooks.load_aggregate = LoadLwoAggregate;
  hooks.load_layer = LoadLwoLayer;
  hooks.load_scene = LoadForeignScene;
  hooks.load_envelope = LoadLwsEnvelope;
  SetImportHooks(hooks);
}
