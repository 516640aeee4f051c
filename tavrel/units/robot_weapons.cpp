// The robot's guns: creating and releasing its weapons, turning the gun bones and rotation objects towards the
// target, and aiming and pulling each trigger with a lead on the target's motion.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/vector_functions.h"
#include "units/robot.h"
#include "units/robot_steps.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/world_level.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"

namespace {

using robot_steps::FrameTime;

constexpr float k_degrees_to_radians = 0.017453292519943295f;

vector3_c InFrame(const vector3_c& _point, const matrix4x3_c& _frame) {
  matrix4x3_c inverse;
  inverse.SetInverse(_frame);
  vector3_c local = _point;
  local *= inverse;
  return local;
}

// The translation to the entity's own position followed by its parent's world transform, or without a parent the
// world transform of the aggregate that holds it; null when it has neither.
bool PivotFrame(const entity_c* _entity, matrix4x3_c* _frame) {
  if (const entity_c* parent = _entity->GetParent()) {
    _frame->MakeTranslation(_entity->GetPosition());
    *_frame *= parent->GetMatrix();
    return true;
  }
  if (const entity_c* holder = _entity->GetAggregate()) {
    *_frame = holder->GetMatrix();
    return true;
  }
  return false;
}

// The signed angle about the vertical axis of a direction already without its y part.
float SignedAngle(float _cosine_part, float _sign_part) {
  // Rounding can push the cosine of a unit vector just past 1, where acos has no result.
  const float a = std::acos(std::min(std::max(_cosine_part, -1.0f), 1.0f));
  return _sign_part < 0.0f ? -a : a;
}

// Moves at most _max_step and stops exactly on the goal: from 0.1 to 0.5 with a step of 0.3 it
// gives 0.4, then 0.5.
float Towards(float _from, float _to, float _max_step) {
  if (_to > _from) return std::min(_from + _max_step, _to);
  return std::max(_from - _max_step, _to);
}

// Heading 0 lies along the frame's z axis and grows towards x, so a point at x 1, z 1 gives about
// 0.785.
float HeadingInFrame(const vector3_c& _local) {
  const vector3_c n = vector3_c(_local.x, 0.0f, _local.z).Normalized();
  return SignedAngle(n.z, n.x);
}

}  // namespace

// Must start from an empty list, so call ReleaseWeapons before creating the weapons again. Without
// an object manager the robot stays unarmed and no error is raised. If any step throws, the
// weapons made so far are released and the exception goes on to the caller.
void robot_c::InitWeapons() {
  if (!weapons_.empty()) throw std::runtime_error("Weapons not empty in robot_c::InitWeapons()");
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager) return;
  try {
    for (const weapon_def_t& definition : weapon_defs_) {
      game_object_desc_t desc;
      desc.class_id = definition.class_id;
      desc.params_id = definition.params_id;
      auto* weapon = dynamic_cast<weapon_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
      if (!weapon) continue;
      // Held before the install, so a failing one is killed with the rest.
      weapons_.push_back(weapon);
      weapon->Install(this, weapon_slots_);
      // Overwritten by each weapon in turn, so the last one installed is the main weapon.
      main_weapon_ = weapon;
    }
  } catch (...) {
    ReleaseWeapons();
    throw;
  }
}

// Process calls this every frame. A weapon installed before the robot had an object id may have no
// owner, and it is installed again here until the owner is known.
void robot_c::BindWeaponOwners() {
  if (GetObjectId() == 0 || IsDead()) return;
  for (weapon_c* weapon : weapons_)
    if (!weapon->GetOwner() && !weapon->IsDead()) weapon->Install(this, weapon_slots_);
}

void robot_c::ReleaseWeapons() {
  // A weapon whose owner was never bound (no frame yet) is ours too.
  for (weapon_c* weapon : weapons_) {
    const game_object_c* owner = weapon->GetOwner();
    if ((owner == this || !owner) && !weapon->IsDead()) weapon->Kill();
  }
  weapons_.clear();
  main_weapon_ = nullptr;
}

// Turns the gun bones to the target in the frame of whatever holds them. The direction becomes the
// forward row of a rotation, two cross products supply the side and up rows, and the resulting
// angles are cut to the limits. Without gun_bone_owner_ the model serves as the holder and must
// exist.
void robot_c::AimTurret() {
  if (rotating_layer_) return;
  game_object_c* target = GetTarget();
  if (!gun_bone_ || !target) return;
  const matrix4x3_c& holder = gun_bone_owner_ ? gun_bone_owner_->GetMatrix() : model_->GetMatrix();
  const vector3_c d = InFrame(target->GetPosition(), holder).Normalized();
  vector3_c side;
  side.Cross(vector3_c(0.0f, 1.0f, 0.0f), d);
  side.Normalize();
  vector3_c up;
  up.Cross(d, side);
  const float rows[3][3] = {{side.x, side.y, side.z}, {up.x, up.y, up.z}, {d.x, d.y, d.z}};
  euler_c angles;
  angles.SetFromRows(rows[0], rows[1], rows[2]);
  // The limits are given in degrees and the angles are in radians: a heading_max_ of 60 cuts at
  // about 1.047.
  angles.heading =
      std::min(std::max(angles.heading, heading_min_ * k_degrees_to_radians), heading_max_ * k_degrees_to_radians);
  angles.pitch = std::min(std::max(angles.pitch, pitch_min_ * k_degrees_to_radians), pitch_max_ * k_degrees_to_radians);
  if (horizontal_bone_) {
    euler_c turn = horizontal_bone_->GetRotation();
    // This bone follows the heading alone and keeps its own pitch and bank.
    turn.heading = angles.heading;
    horizontal_bone_->SetRotation(turn);
  }
  gun_bone_->SetRotation(angles);
  if (second_gun_) second_gun_->SetRotation(angles);
  MarkWithDebugArrow(gun_bone_);
}

