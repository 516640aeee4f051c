#include "units/laser_gun.h"

#include <algorithm>

#include "audio/sound_system.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "units/bullet.h"
#include "units/projectile.h"
#include "world/effect_instance.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/world_systems.h"
#include "z3k/entity.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_default_bullet_speed = 500.0f;
constexpr float k_default_sound_distance = 50.0f;

}  // namespace

basic_game_object_c* CreateLaserGun(const object_init_t* _init) { return CreateGameObject<laser_gun_c>(_init); }

float ReadBulletSpeed(class_id_t _class_id, class_id_t _params_id) {
  const char* file = GetParamRegistry().GetParams(_class_id, _params_id)->GetString(MakeClassId("scr"));
  script_loader_c script(file);
  while (const char* word = script.ReadCommand())
    if (CompareNoCase(word, "speed") == 0) return script.GetFloat(1u);
  return k_default_bullet_speed;
}

laser_gun_c::~laser_gun_c() {
  world_systems_c* systems = GetWorldSystems();
  for (sound_source_c* sound : shooting_sounds_)
    if (systems) systems->ReleaseResourceInstance(sound);
}

void laser_gun_c::OnInitFromParams(const object_init_t* _init) {
  weapon_c::OnInitFromParams(_init);
  SetProjectileSpeed(ReadBulletSpeed(MakeClassId("bull"), GetStage(0).NextProjectileId()));
}

void laser_gun_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  const auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("spread_bullets")) {
    spread_ = _command.GetFloat(1u);
  } else if (is("num_burst_shoots")) {
    burst_min_ = _command.GetInt("min");
    burst_max_ = _command.GetInt("max");
    burst_size_ = shots_left_ = RandomInt(burst_min_, burst_max_);
  } else if (is("shoot_delay_in_burst")) {
    burst_delay_min_ = _command.GetFloat("min");
    burst_delay_max_ = _command.GetFloat("max");
  } else if (is("animate_parent")) {
    animate_parent_ = true;
  } else if (is("add_shooting_sound")) {
    const char* file = _command.FindValue("file");
    world_systems_c* systems = GetWorldSystems();
    if (!file || !systems) return;
    sound_source_c* sound = systems->GetStaticSound(file, 0.5f, 1, true);
    if (!sound) return;
    sound->SetDistance(_command.GetFloat("nominal_dist", k_default_sound_distance));
    sound->SetLooping(false);
    shooting_sounds_.push_back(sound);
  }
}

bool laser_gun_c::OnInstall(game_object_c*, const std::vector<weapon_slot_c>&) { return true; }

void laser_gun_c::OnCharge(float _time, bool) {
  if (UpdateChargeLevel(_time) >= 1.0f) Fire(_time);
}

bool laser_gun_c::Shoot(float _time) {
  if (!GetOwner()) return false;
  weapon_c::Shoot(_time);
  if (!HasAmmo()) return false;
  const bool bursts = burst_size_ != k_no_bursts;
  if (bursts && (_time - last_burst_shot_time_ < burst_delay_ || shots_left_ <= 0)) return false;
  burst_delay_ = RandomRange(burst_delay_min_, burst_delay_max_);
  if (!shooting_sounds_.empty() && (shots_left_ == burst_size_ || !bursts)) {
    const int32_t count = int32_t(shooting_sounds_.size());
    const int32_t i = std::min(RandomInt(0, count - 1), count - 1);
    shooting_sounds_[size_t(i)]->SetPosition(GetMuzzle(*this).position);
    shooting_sounds_[size_t(i)]->Play();
  }
  FireBullet(_time);
  if (!HasUnlimitedAmmo()) SetAmmo(GetAmmo() - 1);
  if (--shots_left_ <= 0 || !bursts) {
    if (bursts) burst_size_ = RandomInt(burst_min_, burst_max_);
    shots_left_ = burst_size_;
    StartReload(_time);
  }
  return true;
}

void laser_gun_c::FireBullet(float _time) {
  game_object_c* owner = GetOwner();
  charging_stage_t& stage = GetStage(GetChargingStage(_time));
  muzzle_t muzzle = GetMuzzle(*this);
  if (spread_ != 0.0f) {
    // One draw per component, in this order.
    muzzle.direction.x += RandomRange(-spread_, spread_);
    muzzle.direction.y += RandomRange(-spread_, spread_);
    muzzle.direction.z += RandomRange(-spread_, spread_);
    muzzle.direction.Normalize();
  }
  if (muzzle.node) muzzle.node->UpdateTransform();
  auto* bullet = dynamic_cast<bullet_c*>(
      CreateProjectile(MakeClassId("bull"), stage.NextProjectileId(), muzzle.position, muzzle.direction));
  if (bullet) {
    bullet->SetDamageMultiplier(GetDamageMultiplier());
    const shot_info_t shot(owner, muzzle.direction);
    effect_instance_c* effect = bullet->Fire(shot);
    if (effect && muzzle.node) effect->AttachToParent(owner, muzzle.node);
  }
  last_burst_shot_time_ = _time;
  SetLastBullet(bullet);
  if (animate_parent_ && muzzle.node)
    if (entity_c* parent = muzzle.node->GetParent()) parent->SetTimeOffset(_time);
  if (owner) owner->OnShot(this);
  NextSlot();
}
