// Makes an engine entity follow a rigid body: the entity takes its matrix from the rotation and position the owner
// copies in from the body each frame.
#pragma once

#include "core/vector.h"
#include "z3k/motion_controller.h"

struct neM3;
struct neV3;

class rigid_motion_controller_c : public motion_controller_c {
 public:
  rigid_motion_controller_c();

  // A new controller at the identity and origin: the values are not copied.
  motion_controller_c* Clone() const override;
  // The pose comes from the body every frame; nothing is stored.
  void Save(ofs_file_c& _file) const override;
  // Rotation rows, then the position as the translation; the pose is rigid, so both scale flags are true.
  void GetTransform(matrix4x3_c& _matrix, bool& _unit_scale, bool& _uniform_scale) override;

  // The body's rotation rows in the order the simulator gives them, and its centre.
  void SetFromBody(const neM3& _rotation, const neV3& _position);

  // Written by the owner.
  float rotation[3][3];
  vector3_c position;
};
