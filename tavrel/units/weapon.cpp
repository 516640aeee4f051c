/*
 * Drives a weapon from its parameter script to a shot through one state value. In the initial
 * state Fire only starts a reload; Process later makes the weapon ready, and a shot moves it into
 * a pause. Holding the trigger goes through Charge, and the next Fire releases it. Timers are
 * compared with the time callers pass, so states change only on calls. The first charging stage
 * doubles as the reload, so charge formulas count it as already spent.
 */
#include "units/weapon.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/script_loader.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/game_object.h"
#include "world/param_registry.h"
#include "world/world_level.h"
#include "z3k/null_object.h"

namespace {

constexpr double k_degrees_to_radians = 0.017453292519943295;
constexpr float k_zero_test = 1.1920929e-7f;
// Below this a last stage counts as no charge level of its own.
constexpr float k_min_stage_time = 0.01f;

[[noreturn]] void NoChargingStage() { throw std::runtime_error("Weapon has no charging stage!"); }

}  // namespace

weapon_c::~weapon_c() = default;

void weapon_c::OnInitFromParams(const object_init_t* _init) {
  const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
  const char* script = params->GetString(MakeClassId("scr"));
  // A weapon from the pool starts as a new one: the multipliers its last carrier wrote do not carry over.
  state_ = k_initial;
  aim_point_ = vector3_c();
  last_shot_time_ = reload_start_ = reload_carry_ = 0.0f;
  // Negative means no charge is running, since 0 is a valid start time.
  charge_start_ = -1.0f;
  charge_level_ = 0.0f;
  reload_multiplier_ = damage_multiplier_ = 1.0f;
  ReadScript(script);
  ammo_ = max_ammo_;
  last_bullet_.Reset();
  last_rocket_.Reset();
  firing_effect_ = nullptr;
}

void weapon_c::ReadScript(const char* _file_name) {
  stages_.clear();
  firing_effects_.clear();
  total_charging_time_ = 0.0f;
  script_loader_c script(_file_name);
  while (const char* word = script.ReadCommand()) {
    const string_c command_word(word);
    // The result is ignored, so ReadParam sees every line, including those with common keys.
    ReadCommonParam(script);
    ReadParam(script, command_word);
  }
  // The reload time and the projectiles have no other source.
  if (stages_.empty()) NoChargingStage();
  reload_time_ = stages_.front().time;
}

bool weapon_c::ReadCommonParam(const script_command_c& _command) {
  const char* word = _command.GetCommand();
  const auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("field_of_fire_angle")) {
    field_of_fire_angle_ = _command.GetFloat(1u);
    // Compared later with a dot product, so the angle runs from the forward axis to the cone's
    // edge: 60 stores 0.5.
    field_of_fire_cosine_ = float(std::cos(field_of_fire_angle_ * k_degrees_to_radians));
  } else if (is("range")) {
    range_ = _command.GetFloat(1u);
  } else if (is("charging_stage")) {
    charging_stage_t stage;
    stage.time = _command.GetFloat(1u);
    for (uint32_t i = 2; i <= _command.GetParameterCount(); ++i)
      stage.projectile_sets.push_back(MakeClassId(_command.GetToken(i)));
    // NextProjectileId indexes this list and divides by its size, so an empty one must not get
    // through.
    if (stage.projectile_sets.empty()) NoChargingStage();
    total_charging_time_ += stage.time;
    stages_.push_back(std::move(stage));
  } else if (is("slot_type")) {
    slot_type_ = uint32_t(_command.GetInt(1u));
  } else if (is("hud_cursor_id")) {
    hud_cursor_id_ = _command.GetInt(1u);
  } else if (is("max_ammo")) {
    const float count = _command.GetFloat(1u);
    // Truncated toward zero; what no 32-bit count holds is cut to its range.
    max_ammo_ = ammo_ = !(count > 0.0f) ? 0u : count >= 4294967295.0f ? 4294967295u : uint32_t(count);
  } else if (is("hud_weapon_state_layers_id")) {
    hud_weapon_state_layers_id_ = _command.GetInt(1u);
  } else if (is("charging_tip")) {
    charging_tip_ = _command.GetFloat(1u);
  } else if (is("firing_effect")) {
    effect_params_t::Read(firing_effects_, _command);
  } else {
    return false;
  }
  return true;
}

void weapon_c::OnKill() { Uninstall(); }

void weapon_c::SelectTargets(const std::vector<game_object_c*>&, float) {}
void weapon_c::ReadParam(const script_command_c&, const string_c&) {}
bool weapon_c::OnInstall(game_object_c*, const std::vector<weapon_slot_c>&) { return true; }
void weapon_c::OnCharge(float, bool) {}

