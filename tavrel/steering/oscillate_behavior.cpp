/*
 * Builds a direction in the vehicle's own axes, one unit ahead plus a swing timed from
 * construction, and turns it by the vehicle's orientation; with no swing the result is the nose
 * direction.
 */
#include "steering/oscillate_behavior.h"

#include <cfloat>
#include <cmath>

#include "steering/steering_functions.h"
#include "steering/steering_vehicle.h"

oscillate_behavior_c::oscillate_behavior_c(const vector3_c& _centre, float _radius, uint8_t _flag)
    : centre_(_centre), radius_(_radius), start_time_(GetSteeringTime()), flag_(_flag) {}

vector3_c oscillate_behavior_c::Compute(const steering_vehicle_c& _vehicle) {
  const float distance = (_vehicle.GetVehiclePosition() - centre_).Length();
  float amplitude = 0.0f;
  if (radius_ > FLT_EPSILON && distance <= radius_) {
    float k = 1.0f - distance / radius_;
    // Both branches meet at 0.85, where the amplitude peaks at 1.7 * 1.7 * 60 = 173.4; half-way
    // out, k is 0.5 and the amplitude 60.
    if (k > 0.85f) k = (1.0f - k) * 6.6666665f * 0.85f;
    amplitude = std::pow(2.0f * k, 2.0f) * 60.0f;
  }
  const float t = GetSteeringTime() - start_time_;
  vector3_c v(std::sin(2.0f * t) * amplitude, std::sin(t) * amplitude, 1.0f);
  const euler_c& orientation = _vehicle.GetVehicleOrientation();
  v.Rotate(2, orientation.bank);
  v.Rotate(0, orientation.pitch);
  v.Rotate(1, orientation.heading);
  return v;
}
