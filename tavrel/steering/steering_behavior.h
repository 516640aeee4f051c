// A steering behaviour: asked once per motion step, it returns the velocity correction for a vehicle, in world
// units.
#pragma once

#include "core/vector.h"

class steering_vehicle_c;

class steering_behavior_c {
 public:
  steering_behavior_c() = default;
  steering_behavior_c(const steering_behavior_c&) = delete;
  steering_behavior_c& operator=(const steering_behavior_c&) = delete;
  virtual ~steering_behavior_c() = default;

  virtual vector3_c Compute(const steering_vehicle_c& _vehicle) = 0;
};
