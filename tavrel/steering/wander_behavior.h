// A random walk across the vehicle's side and up axes.
#pragma once

#include "steering/steering_behavior.h"

class wander_behavior_c : public steering_behavior_c {
 public:
  wander_behavior_c() = default;

  // Each value walks by up to the maximum speed and stays within [-1, 1].
  vector3_c Compute(const steering_vehicle_c& _vehicle) override;

  float GetSideValue() const { return side_; }
  float GetUpValue() const { return up_; }

 private:
  float side_ = 0.0f;
  float up_ = 0.0f;
};
