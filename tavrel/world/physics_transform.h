// Brings an engine object to where the physics simulation moved its body.
#pragma once

class entity_c;
class neRigidBody;

// The body's centre becomes the entity's position and its rotation rows the entity's angles; a null body or entity
// changes nothing.
void ReadPhysicsTransform(const neRigidBody* _body, entity_c* _entity);
