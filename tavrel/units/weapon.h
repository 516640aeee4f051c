// The base of everything that fires: carried by an aircraft, a building, a robot or the player's gun, installed into
// the carrier's compatible slots, fired from the active slot. It owns the states of reloading, charging and the
// pause after a shot, the charging stages, ammunition, the aim point, the targets, the field of fire and the firing
// effect; subclasses decide what a shot makes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "units/object_ref.h"
#include "units/weapon_slot.h"
#include "world/basic_game_object.h"
#include "world/class_id.h"
#include "world/effect_params.h"

class effect_instance_c;
class game_object_c;
class script_command_c;

// One "charging_stage" line: its time and the projectile parameter sets a shot at that stage makes, in turn.
struct charging_stage_t {
  float time = 0.0f;
  uint32_t next = 0;
  std::vector<class_id_t> projectile_sets;

  // The set at the cyclic position, which then moves on; the list is never empty once a weapon is initialised.
  class_id_t NextProjectileId() {
    const class_id_t id = projectile_sets[next];
    next = (next + 1) % uint32_t(projectile_sets.size());
    return id;
  }
};

class weapon_c : public basic_game_object_c {
 public:
  enum state_e : int32_t {
    k_initial = 0,
    k_ready = 1,
    k_reloading = 2,
    k_charging = 3,
    k_pause = 4,
  };
  static constexpr uint32_t k_unlimited_ammo = 999;
  static constexpr float k_pause_after_shot = 0.05f;

  weapon_c() = default;
  ~weapon_c() override;

  // The reload and pause timers; an uninstalled weapon, or one whose carrier is gone, throws.
  float Process(float _time) override;

  // One trigger pull; true when a shot left.
  virtual bool Fire(float _time);
  // Called every frame while the trigger is held.
  virtual void Charge(float _time);
  virtual void SelectTargets(const std::vector<game_object_c*>& _candidates, float _time);
  virtual void ReadParam(const script_command_c& _command, const string_c& _word);
  virtual bool OnInstall(game_object_c* _carrier, const std::vector<weapon_slot_c>& _slots);
  virtual bool Shoot(float _time);
  virtual void OnCharge(float _time, bool _began);
  // Null and objects already in the list are ignored.
  virtual void AddTarget(game_object_c* _object);

  // Keeps the carrier's slots this weapon fits, in order; without any throws, with the carrier kept.
  bool Install(game_object_c* _carrier, const std::vector<weapon_slot_c>& _slots);
  void Uninstall();
  const weapon_slot_c& GetActiveSlot() const;
  void NextSlot();
  void SetActiveSlotIndex(int32_t _index) { active_slot_ = _index; }
  int32_t GetActiveSlotIndex() const { return active_slot_; }
  const std::vector<weapon_slot_c>& GetSlots() const { return slots_; }
  game_object_c* GetOwner() const { return owner_.Get(); }

