/*
 * Helpers for the steering behaviours: the vehicle overload of the seek reads position, velocity
 * and maximum speed and passes them to the inline one.
 */
#include "steering/steering_functions.h"

#include "core/vector_functions.h"
#include "steering/steering_vehicle.h"
#include "world/game_object.h"
#include "world/world_level.h"

vector3_c PredictFuturePosition(const game_object_c& _object, float _time) {
  return _object.GetPosition() + _object.GetVelocity() * _time;
}

vector3_c SteerForSeek(const vector3_c& _target, const steering_vehicle_c& _vehicle) {
  return SteerForSeek(_target, _vehicle.GetVehicleFrame().position, _vehicle.GetVehicleVelocity(),
                      _vehicle.GetVehicleMaxSpeed());
}

float GetSteeringTime() {
  // The level is looked up at each call, so no stale one is kept.
  world_level_c* level = GetWorldLevel();
  return level ? level->GetLevelTime() : 0.0f;
}
