// The gun that fires one bullet of a configurable class per shot, without effect, sound or spread.
#pragma once

#include "units/weapon.h"
#include "world/class_id.h"

class plasma_gun_c : public weapon_c {
 public:
  plasma_gun_c() = default;
  ~plasma_gun_c() override;

  void ReadParam(const script_command_c& _command, const string_c& _word) override;
  bool Shoot(float _time) override;
  void OnCharge(float _time, bool _began) override;

  class_id_t GetBulletClassId() const { return bullet_class_id_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;

 private:
  class_id_t bullet_class_id_ = MakeClassId("bull");
};

// The create function registered for "plgu".
basic_game_object_c* CreatePlasmaGun(const object_init_t* _init);
