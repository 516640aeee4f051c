// The seek and prediction functions the behaviours share, and the level clock they read.
#pragma once

#include "core/vector.h"

class game_object_c;
class steering_vehicle_c;

// position + velocity * _time.
vector3_c PredictFuturePosition(const game_object_c& _object, float _time);
// The desired velocity towards _target, no longer than the maximum speed, less the current velocity. Inline, as
// TruncateLength computes it: every rocket and pursuit seeks once a step.
inline vector3_c SteerForSeek(const vector3_c& _target, const vector3_c& _position, const vector3_c& _velocity,
                              float _max_speed) {
  vector3_c desired = _target - _position;
  if (!(_max_speed * _max_speed >= desired.LengthSquared())) {
    desired.Normalize();
    desired *= _max_speed;
  }
  return desired - _velocity;
}
// Seeks from the vehicle's frame position.
vector3_c SteerForSeek(const vector3_c& _target, const steering_vehicle_c& _vehicle);
// The current level's time; 0 outside a level.
float GetSteeringTime();
