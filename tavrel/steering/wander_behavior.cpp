#include "steering/wander_behavior.h"

#include "core/vector_functions.h"
#include "steering/steering_vehicle.h"

vector3_c wander_behavior_c::Compute(const steering_vehicle_c& _vehicle) {
  const float step = _vehicle.GetVehicleMaxSpeed();
  // Side draws before up.
  side_ = RandomWalk(side_, step, -1.0f, 1.0f);
  up_ = RandomWalk(up_, step, -1.0f, 1.0f);
  const local_space_c& frame = _vehicle.GetVehicleFrame();
  return frame.side * side_ + frame.up * up_;
}
