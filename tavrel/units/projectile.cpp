/*
 * Shared steps of firing: GetMuzzle finds where a shot leaves and heads, CreateProjectile spawns
 * the object there, and AttachLaunchEffect ties an effect to the same muzzle node.
 */
#include "units/projectile.h"

#include "core/euler.h"
#include "core/matrix.h"
#include "units/weapon.h"
#include "world/effect_instance.h"
#include "world/gom.h"
#include "world/world_level.h"
#include "z3k/null_object.h"

muzzle_t GetMuzzle(const weapon_c& _weapon) {
  muzzle_t muzzle;
  muzzle.node = _weapon.GetActiveSlot().GetNode();
  // Without a node the position keeps its default and the direction stays (0, 0, 1).
  if (!muzzle.node) return muzzle;
  const matrix4x3_c& world = muzzle.node->GetMatrix();
  muzzle.position = world.GetTranslation();
  // The direction is measured from the muzzle itself, so shots from different slots converge on
  // the aim point.
  if (_weapon.HasAimPoint())
    muzzle.direction = (_weapon.GetAimPoint() - muzzle.position).Normalized();
  else
    muzzle.direction = vector3_c(world[2][0], world[2][1], world[2][2]).Normalized();
  return muzzle;
}

game_object_c* CreateProjectile(class_id_t _class_id, class_id_t _params_id, const vector3_c& _position,
                                const vector3_c& _direction) {
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager) return nullptr;
  game_object_desc_t desc;
  desc.class_id = _class_id;
  desc.params_id = _params_id;
  desc.position = _position;
  desc.orientation = euler_c(_direction);
  desc.scale = 1.0f;
  const int32_t id = manager->AddGameObject(desc, 0);
  // An id of 0 means nothing was added; an object that is no game_object_c also yields null.
  return id ? dynamic_cast<game_object_c*>(manager->GetGameObject(id)) : nullptr;
}

void AttachLaunchEffect(effect_instance_c* _effect, const muzzle_t& _muzzle, game_object_c* _owner) {
  if (!_effect || !_muzzle.node) return;
  const euler_c angles(_muzzle.node->GetMatrix());
  _effect->SetRotation(vector3_c(angles.heading, angles.pitch, angles.bank));
  _effect->AttachToParent(_owner, _muzzle.node);
}
