// A level's collision system: its context over the level's spatial index, stepped once per frame or at a fixed
// rate.
#pragma once

#include <cstdint>
#include <memory>

class collision_context_c;
class collision_object_c;
class collision_response_table_c;
class collision_space_c;

class collision_system_c {
 public:
  explicit collision_system_c(collision_space_c* _space);
  ~collision_system_c();
  collision_system_c(const collision_system_c&) = delete;
  collision_system_c& operator=(const collision_system_c&) = delete;

  void AddObject(collision_object_c* _object);
  void RemoveObject(collision_object_c* _object);
  collision_context_c* GetContext() const { return context_.get(); }

  // One pass with _time, or with a step length, one pass per whole step since the last (each given _time). Each
  // pass is followed by the resolution pass; UpdateContacts leaves it out.
  void Update(float _time);
  void UpdateContacts(float _time);
  // Runs the responses on the contacts of the pass that has just run, until no pair approaches (at most 50 passes).
  void ResolveCollisions();
  // The passes the last resolution went through, the one that found nothing to do included.
  uint32_t GetResolutionPasses() const { return resolution_passes_; }
  collision_response_table_c* GetResponseTable() const { return response_table_.get(); }
  // Null installs a new default table; returns the installed one.
  collision_response_table_c* SetResponseTable(collision_response_table_c* _table);
  // 0 goes back to one pass per update.
  void SetStepsPerSecond(uint32_t _steps);

  // True at construction; while false no pair with a building is tested.
  void EnableBuildingsCollision(bool _on);
  bool AreBuildingsColliding() const;

 private:
  void Step(float _time, bool _resolve);

  std::unique_ptr<collision_context_c> context_;
  std::unique_ptr<collision_response_table_c> response_table_;
  float last_step_time_ = 0.0f;
  float step_length_ = 0.0f;
  uint32_t resolution_passes_ = 0;
};
