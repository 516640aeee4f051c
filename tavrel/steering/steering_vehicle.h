// What a steering behaviour reads of the vehicle it steers. The names stand apart from the game object's own
// accessors so that a unit can be a game object and a vehicle at once.
#pragma once

#include "core/euler.h"
#include "core/local_space.h"
#include "core/vector.h"

class steering_vehicle_c {
 public:
  virtual ~steering_vehicle_c() = default;

  // Forward, side, up and the frame's position.
  virtual const local_space_c& GetVehicleFrame() const = 0;
  virtual const vector3_c& GetVehicleVelocity() const = 0;
  // The length of the velocity.
  virtual float GetVehicleSpeed() const = 0;
  // The game object's position and orientation.
  virtual const vector3_c& GetVehiclePosition() const = 0;
  virtual const euler_c& GetVehicleOrientation() const = 0;
  // The motion controller's maximum linear speed.
  virtual float GetVehicleMaxSpeed() const = 0;
};
