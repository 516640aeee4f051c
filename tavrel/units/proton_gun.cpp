/*
 * Launches an unguided rocket along the muzzle direction, with flight characteristics and lifetime
 * read from the script. Shoot creates it through the shared projectile helpers, launches it, and
 * then does the ammunition, slot and reload bookkeeping.
 */
#include "units/proton_gun.h"

#include "core/euler.h"
#include "core/script_loader.h"
#include "units/projectile.h"
#include "units/rocket.h"
#include "world/effect_instance.h"
#include "world/gom.h"
#include "z3k/null_object.h"

basic_game_object_c* CreateProtonGun(const object_init_t* _init) { return CreateGameObject<proton_gun_c>(_init); }

proton_gun_c::~proton_gun_c() = default;

void proton_gun_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  if (CompareNoCase(word, "projectile_characteristics") == 0) {
    characteristics_.Read(_command, 1u);
    // Keeps the weapon's own projectile speed equal to the rocket's top speed.
    SetProjectileSpeed(characteristics_.max_linear_speed);
  } else if (CompareNoCase(word, "projectile_lifetime") == 0) {
    lifetime_ = _command.GetFloat(1u);
  }
}

void proton_gun_c::OnCharge(float _time, bool) { UpdateChargeLevel(_time); }

bool proton_gun_c::Shoot(float _time) {
  if (!HasAmmo()) return false;
  const muzzle_t muzzle = GetMuzzle(*this);
  charging_stage_t& stage = GetStage(GetChargingStage(_time));
  auto* rocket = dynamic_cast<rocket_c*>(
      CreateProjectile(MakeClassId("prbu"), stage.NextProjectileId(), muzzle.position, muzzle.direction));
  if (rocket) {
    rocket_launch_t launch;
    launch.owner = GetOwner();
    // An absolute time: fired at 40 s with the default lifetime, the rocket ends at 55 s.
    launch.end_of_life = _time + lifetime_;
    launch.max_prediction_time = 0.0f;
    launch.direction = muzzle.direction;
    launch.characteristics = &characteristics_;
    // Launch may return no effect; the helper ignores null.
    AttachLaunchEffect(rocket->Launch(launch), muzzle, GetOwner());
  }
  // Without a rocket this stores null, and the ammunition is spent all the same.
  SetLastRocket(rocket);
  if (!HasUnlimitedAmmo()) SetAmmo(GetAmmo() - 1);
  NextSlot();
  StartReload(_time);
  return true;
}
