/*
 * Stores the state common to all entities as a nested block and turns the next record of a file
 * into a drawable object. SaveEntityBody and LoadEntityBody must handle the same fields in the
 * same order, because values are matched by position alone. LoadObject walks a table of class
 * readers until one yields an object. The import hooks kept here are shared by the whole program.
 */
#include "z3k/scene_file.h"

#include "core/ifs_file.h"
#include "core/lua_state.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/emitter.h"
#include "z3k/entity.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/motion_controller.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

namespace {

// Each pointer stays null until SetImportHooks supplies one, so a caller must test a hook before
// using it.
import_hooks_t g_import_hooks;

void WriteVector(ofs_file_c& _file, const vector3_c& _v) { _file << _v.x << _v.y << _v.z; }
void WriteEuler(ofs_file_c& _file, const euler_c& _e) { _file << _e.heading << _e.pitch << _e.bank; }
void ReadVector(ifs_file_c& _file, vector3_c& _v) { _file >> _v.x >> _v.y >> _v.z; }
void ReadEuler(ifs_file_c& _file, euler_c& _e) { _file >> _e.heading >> _e.pitch >> _e.bank; }

using object_reader_f = null_object_c* (*)(ifs_file_c&, renderer_c*);

// Each class reader returns its own type; the table wants the base.
template <class T>
null_object_c* Read(ifs_file_c& _file, renderer_c* _renderer) {
  return T::Load(_file, _renderer);
}

// The readers in the order LoadObject tries them.
const object_reader_f k_object_readers[] = {
    &Read<geom_object_c>, &Read<aggregate_c>, &Read<scene_c>, &Read<sprite_c>,  &Read<anim_sprite_c>,
    &Read<flare_c>,       &Read<emitter_c>,   &Read<trail_c>, &Read<terrain_c>, &Read<null_object_c>,
};

}  // namespace

void SaveEntityBody(ofs_file_c& _file, const entity_c& _entity) {
  ofs_file_c block;
  block << _entity.name;
  // The qualified call runs channel_animation_c's own SaveBody, with no virtual dispatch;
  // LoadEntityBody does the same.
  _entity.channel_animation_c::SaveBody(block);
  WriteVector(block, _entity.position);
  WriteEuler(block, _entity.rotation);
  WriteVector(block, _entity.scale);
  WriteVector(block, _entity.pivot_position);
  WriteEuler(block, _entity.pivot_rotation);
  WriteEuler(block, _entity.minimum_angles);
  WriteEuler(block, _entity.maximum_angles);
  const quaternion_c& q = _entity.quaternion;
  block << q.w << q.x << q.y << q.z;
  block << _entity.path_look_ahead << _entity.flags;
  // This has to stay last: nothing in the block tells whether a controller follows, and the loader
  // stops just before it.
  if (_entity.motion_controller) _entity.motion_controller->Save(block);
  _file << block;
}

void LoadEntityBody(ifs_file_c& _file, entity_c& _entity) {
  ifs_file_c block;
  _file >> block;
  block >> _entity.name;
  _entity.channel_animation_c::LoadBody(block);
  ReadVector(block, _entity.position);
  ReadEuler(block, _entity.rotation);
  ReadVector(block, _entity.scale);
  ReadVector(block, _entity.pivot_position);
  ReadEuler(block, _entity.pivot_rotation);
  ReadEuler(block, _entity.minimum_angles);
  ReadEuler(block, _entity.maximum_angles);
  quaternion_c& q = _entity.quaternion;
  block >> q.w >> q.x >> q.y >> q.z;
  block >> _entity.path_look_ahead >> _entity.flags;
  // No reader exists for stored motion controllers: whatever follows is ignored, and the entity has none.
  delete _entity.DetachMotionController();
}

null_object_c* LoadObject(ifs_file_c& _file, renderer_c* _renderer) {
  // The calculators and comment scripts of one file share its script time.
  const lua_import_scope_c scripts(_file.GetName().GetData());
  // A reader that gives null hands the file on at the position it left, so the order of the table
  // affects the result.
  for (object_reader_f reader : k_object_readers)
    if (null_object_c* object = reader(_file, _renderer)) return object;
  return nullptr;
}

// Replaces the whole set, so a hook left null in _hooks also clears the one installed before.
void SetImportHooks(const import_hooks_t& _hooks) { g_import_hooks = _hooks; }

// The reference is to the shared set itself and therefore shows later SetImportHooks calls.
const import_hooks_t& GetImportHooks() { return g_import_hooks; }
