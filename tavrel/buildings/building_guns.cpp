// The building's guns: weapons on slot nodes of the model, the gun layer turned towards the targets, targets from
// the octree and shots with a lead on the target.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "buildings/building.h"
#include "core/quaternion.h"
#include "core/vector_functions.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/world_level.h"
#include "z3k/aggregate.h"

namespace {

// The rows of a rotation matrix are the object's axes: 0 is side, 1 is up, 2 is forward.
// AimGunLayer writes its result back in the same order.
vector3_c Row(const matrix3x3_c& _m, int _row) { return vector3_c(_m[_row][0], _m[_row][1], _m[_row][2]); }

vector3_c Forward(const null_object_c* _node) { return Row(_node->GetNormalMatrix(), 2); }

vector3_c WorldPosition(const entity_c* _node) { return _node->GetMatrix().GetTranslation(); }

matrix3x3_c RotationOf(const matrix4x3_c& _m) {
  matrix3x3_c r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = _m.m[i][j];
  return r;
}

}  // namespace

// Needs model_ in place, since slots and layers are looked up in it, and weapons_ empty. Without
// slot lines it returns at once and creates nothing.
void building_c::InitGuns() {
  working_slots_.clear();
  if (weapon_slot_lines_.empty()) return;
  // Slots are collected before any weapon is created, because AddWeapon installs each weapon onto
  // this list.
  for (const weapon_slot_desc_t& line : weapon_slot_lines_)
    CollectWeaponSlots(model_, line.type, line.name.GetData(), working_slots_);
  if (!weapons_.empty()) throw std::runtime_error("Weapons not empty in building_c::InitGuns");
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  for (const weapon_entry_t& entry : weapon_entries_) {
    if (!manager) break;
    game_object_desc_t desc;
    desc.class_id = entry.class_id;
    desc.params_id = entry.params_id;
    // An entry whose object is not a weapon is left out of weapons_ without an error.
    auto* weapon = dynamic_cast<weapon_c*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
    if (weapon) AddWeapon(weapon);
  }
  gun_layers_.clear();
  layer_initial_.clear();
  layer_rotations_.clear();
  slot_nodes_.clear();
  slot_layer_.clear();
  if (!gun_layer_names_.empty()) {
    has_gun_layers_ = true;
    // If the model is not an aggregate the cast gives null, no layer can be found, and the first
    // name throws.
    auto* aggregate = dynamic_cast<aggregate_c*>(model_);
    for (size_t l = 0; l < gun_layer_names_.size(); ++l) {
      null_object_c* layer = nullptr;
      if (aggregate)
        for (null_object_c* object : aggregate->GetObjects())
          if (CompareNoCase(object->GetName().GetData(), gun_layer_names_[l].GetData()) == 0) {
            layer = object;
            break;
          }
      if (!layer) throw std::runtime_error("Cannot find gun layer!");
      const size_t before = slot_nodes_.size();
      for (const weapon_slot_c& slot : working_slots_) {
        bool below = false;
        // Walks up the whole parent chain, so a slot counts for the layer even with other nodes in
        // between.
        for (const entity_c* p = slot.GetNode()->GetParent(); p && !below; p = p->GetParent()) below = p == layer;
        if (!below) continue;
        slot_nodes_.push_back(slot.GetNode());
        slot_layer_.push_back(int32_t(l));
      }
      // Each layer needs at least one slot, because AimGunLayer takes its target from the layer's
      // first slot and throws if there is none.
      if (slot_nodes_.size() == before) throw std::runtime_error("Weapon slot not attached to the layer!");
      gun_layers_.push_back(layer);
      // This copy stays fixed as the centre of the heading and pitch limits, while
      // layer_rotations_ moves with the gun.
      layer_initial_.push_back(layer->GetRotation());
      layer_rotations_.push_back(matrix3x3_c(layer->GetRotation()));
    }
  } else {
    // The flag stays false here, so the model is never turned as a layer: its guns fire only at
    // what comes into their field of fire.
    gun_layers_.push_back(model_);
    has_gun_layers_ = false;
    for (const weapon_slot_c& slot : working_slots_) {
      slot_nodes_.push_back(slot.GetNode());
      slot_layer_.push_back(0);
    }
  }
  working_slots_.clear();
  if (slot_layer_.size() != slot_nodes_.size()) throw std::runtime_error("Parent-children relation mismatch!");
  // resize sets only added entries to null; older ones keep their value, which is why
  // ReleaseWeapons clears them.
  slot_targets_.resize(slot_nodes_.size(), nullptr);
  last_slot_.assign(weapons_.size(), 0);
}