void weapon_c::AddTarget(game_object_c* _object) {
  if (!_object) return;
  for (const object_ref_t& target : targets_)
    if (target.Refers(_object)) return;
  targets_.emplace_back(_object);
}

// Appends without clearing _out, and may add fewer objects than GetTargetCount reports.
void weapon_c::GetTargetList(std::vector<game_object_c*>& _out) const {
  for (const object_ref_t& target : targets_)
    if (game_object_c* object = target.Get()) _out.push_back(object);
}

// OnInstall still receives the carrier's full list, not the filtered one. The active index is only
// reset by Uninstall.
bool weapon_c::Install(game_object_c* _carrier, const std::vector<weapon_slot_c>& _slots) {
  owner_ = object_ref_t(_carrier);
  slots_.clear();
  for (const weapon_slot_c& slot : _slots)
    if (slot.IsCompatible(slot_type_)) slots_.push_back(slot);
  if (slots_.empty()) throw std::runtime_error("Cannot install weapon, no compatible slots found!");
  return OnInstall(_carrier, _slots);
}

void weapon_c::Uninstall() {
  active_slot_ = 0;
  owner_.Reset();
  slots_.clear();
  targets_.clear();
}

const weapon_slot_c& weapon_c::GetActiveSlot() const {
  if (active_slot_ < 0 || size_t(active_slot_) >= slots_.size())
    throw std::runtime_error("Invalid weapon_slot_c::active_gun!");
  return slots_[size_t(active_slot_)];
}

void weapon_c::NextSlot() {
  if (slots_.empty()) return;
  // Wraps round: with two slots 1 becomes 0, and so does -1 through the unsigned addition.
  active_slot_ = int32_t((size_t(active_slot_) + 1) % slots_.size());
}

float weapon_c::Process(float _time) {
  if (!owner_.Get()) throw std::runtime_error("Processing weapon with no owner!");
  if (state_ == k_reloading) {
    const float elapsed = _time - reload_start_;
    const float length = GetEffectiveReloadTime();
    if (elapsed >= length) {
      // Keeps the overshoot so that frame length does not slow the fire rate: 0.13 elapsed of 0.10
      // carries 0.03, and StartReload sets its start that much earlier. The cap limits the credit
      // of a long frame to one reload.
      reload_carry_ = std::min(elapsed - length, length);
      state_ = k_ready;
    }
  } else if (state_ == k_pause) {
    if (_time - last_shot_time_ >= pause_after_shot_) state_ = k_ready;
  }
  return 0.0f;
}

void weapon_c::StartReload(float _time) {
  state_ = k_reloading;
  reload_start_ = _time - reload_carry_;
  charge_start_ = -1.0f;
  charge_level_ = 0.0f;
}

// Only the first target is tested; with no target, or a first one that is gone, nothing holds the
// shot back.
bool weapon_c::IsInFieldOfFire() const {
  if (field_of_fire_cosine_ == 0.0f || targets_.empty()) return true;
  const game_object_c* target = targets_.front().Get();
  if (!target) return true;
  const matrix4x3_c& node = GetActiveSlot().GetNode()->GetMatrix();
  const vector3_c forward(node.m[2][0], node.m[2][1], node.m[2][2]);
  vector3_c d = target->GetPosition() - node.GetTranslation();
  const float length = d.Length();
  if (length > 0.0f) d /= length;
  return d.Dot(forward) >= field_of_fire_cosine_;
}

bool weapon_c::Fire(float _time) {
  if (!CanShoot()) return false;
  if (state_ == k_initial) {
    StartReload(_time);
    return false;
  }
  if (!IsInFieldOfFire()) return false;
  last_shot_time_ = _time;
  // Set before Shoot, so a state that an override chooses, such as a reload, is not overwritten
  // here.
  state_ = k_pause;
  const bool shot = Shoot(_time);
  // Cleared only after Shoot, which can still ask for this shot's charging stage.
  charge_start_ = -1.0f;
  return shot;
}

void weapon_c::Charge(float _time) {
  const bool charging = charge_start_ >= 0.0f;
  if (!chargeable_ && !charging) return;
  // A weapon that fired and reloaded may charge again.
  if (state_ != k_initial && state_ != k_ready && state_ != k_charging) return;
  if (!CanShoot()) return;
  if (!charging) {
    charge_start_ = _time;
    charge_level_ = 0.0f;
  } else {
    UpdateChargeLevel(_time);
  }
  // Charging also leaves the initial state, so the following Fire can shoot without the first
  // reload.
  state_ = k_charging;
  OnCharge(_time, !charging);
}

