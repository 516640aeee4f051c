// One running visual effect: an engine object borrowed from the resource pool, shown in the main scene or riding
// on a part of its owner's model, moved by a velocity, finished when its time is over. Made and destroyed by the
// effect spawner only.
#pragma once

#include "core/vector.h"

class aggregate_c;
class entity_c;
class game_object_c;
class null_object_c;
struct effect_params_t;

class effect_instance_c {
 public:
  // Places _object at _position and adds it to the level's main scene. A scene lasts its time range, any other
  // object the record's time.
  effect_instance_c(null_object_c* _object, const vector3_c& _position, const vector3_c& _velocity,
                    const effect_params_t& _record);
  // Takes the object out of the scene or model it is in and gives it back to the pool; the owner is not told.
  ~effect_instance_c();
  effect_instance_c(const effect_instance_c&) = delete;
  effect_instance_c& operator=(const effect_instance_c&) = delete;

  void SetPosition(const vector3_c& _position);
  void SetVelocity(const vector3_c& _velocity);
  // Heading, pitch and bank given to the object at each Process.
  void SetRotation(const vector3_c& _rotation);
  // The offset is added to the position after turning by the offset rotation (heading, pitch, bank).
  void SetOffset(const vector3_c& _offset);
  void SetOffsetRotation(const vector3_c& _rotation);

  // Advances the effect to level time _time, at most 0.2 s a call; true once its time is over.
  bool Process(float _time);

  // With both: moves the object into _owner's model, parented to _target, which must be one of the model's objects
  // (else "Parent not found in aggregate!"); a model that is no aggregate leaves the effect free and without owner.
  // With either missing: detaches; the owner becomes _owner when only the target is missing.
  void AttachToParent(game_object_c* _owner, entity_c* _target);

  game_object_c* GetOwner() const { return owner_; }
  aggregate_c* GetAttachedModel() const { return attached_model_; }
  null_object_c* GetObject() const { return object_; }
  float GetDuration() const { return duration_; }
  // -1 until the first Process.
  float GetEndTime() const { return end_time_; }

 private:
  const vector3_c& WorldPosition();
  // Out of whatever aggregate holds the object, so no pooled copy stays parented.
  void TakeOutOfAggregate();

  game_object_c* owner_ = nullptr;
  aggregate_c* attached_model_ = nullptr;
  float last_time_ = 0.0f;
  float end_time_ = -1.0f;
  null_object_c* object_;
  float duration_;
  vector3_c position_;
  vector3_c offset_{0.0f, 0.0f, 0.0f};
  vector3_c velocity_;
  vector3_c rotation_{0.0f, 0.0f, 0.0f};
  vector3_c offset_rotation_{0.0f, 0.0f, 0.0f};
  vector3_c world_position_;
  bool stale_ = false;
};
