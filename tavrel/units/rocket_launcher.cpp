/*
 * Turns a charge into a salvo of homing rockets. SelectTargets fills the target list; Shoot copies
 * it, launches at most one rocket for each slot and queues the rest with their targets; Process
 * empties that queue group by group. Both launch through LaunchRocket, which moves on to the next
 * slot and spends a round unless ammo is unlimited. Queuing a rocket blocks charging, and Process
 * allows it again once the queue is empty.
 */
#include "units/rocket_launcher.h"

#include <algorithm>
#include <cmath>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/script_loader.h"
#include "units/projectile.h"
#include "units/rocket.h"
#include "world/effect_instance.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/null_object.h"

namespace {

constexpr double k_degrees_to_radians = 0.017453292519943295;

// Takes row 2 of the world matrix as the forward axis. ScanSlot uses its dot products as cosines,
// so the node must be unscaled.
vector3_c ForwardOf(const null_object_c* _node) {
  const matrix4x3_c& world = _node->GetMatrix();
  return vector3_c(world[2][0], world[2][1], world[2][2]);
}

}  // namespace

basic_game_object_c* CreateRocketLauncher(const object_init_t* _init) {
  return CreateGameObject<rocket_launcher_c>(_init);
}

rocket_launcher_c::rocket_launcher_c() { needs_targets_ = true; }

rocket_launcher_c::~rocket_launcher_c() = default;

void rocket_launcher_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  const auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("projectile_characteristics")) {
    characteristics_.Read(_command, 1u);
    SetProjectileSpeed(characteristics_.max_linear_speed);
  } else if (is("projectile_lifetime")) {
    lifetime_ = _command.GetFloat(1u);
  } else if (is("max_prediction_time")) {
    max_prediction_time_ = _command.GetFloat(1u);
  } else if (is("pending_shoot_delay")) {
    pending_shoot_delay_ = _command.GetFloat(1u);
  } else if (is("num_rockets_per_charging_stage")) {
    // A negative count launches nothing.
    rockets_per_stage_ = uint32_t(std::max(0, _command.GetInt(1u)));
  }
}

void rocket_launcher_c::OnCharge(float _time, bool) { UpdateChargeLevel(_time); }

// Scans the slots in order and stops at the first that yields a target; since ScanSlot adds one at
// most, the list ends with one entry or none. Without an owner no candidate counts as an enemy.
void rocket_launcher_c::SelectTargets(const std::vector<game_object_c*>& _candidates, float) {
  ClearTargets();
  game_object_c* owner = GetOwner();
  std::vector<game_object_c*> enemies;
  for (game_object_c* candidate : _candidates)
    if (candidate && candidate != owner && !candidate->IsDestroyed() && owner && owner->IsEnemy(candidate))
      enemies.push_back(candidate);
  for (const weapon_slot_c& slot : GetSlots()) {
    ScanSlot(enemies, slot);
    if (GetTargetCount() != 0) break;
  }
}

// Ranks candidates by their angle as seen from the owner's position, but measures range and cone
// from the muzzle. Those out of range are passed over; the first one in range decides alone, so if
// it lies outside the cone the slot gets no target.
void rocket_launcher_c::ScanSlot(const std::vector<game_object_c*>& _candidates, const weapon_slot_c& _slot) {
  const null_object_c* node = _slot.GetNode();
  game_object_c* owner = GetOwner();
  if (!node || !owner) return;
  const vector3_c forward = ForwardOf(node);
  const vector3_c muzzle = node->GetMatrix().GetTranslation();
  const vector3_c origin = owner->GetPosition();
  // The field of fire is the full angle in degrees: 60 gives cos 30, about 0.866, as the smallest
  // accepted dot product.
  const float cone = float(std::cos(GetFieldOfFireAngle() * 0.5 * k_degrees_to_radians));
  struct keyed_t {
    float key;
    game_object_c* object;
  };
  std::vector<keyed_t> sorted;
  sorted.reserve(_candidates.size());
  for (game_object_c* candidate : _candidates)
    sorted.push_back({(candidate->GetPosition() - origin).Normalized().Dot(forward), candidate});
  std::stable_sort(sorted.begin(), sorted.end(), [](const keyed_t& _a, const keyed_t& _b) { return _a.key > _b.key; });
  const float range_squared = GetRange() * GetRange();
  for (const keyed_t& entry : sorted) {
    const vector3_c offset = entry.object->GetPosition() - muzzle;
    if (offset.LengthSquared() > range_squared) continue;
    if (offset.Normalized().Dot(forward) >= cone) AddTarget(entry.object);
    return;
  }
}

