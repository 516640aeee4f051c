// What the game world asks of the systems above it (the game systems and the application): devices, the shared
// resources, settings, clocks, the score table and the profiler. The shell implements it and makes it current.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"

class aggregate_c;
class geom_object_c;
class null_object_c;
class renderer_c;
class resource_registry_tmpl_c;
class scene_c;
class sound_source_c;
class sound_system_c;

class world_systems_c {
 public:
  virtual ~world_systems_c();

  // Null while the devices are released; the sound system also when none is configured.
  virtual renderer_c* GetRenderer() = 0;
  virtual sound_system_c* GetSoundSystem() = 0;
  virtual resource_registry_tmpl_c& GetResources() = 0;

  // Pooled: a copy from the resources, loaded with the renderer when not yet held; _prototype receives the pool's
  // prototype. Not pooled: the file read anew, owned by the caller, also stored through _prototype. Null when the
  // file holds no object of the kind.
  virtual null_object_c* GetObject(const char* _name, bool _pooled, null_object_c** _prototype = nullptr);
  virtual geom_object_c* GetGeometry(const char* _name, bool _pooled, geom_object_c** _prototype = nullptr);
  virtual aggregate_c* GetAggregate(const char* _name, bool _pooled, aggregate_c** _prototype = nullptr);
  virtual scene_c* GetScene(const char* _name, bool _pooled, scene_c** _prototype = nullptr);
  // Null without a sound system; else a pooled copy, or a new source owned by the caller, with _priority.
  virtual sound_source_c* GetStaticSound(const char* _name, float _priority, uint32_t _flags, bool _pooled);
  // Back to the resources, which delete what they did not hand out; null is ignored.
  virtual void ReleaseResource(null_object_c* _object);
  virtual void ReleaseResourceInstance(sound_source_c* _source);

  // The settings "sound_volume" (linear factor) and "lod_quality" (0, 1 or 2).
  virtual float GetSoundVolume() = 0;
  virtual int32_t GetLodQuality() = 0;
  // Seconds since start less paused time, and the length of the last frame.
  virtual float GetApplicationTime() = 0;
  virtual float GetApplicationFrameTime() = 0;
  // Adds _score to the score table's entry of _category (see AddToScoreTable).
  virtual void AddScore(const char* _category, float _score) = 0;
  // Nested labelled timing blocks of the profiler.
  virtual void BeginBlock(const char* _label) = 0;
  virtual void EndBlock() = 0;

 private:
  null_object_c* Get(uint32_t _kind, const char* _name, bool _pooled, null_object_c** _prototype);
};

// The current systems, or null.
world_systems_c* GetWorldSystems();
void SetWorldSystems(world_systems_c* _systems);

struct score_entry_t {
  string_c category;
  float score = 0.0f;
};
// The first entry whose category equals _category (letter case ignored) gets _score added; with none, a new entry
// is appended.
void AddToScoreTable(std::vector<score_entry_t>& _table, const char* _category, float _score);
