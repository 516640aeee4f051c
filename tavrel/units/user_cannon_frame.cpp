// The cannon's frame: speed, sounds, rotors and the energy gauge.
#include <cmath>

#include "audio/sound_system.h"
#include "units/user_cannon.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"

weapon_c* user_cannon_c::GetWeapon() const {
  if (!weapon_ || weapon_id_ == 0) return nullptr;
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  return manager && manager->GetGameObject(weapon_id_) == weapon_ ? weapon_ : nullptr;
}

float user_cannon_c::Process(float _time) {
  game_object_c::Process(_time);
  weapon_c* weapon = GetWeapon();
  if (weapon && weapon->GetOwner() != this) {
    const std::vector<weapon_slot_c> slots = weapon->GetSlots();
    weapon->Install(this, slots);
    weapon->SetNextProcessingTime(0.0f);
  }
  world_level_c* level = GetWorldLevel();
  const float dt = level ? level->GetFrameTime() : 0.0f;
  UpdateSpeed(dt);
  UpdateSounds(max_move_speed_ != 0.0f ? move_speed_ / max_move_speed_ : 0.0f, 0, 1.0f);
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
  return 0.0f;
}

void user_cannon_c::UpdateSpeed(float _dt) {
  if (target_move_speed_ == move_speed_) return;
  const float rate = target_move_speed_ > move_speed_ ? move_accel_ : move_decel_;
  move_speed_ += (target_move_speed_ - move_speed_) * rate * _dt;
  if (std::fabs(target_move_speed_ - move_speed_) < 0.2f) move_speed_ = target_move_speed_;
}

void user_cannon_c::UpdateSounds(float _speed_ratio, int32_t _kind, float _gain) {
  world_level_c* level = GetWorldLevel();
  const float dt = level ? level->GetFrameTime() : 0.0f;
  for (size_t i = 0; i < sound_layers_.size(); ++i) {
    if (sound_layer_kinds_[i] != _kind) continue;
    sound_emitter_c& layer = *sound_layers_[i];
    layer.gain_offset = _gain;
    layer.SetPosition(position_);
    layer.SetRotation(vector3_c(orientation_.heading, orientation_.pitch, orientation_.bank));
    layer.SetVelocity(velocity_);
    layer.Update(_speed_ratio);
  }
  const float r = barrels_max_spin_ != 0.0f ? barrels_spin_ / barrels_max_spin_ : 0.0f;
  if (gun_sounds_[k_snd1]) gun_sounds_[k_snd1]->SetGain(r);
  if (fire_started_) {
    if (gun_sounds_[k_snd4]) gun_sounds_[k_snd4]->Play();
    fire_started_ = false;
  }
  // A stop at a low spin waits until the barrels are fast again.
  if (fire_stopped_ && r >= snd3_gain_trigger_) {
    if (gun_sounds_[k_snd3]) gun_sounds_[k_snd3]->Play();
    fire_stopped_ = false;
  }
  struct {
    float& level;
    float fade;
    sound_source_c* sound;
  } fades[] = {{snd2_level_, snd2_fadeout_time_, gun_sounds_[k_snd2]},
               {snd5_level_, snd5_fadeout_time_, gun_sounds_[k_snd5]}};
  for (auto& f : fades) {
    if (shots_fired_)
      f.level = 1.0f;
    else if (f.level > 0.0f)
      f.level = f.fade > 0.0f ? std::fmax(f.level - dt / f.fade, 0.0f) : 0.0f;
    if (f.sound) f.sound->SetGain(f.level);
  }
}
