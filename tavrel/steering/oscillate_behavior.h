// A figure of eight about the vehicle's nose while it is inside a radius of a centre: the swing is largest at 15 %
// of the radius from the centre and falls to nothing at the centre and the edge.
#pragma once

#include <cstdint>

#include "core/vector.h"
#include "steering/steering_behavior.h"

class oscillate_behavior_c : public steering_behavior_c {
 public:
  // The start time is the level time now; the flag is kept but not used.
  oscillate_behavior_c(const vector3_c& _centre, float _radius, uint8_t _flag);

  vector3_c Compute(const steering_vehicle_c& _vehicle) override;

 private:
  vector3_c centre_;
  float radius_;
  float start_time_;
  uint8_t flag_;
};
