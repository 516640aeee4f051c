// The engine scene file: the entity body every entity class starts its body with, LoadObject, which reads any
// drawable object, and the hooks through which the readers reach the importers.
#pragma once

#include <cstdint>

#include "core/ifs_file.h"
#include "z3k/record.h"

class aggregate_c;
class entity_c;
class envelope_c;
class geom_object_c;
class ifs_file_c;
class null_object_c;
class ofs_file_c;
class renderer_c;
class scene_c;

// The entity body: one block with the name, the channel block, the 26 transform floats, the flags and the motion
// controller's data when there is one.
void SaveEntityBody(ofs_file_c& _file, const entity_c& _entity);
// Reads the block written by SaveEntityBody. A stored motion controller is ignored: the entity has none after
// loading. Fields past a short block keep their values.
void LoadEntityBody(ifs_file_c& _file, entity_c& _entity);

// The readers of GEOM, AGGR, SCNE, SPRT, ANIM, FLRE, EMIT, TRAL, TERN and NULL in this order; the first object any
// of them gives, else null. A reader that skipped a record of another version leaves the next record to the
// readers after it.
null_object_c* LoadObject(ifs_file_c& _file, renderer_c* _renderer);

// Readers of foreign files that the GEOM, AGGR, SCNE and ENVL readers offer the input to when their tag is not next.
// Each returns a new object, or null without consuming anything when it does not recognise the input.
struct import_hooks_t {
  geom_object_c* (*load_object)(ifs_file_c& _file, renderer_c* _renderer) = nullptr;
  aggregate_c* (*load_aggregate)(ifs_file_c& _file, renderer_c* _renderer) = nullptr;
  scene_c* (*load_scene)(ifs_file_c& _file, renderer_c* _renderer) = nullptr;
  envelope_c* (*load_envelope)(ifs_file_c& _file) = nullptr;
  // Fills _object from one layer of the LightWave object in _file, which is not tested for its format.
  void (*load_layer)(ifs_file_c& _file, geom_object_c* _object, uint32_t _layer, renderer_c* _renderer) = nullptr;
};

// Installed by the import library at start-up; with none installed the readers find nothing to import.
void SetImportHooks(const import_hooks_t& _hooks);
const import_hooks_t& GetImportHooks();
