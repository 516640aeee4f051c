/*
 * Gives one randomly chosen ragdoll body an extra push and a new spin, with body 0 serving as the
 * test that the bodies were built.
 */
#include "units/robot_ragdoll.h"

#include "core/random.h"
#include "physics/tokamak.h"
#include "units/ragdoll.h"

int ThrowRagdoll(ragdoll_c& _ragdoll, const vector3_c& _hit_direction) {
  if (!_ragdoll.GetVisualObject() || !_ragdoll.GetBody(0)) return -1;
  vector3_c v = _hit_direction;
  if (RandomInt(0, 8) < 4) v = v * -1.0f;
  // Added after the turn, so it lifts either way; strength 200 adds 100 to y.
  v.y += 0.5f;
  const float strength = RandomRange(100.0f, 500.0f);
  v *= strength;
  const int part = k_robot_thrown_parts[RandomInt(0, 4)];
  neRigidBody* body = _ragdoll.GetBody(part);
  const neV3 velocity = body->GetVelocity();
  body->SetVelocity({velocity.x + v.x, velocity.y + v.y, velocity.z + v.z});
  const int r1 = RandomInt(-1, 1);
  const int r2 = RandomInt(-1, 1);
  const int r3 = RandomInt(-1, 1);
  body->SetAngularMomentum({float(r3), float(r2), float(r1)});
  return part;
}
