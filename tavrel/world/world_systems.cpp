/*
 * Gives out engine objects and sounds, either loaded afresh or taken from the shared resources,
 * and keeps the pointer to the current systems. The object getters go through Get, which picks the
 * path by _pooled and reports the prototype; GetStaticSound makes the same choice itself, and both
 * release methods hand back to the resources.
 */
#include "world/world_systems.h"

#include "audio/sound_system.h"
#include "world/resource_registry.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

namespace {

world_systems_c* g_world_systems = nullptr;

}  // namespace

world_systems_c::~world_systems_c() {
  // With B made current before A is destroyed, B stays current; only the current object's end
  // clears the pointer.
  if (g_world_systems == this) g_world_systems = nullptr;
}

null_object_c* world_systems_c::Get(uint32_t _kind, const char* _name, bool _pooled, null_object_c** _prototype) {
  if (!_pooled) {
    null_object_c* object = LoadEngineObject(_kind, _name, GetRenderer());
    // Result and prototype are one object here, so the caller must delete it only once.
    if (_prototype) *_prototype = object;
    return object;
  }
  return GetResources().GetCopy(_kind, _name, GetRenderer(), _prototype);
}

null_object_c* world_systems_c::GetObject(const char* _name, bool _pooled, null_object_c** _prototype) {
  return Get(resource_null_object, _name, _pooled, _prototype);
}

geom_object_c* world_systems_c::GetGeometry(const char* _name, bool _pooled, geom_object_c** _prototype) {
  null_object_c* prototype = nullptr;
  // The cast is unchecked and relies on the kind passed to Get.
  auto* object = static_cast<geom_object_c*>(Get(resource_geom_object, _name, _pooled, &prototype));
  // On a null result the caller's *_prototype keeps its old value.
  if (_prototype && object) *_prototype = static_cast<geom_object_c*>(prototype);
  return object;
}

aggregate_c* world_systems_c::GetAggregate(const char* _name, bool _pooled, aggregate_c** _prototype) {
  null_object_c* prototype = nullptr;
  auto* object = static_cast<aggregate_c*>(Get(resource_aggregate, _name, _pooled, &prototype));
  if (_prototype && object) *_prototype = static_cast<aggregate_c*>(prototype);
  return object;
}

scene_c* world_systems_c::GetScene(const char* _name, bool _pooled, scene_c** _prototype) {
  null_object_c* prototype = nullptr;
  auto* object = static_cast<scene_c*>(Get(resource_scene, _name, _pooled, &prototype));
  if (_prototype && object) *_prototype = static_cast<scene_c*>(prototype);
  return object;
}

sound_source_c* world_systems_c::GetStaticSound(const char* _name, float _priority, uint32_t _flags, bool _pooled) {
  sound_system_c* system = GetSoundSystem();
  // Tested before the pool, so a pooled sound is also null without a sound system.
  if (!system) return nullptr;
  if (_pooled) return GetResources().GetSound(_name, system, _priority, _flags);
  sound_source_c* source = system->CreateStaticSource(_name, _flags);
  if (source) source->SetPriority(_priority);
  return source;
}

void world_systems_c::ReleaseResource(null_object_c* _object) { GetResources().ReturnCopy(_object); }

void world_systems_c::ReleaseResourceInstance(sound_source_c* _source) { GetResources().ReturnCopy(_source); }

world_systems_c* GetWorldSystems() { return g_world_systems; }

void SetWorldSystems(world_systems_c* _systems) { g_world_systems = _systems; }

void AddToScoreTable(std::vector<score_entry_t>& _table, const char* _category, float _score) {
  for (score_entry_t& entry : _table)
    if (entry.category == _category) {
      entry.score += _score;
      return;
    }
  // With "a" at 2, adding 3 to "A" gives 5, while adding 3 to "b" appends it at 3.
  _table.push_back({string_c(_category), _score});
}
