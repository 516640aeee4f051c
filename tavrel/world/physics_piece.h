// One piece of a broken model driven by a rigid body: the box around the entity's local bounds falls, collides and
// comes to rest in the level's simulator, and the entity follows it through a motion controller.
#pragma once

#include "core/vector.h"
#include "world/noncopyable.h"

class matrix4x3_c;
class neRigidBody;
class neSimulator;
class null_object_c;
class rigid_motion_controller_c;
struct neM3;
struct neV3;

// The physics kit's vector, and the rotation rows of a matrix as the kit takes them.
neV3 ToKit(const vector3_c& _v);
neM3 KitRotation(const matrix4x3_c& _m);

struct physics_piece_t : noncopyable_c {
  physics_piece_t() = default;
  // Frees the body while the simulator it lives in is still the level's; a simulator already gone took it along.
  ~physics_piece_t();

  // A box body of the entity's local bounds at its present pose, of _mass, or _density times the box volume when
  // _mass is 0; then the entity is given its controller and placed by it. Without a simulator (or beyond its
  // capacity), or for an entity without bounds, there is no body and the entity stays where it is.
  void Init(null_object_c* _entity, float _density, float _mass);
  // The entity takes the body's pose: translation by minus the local centre, then the body's rotation and centre.
  void Update();

  null_object_c* entity = nullptr;
  neRigidBody* body = nullptr;
  vector3_c local_centre;
  // Owned by the entity.
  rigid_motion_controller_c* controller = nullptr;

 private:
  neSimulator* simulator_ = nullptr;
};
