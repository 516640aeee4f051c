/*
 * Runs the player's aiming, firing and laser sound. UpdateTargetList collects nearby objects as
 * references, AimAssist picks among them to lead a shot, and HandleWeapons fires the primary while
 * its button is held and charges and releases the secondary. A shot sets a countdown for its laser
 * slot, either there or, when it was commanded, through OnAircraftWeaponFired; UpdateLaserLevels
 * runs the countdown down and turns it into loudness. The level may be missing or of another kind,
 * so users of Level() test for null.
 */
#include <algorithm>
#include <cmath>

#include "aircraft/plane_user.h"
#include "audio/sound_system.h"
#include "core/random.h"
#include "hud/hud.h"
#include "shell/state_game.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/world_systems.h"
#include "z3k/camera.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_heat_rate = 0.1f;
constexpr float k_cool_rate = 0.2f;
constexpr float k_lock_heat = 0.85f;
constexpr float k_unlock_heat = 0.6f;
// Aim assist leads fully up to 300 units and not at all from 700.
constexpr float k_assist_far = 700.0f;
constexpr float k_assist_falloff = -0.0025f;
constexpr float k_level_epsilon = 1.1920929e-7f;
constexpr float k_full_level_db = 100.0f;
constexpr float k_laser_layer_value = 0.5f;

state_game_c* Level() { return dynamic_cast<state_game_c*>(GetWorldLevel()); }

// Only the two laser layers have a level; a weapon on a further slot leaves them alone.
float* LaserLevel(float (&_levels)[2], int32_t _slot) { return _slot == 0 || _slot == 1 ? &_levels[_slot] : nullptr; }

}  // namespace

// A negative action means unbound. A press needs the full value 1, so a half-moved analog control
// does not count.
bool game_object_plane_user_c::IsPressed(int32_t _action) const { return _action >= 0 && ActionValue(_action) == 1.0f; }

vector3_c game_object_plane_user_c::AimPoint(float _up, float _left) const {
  state_game_c* level = Level();
  camera_c* camera = level ? level->GetCamera() : nullptr;
  // Centred sticks give (0, 0, 1), the camera's third row; a left input of 1 alone swings the
  // point 45 degrees along the first row. Without a camera the offset is taken unrotated from the
  // aircraft.
  const vector3_c local = vector3_c(_left, -_up, 1.0f).Normalized();
  if (!camera) return GetPosition() + local * steers_point_dist_;
  const matrix4x3_c& m = camera->GetMatrix();
  vector3_c turned;
  turned.x = local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0];
  turned.y = local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1];
  turned.z = local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2];
  return m.GetTranslation() + turned * steers_point_dist_;
}

void game_object_plane_user_c::HandleWeapons(float _time, const vector3_c& _aim_point) {
  state_game_c* level = Level();
  const float frame_time = level ? level->GetFrameTime() : 0.0f;
  const bool fire_bound = fire_action_ >= 0;
  const bool fire = IsPressed(fire_action_);

  // Updated while the button is up too, so that the heat state sees the released frames. Without a
  // bound fire action it is not updated and locked is false.
  const bool locked = overheating_ && fire_bound &&
                      UpdateOverheating(fire, k_heat_rate, k_cool_rate, k_lock_heat, k_unlock_heat, frame_time);
  if (fire) {
    if (locked && !overheat_warned_) {
      if (overheat_sound_) {
        world_systems_c* systems = GetWorldSystems();
        overheat_sound_->SetGain(systems ? systems->GetSoundVolume() : 1.0f);
        overheat_sound_->Play();
      }
      overheat_warned_ = true;
    }
  } else {
    overheat_warned_ = false;
  }

  firing_ = false;
  if (fire && primary_weapon_ && primary_weapon_->HasAmmo() && !locked) {
    const bool assist = level && level->aimed_fire;
    primary_weapon_->SetAimPoint(assist ? AimAssist(primary_weapon_, _aim_point) : _aim_point);
    // Read before firing, so the laser level goes to the slot this shot used even if Fire moves on
    // to another.
    const int32_t slot = primary_weapon_->GetActiveSlotIndex();
    if (primary_weapon_->Fire(_time))
      if (float* laser = LaserLevel(laser_levels_, slot)) *laser = k_laser_firing;
    firing_ = true;
  }
  // Releasing the button cuts the countdown to the fade time, which starts the fade at once; the
  // minimum leaves a fade already under way alone.
  if (fire_bound && !fire)
    for (float& laser : laser_levels_) laser = std::min(laser, laser_fade_time_);

  const float last_time = flight_.last_process_time;
  // Kept in a local so that the projectile taken below comes from the weapon handled here, even if
  // the member is swapped in between.
  weapon_c* secondary = secondary_weapon_;
  if (secondary && secondary->HasAmmo()) {
    secondary->SetAimPoint(_aim_point);
    if (IsPressed(fire_secondary_action_))
      secondary->Charge(last_time);
    else if (secondary->GetState() == weapon_c::k_charging)
      secondary->Fire(last_time);
  }
  if (secondary) {
    game_object_c* rocket = nullptr;
    secondary->TakeLastProjectiles(nullptr, &rocket);
    if (rocket && level) level->SetSecondaryCameraTarget(rocket, false);
  }
  hud_c* hud = level ? level->hud : nullptr;
  // A mission command may have changed the secondary weapon meanwhile.
  if (secondary_weapon_ != secondary) {
    if (!secondary) return;
    if (secondary_weapon_ && hud)
      hud->SetWeaponSoundLevel(secondary_weapon_->GetHudWeaponStateLayersId(),
                               secondary_weapon_->GetChargingProgress(last_time));
  }
  if (secondary_weapon_ && secondary_weapon_->IsEnabled() && hud) {
    std::vector<game_object_c*> targets;
    secondary_weapon_->GetTargetList(targets);
    hud->SetWeaponCursor(targets, secondary_weapon_->GetHudCursorId());
  }
}

