// Ten rigid bodies joined by nine joints that drive the bones of a ragdoll model while it falls: a destroyed robot's
// body, or a building's hanging figure. The bodies live in the level's simulator for ten seconds of frame time; then
// they are freed and the bones keep their last poses.
#pragma once

#include <cstdint>

#include "core/euler.h"
#include "core/vector.h"

class bone_c;
class neRigidBody;
class neSimulator;
class null_object_c;
class rigid_motion_controller_c;

// Geometry kinds: 0 box (width, height, depth = size), 1 sphere (diameter = size.x), 2 cylinder (diameter = size.x,
// height = size.y).
struct ragdoll_part_t {
  int32_t geometry;
  float bank;
  vector3_c offset;
  vector3_c size;
};

// Kinds: 0 ball-and-socket, 1 hinge.
struct ragdoll_joint_t {
  int32_t part_a, part_b;
  vector3_c pivot;
  int32_t kind;
  float frame_angle;
  float lower_limit, upper_limit;
  bool limit, twist;
  float twist_limit;
};

class ragdoll_c {
 public:
  static constexpr int k_part_count = 10;
  static constexpr int k_joint_count = 9;
  static const ragdoll_part_t k_parts[k_part_count];
  static const ragdoll_joint_t k_joints[k_joint_count];
  static const char* const k_bone_names[k_part_count];
  static const float k_masses[k_part_count];
  static constexpr float k_lifetime = 10.0f;

  ragdoll_c() = default;
  ragdoll_c(const ragdoll_c&) = delete;
  ragdoll_c& operator=(const ragdoll_c&) = delete;

  // Bodies and joints in the level's simulator, then the model of _file added to the level's main scene with a
  // controller on each bone of _object_name. A null or empty file builds nothing. A missing object or bone throws the
  // lookup's runtime error, a missing file its file_error_c; either way the bodies are freed and the model is taken out
  // of the scene again, so nothing half-built is left.
  void Build(const char* _file, const char* _object_name, const vector3_c& _position, const euler_c& _orientation);
  // Once a frame, with the level's frame time: the bones follow their bodies; after the lifetime the bodies are freed.
  void Update();
  // Frees the bodies and takes the model out of the level's main scene and deletes it: nothing of the ragdoll is
  // left, and it may be built again.
  void Discard();

  null_object_c* GetVisualObject() const { return visual_object; }
  neRigidBody* GetBody(int _part) const { return bodies[_part]; }
  float GetRemainingTime() const { return remaining_time; }
  bone_c* GetBone(int _part) const { return bones[_part]; }

 private:
  void FreeBodies();

  null_object_c* visual_object = nullptr;
  neRigidBody* bodies[k_part_count] = {};
  rigid_motion_controller_c* motion_controllers[k_part_count] = {};
  euler_c rest_orientations[k_part_count];
  bone_c* bones[k_part_count] = {};
  float remaining_time = 0.0f;
  neSimulator* simulator_ = nullptr;
};
