/*
 * Keeps one prototype per name and hands out clones of it. A request finds or loads the record,
 * then takes a free copy or clones a new one; a returned copy goes back to the free list of its
 * record. Two structures track copies in use and must change together: the record's taken_copies
 * and the taken_ map, which leads from a copy's address to its record. Records are removed only by
 * ReleaseAll, and std::map does not move its elements, so the record pointers in taken_ stay valid
 * until then.
 */
#include "world/resource_registry.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "audio/sound_system.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

// Engine objects report to the engine log, sounds to the error log.
std::ostream& LogOf(uint32_t _kind) { return _kind == resource_sound ? std::cerr : std::cout; }

[[noreturn]] void Incompatible() { throw std::runtime_error("imcompatible resource"); }

}  // namespace

// The first cast that succeeds decides, so a class derived from another in this list has to be
// tested before its base. A null pointer, or an object of none of the three classes, gives
// resource_null_object.
resource_kind_e ResourceKindOf(const null_object_c* _object) {
  if (dynamic_cast<const geom_object_c*>(_object)) return resource_geom_object;
  if (dynamic_cast<const scene_c*>(_object)) return resource_scene;
  if (dynamic_cast<const aggregate_c*>(_object)) return resource_aggregate;
  return resource_null_object;
}

// Acceptance runs one way: an aggregate request may use a scene record, but a scene request may
// not use an aggregate record. A null object request takes kinds 0 to 3 and so leaves out sounds;
// other requests need the exact kind.
bool ResourceKindAccepts(uint32_t _requested, uint32_t _record) {
  switch (_requested) {
    case resource_null_object:
      return _record <= resource_scene;
    case resource_aggregate:
      return _record == resource_aggregate || _record == resource_scene;
    default:
      return _record == _requested;
  }
}

null_object_c* LoadEngineObject(uint32_t _kind, const char* _file_name, renderer_c* _renderer) {
  ifs_file_c file(_file_name);
  switch (_kind) {
    case resource_geom_object:
      return geom_object_c::Load(file, _renderer);
    case resource_aggregate:
      return aggregate_c::Load(file, _renderer);
    case resource_scene:
      return scene_c::Load(file, _renderer);
    default:
      return LoadObject(file, _renderer);
  }
}

// Only the pointers are dropped, so the free copies must already have been deleted, as ReleaseAll
// does.
void resource_record_t::Clear() {
  free_copies.clear();
  taken_copies.clear();
}

resource_registry_tmpl_c::~resource_registry_tmpl_c() { ReleaseAll(); }

// A void pointer must be cast back to the type it was stored from. Engine objects are therefore
// stored as null_object_c pointers whatever their real class, and kind tells them from sounds.
void* resource_registry_tmpl_c::Clone(const resource_record_t& _record) {
  if (_record.kind == resource_sound) return static_cast<sound_source_c*>(_record.prototype)->Clone();
  return static_cast<null_object_c*>(_record.prototype)->Clone();
}

// The kind has to match the object, because it selects the type, and with it the destructor, that
// delete uses.
void resource_registry_tmpl_c::Delete(uint32_t _kind, void* _object) {
  if (_kind == resource_sound)
    delete static_cast<sound_source_c*>(_object);
  else
    delete static_cast<null_object_c*>(_object);
}

void* resource_registry_tmpl_c::TakeCopy(const std::string& _name, resource_record_t& _record, int32_t _level) {
  void* copy;
  // The list is used as a stack, so the copy returned last goes out first.
  if (!_record.free_copies.empty()) {
    copy = _record.free_copies.back();
    _record.free_copies.pop_back();
  } else {
    if (_level >= 2) LogOf(_record.kind) << "copy of resource: '" << _name << "' was not reserved\n";
    copy = Clone(_record);
  }
  FileTaken(_record, copy);
  return copy;
}

void resource_registry_tmpl_c::FileTaken(resource_record_t& _record, void* _copy) {
  _record.taken_copies.push_back(_copy);
  taken_[_copy] = &_record;
}

// The name must not have a record yet: emplace would keep an existing one, and its kind and
// prototype would then be overwritten. The record takes over the prototype.
std::map<std::string, resource_record_t>::iterator resource_registry_tmpl_c::FileNew(const std::string& _name,
                                                                                     uint32_t _kind, void* _prototype,
                                                                                     void* _copy) {
  const auto it = records_.emplace(_name, resource_record_t()).first;
  it->second.kind = _kind;
  it->second.prototype = _prototype;
  FileTaken(it->second, _copy);
  return it;
}

