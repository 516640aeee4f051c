#include "world/collision_system.h"

#include "world/collision_context.h"

collision_system_c::collision_system_c(collision_space_c* _space) : context_(new coldet_collision_context_c(_space)) {}

collision_system_c::~collision_system_c() = default;

void collision_system_c::AddObject(collision_object_c* _object) { context_->AddObject(_object); }

void collision_system_c::RemoveObject(collision_object_c* _object) { context_->RemoveObject(_object); }

void collision_system_c::Update(float _time) { UpdateContacts(_time); }

void collision_system_c::UpdateContacts(float _time) {
  if (step_length_ == 0.0f) {
    context_->Update(_time);
    return;
  }
  // Every pass sees the frame's time, not the time of its step.
  while (last_step_time_ + step_length_ <= _time) {
    context_->Update(_time);
    last_step_time_ += step_length_;
  }
}

void collision_system_c::SetStepsPerSecond(uint32_t _steps) { step_length_ = _steps ? 1.0f / float(_steps) : 0.0f; }

void collision_system_c::EnableBuildingsCollision(bool _on) { context_->EnableBuildingsCollision(_on); }

bool collision_system_c::AreBuildingsColliding() const { return context_->AreBuildingsColliding(); }