void building_c::AddWeapon(weapon_c* _weapon) {
  _weapon->Install(this, working_slots_);
  weapons_.push_back(_weapon);
}

// Kills the weapons owned by this building or by nobody. One that has another owner stays alive,
// and one already dead is not killed twice, but all of them leave the list.
void building_c::ReleaseWeapons() {
  // A weapon made while the building itself was being created has no owner yet: it is this building's too.
  for (weapon_c* weapon : weapons_) {
    game_object_c* owner = weapon->GetOwner();
    if ((owner == this || !owner) && !weapon->IsDead()) weapon->Kill();
  }
  weapons_.clear();
  // The slot nodes belong to the model that goes with the weapons.
  std::fill(slot_targets_.begin(), slot_targets_.end(), nullptr);
}

void building_c::ScanForTargets() {
  if (energy_loss_ >= 1.0f || weapons_.empty()) return;
  const float r = scanning_radius_;
  const vector3_c& p = GetPosition();
  // The floor is at an absolute -10, while the other sides follow the building. With radius 200 at
  // height 20, y runs from -10 to 320.
  const bounding_box_c box(vector3_c(p.x - r, -10.0f, p.z - r), vector3_c(p.x + r, p.y + 1.5f * r, p.z + r));
  candidates_.clear();
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (manager && manager->GetOctree()) manager->GetOctree()->Query(box, candidates_, nullptr);
  size_t kept = 0;
  // Compacts the list in place. kept never passes the element being read, so nothing is
  // overwritten before it has been tested.
  for (game_object_c* candidate : candidates_)
    if (candidate != this && IsEnemy(candidate) && candidate->GetEnergyLoss() < 1.0f) candidates_[kept++] = candidate;
  candidates_.resize(kept);
  for (weapon_c* weapon : weapons_) weapon->SelectTargets(candidates_, last_processing_time_);
}

// Aiming comes first, so that shots leave from the turned slots. During a pause the layers go on
// following the targets they have, but no new ones are chosen, as that happens in FireWeapon.
void building_c::ProcessGuns(float _time, float _step) {
  if (weapons_.empty() || gun_layers_.empty() || energy_loss_ >= 1.0f || IsSteeringDisabled()) return;
  if (has_gun_layers_) AimGunLayers(_step);
  if (_time - guns_pause_time_ > k_guns_pause)
    for (size_t i = 0; i < weapons_.size(); ++i) FireWeapon(_time, _step, weapons_[i], int32_t(i));
}

void building_c::AimGunLayers(float _step) {
  for (size_t l = 0; l < gun_layers_.size(); ++l) AimGunLayer(int32_t(l), _step);
}