vector3_c game_object_plane_user_c::AimAssist(weapon_c* _weapon, const vector3_c& _aim_point) {
  if (auto_targeting_cosine_ == 0.0f) return vector3_c(0.0f, 0.0f, 0.0f);
  const vector3_c muzzle = WeaponMuzzle(_weapon);
  const vector3_c direction = (_aim_point - muzzle).Normalized();
  // Starting at the cone's cosine rejects objects outside it; after that the one closest to the
  // line of aim wins, the first on a tie.
  float best = auto_targeting_cosine_;
  game_object_c* chosen = nullptr;
  float chosen_distance = 0.0f;
  static const class_id_t k_robot = MakeClassId("robo");
  static const class_id_t k_ai_plane = MakeClassId("aipl");
  for (const object_ref_t& ref : target_list_) {
    game_object_c* object = ref.Get();
    if (!object || (object->GetClassId() != k_robot && object->GetClassId() != k_ai_plane)) continue;
    // The jitter is drawn x, then y, then z.
    vector3_c p = object->GetPosition();
    p.x += RandomRange(-1.0f, 1.0f);
    p.y += RandomRange(-1.0f, 1.0f);
    p.z += RandomRange(-1.0f, 1.0f);
    const float distance = (p - muzzle).Length();
    const float c = direction.Dot((p - muzzle).Normalized());
    if (c > best) {
      best = c;
      chosen = object;
      chosen_distance = distance;
    }
  }
  if (!chosen) return _aim_point;
  const float speed = _weapon->GetProjectileSpeed();
  // A projectile that does not move leads nothing.
  const vector3_c predicted = chosen->PredictPosition(speed > 0.0f ? chosen_distance / speed : 0.0f);
  // At 500 units the share is (500 - 700) * -0.0025 = 0.5, so the aim point goes halfway to the
  // predicted position.
  const float share = std::min(std::max((chosen_distance - k_assist_far) * k_assist_falloff, 0.0f), 1.0f);
  return _aim_point + (predicted - _aim_point) * share;
}

void game_object_plane_user_c::UpdateTargetList() {
  target_list_.clear();
  state_game_c* level = Level();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  octree_c* octree = manager ? manager->GetOctree() : nullptr;
  // Also covers a missing level, since the octree is then null, and leaves the list empty rather
  // than stale.
  if (!octree) return;
  const float r = level->nearby_query_range;
  const vector3_c reach(r, r, r);
  std::vector<game_object_c*> found;
  octree->Query(bounding_box_c(GetPosition() - reach, GetPosition() + reach), found, nullptr);
  // The weapon gets the raw query result, which may still hold this aircraft and destroyed
  // objects; the filter below applies to target_list_ alone.
  if (secondary_weapon_) secondary_weapon_->SelectTargets(found, flight_.last_process_time);
  for (game_object_c* object : found)
    if (object != this && !object->IsDestroyed()) target_list_.emplace_back(object);
}

void game_object_plane_user_c::GetTargets(std::vector<game_object_c*>& _out) const {
  _out.clear();
  for (const object_ref_t& ref : target_list_)
    if (game_object_c* object = ref.Get()) _out.push_back(object);
}

void game_object_plane_user_c::UpdateLaserLevels(float _dt) {
  for (int32_t i = 0; i < 2; ++i) {
    float& laser = laser_levels_[i];
    if (!(laser > 0.0f)) continue;
    // With a fade time of 0.5 a countdown of 0.25 gives 0.5, hence -50 dB below; a countdown above
    // the fade time stays at 0 dB. A zero fade time gives -100 dB and avoids the division.
    const float level = laser_fade_time_ > 0.0f ? std::min(std::max(laser / laser_fade_time_, 0.0f), 1.0f) : 0.0f;
    UpdateSoundLayers(k_laser_layer_value, i + 1, level * k_full_level_db - k_full_level_db);
    laser -= _dt;
    // Zeroing makes the guard above skip the slot from now on, so the layers are stopped once per
    // fade.
    if (laser <= k_level_epsilon) {
      laser = 0.0f;
      StopSoundLayers(i + 1);
    }
  }
}

void game_object_plane_user_c::OnAircraftWeaponFired(weapon_c* _weapon, int32_t _slot, bool _fired) {
  static const class_id_t k_laser = MakeClassId("lsrg");
  if (!_fired || _weapon->GetClassId() != k_laser) return;
  if (float* laser = LaserLevel(laser_levels_, _slot)) *laser = k_laser_firing;
}
