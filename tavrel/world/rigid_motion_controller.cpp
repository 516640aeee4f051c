/*
 * Stores a pose written from outside and hands it out as a matrix on request. The owner either
 * calls SetFromBody or writes the two public members directly; GetTransform returns whatever was
 * written last, so the pose stands still until the next write.
 */
#include "world/rigid_motion_controller.h"

#include "core/matrix.h"
#include "physics/tokamak.h"

rigid_motion_controller_c::rigid_motion_controller_c()
    : rotation{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, position(0.0f, 0.0f, 0.0f) {}

motion_controller_c* rigid_motion_controller_c::Clone() const { return new rigid_motion_controller_c(); }

void rigid_motion_controller_c::Save(ofs_file_c&) const {}

// Both flags are set without looking at the rows, so whoever writes rotation must keep them at
// unit length.
void rigid_motion_controller_c::GetTransform(matrix4x3_c& _matrix, bool& _unit_scale, bool& _uniform_scale) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _matrix.m[i][j] = rotation[i][j];
  _matrix.m[3][0] = position.x;
  _matrix.m[3][1] = position.y;
  _matrix.m[3][2] = position.z;
  _unit_scale = true;
  _uniform_scale = true;
}

// Row i of the body becomes row i here, without transposing; the fourth component of each vector
// is ignored.
void rigid_motion_controller_c::SetFromBody(const neM3& _rotation, const neV3& _position) {
  for (int i = 0; i < 3; ++i) {
    rotation[i][0] = _rotation.rows[i].x;
    rotation[i][1] = _rotation.rows[i].y;
    rotation[i][2] = _rotation.rows[i].z;
  }
  position = vector3_c(_position.x, _position.y, _position.z);
}