  bool CanShoot() const { return state_ != k_reloading && HasAmmo() && enabled_; }
  void StartReload(float _time);
  int32_t GetState() const { return state_; }
  // Carriers that load a weapon themselves make it ready directly.
  void SetState(int32_t _state) { state_ = _state; }
  void SetAimPoint(const vector3_c& _point) { aim_point_ = _point; }
  const vector3_c& GetAimPoint() const { return aim_point_; }
  bool HasAimPoint() const;
  // The targets still alive, in the order they were added.
  void GetTargetList(std::vector<game_object_c*>& _out) const;
  size_t GetTargetCount() const { return targets_.size(); }
  void ClearTargets() { targets_.clear(); }
  void SetLockedTarget(game_object_c* _target) { locked_target_ = object_ref_t(_target); }
  game_object_c* GetLockedTarget() const { return locked_target_.Get(); }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool _enabled) { enabled_ = _enabled; }
  float GetProjectileSpeed() const { return projectile_speed_; }
  void SetProjectileSpeed(float _speed) { projectile_speed_ = _speed; }
  void SetChargeable(bool _chargeable) { chargeable_ = _chargeable; }
  bool NeedsTargets() const { return needs_targets_; }
  // Hands out the last bullet while it lives and the last rocket while it is not destroyed, then forgets both.
  void TakeLastProjectiles(game_object_c** _bullet, game_object_c** _rocket);
  void SetLastBullet(game_object_c* _bullet) { last_bullet_ = object_ref_t(_bullet); }
  void SetLastRocket(game_object_c* _rocket) { last_rocket_ = object_ref_t(_rocket); }

  uint32_t GetAmmo() const { return ammo_; }
  uint32_t GetMaxAmmo() const { return max_ammo_; }
  bool HasUnlimitedAmmo() const { return max_ammo_ == k_unlimited_ammo; }
  bool HasAmmo() const { return HasUnlimitedAmmo() || ammo_ != 0; }
  void SetAmmo(uint32_t _count) { ammo_ = _count < max_ammo_ ? _count : max_ammo_; }
  float GetAmmoFraction() const;
  float GetChargeLevel() const { return charge_level_; }
  size_t GetChargingStageCount() const { return stages_.size(); }
  const std::vector<charging_stage_t>& GetChargingStages() const { return stages_; }
  charging_stage_t& GetStage(size_t _index) { return stages_[_index]; }
  // The indicator: the reload's share of the whole charging time while reloading, up to 1 while charging.
  float GetChargingProgress(float _time) const;
  // The stage a shot at _time uses, from 0.
  uint32_t GetChargingStage(float _time) const;
  // Stores and returns the charge fraction.
  float UpdateChargeLevel(float _time);
  float GetChargeElapsed(float _time) const;
  float GetReloadProgress(float _time) const;
  int32_t GetHudCursorId() const { return hud_cursor_id_; }
  int32_t GetHudWeaponStateLayersId() const { return hud_weapon_state_layers_id_; }

  const string_c& GetCarrierName() const { return carrier_name_; }
  void SetCarrierName(const char* _name) { carrier_name_ = _name; }
  float GetRange() const { return range_; }
  // The first stage's time as read; a reload lasts it times the reload-time multiplier.
  float GetReloadTime() const { return reload_time_; }
  float GetEffectiveReloadTime() const { return reload_time_ * reload_multiplier_; }
  float GetReloadCarry() const { return reload_carry_; }
  float GetReloadMultiplier() const { return reload_multiplier_; }
  void SetReloadMultiplier(float _multiplier) { reload_multiplier_ = _multiplier; }
  float GetDamageMultiplier() const { return damage_multiplier_; }
  void SetDamageMultiplier(float _multiplier) { damage_multiplier_ = _multiplier; }
  float GetTotalChargingTime() const { return total_charging_time_; }
  float GetChargingTip() const { return charging_tip_; }
  uint32_t GetSlotType() const { return slot_type_; }
  float GetFieldOfFireCosine() const { return field_of_fire_cosine_; }
  // Degrees, as read.
  float GetFieldOfFireAngle() const { return field_of_fire_angle_; }
  float GetLastShotTime() const { return last_shot_time_; }
  const std::vector<effect_params_t>& GetFiringEffects() const { return firing_effects_; }
  effect_instance_c* GetFiringEffectInstance() const { return firing_effect_; }

 protected:
  // Reads the parameter script its parameter set's "scr" names.
  void OnInitFromParams(const object_init_t* _init) override;
  // Uninstall.
  void OnKill() override;

  bool needs_targets_ = false;

 private:
  void ReadScript(const char* _file_name);
  // True when the line held one of the common keys.
  bool ReadCommonParam(const script_command_c& _command);
  bool IsInFieldOfFire() const;

  string_c carrier_name_;
  std::vector<object_ref_t> targets_;
  int32_t state_ = k_initial;
  bool enabled_ = true;
  object_ref_t owner_;
  vector3_c aim_point_{0.0f, 0.0f, 0.0f};
  float range_ = 400.0f;
  float reload_time_ = 0.1f;
  float pause_after_shot_ = k_pause_after_shot;
  float last_shot_time_ = 0.0f;
  float reload_start_ = 0.0f;
  uint32_t max_ammo_ = k_unlimited_ammo;
  uint32_t ammo_ = k_unlimited_ammo;
  std::vector<charging_stage_t> stages_;
  float charge_start_ = -1.0f;
  float total_charging_time_ = 0.0f;
  float charging_tip_ = 0.0f;
  float charge_level_ = 0.0f;
  bool chargeable_ = true;
  uint32_t slot_type_ = 0;
  std::vector<weapon_slot_c> slots_;
  int32_t active_slot_ = 0;
  float field_of_fire_angle_ = 30.0f;
  float field_of_fire_cosine_ = 0.8660254f;
  float projectile_speed_ = 0.0f;
  int32_t hud_cursor_id_ = 3;
  int32_t hud_weapon_state_layers_id_ = 0;
  object_ref_t last_bullet_;
  object_ref_t last_rocket_;
  object_ref_t locked_target_;
  float reload_carry_ = 0.0f;
  float reload_multiplier_ = 1.0f;
  float damage_multiplier_ = 1.0f;
  std::vector<effect_params_t> firing_effects_;
  // Only read right after the shot that spawned it; the spawner owns it.
  effect_instance_c* firing_effect_ = nullptr;
};
