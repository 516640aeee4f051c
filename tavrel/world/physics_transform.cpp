/*
 * Copies a rigid body's pose into an entity, turning the rotation rows into angles on the way. No
 * local centre is subtracted: a body at (1, 2, 3) puts the entity at (1, 2, 3).
 */
#include "world/physics_transform.h"

#include "core/euler.h"
#include "physics/tokamak.h"
#include "z3k/entity.h"

void ReadPhysicsTransform(const neRigidBody* _body, entity_c* _entity) {
  if (!_body || !_entity) return;
  const neV3 p = _body->GetPos();
  const neM3 r = _body->GetRotation();
  const float rows[3][3] = {{r.rows[0].x, r.rows[0].y, r.rows[0].z},
                            {r.rows[1].x, r.rows[1].y, r.rows[1].z},
                            {r.rows[2].x, r.rows[2].y, r.rows[2].z}};
  euler_c angles;
  angles.SetFromRows(rows[0], rows[1], rows[2]);
  _entity->SetPosition(vector3_c(p.x, p.y, p.z));
  _entity->SetRotation(angles);
}
