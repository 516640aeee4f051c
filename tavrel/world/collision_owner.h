// What the collision layer asks of the game object a collision object belongs to, and of the spatial index that
// files those objects by place.
#pragma once

#include <cstdint>
#include <vector>

#include "world/class_id.h"

class bounding_box_c;
class collision_object_c;
class matrix4x3_c;

class collision_owner_c {
 public:
  virtual ~collision_owner_c() = default;

  virtual class_id_t GetClassId() const = 0;
  // The owner's serial number, taken as an unsigned key.
  virtual uint32_t GetSerial() const = 0;
  // Rotation rows from the attitude, translation row = position.
  virtual void GetTransform(matrix4x3_c& _transform) = 0;
  // False while the owner is not drawn: it is then never tested as a candidate.
  virtual bool IsDrawn() = 0;
  virtual void OnCollide(collision_owner_c* _other) = 0;
  virtual collision_object_c* GetCollisionObject() = 0;
};

class collision_space_c {
 public:
  virtual ~collision_space_c() = default;

  // Refiles the owner under its new box.
  virtual void Update(collision_owner_c* _owner, const bounding_box_c& _box) = 0;
  // Appends the owners that meet the box; stores the number of nodes visited when _visited is given. Returns the
  // length of _out.
  virtual int32_t Query(const bounding_box_c& _box, std::vector<collision_owner_c*>& _out, uint32_t* _visited) = 0;
};
