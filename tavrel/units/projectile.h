// Something fired that flies by itself: where it is, where it heads and how fast. A game object, so that weapons
// and scripts hold it like any other.
#pragma once

#include "core/vector.h"
#include "world/class_id.h"
#include "world/game_object.h"

class projectile_c : public game_object_c {
 public:
  void SetPosition(const vector3_c& _position) override { StorePosition(_position); }
  // Normalised unless already of unit length within 0.001 (squared).
  virtual void SetDirection(const vector3_c& _direction) { direction_ = _direction, direction_.Normalize(0.001f); }

  const vector3_c& GetFlightDirection() const { return direction_; }
  float GetFlightSpeed() const { return flight_speed_; }
  float GetSpeedLimit() const { return speed_limit_; }
  float GetEndOfLife() const { return end_of_life_; }

 protected:
  // A line of its own for the flight's fields and those of the derived class after them.
  alignas(64) vector3_c direction_;
  float flight_speed_ = 0.0f;
  float speed_limit_ = 0.0f;
  float end_of_life_ = 0.0f;
};

class effect_instance_c;
class weapon_c;
class null_object_c;

// Where a weapon's shot leaves and where it heads: the active slot node's world position, and the unit vector from
// there to the aim point when the weapon has one, else the node's world forward axis.
struct muzzle_t {
  null_object_c* node = nullptr;
  vector3_c position;
  vector3_c direction{0.0f, 0.0f, 1.0f};
};
muzzle_t GetMuzzle(const weapon_c& _weapon);

// Adds a projectile of the class and parameter set at _position facing _direction through the level's manager.
game_object_c* CreateProjectile(class_id_t _class_id, class_id_t _params_id, const vector3_c& _position,
                                const vector3_c& _direction);

// A rocket's launch effect: turned as the muzzle node and attached to it in the owner's model. Null is ignored.
void AttachLaunchEffect(effect_instance_c* _effect, const muzzle_t& _muzzle, game_object_c* _owner);