// Taken copies count too: with 2 taken and 1 free, a _count of 5 adds 2 clones, and a _count of 3
// or less adds none. Nothing is ever removed.
void resource_registry_tmpl_c::Fill(resource_record_t& _record, uint32_t _count) {
  while (_record.free_copies.size() + _record.taken_copies.size() < _count)
    _record.free_copies.push_back(Clone(_record));
}

null_object_c* resource_registry_tmpl_c::GetEngineCopy(uint32_t _kind, const char* _name, renderer_c* _renderer,
                                                       int32_t _level, null_object_c** _prototype) {
  const std::string name(_name);
  auto it = records_.find(name);
  void* copy;
  if (it == records_.end()) {
    if (_level >= 1) std::cout << "resource: '" << name << "' was not reserved!\n";
    // The unique_ptrs hold prototype and clone until they are filed, so an exception from Clone
    // frees the prototype and leaves no record behind.
    std::unique_ptr<null_object_c> loaded(LoadEngineObject(_kind, _name, _renderer));
    // A file whose tag or version the reader does not know gives nothing to clone.
    if (!loaded) return nullptr;
    std::unique_ptr<null_object_c> clone(loaded->Clone());
    // Taken from the loaded object rather than the request, so a scene loaded through
    // GetNullObject is filed as a scene and later satisfies GetScene. It is worked out before the
    // FileNew call, because release() among the arguments empties loaded.
    const uint32_t kind = ResourceKindOf(loaded.get());
    it = FileNew(name, kind, loaded.release(), copy = clone.release());
  } else {
    // The separate sound test covers a _kind of resource_sound, which ResourceKindAccepts would
    // match with a sound record although its objects are not null_object_c.
    if (it->second.kind == resource_sound || !ResourceKindAccepts(_kind, it->second.kind)) Incompatible();
    copy = TakeCopy(name, it->second, _level);
  }
  if (_prototype) *_prototype = static_cast<null_object_c*>(it->second.prototype);
  return static_cast<null_object_c*>(copy);
}

null_object_c* resource_registry_tmpl_c::GetNullObject(const char* _name, renderer_c* _renderer,
                                                       null_object_c** _prototype) {
  return GetEngineCopy(resource_null_object, _name, _renderer, level_, _prototype);
}

// The prototype passes through a null_object_c pointer, as a geom_object_c** does not convert to
// null_object_c**. When no copy results, *_prototype keeps its old value.
geom_object_c* resource_registry_tmpl_c::GetGeomObject(const char* _name, renderer_c* _renderer,
                                                       geom_object_c** _prototype) {
  null_object_c* prototype = nullptr;
  null_object_c* copy = GetEngineCopy(resource_geom_object, _name, _renderer, level_, &prototype);
  if (_prototype && copy) *_prototype = static_cast<geom_object_c*>(prototype);
  return static_cast<geom_object_c*>(copy);
}

// The result may be a scene, since aggregate requests accept scene records.
aggregate_c* resource_registry_tmpl_c::GetAggregate(const char* _name, renderer_c* _renderer,
                                                    aggregate_c** _prototype) {
  null_object_c* prototype = nullptr;
  null_object_c* copy = GetEngineCopy(resource_aggregate, _name, _renderer, level_, &prototype);
  if (_prototype && copy) *_prototype = static_cast<aggregate_c*>(prototype);
  return static_cast<aggregate_c*>(copy);
}

scene_c* resource_registry_tmpl_c::GetScene(const char* _name, renderer_c* _renderer, scene_c** _prototype) {
  null_object_c* prototype = nullptr;
  null_object_c* copy = GetEngineCopy(resource_scene, _name, _renderer, level_, &prototype);
  if (_prototype && copy) *_prototype = static_cast<scene_c*>(prototype);
  return static_cast<scene_c*>(copy);
}

// _flags matter only when the name is loaded for the first time; later calls get clones of that
// prototype whatever flags they pass.
sound_source_c* resource_registry_tmpl_c::GetSoundCopy(const char* _name, sound_system_c* _system, float _priority,
                                                       uint32_t _flags, int32_t _level) {
  if (!_system) return nullptr;
  const std::string name(_name);
  auto it = records_.find(name);
  sound_source_c* copy;
  if (it == records_.end()) {
    if (_level >= 1) std::cerr << "resource: '" << name << "' was not reserved!\n";
    std::unique_ptr<sound_source_c> loaded(_system->CreateStaticSource(_name, _flags));
    if (!loaded) return nullptr;
    std::unique_ptr<sound_source_c> clone(loaded->Clone());
    FileNew(name, resource_sound, loaded.release(), copy = clone.release());
  } else {
    if (it->second.kind != resource_sound) Incompatible();
    copy = static_cast<sound_source_c*>(TakeCopy(name, it->second, _level));
  }
  // Set on every handout, since a reused copy still carries the priority of its previous user.
  copy->SetPriority(_priority);
  return copy;
}

