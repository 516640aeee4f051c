// The gun that launches a rocket straight ahead, without a target, with given flight characteristics and lifetime.
#pragma once

#include "units/unit.h"
#include "units/weapon.h"

class proton_gun_c : public weapon_c {
 public:
  static constexpr float k_default_lifetime = 15.0f;

  proton_gun_c() = default;
  ~proton_gun_c() override;

  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  bool Shoot(float _time) override;
  void OnCharge(float _time, bool _began) override;

  const unit_characteristics_t& GetProjectileCharacteristics() const { return characteristics_; }
  float GetProjectileLifetime() const { return lifetime_; }

 private:
  unit_characteristics_t characteristics_;
  float lifetime_ = k_default_lifetime;
};

// The create function registered for "prgu".
basic_game_object_c* CreateProtonGun(const object_init_t* _init);
