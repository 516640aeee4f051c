// A level for the tests: a camera the test places, lists of what was added to and removed from the main scene,
// and settable systems. Current while it lives.
#pragma once

#include <vector>

#include "world/world_level.h"
#include "z3k/camera.h"

class fixture_level_c : public world_level_c {
 public:
  fixture_level_c();
  ~fixture_level_c() override;

  // Both clocks stand still until the test writes the fields; nothing here advances them.
  float GetLevelTime() override { return level_time; }
  float GetFrameTime() override { return frame_time; }
  camera_c* GetCamera() override { return &camera; }
  camera_c* GetAlternativeCamera() override { return nullptr; }
  // There is no scene behind the fixture: code that needs the scene itself gets null, while
  // additions and removals are only logged below.
  scene_c* GetMainScene() override { return nullptr; }
  // The log keeps bare pointers in call order, repeats included, and owns none of them. A removal
  // does not take the object out of the added list, and a logged pointer may outlive its object,
  // so compare it but do not follow it.
  void AddToMainScene(null_object_c* _object) override { added.push_back(_object); }
  void RemoveFromMainScene(null_object_c* _object) override { removed.push_back(_object); }
  game_object_c* GetPlayerObject() override { return player; }
  gom_c* GetObjectManager() override { return nullptr; }
  event_scheduler_c* GetScheduler() override { return scheduler; }
  effect_spawner_c* GetEffectSpawner() override { return spawner; }
  collision_system_c* GetCollisionSystem() override { return nullptr; }
  neSimulator* GetPhysicsSimulator() override { return simulator; }
  bool IsCollisionDebugOn() override { return false; }
  float GetShotDispersion(float) override { return 0.0f; }
  float GetRestitutionCoeff() override { return 1.0f; }
  float GetMaxAngleDelta() override { return 1.7278f; }
  float GetDestructionCoeff() override { return 1.0f; }
  float GetMaxDestruction() override { return 30.0f; }
  float GetPlayerDestructionCoeff() override { return 5.0f; }
  float GetPlayerMaxDestruction() override { return 60.0f; }

  camera_c camera;
  float level_time = 0.0f;
  float frame_time = 0.0f;
  // These four are borrowed: the test sets them, keeps the targets alive and destroys them itself.
  // Until set, the getters return null.
  game_object_c* player = nullptr;
  event_scheduler_c* scheduler = nullptr;
  effect_spawner_c* spawner = nullptr;
  neSimulator* simulator = nullptr;
  std::vector<null_object_c*> added;
  std::vector<null_object_c*> removed;
};
