/*
 * Creates an aircraft's weapons from its table and fires them on command. InitWeapons needs the
 * slots from AddWeaponSlots in place, since each weapon is installed with the slot list as it
 * stands. The weapons are game objects of the manager, held here as plain pointers, so
 * RemoveWeapons kills them and clears the primary and secondary along with the list. FireWeapon
 * serves commanded shots and reports each attempt to OnAircraftWeaponFired.
 */
#include <stdexcept>

#include "aircraft/plane.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/world_level.h"
#include "z3k/entity.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_direction_aim_distance = 500.0f;

}  // namespace

// Falls back to the world origin when the weapon has no slots or the active one has no node.
vector3_c WeaponMuzzle(const weapon_c* _weapon) {
  const null_object_c* node = _weapon->GetSlots().empty() ? nullptr : _weapon->GetActiveSlot().GetNode();
  return node ? node->GetMatrix().GetTranslation() : vector3_c(0.0f, 0.0f, 0.0f);
}

void game_object_plane_c::AddWeaponSlots(uint32_t _type, const char* _name) {
  std::vector<entity_c*> nodes;
  FindNodes(_name, nodes);
  bool added = false;
  for (entity_c* node : nodes)
    if (auto* object = dynamic_cast<null_object_c*>(node)) {
      weapon_slots_.emplace_back(_type, object);
      added = true;
    }
  // Without a matching node the model itself serves as the slot, so shots start from the model's
  // own transform.
  if (!added && model_) weapon_slots_.emplace_back(_type, model_);
}

void game_object_plane_c::InitWeapons() {
  if (!weapons_.empty())
    throw std::runtime_error("Fatal error, weapon table not empty  in game_object_plane_c::InitWeapons");
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager) return;
  for (const weapon_entry_t& entry : weapon_table_) {
    game_object_desc_t desc;
    desc.class_id = entry.class_id;
    desc.params_id = entry.params_id;
    const int32_t id = manager->AddGameObject(desc, 0);
    auto* weapon = dynamic_cast<weapon_c*>(manager->GetGameObject(id));
    if (!weapon) continue;
    // Must precede AttachWeapon, which gives the primary and secondary roles to the first two
    // enabled weapons. With a table of one disabled weapon, then enabled A and B, the primary is A
    // and the secondary B.
    weapon->SetEnabled(entry.active != 0);
    weapon->SetName(entry.name.GetData());
    AttachWeapon(weapon);
  }
}

void game_object_plane_c::AttachWeapon(weapon_c* _weapon) {
  _weapon->Install(this, weapon_slots_);
  weapons_.push_back(_weapon);
  if (!_weapon->IsEnabled()) return;
  if (!primary_weapon_)
    primary_weapon_ = _weapon;
  else if (!secondary_weapon_)
    secondary_weapon_ = _weapon;
}

// The primary and secondary pointers stay as they are, even when their weapon is switched off.
void game_object_plane_c::EnableWeaponsOfClass(class_id_t _class_id, class_id_t _params_id, bool _enabled) {
  for (weapon_c* weapon : weapons_)
    if (weapon->GetClassId() == _class_id && weapon->GetParamsId() == _params_id) weapon->SetEnabled(_enabled);
}

void game_object_plane_c::SelectSecondaryWeapon(class_id_t _class_id, class_id_t _params_id) {
  for (weapon_c* weapon : weapons_)
    if (weapon->GetClassId() == _class_id && weapon->GetParamsId() == _params_id && weapon->IsEnabled()) {
      secondary_weapon_ = weapon;
      return;
    }
}

void game_object_plane_c::EnableAllWeapons(bool _enabled) {
  for (weapon_c* weapon : weapons_) weapon->SetEnabled(_enabled);
}

void game_object_plane_c::UpdateWeaponSlotNodes() {
  for (const weapon_slot_c& slot : weapon_slots_)
    if (slot.GetNode()) slot.GetNode()->UpdateTransform();
}

// Installs again the weapons still without an owner, once the aircraft has an id and is alive.
// Process and FireWeapon both call it, so a shot commanded before the first frame does not have to
// wait for Process.
void game_object_plane_c::BindWeaponOwners() {
  if (GetObjectId() == 0 || IsDead()) return;
  for (weapon_c* weapon : weapons_)
    if (!weapon->GetOwner() && !weapon->IsDead()) weapon->Install(this, weapon_slots_);
}

void game_object_plane_c::RemoveWeapons() {
  // A weapon whose owner was never bound (the aircraft dies before its first frame) is ours too.
  for (weapon_c* weapon : weapons_) {
    const game_object_c* owner = weapon->GetOwner();
    if ((owner == this || !owner) && !weapon->IsDead()) weapon->Kill();
  }
  weapons_.clear();
  primary_weapon_ = secondary_weapon_ = nullptr;
}

bool game_object_plane_c::FireWeapon(float _time, game_object_c* _target, const vector3_c* _direction,
                                     class_id_t _class_id, class_id_t _params_id) {
  weapon_c* weapon = nullptr;
  for (weapon_c* w : weapons_)
    if (w->GetClassId() == _class_id && w->GetParamsId() == _params_id) {
      weapon = w;
      break;
    }
  if (!weapon) return false;
  BindWeaponOwners();
  const vector3_c muzzle = WeaponMuzzle(weapon);
  vector3_c aim = muzzle;
  if (_target) {
    // At 300 units and speed 150 the shot aims where the target is predicted to be in 2 s; the
    // target's own motion does not change that time.
    const float speed = weapon->GetProjectileSpeed();
    // A projectile that does not move cannot lead: it aims at where the target is.
    const float flight_time = speed > 0.0f ? (_target->GetPosition() - muzzle).Length() / speed : 0.0f;
    aim = _target->PredictPosition(flight_time);
  } else if (_direction) {
    aim = muzzle + *_direction * k_direction_aim_distance;
  }
  weapon->SetAimPoint(aim);
  const int32_t slot = weapon->GetActiveSlotIndex();
  const bool fired = weapon->Fire(_time);
  OnAircraftWeaponFired(weapon, slot, fired);
  return fired;
}

// The player's aircraft overrides this to start the laser countdown of the slot that fired.
void game_object_plane_c::OnAircraftWeaponFired(weapon_c*, int32_t, bool) {}

float game_object_plane_c::Process(float _time) {
  BindWeaponOwners();
  return game_object_c::Process(_time);
}
