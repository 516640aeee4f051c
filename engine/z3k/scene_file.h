// The engine scene file: records of a tag, a version and a length-prefixed body, the entity body every entity class
// starts its body with, the tagged link pairs, and LoadObject, which reads any drawable object.
#pragma once

#include <cstdint>

#include "core/ifs_file.h"
#include "z3k/channel_controller.h"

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

// The tag, then a block holding the two values.
void WriteTaggedPair(ofs_file_c& _file, uint32_t _tag, int32_t _first, int32_t _second);

// The next tagged block of a body (a u32 tag, then a block): false at the end of the body, or when the block claims
// more than the body holds (the rest of the body is then left unread).
bool ReadTaggedBlock(ifs_file_c& _body, uint32_t& _tag, ifs_file_c& _block);

// The record of a drawable class T (its k_tag, k_version and ReadBody) when it is next in _file: a new object named
// "(Unnamed)" with _renderer; none for another tag (nothing read) or another version (logged, the body skipped).
template <class T>
T* LoadObjectRecord(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, T::k_tag, T::k_version) != record_head_read) return nullptr;
  T* object = new T("(Unnamed)", _renderer);
  ifs_file_c body;
  _file >> body;
  object->ReadBody(body);
  return object;
}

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
};

// Installed by the import library at start-up; with none installed the readers find nothing to import.
void SetImportHooks(const import_hooks_t& _hooks);
const import_hooks_t& GetImportHooks();