bool rocket_launcher_c::Shoot(float _time) {
  // A full charge looks up its stage 0.1 s ahead; launches and the reload still use the real time.
  const float time = GetChargeLevel() >= 1.0f ? _time + k_full_charge_advance : _time;
  const uint32_t stage = GetChargingStage(time);
  // With stage 2, two rockets per stage and four slots, count is 6: four leave now with stages 0,
  // 0, 1, 1 and two are queued with stage 2. Zero rockets per stage makes count 0, so the
  // divisions below are not reached.
  const uint32_t count = (stage + 1) * rockets_per_stage_;
  const uint32_t now = std::min(count, uint32_t(GetSlots().size()));
  std::vector<game_object_c*> targets;
  GetTargetList(targets);
  game_object_c* locked = GetLockedTarget();
  for (uint32_t r = 0; r < now; ++r) {
    game_object_c* target = locked               ? locked
                            : r < targets.size() ? targets[r]
                            : !targets.empty()   ? targets.front()
                                                 : nullptr;
    LaunchRocket(_time, target, r / rockets_per_stage_);
  }
  // Starts the delay at the shot itself, so the first queued group also waits for it.
  last_pending_launch_time_ = _time;
  for (uint32_t r = now; r < count; ++r) {
    game_object_c* target = r < targets.size() ? targets[r] : !targets.empty() ? targets.back() : nullptr;
    pending_t entry;
    entry.target = object_ref_t(target);
    entry.stage = r / rockets_per_stage_;
    pending_.push_back(entry);
    SetChargeable(false);
  }
  ClearTargets();
  StartReload(_time);
  return true;
}

float rocket_launcher_c::Process(float _time) {
  weapon_c::Process(_time);
  if (!pending_.empty() && _time - last_pending_launch_time_ > pending_shoot_delay_) {
    const size_t group = std::min(GetSlots().size(), pending_.size());
    for (size_t i = 0; i < group; ++i) {
      // Copied, because pop_front destroys the element.
      const pending_t entry = pending_.front();
      pending_.pop_front();
      LaunchRocket(_time, entry.target.Get(), entry.stage);
    }
    last_pending_launch_time_ = _time;
    if (pending_.empty()) SetChargeable(true);
  }
  return 0.0f;
}

void rocket_launcher_c::LaunchRocket(float _time, game_object_c* _target, uint32_t _stage) {
  if (!HasAmmo()) return;
  const muzzle_t muzzle = GetMuzzle(*this);
  vector3_c direction = muzzle.direction;
  charging_stage_t& stage = GetStage(_stage);
  auto* rocket = dynamic_cast<rocket_c*>(
      CreateProjectile(MakeClassId("rckt"), stage.NextProjectileId(), muzzle.position, direction));
  if (rocket) {
    rocket_launch_t launch;
    launch.owner = GetOwner();
    launch.end_of_life = _time + lifetime_;
    launch.max_prediction_time = max_prediction_time_;
    launch.target = _target;
    launch.characteristics = &characteristics_;
    if (_target) {
      // The box centre only sets the lead time: 300 units away at speed 100 asks for the target's
      // position 3 s ahead.
      const vector3_c aim = _target->GetModel() ? _target->GetWorldBoundingBox().GetCenter() : _target->GetPosition();
      const float speed = characteristics_.max_linear_speed;
      // Without a flight speed there is nothing to lead by: aim where the target is.
      const vector3_c lead = speed > 0.0f ? _target->PredictPosition((aim - muzzle.position).Length() / speed) : aim;
      direction = (lead - muzzle.position).Normalized();
    }
    launch.direction = direction;
    AttachLaunchEffect(rocket->Launch(launch), muzzle, GetOwner());
  }
  SetLastRocket(rocket);
  NextSlot();
  if (!HasUnlimitedAmmo()) SetAmmo(GetAmmo() - 1);
}
