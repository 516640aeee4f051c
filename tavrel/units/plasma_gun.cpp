/*
 * Fires one bullet per shot from the muzzle that GetMuzzle finds, using the charging stage reached
 * at that time to pick the parameter set. The bullet class comes from the script, or stays at its
 * default.
 */
#include "units/plasma_gun.h"

#include "core/euler.h"
#include "core/script_loader.h"
#include "units/bullet.h"
#include "units/projectile.h"
#include "world/gom.h"
#include "world/param_registry.h"

basic_game_object_c* CreatePlasmaGun(const object_init_t* _init) { return CreateGameObject<plasma_gun_c>(_init); }

plasma_gun_c::~plasma_gun_c() = default;

void plasma_gun_c::OnInitFromParams(const object_init_t* _init) {
  weapon_c::OnInitFromParams(_init);
  // The projectile speed is read once, from a set of stage 0; shots from other stages leave it
  // unchanged.
  const class_id_t set = GetStage(0).NextProjectileId();
  SetProjectileSpeed(GetParamRegistry().GetParams(bullet_class_id_, set)->GetFloat(MakeClassId("speed")));
}

void plasma_gun_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  if (CompareNoCase(_word.GetData(), "bullet_type") == 0) bullet_class_id_ = MakeClassId(_command.GetParameter(1u));
}

void plasma_gun_c::OnCharge(float _time, bool) { UpdateChargeLevel(_time); }

bool plasma_gun_c::Shoot(float _time) {
  const muzzle_t muzzle = GetMuzzle(*this);
  charging_stage_t& stage = GetStage(GetChargingStage(_time));
  auto* bullet = dynamic_cast<bullet_c*>(
      CreateProjectile(bullet_class_id_, stage.NextProjectileId(), muzzle.position, muzzle.direction));
  if (bullet) {
    const shot_info_t shot(GetOwner(), muzzle.direction);
    bullet->Fire(shot);
  }
  // A failed creation stores null here, and the shot still costs ammunition and starts the reload.
  SetLastBullet(bullet);
  if (!HasUnlimitedAmmo()) SetAmmo(GetAmmo() - 1);
  NextSlot();
  StartReload(_time);
  return true;
}