bool weapon_c::Shoot(float) {
  const effect_params_t* record = FindEffectParams(firing_effects_, nullptr);
  const null_object_c* node = GetActiveSlot().GetNode();
  world_level_c* level = GetWorldLevel();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  // Cleared first, so a shot without an effect does not keep an earlier shot's pointer.
  firing_effect_ = nullptr;
  if (spawner && node) {
    const matrix4x3_c& world = node->GetMatrix();
    firing_effect_ = spawner->SpawnExplosion(*record, world.GetTranslation(), vector3_c());
    if (firing_effect_) {
      const euler_c angles(world);
      firing_effect_->SetRotation(vector3_c(angles.heading, angles.pitch, angles.bank));
    }
  }
  return true;
}

bool weapon_c::HasAimPoint() const {
  return std::fabs(aim_point_.x) >= k_zero_test || std::fabs(aim_point_.y) >= k_zero_test ||
         std::fabs(aim_point_.z) >= k_zero_test;
}

// Either pointer may be null; both references are dropped even when only one is asked for.
void weapon_c::TakeLastProjectiles(game_object_c** _bullet, game_object_c** _rocket) {
  game_object_c* rocket = last_rocket_.Get();
  if (_bullet) *_bullet = last_bullet_.Get();
  if (_rocket) *_rocket = rocket && rocket->GetEnergyLoss() < 1.0f ? rocket : nullptr;
  last_bullet_.Reset();
  last_rocket_.Reset();
}

float weapon_c::GetAmmoFraction() const {
  if (HasUnlimitedAmmo()) return 1.0f;
  return max_ammo_ == 0 ? 0.0f : float(ammo_) / float(max_ammo_);
}

float weapon_c::GetChargeElapsed(float _time) const {
  if (charge_start_ < 0.0f) return 0.0f;
  return std::max(0.0f, _time - charge_start_);
}

// The first stage counts as elapsed from the start: with stages of 0.5, 1.0 and 0.5, a charge held
// for 0.5 gives (0.5 + 0.5) / 2.0 = 0.5.
float weapon_c::UpdateChargeLevel(float _time) {
  const float first = stages_.empty() ? 0.0f : stages_.front().time;
  // Stages without time are charged at once.
  charge_level_ =
      total_charging_time_ > 0.0f ? std::min(1.0f, (GetChargeElapsed(_time) + first) / total_charging_time_) : 1.0f;
  return charge_level_;
}

float weapon_c::GetReloadProgress(float _time) const {
  if (state_ != k_reloading) return 1.0f;
  const float length = GetEffectiveReloadTime();
  if (!(length > 0.0f)) return 1.0f;
  return std::min(1.0f, (_time - reload_start_) / length);
}

// The result is the last stage whose time has fully passed. With stages of 0.5, 1.0 and 0.5,
// holding for 1.0 makes t 1.5; the sums 0.5 and 1.5 do not exceed it, 2.0 does, so k is 2 and the
// stage 1.
uint32_t weapon_c::GetChargingStage(float _time) const {
  const size_t count = stages_.size();
  if (count < 2) return 0;
  const float t = GetChargeElapsed(_time) + stages_.front().time;
  float sum = 0.0f;
  size_t k = 0;
  for (; k < count; ++k) {
    sum += stages_[k].time;
    if (sum > t) break;
  }
  if (k <= 1) return 0;
  // Past the last stage k equals count, hence the clamp. With stages of 0.5, 1.0 and 0, holding
  // for 1.0 ends at k = 3, and the step back gives 1 instead of 2.
  const float time = stages_[std::min(k, count - 1)].time;
  return uint32_t(time < k_min_stage_time ? k - 2 : k - 1);
}

// Reload and charge share one scale, so the indicator does not jump between them: with a total of
// 2.0 and a reload of 0.5, a finished reload shows 0.25 and charging goes on from there. A tip of
// 4.0 would halve both.
float weapon_c::GetChargingProgress(float _time) const {
  if (!HasAmmo() || !enabled_) return 0.0f;
  const float total = total_charging_time_;
  if (!(total > 0.0f)) return 1.0f;
  const float e = GetEffectiveReloadTime();
  const float p = state_ == k_charging ? std::min(1.0f, (GetChargeElapsed(_time) + e) / total)
                                       : GetReloadProgress(_time) * e / total;
  return charging_tip_ > total ? p / charging_tip_ * total : p;
}
