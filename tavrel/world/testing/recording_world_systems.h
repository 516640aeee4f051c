// The systems the game world calls, for the tests: the recording renderer and sound system, a resource registry,
// settings and clocks the test sets, and a log of the score and profiler calls. Current while it lives.
#pragma once

#include <string>
#include <vector>

#include "audio/testing/recording_sound_system.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"
#include "z3k/testing/recording_renderer.h"

class recording_world_systems_c : public world_systems_c {
 public:
  recording_world_systems_c();
  ~recording_world_systems_c() override;

  renderer_c* GetRenderer() override { return with_renderer ? &renderer : nullptr; }
  sound_system_c* GetSoundSystem() override { return with_sound ? &sounds : nullptr; }
  resource_registry_tmpl_c& GetResources() override { return resources; }
  float GetSoundVolume() override { return sound_volume; }
  int32_t GetLodQuality() override { return lod_quality; }
  float GetApplicationTime() override { return application_time; }
  float GetApplicationFrameTime() override { return application_frame_time; }
  void AddScore(const char* _category, float _score) override { AddToScoreTable(scores, _category, _score); }
  void BeginBlock(const char* _label) override { blocks.push_back(std::string("Begin ") + _label); }
  void EndBlock() override { blocks.push_back("End"); }

  // Declared before the registry, so that the registry gives back its sounds while the system still lives.
  recording_renderer_c renderer;
  recording_sound_system_c sounds;
  resource_registry_tmpl_c resources;
  bool with_renderer = true;
  bool with_sound = true;
  float sound_volume = 1.0f;
  int32_t lod_quality = 2;
  float application_time = 0.0f;
  float application_frame_time = 0.0f;
  std::vector<score_entry_t> scores;
  std::vector<std::string> blocks;
};
