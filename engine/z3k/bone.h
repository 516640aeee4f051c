// A skeleton bone: an entity with a rest pose, owned by a geometry object (its owner link), whose matrices the
// object updates every frame to deform its meshes. Its parent is another bone of the same object, or none.
#pragma once

#include <cstdint>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "z3k/entity.h"
#include "z3k/record.h"

class ifs_file_c;
class ofs_file_c;

class bone_c : public entity_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("BONE");
  static constexpr uint32_t k_version = 5;

  // Blend id 0, rest pose zero, every matrix the identity.
  explicit bone_c(const string_c& _name);
  // The entity copy, then every bone field; the copy has no owner and no parent.
  bone_c(const bone_c& _other);
  bone_c& operator=(const bone_c&) = delete;
  // A bone of a geometry object leaves it first.
  ~bone_c() override;

  const char* GetClassName() const override { return "bone_c"; }

  // Bind matrix = rest rotation x pivot rotation x translation by the rest position x the parent bone's bind
  // matrix; the parent's must be current. Also its inverse.
  void UpdateBindMatrix();
  // World skinning matrix = inverse bind x GetMatrix (bind space to world).
  void UpdateSkinMatrix();
  // View matrix = GetMatrix x the camera's inverse matrix (GetMatrix alone without a camera).
  void UpdateViewMatrix(const entity_c* _camera);
  // View skinning matrix = inverse bind x view matrix (bind space to camera).
  void UpdateViewSkinMatrix();

  uint32_t GetBlendId() const { return blend_id; }
  void SetBlendId(uint32_t _id) { blend_id = _id; }
  const vector3_c& GetRestPosition() const { return rest_position; }
  void SetRestPosition(const vector3_c& _position) { rest_position = _position; }
  const euler_c& GetRestRotation() const { return rest_rotation; }
  void SetRestRotation(const euler_c& _rotation) { rest_rotation = _rotation; }
  // Kept with the rest pose; skinning does not use it.
  float GetRestLength() const { return rest_length; }
  void SetRestLength(float _length) { rest_length = _length; }

  const matrix4x3_c& GetBindMatrix() const { return bind_matrix; }
  const matrix4x3_c& GetInverseBindMatrix() const { return inverse_bind_matrix; }
  const matrix4x3_c& GetSkinMatrix() const { return skin_matrix; }
  const matrix4x3_c& GetViewMatrix() const { return view_matrix; }
  const matrix4x3_c& GetViewSkinMatrix() const { return view_skin_matrix; }

  // The BONE record: tag, version and the body block.
  void Save(ofs_file_c& _file) const;
  // The BONE record when it is next in _file; another version is logged and skipped; null otherwise.
  static bone_c* Load(ifs_file_c& _file);
  // The body block: the entity body, blend id, rest position, rest rotation (heading, pitch, bank), rest length.
  void SaveBody(ofs_file_c& _file) const;
  // A short body keeps the fields it does not reach.
  void LoadBody(ifs_file_c& _file);

 private:
  void ResetMatrices();

  uint32_t blend_id = 0;
  vector3_c rest_position{0.0f, 0.0f, 0.0f};
  euler_c rest_rotation;
  float rest_length = 0.0f;
  matrix4x3_c bind_matrix;
  matrix4x3_c inverse_bind_matrix;
  matrix4x3_c skin_matrix;
  matrix4x3_c view_matrix;
  matrix4x3_c view_skin_matrix;
};
