/*
 * Builds a jointed figure from fixed tables and lets the physics simulator move a model's bones.
 * Build creates the bodies, joins them, then loads the model and puts a motion controller on each
 * bone. Update copies the body poses into those controllers once a frame until the lifetime runs
 * out. The tables and member arrays share one part index, with part 0 the torso. Bodies are either
 * all present or all null between calls, so bodies[0] tells whether the simulation still runs.
 */
#include "units/ragdoll.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "physics/tokamak.h"
#include "world/game_object.h"
#include "world/rigid_motion_controller.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"
#include "z3k/scene_file.h"

namespace {

constexpr float k_half_pi = 1.5707964f;
// Shrinks part sizes, offsets and joint pivots alike, so the parts keep meeting at their joints.
constexpr float k_scale = 0.8f;
constexpr float k_sleeping_parameter = 0.2f;
constexpr int32_t k_joint_iterations = 4;
// Half the tilt of the hips' frame against the torso.
constexpr float k_hip_half_tilt = -0.4712389f;
// Lifts the torso above the given position and is not scaled. Upright, the lower legs end at 1.3 -
// 1.04 - 0.32, about 0.06 below that position.
const vector3_c k_root_offset(0.0f, 1.3f, 0.0f);

neV3 ToKit(const vector3_c& _v) { return neV3{_v.x, _v.y, _v.z, 0.0f}; }

// Rows are copied as rows, without transposing; FromKit does the reverse.
neM3 ToKit(const matrix3x3_c& _m) {
  neM3 result;
  for (int i = 0; i < 3; ++i) result.rows[i] = neV3{_m.m[i][0], _m.m[i][1], _m.m[i][2], 0.0f};
  return result;
}

matrix3x3_c FromKit(const neM3& _m) {
  matrix3x3_c result;
  for (int i = 0; i < 3; ++i) {
    result.m[i][0] = _m.rows[i].x;
    result.m[i][1] = _m.rows[i].y;
    result.m[i][2] = _m.rows[i].z;
  }
  return result;
}

neM3 Rows(const vector3_c& _a, const vector3_c& _b, const vector3_c& _c) {
  neM3 result;
  result.rows[0] = ToKit(_a);
  result.rows[1] = ToKit(_b);
  result.rows[2] = ToKit(_c);
  return result;
}

// The hinge frames do not turn with the body: the elbows turn about the vertical, every other hinge about x.
neM3 HingeAxes(int _joint) {
  // The numbers are positions in k_joints, so reordering that table means changing them here and
  // in Build's hip test.
  if (_joint == 3) return Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  if (_joint == 4) return Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1});
  return Rows({0, 0, -1}, {-1, 0, 0}, {0, 1, 0});
}

}  // namespace

// Offsets are measured from the torso's centre, before scaling. The order must match k_bone_names
// and k_masses, and k_joints refers to parts by these positions.
const ragdoll_part_t ragdoll_c::k_parts[k_part_count] = {
    {0, 0.0f, {0.0f, 0.0f, 0.0f}, {0.6f, 0.4f, 0.2f}},         {1, 0.0f, {0.0f, 0.45f, 0.0f}, {0.5f, 0.35f, 0.2f}},
    {2, -k_half_pi, {-0.35f, 0.2f, 0.0f}, {0.3f, 0.3f, 0.2f}}, {2, k_half_pi, {0.35f, 0.2f, 0.0f}, {0.3f, 0.3f, 0.2f}},
    {0, -k_half_pi, {-0.8f, 0.2f, 0.0f}, {0.3f, 0.3f, 0.2f}},  {0, k_half_pi, {0.8f, 0.2f, 0.0f}, {0.3f, 0.3f, 0.2f}},
    {2, 0.0f, {-0.2f, -0.6f, 0.0f}, {0.33f, 0.7f, 0.2f}},      {2, 0.0f, {0.2f, -0.6f, 0.0f}, {0.33f, 0.7f, 0.2f}},
    {0, 0.0f, {-0.2f, -1.3f, 0.0f}, {0.4f, 0.8f, 0.3f}},       {0, 0.0f, {0.2f, -1.3f, 0.0f}, {0.4f, 0.8f, 0.3f}},
};

// In each record part_b is the part nearer the torso, so a lower leg hangs on its upper leg and
// that on part 0. Angles are in radians: the knees bend from 0 to about 22.5 degrees.
const ragdoll_joint_t ragdoll_c::k_joints[k_joint_count] = {
    {1, 0, {0.0f, 0.35f, 0.0f}, 1, 0.0f, -0.7853982f, 0.7853982f, true, false, 0.0f},
    {2, 0, {-0.22f, 0.28f, 0.0f}, 0, 3.1415927f, 0.0f, 1.2566371f, true, true, 0.4f},
    {3, 0, {0.22f, 0.28f, 0.0f}, 0, 0.0f, 0.0f, 1.2566371f, true, true, 0.4f},
    {4, 2, {-0.65f, 0.28f, 0.0f}, 1, 0.0f, -k_half_pi, 0.0f, true, false, 0.0f},
    {5, 3, {0.65f, 0.28f, 0.0f}, 1, 0.0f, -k_half_pi, 0.0f, true, false, 0.0f},
    {6, 0, {-0.2f, -0.32f, 0.0f}, 1, k_half_pi, -0.7853982f, 0.0f, true, false, 0.0f},
    {7, 0, {0.2f, -0.32f, 0.0f}, 1, k_half_pi, -0.7853982f, 0.0f, true, false, 0.0f},
    {8, 6, {-0.2f, -0.95f, 0.0f}, 1, 0.0f, 0.0f, 0.3926991f, true, false, 0.0f},
    {9, 7, {0.2f, -0.95f, 0.0f}, 1, 0.0f, 0.0f, 0.3926991f, true, false, 0.0f},
};

