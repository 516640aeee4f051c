// Loaded engine objects and static sounds kept by file name: every user gets its own copy of a prototype loaded
// once, and gives it back when done. Names are compared byte by byte, so letter case counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class aggregate_c;
class geom_object_c;
class null_object_c;
class renderer_c;
class scene_c;
class sound_source_c;
class sound_system_c;

enum resource_kind_e : uint32_t {
  resource_null_object = 0,
  resource_geom_object = 1,
  resource_aggregate = 2,
  resource_scene = 3,
  resource_sound = 4,
};

// The kind of an engine object, from its class.
resource_kind_e ResourceKindOf(const null_object_c* _object);
// Whether a request for _requested may use a record of _record.
bool ResourceKindAccepts(uint32_t _requested, uint32_t _record);
// Opens the named file and reads it with the reader of _kind (0 to 3); null when the file holds no such object.
// Missing or unreadable files raise the file layer's file_error_c.
null_object_c* LoadEngineObject(uint32_t _kind, const char* _file_name, renderer_c* _renderer);

struct resource_record_t {
  resource_record_t() = default;
  // Empties both lists without deleting their objects.
  void Clear();

  uint32_t kind = resource_null_object;
  // A null_object_c for kinds 0 to 3, a sound_source_c for kind 4; owned by the registry, never handed out.
  void* prototype = nullptr;
  // Owned by the registry.
  std::vector<void*> free_copies;
  // Owned by their users.
  std::vector<void*> taken_copies;
};

class resource_registry_tmpl_c {
 public:
  resource_registry_tmpl_c() = default;
  ~resource_registry_tmpl_c();
  resource_registry_tmpl_c(const resource_registry_tmpl_c&) = delete;
  resource_registry_tmpl_c& operator=(const resource_registry_tmpl_c&) = delete;

  // At 1 and above a name without a record is reported; at 2 and above a record without a free copy as well.
  void SetMode(int32_t _level) { level_ = _level; }
  int32_t GetMode() const { return level_; }

  // A copy of the named object, loaded with _renderer when the name has no record. A record of a kind the request
  // may not use throws "imcompatible resource". _prototype, when given, receives the record's prototype. Null when
  // the file holds no object of the kind (no record is made then).
  null_object_c* GetNullObject(const char* _name, renderer_c* _renderer, null_object_c** _prototype = nullptr);
  geom_object_c* GetGeomObject(const char* _name, renderer_c* _renderer, geom_object_c** _prototype = nullptr);
  aggregate_c* GetAggregate(const char* _name, renderer_c* _renderer, aggregate_c** _prototype = nullptr);
  scene_c* GetScene(const char* _name, renderer_c* _renderer, scene_c** _prototype = nullptr);
  // The same for a kind given as a number (0 to 3).
  null_object_c* GetCopy(uint32_t _kind, const char* _name, renderer_c* _renderer,
                         null_object_c** _prototype = nullptr) {
    return GetEngineCopy(_kind, _name, _renderer, level_, _prototype);
  }
  // A copy of the named static sound with _priority; null without a sound system.
  sound_source_c* GetSound(const char* _name, sound_system_c* _system, float _priority, uint32_t _flags);

  // Makes sure the name has a record and that free and taken copies together number at least _count.
  void Reserve(uint32_t _kind, const char* _name, renderer_c* _renderer, uint32_t _count);
  void ReserveNullObject(const char* _name, renderer_c* _renderer, uint32_t _count) {
    Reserve(resource_null_object, _name, _renderer, _count);
  }
  void ReserveGeomObject(const char* _name, renderer_c* _renderer, uint32_t _count) {
    Reserve(resource_geom_object, _name, _renderer, _count);
  }
  void ReserveAggregate(const char* _name, renderer_c* _renderer, uint32_t _count) {
    Reserve(resource_aggregate, _name, _renderer, _count);
  }
  void ReserveScene(const char* _name, renderer_c* _renderer, uint32_t _count) {
    Reserve(resource_scene, _name, _renderer, _count);
  }
  // The same for a static sound; nothing without a sound system.
  void Reserve(const char* _name, sound_system_c* _system, uint32_t _count, uint32_t _flags);

  // Makes _object the prototype of a new record without copies and returns it; an existing name throws
  // "there is resource with this name".
  null_object_c* Add(const char* _name, null_object_c* _object);

  // Gives a copy back: it is the next handed out for its name. An object the registry did not hand out (or handed
  // out before the last ReleaseAll) is deleted. Null does nothing.
  void ReturnCopy(null_object_c* _copy);
  void ReturnCopy(sound_source_c* _copy);
  // A copy its user deletes instead of giving it back: the registry stops counting it as handed out, so that a
  // later object at the same address is not taken for it. Anything else is ignored.
  void Forget(const null_object_c* _copy);

  // Deletes every prototype and free copy and forgets everything; taken copies stay with their users.
  void ReleaseAll();

  // The record of a name, or null.
  const resource_record_t* FindRecord(const char* _name) const;
  size_t GetRecordCount() const { return records_.size(); }

 private:
  null_object_c* GetEngineCopy(uint32_t _kind, const char* _name, renderer_c* _renderer, int32_t _level,
                               null_object_c** _prototype);
  sound_source_c* GetSoundCopy(const char* _name, sound_system_c* _system, float _priority, uint32_t _flags,
                               int32_t _level);
  // Takes the copy from the free list or clones the prototype, then files it as taken.
  void* TakeCopy(const std::string& _name, resource_record_t& _record, int32_t _level);
  void FileTaken(resource_record_t& _record, void* _copy);
  // A new record of _name with its prototype and its first copy, taken.
  std::map<std::string, resource_record_t>::iterator FileNew(const std::string& _name, uint32_t _kind, void* _prototype,
                                                             void* _copy);
  // Free clones until free and taken copies number _count.
  void Fill(resource_record_t& _record, uint32_t _count);
  // True when the copy was handed out by this registry and is now free again.
  bool Give(void* _copy);
  static void* Clone(const resource_record_t& _record);
  static void Delete(uint32_t _kind, void* _object);

  std::map<std::string, resource_record_t> records_;
  std::map<void*, resource_record_t*> taken_;
  int32_t level_ = 2;
};
