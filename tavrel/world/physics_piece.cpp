/*
 * Drives one entity of a broken model from a box-shaped rigid body. Init builds the body around
 * the entity's local bounds and installs a motion controller; each later Update reads the body's
 * pose and writes the entity's pose into that controller. The body sits at the box centre while
 * the entity's origin may lie elsewhere, so local_centre links the two. Vectors are rows here: in
 * a product of matrices the left one acts first.
 */
#include "world/physics_piece.h"

#include "core/matrix.h"
#include "physics/tokamak.h"
#include "world/rigid_motion_controller.h"
#include "world/world_level.h"
#include "z3k/bounding_box.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_piece_sleeping = 0.1f;

void Hold(rigid_motion_controller_c& _controller, const matrix4x3_c& _m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) _controller.rotation[i][j] = _m.m[i][j];
  _controller.position = _m.GetTranslation();
}

}  // namespace

neV3 ToKit(const vector3_c& _v) { return neV3{_v.x, _v.y, _v.z, 0.0f}; }

neM3 KitRotation(const matrix4x3_c& _m) {
  neM3 rotation;
  for (int i = 0; i < 3; ++i) rotation.rows[i] = neV3{_m.m[i][0], _m.m[i][1], _m.m[i][2], 0.0f};
  return rotation;
}

physics_piece_t::~physics_piece_t() {
  // Set only together with body, simulator_ is merely compared with the level's current simulator
  // and is not dereferenced unless the two are the same.
  if (!body || !simulator_) return;
  world_level_c* level = GetWorldLevel();
  if (level && level->GetPhysicsSimulator() == simulator_) simulator_->FreeRigidBody(body);
}

void physics_piece_t::Init(null_object_c* _entity, float _density, float _mass) {
  // A null entity leaves body and controller null, which turns Update and the destructor into
  // no-ops.
  entity = _entity;
  if (!entity) return;
  const matrix4x3_c& world = entity->GetMatrix();
  const bounding_box_c& box = entity->GetBoundingBox();
  const vector3_c size = box.GetSize();
  local_centre = box.GetCenter();
  // A nonzero _mass wins over the density. With _mass 0, density 2 and a box of 1 x 2 x 3, the
  // mass is 12.
  const float mass = _mass != 0.0f ? _mass : _density * size.x * size.y * size.z;

  world_level_c* level = GetWorldLevel();
  neSimulator* simulator = level ? level->GetPhysicsSimulator() : nullptr;
  // A part without bounds has no box to simulate.
  body = simulator && box.IsValid() ? simulator->CreateRigidBody() : nullptr;
  if (body) {
    simulator_ = simulator;
    if (neGeometry* geometry = body->AddGeometry()) geometry->SetBoxSize(ToKit(size));
    body->UpdateBoundingInfo();
    body->SetInertiaTensor(neBoxInertiaTensor(ToKit(size), mass));
    body->SetMass(mass);
    // The box geometry is centred on the body's origin, so the body goes to the box centre carried
    // into world space, not to the entity's own position.
    body->SetPos(ToKit(local_centre * world));
    body->SetRotation(KitRotation(world));
    body->SetSleepingParameter(k_piece_sleeping);
  }
  controller = new rigid_motion_controller_c();
  entity->SetMotionController(controller);
  // Without a body the controller holds the entity's present pose.
  if (!body) return Hold(*controller, world);
  Update();
}

void physics_piece_t::Update() {
  if (!body || !controller) return;
  const neM3 r = body->GetRotation();
  const neV3 p = body->GetPos();
  matrix4x3_c pose;
  for (int i = 0; i < 3; ++i) {
    pose.m[i][0] = r.rows[i].x;
    pose.m[i][1] = r.rows[i].y;
    pose.m[i][2] = r.rows[i].z;
  }
  pose.m[3][0] = p.x;
  pose.m[3][1] = p.y;
  pose.m[3][2] = p.z;
  matrix4x3_c shift;
  // Undoes the centre offset in local space before the body's rotation applies. With local_centre
  // (1, 0, 0), no rotation and the body at (5, 0, 0), the entity's origin lands at (4, 0, 0).
  shift.MakeTranslation(vector3_c() - local_centre);
  Hold(*controller, shift * pose);
}