const char* const ragdoll_c::k_bone_names[k_part_count] = {"tors",     "glowa",    "reka_p_g", "reka_l_g", "reka_p_d",
                                                           "reka_l_d", "noga_p_g", "noga_l_g", "noga_p_d", "noga_l_d"};

const float ragdoll_c::k_masses[k_part_count] = {20.0f, 8.0f, 8.0f, 8.0f, 10.0f, 10.0f, 8.0f, 8.0f, 13.0f, 13.0f};

void ragdoll_c::Build(const char* _file, const char* _object_name, const vector3_c& _position,
                      const euler_c& _orientation) {
  if (!_file || !*_file) return;
  world_level_c* level = GetWorldLevel();
  neSimulator* simulator = level ? level->GetPhysicsSimulator() : nullptr;
  if (!simulator) return;
  simulator_ = simulator;
  remaining_time = k_lifetime;
  const vector3_c root = _position + k_root_offset;
  // Vectors are multiplied from the left, so the half turn in heading applies first and the given
  // orientation after it.
  const matrix3x3_c r = matrix3x3_c(euler_c(3.1415927f, 0.0f, 0.0f)) * matrix3x3_c(_orientation);

  for (int i = 0; i < k_part_count; ++i) {
    const ragdoll_part_t& part = k_parts[i];
    neRigidBody* body = simulator->CreateRigidBody();
    neGeometry* geometry = body ? body->AddGeometry() : nullptr;
    if (!geometry) {
      // This body is not in the array yet, so FreeBodies would miss it.
      if (body) simulator->FreeRigidBody(body);
      FreeBodies();
      return;
    }
    bodies[i] = body;
    const vector3_c size = part.size * k_scale;
    neM3 tensor;
    if (part.geometry == 0) {
      geometry->SetBoxSize(size.x, size.y, size.z);
      tensor = neBoxInertiaTensor(size.x, size.y, size.z, k_masses[i]);
    } else if (part.geometry == 1) {
      geometry->SetSphereDiameter(size.x);
      tensor = neSphereInertiaTensor(size.x, k_masses[i]);
    } else {
      geometry->SetCylinder(size.x, size.y);
      // The cylinders' tensors take the unscaled sizes.
      tensor = neCylinderInertiaTensor(part.size.x, part.size.y, k_masses[i]);
    }
    body->UpdateBoundingInfo();
    body->SetInertiaTensor(tensor);
    body->SetMass(k_masses[i]);
    // The head's offset of 0.45 becomes 0.36 from the torso along the turned up axis.
    body->SetPos(ToKit(root + (part.offset * r) * k_scale));
    // The bank comes first, in the part's own frame: a quarter turn lays the upper arms' cylinders
    // sideways before the whole figure is turned.
    body->SetRotation(ToKit(matrix3x3_c(euler_c(0.0f, 0.0f, part.bank)) * r));
    body->SetSleepingParameter(k_sleeping_parameter);
  }

  for (int j = 0; j < k_joint_count; ++j) {
    const ragdoll_joint_t& record = k_joints[j];
    neJoint* joint = simulator->CreateJoint(bodies[record.part_a], bodies[record.part_b]);
    if (!joint) {
      FreeBodies();
      return;
    }
    // Pivots go through the same turn and scale as the part offsets. The elbow at -0.65 thus stays
    // between the upper arm at -0.35 and the lower arm at -0.8.
    const vector3_c pivot = root + (record.pivot * r) * k_scale;
    neT3 frame;
    frame.pos = ToKit(pivot);
    if (record.kind == 0) {
      joint->SetType(neJoint::NE_JOINT_BALLSOCKET);
      frame.rot = ToKit(matrix3x3_c(euler_c(0.0f, 0.0f, record.frame_angle)) * r);
    } else {
      joint->SetType(neJoint::NE_JOINT_HINGE);
      frame.rot = HingeAxes(j);
    }
    joint->SetJointFrameWorld(frame);
    // For the hips, frame B set below takes the place of the torso side of the world frame set
    // above.
    if (j == 5 || j == 6) {
      // The hips' frame on the torso: a turn by the frame angle about y, then a tilt about x.
      const float half = record.frame_angle * 0.5f;
      const quaternion_c q1(std::cos(half), 0.0f, std::sin(half), 0.0f);
      const quaternion_c q2(std::cos(k_hip_half_tilt), std::sin(k_hip_half_tilt), 0.0f, 0.0f);
      const neRigidBody* torso = bodies[record.part_b];
      // The transpose of a rotation is its inverse, and multiplying by it brings the world frame
      // and pivot into the torso's coordinates.
      matrix3x3_c inverse = FromKit(torso->GetRotation());
      inverse.Transpose();
      const neV3 torso_position = torso->GetPos();
      neT3 local;
      local.rot = ToKit(matrix3x3_c(q1 * q2) * inverse);
      local.pos = ToKit((pivot - vector3_c(torso_position.x, torso_position.y, torso_position.z)) * inverse);
      joint->SetJointFrameB(local);
    }
    joint->SetLowerLimit(record.lower_limit);
    joint->SetUpperLimit(record.upper_limit);
    if (record.limit) joint->EnableLimit(true);
    if (record.twist) {
      joint->SetTwistLimit(record.twist_limit);
      joint->EnableTwistLimit(true);
    }
    joint->SetIteration(k_joint_iterations);
    joint->Enable(true);
  }

  // Opening the file, loading and the lookups can throw. Discard then undoes the bodies and the
  // model before the exception goes on to the caller.
  try {
    world_systems_c* systems = GetWorldSystems();
    ifs_file_c file(_file);
    visual_object = LoadObject(file, systems ? systems->GetRenderer() : nullptr);
    if (!visual_object) {
      FreeBodies();
      return;
    }
    level->AddToMainScene(visual_object);
    auto* object = dynamic_cast<geom_object_c*>(FindObject(dynamic_cast<aggregate_c*>(visual_object), _object_name));
    // Every bone is looked up before the first controller is made, so a missing bone is reported
    // with no controller attached.
    for (int i = 0; i < k_part_count; ++i) {
      bones[i] = FindBone(object, k_bone_names[i]);
      if (!bones[i]) throw std::runtime_error(std::string("Cannot find bone ") + k_bone_names[i] + "!");
    }
    for (int i = 0; i < k_part_count; ++i) {
      // Read before the controller is attached, while the bone still has the rotation it was
      // loaded with; Update combines it with the body's turn.
      rest_orientations[i] = bones[i]->GetRotation();
      motion_controllers[i] = new rigid_motion_controller_c();
      bones[i]->SetMotionController(motion_controllers[i]);
    }
  } catch (...) {
    Discard();
    throw;
  }
}