sound_source_c* resource_registry_tmpl_c::GetSound(const char* _name, sound_system_c* _system, float _priority,
                                                   uint32_t _flags) {
  return GetSoundCopy(_name, _system, _priority, _flags, level_);
}

// An unknown name is loaded by taking a copy and returning it at once, so that copy already counts
// as free. A _count of 3 then adds 2 clones, while a _count of 0 still leaves the prototype and
// one free copy.
void resource_registry_tmpl_c::Reserve(uint32_t _kind, const char* _name, renderer_c* _renderer, uint32_t _count) {
  auto it = records_.find(_name);
  if (it == records_.end()) {
    // Level 0 silences the "was not reserved" report, as this call is the reservation.
    null_object_c* copy = GetEngineCopy(_kind, _name, _renderer, 0, nullptr);
    if (!copy) return;
    ReturnCopy(copy);
    it = records_.find(_name);
  }
  if (it->second.kind == resource_sound || !ResourceKindAccepts(_kind, it->second.kind)) Incompatible();
  Fill(it->second, _count);
}

void resource_registry_tmpl_c::Reserve(const char* _name, sound_system_c* _system, uint32_t _count, uint32_t _flags) {
  if (!_system) return;
  auto it = records_.find(_name);
  if (it == records_.end()) {
    // The priority is a placeholder: GetSoundCopy sets the caller's own when the copy is handed
    // out.
    sound_source_c* copy = GetSoundCopy(_name, _system, 0.5f, _flags, 0);
    if (!copy) return;
    ReturnCopy(copy);
    it = records_.find(_name);
  }
  if (it->second.kind != resource_sound) Incompatible();
  Fill(it->second, _count);
}

// The registry takes over _object and deletes it in ReleaseAll, but if the name exists the throw
// comes first and the caller still owns it. The first request for the name has to clone, unless
// Reserve has made copies.
null_object_c* resource_registry_tmpl_c::Add(const char* _name, null_object_c* _object) {
  const std::string name(_name);
  if (records_.count(name)) throw std::runtime_error("there is resource with this name");
  resource_record_t& record = records_[name];
  record.kind = ResourceKindOf(_object);
  record.prototype = _object;
  return _object;
}

bool resource_registry_tmpl_c::Give(void* _copy) {
  const auto it = taken_.find(_copy);
  if (it == taken_.end()) return false;
  resource_record_t& record = *it->second;
  // The find cannot miss while taken_ and taken_copies agree; if they did not, erasing the end
  // iterator would be undefined.
  record.taken_copies.erase(std::find(record.taken_copies.begin(), record.taken_copies.end(), _copy));
  record.free_copies.push_back(_copy);
  taken_.erase(it);
  return true;
}

void resource_registry_tmpl_c::Forget(const null_object_c* _copy) {
  // The const_cast serves only to form the map key; the object itself is not touched.
  const auto it = taken_.find(const_cast<null_object_c*>(_copy));
  if (it == taken_.end()) return;
  std::vector<void*>& taken = it->second->taken_copies;
  taken.erase(std::find(taken.begin(), taken.end(), it->first));
  taken_.erase(it);
}

// Callers may pass a derived pointer: it converts to null_object_c first, which yields the same
// address the copy was filed under.
void resource_registry_tmpl_c::ReturnCopy(null_object_c* _copy) {
  if (_copy && !Give(_copy)) delete _copy;
}

void resource_registry_tmpl_c::ReturnCopy(sound_source_c* _copy) {
  if (_copy && !Give(_copy)) delete _copy;
}

void resource_registry_tmpl_c::ReleaseAll() {
  // These entries point into records_, so they must not outlive it. Copies still in use become
  // unknown to the registry, and a later ReturnCopy deletes them.
  taken_.clear();
  for (auto& [name, record] : records_) {
    Delete(record.kind, record.prototype);
    for (void* copy : record.free_copies) Delete(record.kind, copy);
    record.Clear();
  }
  records_.clear();
}

// The pointer stays valid until ReleaseAll, even when other names are added. _name must not be
// null, as it is turned into a std::string.
const resource_record_t* resource_registry_tmpl_c::FindRecord(const char* _name) const {
  const auto it = records_.find(_name);
  return it == records_.end() ? nullptr : &it->second;
}
