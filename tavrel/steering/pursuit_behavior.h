// Steers towards where a target will be: the look-ahead grows with the distance and depends on how the target lies
// and heads relative to the vehicle; without a target the vehicle flies straight on at its maximum speed.
#pragma once

#include <cstdint>

#include "steering/steering_behavior.h"

class game_object_c;

class pursuit_behavior_c : public steering_behavior_c {
 public:
  // Takes _second, which must be set for the pursuit to steer.
  pursuit_behavior_c(float _max_prediction_time, steering_behavior_c* _second);
  ~pursuit_behavior_c() override;

  // The target is kept by id (a generated object by its record) and looked up in the level's object manager at
  // every Compute, so one that is gone, killed or reused for another object counts as none.
  void SetTarget(game_object_c* _target);
  // The live target, or null.
  game_object_c* GetTarget() const;

  vector3_c Compute(const steering_vehicle_c& _vehicle) override;

 private:
  float max_prediction_time_;
  steering_behavior_c* second_;  // owned
  // Compared with the object found under the id, never followed.
  const game_object_c* target_ = nullptr;
  int32_t target_id_ = 0;
  int32_t target_serial_ = 0;
};