// Process uses this for robots beyond the processing distance. It sets only a level heading,
// without the target, the limits or the holder's frame that AimTurret takes into account.
void robot_c::FacePlayer() {
  world_level_c* level = GetWorldLevel();
  game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  if (!player) return;
  vector3_c n = player->GetPosition() - GetPosition();
  n.y = 0.0f;
  n.Normalize();
  const euler_c angles(euler_c(n).heading, 0.0f, 0.0f);
  if (gun_bone_) gun_bone_->SetRotation(angles);
  if (second_gun_) second_gun_->SetRotation(angles);
}

// Turns each rotation object towards _point in its own pivot frame. The horizontal and vertical
// ones move at a limited rate per frame, while the two-axis object points there at once.
void robot_c::AimRotationObjects(const vector3_c& _point) {
  const float frame = FrameTime();
  matrix4x3_c pivot;
  if (horizontal_object_ && PivotFrame(horizontal_object_, &pivot)) {
    euler_c angles = horizontal_object_->GetRotation();
    angles.heading = Towards(angles.heading, HeadingInFrame(InFrame(_point, pivot)), frame * horizontal_rate_);
    horizontal_object_->SetRotation(angles);
    // Updated right away, because a vertical object attached below it takes its pivot from the
    // parent's matrix.
    horizontal_object_->Update();
  }
  if (vertical_object_) {
    vertical_object_->Update();
    if (PivotFrame(vertical_object_, &pivot)) {
      const vector3_c l = InFrame(_point, pivot);
      // Signed on purpose: a target far to the negative side still pitches the object.
      if (HeadingInFrame(l) < 0.5f) {
        const vector3_c m = vector3_c(0.0f, l.y, l.z).Normalized();
        // A point above gives a negative pitch, and the range ends at 0.25 either way: one unit up
        // and one ahead asks for -0.785 and gets -0.25.
        const float a = std::min(std::max(SignedAngle(m.z, -m.y), -0.25f), 0.25f);
        euler_c angles = vertical_object_->GetRotation();
        angles.pitch = Towards(angles.pitch, a, frame * vertical_rate_);
        vertical_object_->SetRotation(angles);
      }
    }
  }
  if (two_axis_object_ && PivotFrame(two_axis_object_, &pivot))
    two_axis_object_->SetRotation(euler_c(InFrame(_point, pivot).Normalized()));
}

// Sets the aim point, then pulls the trigger. Aiming comes before the checks that can stop the
// shot, so the aim stays current while firing is off or the run model is drawn.
void robot_c::FireWeapon(weapon_c* _weapon, int32_t, float _time) {
  game_object_c* target = GetTarget();
  if (!_weapon->NeedsTargets() && target && target->GetEnergyLoss() < 1.0f && !_weapon->GetSlots().empty()) {
    const null_object_c* node = _weapon->GetActiveSlot().GetNode();
    const vector3_c muzzle = node ? node->GetMatrix().GetTranslation() : GetPosition();
    const vector3_c centre = target->GetWorldBoundingBox().GetCenter();
    const float distance = (centre - muzzle).Length();
    // A projectile without speed gets no lead.
    const float speed = _weapon->GetProjectileSpeed();
    const float lead = speed > 0.0f ? distance / speed : 0.0f;
    world_level_c* level = GetWorldLevel();
    const float dispersion = level ? level->GetShotDispersion(distance) : 0.0f;
    // The lead is the flight time over the present distance times the target's velocity: 200 away
    // at a projectile speed of 400 is 0.5, so a target moving at 10 is aimed at 5 ahead. The
    // flight time is not worked out again for the shifted point.
    _weapon->SetAimPoint(centre + target->GetVelocity() * lead + RandomUnitVector() * dispersion);
  }
  if (!shooting_enabled_ || (run_object_ && (run_object_->GetFlags() & k_render_drawn))) return;
  if (target) _weapon->AddTarget(target);
  _weapon->SetReloadMultiplier(weapon_speed_multiplier_);
  _weapon->SetDamageMultiplier(weapon_damage_multiplier_);
  const int32_t before = _weapon->GetState();
  _weapon->Fire(_time);
  // Only a shot that takes the weapon out of the ready state restarts the reload animation; a call
  // during reloading leaves its phase alone.
  if (before == weapon_c::k_ready && _weapon->GetState() != weapon_c::k_ready) reload_phase_ = 0.0f;
}
