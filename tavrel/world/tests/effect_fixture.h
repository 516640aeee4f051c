// What the effect tests share: systems with a scene "boom.z3k" of time range 0 to 3.5 and a plain object
// "spark.z3k" in the pool, a level with its camera at the origin, and an owner whose model the test sets.
#pragma once

#include <vector>

#include "core/script_loader.h"
#include "world/effect_params.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

class effect_owner_c : public game_object_c {
 public:
  null_object_c* GetModel() override { return model; }
  void OnEvent(const event_t& _event) override { events.push_back(_event); }

  null_object_c* model = nullptr;
  std::vector<event_t> events;
};

struct effect_fixture_t {
  effect_fixture_t() {
    systems.resources.SetMode(0);
    auto* scene = new scene_c("boom", nullptr);
    scene->SetTimeRange(0.0f, 0.0f, 3.5f, false);
    systems.resources.Add("boom.z3k", scene);
    systems.resources.Add("spark.z3k", new null_object_c("spark"));
  }
  static effect_params_t Record(const char* _line) {
    std::vector<effect_params_t> list;
    effect_params_t::Read(list, script_command_c(_line));
    return list[0];
  }
  // Copies of _name the pool holds free, and those still handed out.
  size_t Free(const char* _name) const { return systems.resources.FindRecord(_name)->free_copies.size(); }
  size_t Taken(const char* _name) const { return systems.resources.FindRecord(_name)->taken_copies.size(); }

  recording_world_systems_c systems;
  fixture_level_c level;
};