void ragdoll_c::Update() {
  // FreeBodies clears the array, so after the lifetime this returns early and the controllers keep
  // the last pose.
  if (!visual_object || !bodies[0]) return;
  world_level_c* level = GetWorldLevel();
  remaining_time -= level ? level->GetFrameTime() : 0.0f;
  if (remaining_time < 0.0f) {
    FreeBodies();
    return;
  }
  for (int i = 0; i < k_part_count; ++i) {
    const neV3 p = bodies[i]->GetPos();
    const neM3 rotation = bodies[i]->GetRotation();
    matrix4x3_c t;
    for (int row = 0; row < 3; ++row) {
      t.m[row][0] = rotation.rows[row].x;
      t.m[row][1] = rotation.rows[row].y;
      t.m[row][2] = rotation.rows[row].z;
    }
    t.m[3][0] = p.x;
    t.m[3][1] = p.y;
    t.m[3][2] = p.z;
    // The rest orientation applies first and the body's rotation and position after it, so a bone
    // keeps its modelled turn relative to its body.
    const matrix4x3_c m = matrix4x3_c(rest_orientations[i]) * t;
    rigid_motion_controller_c* controller = motion_controllers[i];
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) controller->rotation[row][col] = m.m[row][col];
    controller->position = vector3_c(m.m[3][0], m.m[3][1], m.m[3][2]);
    // The torso also places the whole model, so the visual object travels with the falling figure.
    if (i == 0) {
      visual_object->SetPosition(controller->position);
      visual_object->SetRotation(euler_c(m));
    }
  }
  // The bones have moved, so the aggregate's old bounds no longer fit; once after the loop is
  // enough.
  if (auto* aggregate = dynamic_cast<aggregate_c*>(visual_object)) aggregate->InvalidateBounds();
}

// Handles a partly filled array and repeated calls, as each entry is cleared once freed. Build's
// failure paths, Update and Discard all rely on that.
void ragdoll_c::FreeBodies() {
  for (neRigidBody*& body : bodies) {
    if (body && simulator_) simulator_->FreeRigidBody(body);
    body = nullptr;
  }
}

void ragdoll_c::Discard() {
  FreeBodies();
  if (visual_object) {
    // The model leaves the scene before it is deleted, or the scene would keep a dangling pointer.
    if (world_level_c* level = GetWorldLevel()) level->RemoveFromMainScene(visual_object);
    // The controllers go with the bones that own them.
    delete visual_object;
    visual_object = nullptr;
  }
  // These pointed into the deleted model; clearing them leaves the ragdoll ready for another
  // Build.
  for (int i = 0; i < k_part_count; ++i) {
    bones[i] = nullptr;
    motion_controllers[i] = nullptr;
  }
}
