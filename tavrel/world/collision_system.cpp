/*
 * Drives collision in passes: each pass updates the context and, when asked, runs the resolution
 * on the contacts that update left. Step holds the pacing for both public updates, which differ
 * only in whether they resolve.
 */
#include "world/collision_system.h"

#include "world/collision_context.h"
#include "world/collision_response.h"

collision_system_c::collision_system_c(collision_space_c* _space)
    : context_(new coldet_collision_context_c(_space)), response_table_(CreateCollisionResponseTable()) {}

// Defined here because the unique_ptr members need the complete context and table types to delete
// them.
collision_system_c::~collision_system_c() = default;

void collision_system_c::AddObject(collision_object_c* _object) { context_->AddObject(_object); }

void collision_system_c::RemoveObject(collision_object_c* _object) { context_->RemoveObject(_object); }

void collision_system_c::Update(float _time) { Step(_time, true); }

void collision_system_c::UpdateContacts(float _time) { Step(_time, false); }

void collision_system_c::Step(float _time, bool _resolve) {
  if (step_length_ == 0.0f) {
    context_->Update(_time);
    if (_resolve) ResolveCollisions();
    return;
  }
  // Every pass sees the frame's time, not the time of its step.
  while (last_step_time_ + step_length_ <= _time) {
    // With 4 steps per second and the last step at 0, a time of 0.6 runs two passes; the last step
    // becomes 0.5 and the remaining 0.1 counts towards the next call.
    context_->Update(_time);
    if (_resolve) ResolveCollisions();
    last_step_time_ += step_length_;
  }
}

collision_response_table_c* collision_system_c::SetResponseTable(collision_response_table_c* _table) {
  response_table_.reset(_table ? _table : CreateCollisionResponseTable());
  return response_table_.get();
}

void collision_system_c::SetStepsPerSecond(uint32_t _steps) { step_length_ = _steps ? 1.0f / float(_steps) : 0.0f; }

void collision_system_c::EnableBuildingsCollision(bool _on) { context_->EnableBuildingsCollision(_on); }

bool collision_system_c::AreBuildingsColliding() const { return context_->AreBuildingsColliding(); }