void building_c::AimGunLayer(int32_t _layer, float _step) {
  size_t k = 0;
  while (k < slot_layer_.size() && slot_layer_[k] != _layer) ++k;
  if (k == slot_layer_.size()) throw std::runtime_error("Cannot find gun child!");
  // The layer's first slot steers the whole layer. Without a living target the layer stays where
  // it is and does not swing back to its initial orientation.
  game_object_c* target = slot_targets_[k];
  if (!target || target->GetEnergyLoss() >= 1.0f) return;
  null_object_c* layer = gun_layers_[size_t(_layer)];
  matrix3x3_c p;
  p.SetIdentity();
  // The layer's rotation is relative to its parent, so the world directions below are first
  // brought into the parent's space with the inverse of its rotation.
  if (const entity_c* parent = layer->GetParent())
    p = RotationOf(parent->GetMatrix());
  else if (model_)
    p = RotationOf(model_->GetMatrix());
  matrix3x3_c q;
  q.SetInverse(p);
  vector3_c d = (target->GetPosition() - WorldPosition(layer)) * q;
  d.Normalize();
  matrix3x3_c& rotation = layer_rotations_[size_t(_layer)];
  const vector3_c up0 = Row(rotation, 1);
  vector3_c f = Forward(layer) * q;
  f.Normalize();
  vector3_c axis;
  float angle = 0.0f;
  RotationBetween(f, d, &axis, &angle);
  // The angle is capped and then scaled by the step. With a speed of 1 and a step of 0.1, an angle
  // of 2 turns by 0.1 but an angle of 0.5 only by 0.05, so the layer eases onto the target.
  const float turn = std::min(angle, rotation_speed_) * _step;
  vector3_c f2 = f;
  // With no turn to make, the axis may be meaningless, as when both directions coincide, so the
  // rotation is skipped.
  if (turn != 0.0f) f2.RotateByQuaternion(quaternion_c(axis, turn));
  f2.Normalize();
  vector3_c side;
  // Rebuilds a right-angled set of axes around the new forward direction, using the previous up
  // axis so that the layer does not roll suddenly.
  side.Cross(up0, f2);
  side.Normalize();
  vector3_c up;
  up.Cross(f2, side);
  const vector3_c rows[3] = {side, up, f2};
  for (int i = 0; i < 3; ++i) {
    rotation.m[i][0] = rows[i].x;
    rotation.m[i][1] = rows[i].y;
    rotation.m[i][2] = rows[i].z;
  }
  euler_c e(rotation);
  const euler_c& initial = layer_initial_[size_t(_layer)];
  // Example: with an initial heading of 0.2 and a limit of 0.5, a heading of 0.9 is cut back to
  // 0.7.
  if (AngleDistance(e.heading, initial.heading) > max_heading_delta_)
    e.heading =
        e.heading >= initial.heading ? initial.heading + max_heading_delta_ : initial.heading - max_heading_delta_;
  const float dp = AngleDistance(e.pitch, initial.pitch);
  // Example: with an initial pitch of 0, an up limit of 1.0 and a down limit of 0.2, a pitch of
  // -1.4 becomes -1.0 and one of 0.5 becomes 0.2.
  if (dp > max_pitch_delta_up_ && e.pitch < initial.pitch)
    e.pitch = initial.pitch - max_pitch_delta_up_;
  else if (dp > max_pitch_delta_down_ && e.pitch > initial.pitch)
    e.pitch = initial.pitch + max_pitch_delta_down_;
  e.bank = 0.0f;
  // Stores the limited orientation, not the wanted one, so the next turn starts from what the
  // layer really shows.
  rotation = matrix3x3_c(e);
  layer->SetRotation(e);
  layer->SetEntityFlag(k_entity_quaternion, false);
  // The slot nodes below turn with the layer.
  layer->UpdateTransform();
  if (auto* aggregate = dynamic_cast<aggregate_c*>(model_)) aggregate->UpdateAll();
}

// Keeps the current target while it is alive, within the weapon's range and in the half-space
// ahead of the slot. This avoids jumping between targets whenever another one lies slightly closer
// to the axis.
void building_c::UpdateSlotTarget(int32_t _slot_node, weapon_c* _weapon) {
  game_object_c* target = slot_targets_[size_t(_slot_node)];
  const null_object_c* node = slot_nodes_[size_t(_slot_node)];
  if (target && target->GetEnergyLoss() < 1.0f) {
    const vector3_c to = target->GetPosition() - WorldPosition(node);
    const float range = _weapon->GetRange();
    if (to.LengthSquared() <= range * range && to.Normalized().Dot(Forward(node)) >= 0.0f) return;
  }
  ChooseSlotTarget(_slot_node, _weapon);
}

