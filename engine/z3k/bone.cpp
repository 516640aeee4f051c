/*
 * Turns a bone's rest pose and current entity matrix into skinning matrices. UpdateBindMatrix
 * comes first, parents before children, because both skinning products read the inverse bind
 * matrix. UpdateViewMatrix must precede UpdateViewSkinMatrix, which reuses its stored result. A
 * changed rest pose shows only once these calls are repeated.
 */
#include "z3k/bone.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/geom_object.h"
#include "z3k/record.h"
#include "z3k/scene_file.h"

bone_c::bone_c(const string_c& _name) : entity_c(_name) { ResetMatrices(); }

// The matrices are copied as they stand, so the parentless copy's bind matrix still includes the
// source's parent until UpdateBindMatrix runs.
bone_c::bone_c(const bone_c& _other)
    : entity_c(_other),
      blend_id(_other.blend_id),
      rest_position(_other.rest_position),
      rest_rotation(_other.rest_rotation),
      rest_length(_other.rest_length),
      bind_matrix(_other.bind_matrix),
      inverse_bind_matrix(_other.inverse_bind_matrix),
      skin_matrix(_other.skin_matrix),
      view_matrix(_other.view_matrix),
      view_skin_matrix(_other.view_skin_matrix) {}

bone_c::~bone_c() {
  if (geom_object_c* object = dynamic_cast<geom_object_c*>(owner)) object->RemoveBone(this);
}

void bone_c::ResetMatrices() {
  bind_matrix.SetIdentity();
  inverse_bind_matrix.SetIdentity();
  skin_matrix.SetIdentity();
  view_matrix.SetIdentity();
  view_skin_matrix.SetIdentity();
}

void bone_c::UpdateBindMatrix() {
  matrix4x3_c m = matrix4x3_c(rest_rotation) * matrix4x3_c(pivot_rotation);
  matrix4x3_c step;
  step.MakeTranslation(rest_position);
  m = m * step;
  // Without rotations, rest position (0, 0, 1) under a parent bound at (0, 0, 2) binds at (0, 0,
  // 3).
  if (const bone_c* p = dynamic_cast<const bone_c*>(parent)) m = m * p->bind_matrix;
  bind_matrix = m;
  inverse_bind_matrix.SetInverse(m);
}

// While GetMatrix equals the bind matrix this is the identity, up to rounding, so the mesh keeps
// its rest shape.
void bone_c::UpdateSkinMatrix() { skin_matrix = inverse_bind_matrix * GetMatrix(); }

void bone_c::UpdateViewMatrix(const entity_c* _camera) {
  view_matrix = _camera ? GetMatrix() * _camera->GetInverseMatrix() : GetMatrix();
}

void bone_c::UpdateViewSkinMatrix() { view_skin_matrix = inverse_bind_matrix * view_matrix; }

void bone_c::SaveBody(ofs_file_c& _file) const {
  SaveEntityBody(_file, *this);
  _file << blend_id << rest_position.x << rest_position.y << rest_position.z << rest_rotation.heading
        << rest_rotation.pitch << rest_rotation.bank << rest_length;
}

// Must read in SaveBody's order; the matrices are not stored and not rebuilt here.
void bone_c::LoadBody(ifs_file_c& _file) {
  LoadEntityBody(_file, *this);
  _file >> blend_id >> rest_position.x >> rest_position.y >> rest_position.z >> rest_rotation.heading >>
      rest_rotation.pitch >> rest_rotation.bank >> rest_length;
}

void bone_c::Save(ofs_file_c& _file) const { SaveRecord(*this, _file); }

bone_c* bone_c::Load(ifs_file_c& _file) { return LoadRecord<bone_c>(_file, &bone_c::LoadBody); }
