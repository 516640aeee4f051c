/*
 * Runs one effect from its placement in the main scene to the return of its object to the pool.
 * Process moves the position by the velocity and passes it, with the turned offset added, to the
 * engine object. Attaching takes the object out of the main scene into the owner's model, where
 * the same position is set on an object parented to the target. The destructor undoes whichever
 * placement holds, then releases the object.
 */
#include "world/effect_instance.h"

#include <algorithm>
#include <stdexcept>

#include "core/euler.h"
#include "world/effect_params.h"
#include "world/game_object.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/scene.h"

namespace {

const euler_c k_no_rotation(0.0f, 0.0f, 0.0f);

void AddToMainScene(null_object_c* _object) {
  if (world_level_c* level = GetWorldLevel()) level->AddToMainScene(_object);
}

void RemoveFromMainScene(null_object_c* _object) {
  if (world_level_c* level = GetWorldLevel()) level->RemoveFromMainScene(_object);
}

}  // namespace

effect_instance_c::effect_instance_c(null_object_c* _object, const vector3_c& _position, const vector3_c& _velocity,
                                     const effect_params_t& _record)
    : object_(_object), position_(_position), velocity_(_velocity), world_position_(_position) {
  const auto* scene = dynamic_cast<const scene_c*>(_object);
  // A scene that runs from 1 to 4 lasts 3 seconds whatever the record's time says.
  duration_ = scene ? scene->GetTimeEnd() - scene->GetTimeStart() : _record.time;
  object_->SetPosition(_position);
  object_->SetRotation(k_no_rotation);
  object_->SetVisible(true, false);
  AddToMainScene(object_);
}

effect_instance_c::~effect_instance_c() {
  if (!attached_model_) RemoveFromMainScene(object_);
  // Also the attached model, and a model the owner has since replaced.
  TakeOutOfAggregate();
  attached_model_ = nullptr;
  owner_ = nullptr;
  // Released last, when neither the scene nor a model holds the object any more.
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(object_);
}

void effect_instance_c::TakeOutOfAggregate() {
  if (auto* holder = dynamic_cast<aggregate_c*>(object_->GetAggregate())) holder->RemoveObject(object_);
}

void effect_instance_c::SetPosition(const vector3_c& _position) {
  position_ = _position;
  stale_ = true;
}

void effect_instance_c::SetVelocity(const vector3_c& _velocity) { velocity_ = _velocity; }

void effect_instance_c::SetRotation(const vector3_c& _rotation) { rotation_ = _rotation; }

void effect_instance_c::SetOffset(const vector3_c& _offset) { offset_ = _offset; }

void effect_instance_c::SetOffsetRotation(const vector3_c& _rotation) {
  offset_rotation_ = _rotation;
  stale_ = true;
}

// The turned offset is worked out again only after a change marked the cached value stale.
const vector3_c& effect_instance_c::WorldPosition() {
  if (stale_) {
    world_position_ = position_ + RotateOffset(offset_, offset_rotation_);
    stale_ = false;
  }
  return world_position_;
}

bool effect_instance_c::Process(float _time) {
  // The clock starts at the first Process, not at construction: first called at 10 with a duration
  // of 2, the effect ends at 12. This first step has length 0, so the effect does not jump.
  if (end_time_ < 0.0f) {
    end_time_ = _time + duration_;
    last_time_ = _time;
  }
  // Only the movement is capped. After a gap of 0.5 the effect moves by 0.2 of its velocity, while
  // its end time stays put.
  const float step = std::min(_time - last_time_, 0.2f);
  last_time_ = _time;
  // Taken before the early return below, so effects on a wreck still come to an end.
  const bool finished = end_time_ <= _time;
  // The wreck of a dead owner keeps its effects where they are.
  if (owner_ && owner_->IsDead() && owner_->GetModel() == attached_model_) return finished;
  position_ += velocity_ * step;
  stale_ = true;
  object_->SetPosition(WorldPosition());
  object_->SetRotation(euler_c(rotation_.x, rotation_.y, rotation_.z));
  return finished;
}

void effect_instance_c::AttachToParent(game_object_c* _owner, entity_c* _target) {
  if (!_owner || !_target) {
    // The stored model is touched only while the owner still has it, since a replaced model may no
    // longer exist.
    if (attached_model_ && owner_ && owner_->GetModel() == attached_model_) attached_model_->RemoveObject(object_);
    attached_model_ = nullptr;
    // An owner kept without a target still gets the event when the effect ends.
    owner_ = _owner && !_target ? _owner : nullptr;
    return;
  }
  auto* model = dynamic_cast<aggregate_c*>(_owner->GetModel());
  if (!model) {
    // Free of any earlier model too; it stays out of the main scene, as after a detach.
    if (attached_model_) TakeOutOfAggregate();
    attached_model_ = nullptr;
    owner_ = nullptr;
    return;
  }
  const auto& parts = model->GetObjects();
  // Checked before anything is changed, so a throw leaves the effect where it was.
  if (std::find(parts.begin(), parts.end(), _target) == parts.end())
    throw std::runtime_error("Parent not found in aggregate!");
  RemoveFromMainScene(object_);
  // A second attachment leaves the first model first.
  TakeOutOfAggregate();
  model->AddObject(object_);
  object_->SetParent(_target);
  // Motion from before the attachment is dropped and the effect starts at zero under its new
  // parent. The offsets are kept and come in with the next Process.
  velocity_ = position_ = rotation_ = vector3_c(0.0f, 0.0f, 0.0f);
  stale_ = true;
  object_->SetPosition(position_);
  object_->SetRotation(k_no_rotation);
  attached_model_ = model;
  owner_ = _owner;
}