// Picks the candidate closest to the slot's forward axis, not the nearest one; on a tie the
// earlier one stays. If none qualifies the slot's target becomes null. Damage since the last scan
// is not looked at here, so FireWeapon and AimGunLayer test it themselves.
void building_c::ChooseSlotTarget(int32_t _slot_node, weapon_c* _weapon) {
  const null_object_c* node = slot_nodes_[size_t(_slot_node)];
  const vector3_c at = WorldPosition(node);
  const vector3_c forward = Forward(node);
  const float range_squared = _weapon->GetRange() * _weapon->GetRange();
  game_object_c* best = nullptr;
  float best_value = target_detection_cosine_;
  for (game_object_c* candidate : candidates_) {
    const vector3_c to = candidate->GetPosition() - at;
    const float length_squared = to.LengthSquared();
    // A candidate at the node itself has no direction.
    if (length_squared > range_squared || !(length_squared > 0.0f)) continue;
    const float value = to.Normalized().Dot(forward);
    if (value > best_value) {
      best = candidate;
      best_value = value;
    }
  }
  slot_targets_[size_t(_slot_node)] = best;
}

void building_c::FireWeapon(float _time, float, weapon_c* _weapon, int32_t _index) {
  const float c = _weapon->GetFieldOfFireCosine();
  const float range_squared = _weapon->GetRange() * _weapon->GetRange();
  const float speed = _weapon->GetProjectileSpeed();
  const std::vector<weapon_slot_c>& slots = _weapon->GetSlots();
  if (slots.empty()) return;
  // Slots take turns, beginning after the last one used. With three slots and a start of 0 the
  // order is 1, 2, 0; reaching start again ends the loop, so each slot is tried at most once.
  const int32_t start = last_slot_[size_t(_index)];
  int32_t s = start;
  bool last = false;
  while (!last) {
    ++s;
    if (s >= int32_t(slots.size())) s = 0;
    last = s == start;
    null_object_c* node = slots[size_t(s)].GetNode();
    const vector3_c muzzle = WorldPosition(node);
    size_t k = 0;
    while (k < slot_nodes_.size() && slot_nodes_[k] != node) ++k;
    // With named layers, slot_nodes_ holds only slots below a layer, so a weapon slot outside all
    // layers ends up here.
    if (k == slot_nodes_.size()) {
      char message[400];
      std::snprintf(message, sizeof(message), "Cannot find gun for given slot [%d], num gun layers: %d, model name: %s",
                    s, int(gun_layers_.size()), geometry_model_.GetData());
      throw std::runtime_error(message);
    }
    UpdateSlotTarget(int32_t(k), _weapon);
    game_object_c* target = slot_targets_[k];
    if (!target || target->GetEnergyLoss() >= 1.0f) continue;
    const vector3_c d = target->GetPosition() - muzzle;
    const float dist_squared = d.LengthSquared();
    // Written as a negated comparison so that a NaN cosine also rejects the slot.
    if (!(d.Normalized().Dot(Forward(node).Normalized()) >= c) || dist_squared > range_squared) continue;
    if (_weapon->NeedsTargets() && _weapon->GetTargetCount() == 0) continue;
    // The distance sets both the dispersion and the lead. At 300 with a projectile speed of 150,
    // the aim point is the target's predicted position 2 time units ahead.
    const float dist = std::sqrt(dist_squared);
    world_level_c* level = GetWorldLevel();
    const float dispersion = level ? level->GetShotDispersion(dist) : 0.0f;
    const vector3_c offset = RandomUnitVector() * dispersion;
    // A weapon without a projectile speed aims at where the target is.
    const vector3_c aim = (speed > 0.0f ? target->PredictPosition(dist / speed) : target->GetPosition()) + offset;
    _weapon->SetActiveSlotIndex(s);
    _weapon->SetAimPoint(aim);
    // With shooting disabled, the active slot and aim point are still set and the turn still
    // passes on. The result of Fire is not consulted either, and at most one slot is used per
    // call.
    if (shooting_enabled_) _weapon->Fire(_time);
    last_slot_[size_t(_index)] = s;
    last = true;
  }
}
