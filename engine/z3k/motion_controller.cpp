/*
 * Supplies empty default hooks for controllers and makes a dying controller detach from the entity
 * it still drives.
 */
#include "z3k/motion_controller.h"

#include "z3k/entity.h"

motion_controller_c::~motion_controller_c() {
  if (entity) entity->DetachMotionController();
}

void motion_controller_c::BindPosition(vector3_c*) {}
void motion_controller_c::BindRotation(euler_c*) {}
void motion_controller_c::BindScale(vector3_c*) {}
void motion_controller_c::Animate(float) {}
