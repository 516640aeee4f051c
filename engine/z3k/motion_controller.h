// Lets code outside the scene graph own an entity's transform: while attached, the entity takes its object-to-world
// matrix from the controller.
#pragma once

class entity_c;
class euler_c;
class matrix4x3_c;
class ofs_file_c;
class vector3_c;

class motion_controller_c {
 public:
  motion_controller_c() = default;
  motion_controller_c(const motion_controller_c&) = delete;
  motion_controller_c& operator=(const motion_controller_c&) = delete;
  // Detaches itself from its entity.
  virtual ~motion_controller_c();

  virtual motion_controller_c* Clone() const = 0;
  virtual void Save(ofs_file_c& _file) const = 0;
  // The entity hands over the addresses of its fields when it takes the controller; a controller may keep them.
  virtual void BindPosition(vector3_c* _position);
  virtual void BindRotation(euler_c* _rotation);
  virtual void BindScale(vector3_c* _scale);
  virtual void Animate(float _time);
  // Fills the object-to-world matrix and says whether it has unit and uniform scale.
  virtual void GetTransform(matrix4x3_c& _matrix, bool& _unit_scale, bool& _uniform_scale) = 0;

  entity_c* GetEntity() const { return entity; }

 private:
  friend class entity_c;
  entity_c* entity = nullptr;
};
