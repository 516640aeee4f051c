#include <algorithm>

#include "physics/physics_local.h"

namespace physics {

simulator_c::simulator_c(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator, const neV3& _gravity)
    : allocator(_allocator), sizes(_sizes) {
  // A body landing flat on terrain or on a cylinder's face gets its whole face of contacts at once, not one point a
  // step that tips it over.
  configuration.setConvexConvexMultipointIterations();
  world.setGravity(ToBullet(_gravity));
}

simulator_c::~simulator_c() {
  for (int i = 0; i < joints.size(); ++i) Delete(joints[i]);
  joints.resize(0);
  while (bodies) {
    body_core_c* core = bodies;
    Unlink(*core);
    if (core->animated)
      Delete(static_cast<animated_body_c*>(core));
    else
      Delete(static_cast<rigid_body_c*>(core));
  }
  if (terrain) world.removeRigidBody(&terrain->Body());
  Delete(terrain);
}

void simulator_c::Link(body_core_c& _core) {
  _core.previous = last_body;
  (last_body ? last_body->next : bodies) = &_core;
  last_body = &_core;
}

void simulator_c::Unlink(body_core_c& _core) {
  (_core.previous ? _core.previous->next : bodies) = _core.next;
  (_core.next ? _core.next->previous : last_body) = _core.previous;
  _core.previous = _core.next = nullptr;
}

terrain_c::terrain_c(const neTriangleMesh& _mesh, const material_t& _material) {
  const int32_t vertex_count = _mesh.vertices ? std::max(_mesh.vertexCount, 0) : 0;
  const int32_t triangle_count = _mesh.triangles ? std::max(_mesh.triangleCount, 0) : 0;
  for (int32_t t = 0; t < triangle_count; ++t) {
    const int32_t* corner = _mesh.triangles[t].indices;
    if (std::all_of(corner, corner + 3, [&](int32_t _i) { return _i >= 0 && _i < vertex_count; }))
      for (int c = 0; c < 3; ++c) indices_.push_back(corner[c]);
  }
  if (indices_.size() == 0) return;
  vertices_.resize(3 * vertex_count);
  for (int32_t v = 0; v < vertex_count; ++v) {
    vertices_[3 * v] = _mesh.vertices[v].x;
    vertices_[3 * v + 1] = _mesh.vertices[v].y;
    vertices_[3 * v + 2] = _mesh.vertices[v].z;
  }
  mesh_ = new btTriangleIndexVertexArray(TriangleCount(), &indices_[0], 3 * sizeof(int), vertex_count, &vertices_[0],
                                         3 * sizeof(btScalar));
  // Bullet's triangles keep no margin, so bodies rest on the surface itself.
  shape_ = new btBvhTriangleMeshShape(mesh_, true);
  body_ = new btRigidBody(0.0f, nullptr, shape_);
  body_->setFriction(_material.friction);
  body_->setRestitution(_material.restitution);
}

terrain_c::~terrain_c() {
  delete body_;
  delete shape_;
  delete mesh_;
}

}  // namespace physics

using physics::allocator_scope_c;
using physics::Impl;

neSimulator* neSimulator::CreateSimulator(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator,
                                          const neV3& _gravity) {
  physics::InstallAllocatorHook();
  allocator_scope_c scope(_allocator);
  return physics::New<physics::simulator_c>(_sizes, _allocator, _gravity);
}

void neSimulator::DestroySimulator(neSimulator* _simulator) {
  if (!_simulator) return;
  allocator_scope_c scope(Impl(_simulator).allocator);
  physics::Delete(&Impl(_simulator));
}

neRigidBody* neSimulator::CreateRigidBody() {
  physics::simulator_c& simulator = Impl(this);
  if (simulator.rigid_body_count >= simulator.sizes.rigidBodiesCount) return nullptr;
  allocator_scope_c scope(simulator.allocator);
  auto* body = physics::New<physics::rigid_body_c>(simulator);
  simulator.Link(*body);
  ++simulator.rigid_body_count;
  return body;
}

neAnimatedBody* neSimulator::CreateAnimatedBody() {
  physics::simulator_c& simulator = Impl(this);
  if (simulator.animated_body_count >= simulator.sizes.animatedBodiesCount) return nullptr;
  allocator_scope_c scope(simulator.allocator);
  auto* body = physics::New<physics::animated_body_c>(simulator);
  simulator.Link(*body);
  ++simulator.animated_body_count;
  return body;
}

void neSimulator::FreeRigidBody(neRigidBody* _body) {
  physics::simulator_c& simulator = Impl(this);
  auto* body = static_cast<physics::rigid_body_c*>(_body);
  if (!body || &body->simulator != &simulator) return;
  allocator_scope_c scope(simulator.allocator);
  // Its joints go with it: nothing may hold on to a body that is gone.
  int kept = 0;
  for (int i = 0; i < simulator.joints.size(); ++i) {
    physics::joint_c* joint = simulator.joints[i];
    if (&joint->a == body || &joint->b == body)
      physics::Delete(joint);
    else
      simulator.joints[kept++] = joint;
  }
  simulator.joints.resize(kept);
  simulator.Unlink(*body);
  physics::Delete(body);
  --simulator.rigid_body_count;
}

neJoint* neSimulator::CreateJoint(neRigidBody* _body_a, neRigidBody* _body_b) {
  physics::simulator_c& simulator = Impl(this);
  auto* a = static_cast<physics::rigid_body_c*>(_body_a);
  auto* b = static_cast<physics::rigid_body_c*>(_body_b);
  if (!a || !b || a == b || &a->simulator != &simulator || &b->simulator != &simulator) return nullptr;
  if (simulator.joints.size() >= simulator.sizes.constraintsCount) return nullptr;
  allocator_scope_c scope(simulator.allocator);
  auto* joint = physics::New<physics::joint_c>(simulator, *a, *b);
  simulator.joints.push_back(joint);
  return joint;
}

void neSimulator::FreeJoint(neJoint* _joint) {
  physics::simulator_c& simulator = Impl(this);
  auto* joint = static_cast<physics::joint_c*>(_joint);
  if (!joint || &joint->simulator != &simulator) return;
  allocator_scope_c scope(simulator.allocator);
  physics::Forget(simulator.joints, joint);
  physics::Delete(joint);
}

bool neSimulator::SetMaterial(int32_t _index, float _friction, float _restitution) {
  physics::simulator_c& simulator = Impl(this);
  if (_index < 0 || _index >= physics::k_material_count) return false;
  simulator.materials[_index] = {_friction, _restitution};
  if (_index == 0) {
    for (physics::body_core_c* core = simulator.bodies; core; core = core->next) core->ApplyMaterial();
    if (simulator.terrain) {
      simulator.terrain->Body().setFriction(_friction);
      simulator.terrain->Body().setRestitution(_restitution);
    }
  }
  return true;
}

bool neSimulator::GetMaterial(int32_t _index, float& _friction, float& _restitution) const {
  const physics::simulator_c& simulator = Impl(this);
  if (_index < 0 || _index >= physics::k_material_count) return false;
  _friction = simulator.materials[_index].friction;
  _restitution = simulator.materials[_index].restitution;
  return true;
}

void neSimulator::SetTerrainMesh(const neTriangleMesh* _mesh) {
  physics::simulator_c& simulator = Impl(this);
  allocator_scope_c scope(simulator.allocator);
  if (simulator.terrain) {
    simulator.world.removeRigidBody(&simulator.terrain->Body());
    physics::Delete(simulator.terrain);
    simulator.terrain = nullptr;
  }
  if (!_mesh) return;
  auto* terrain = physics::New<physics::terrain_c>(*_mesh, simulator.materials[0]);
  if (terrain->TriangleCount() == 0) {
    physics::Delete(terrain);
    return;
  }
  simulator.terrain = terrain;
  simulator.world.addRigidBody(&terrain->Body());
}

void neSimulator::Advance(float _seconds, int32_t _steps) {
  physics::simulator_c& simulator = Impl(this);
  allocator_scope_c scope(simulator.allocator);
  for (int i = 0; i < simulator.waiting_bodies.size(); ++i) simulator.waiting_bodies[i]->Enter();
  simulator.waiting_bodies.resize(0);
  const int32_t steps = std::max(_steps, 1);
  const float step = _seconds / float(steps);
  // No substeps of Bullet's own: a maximum of 0 makes each call exactly one step of the given length.
  for (int32_t i = 0; i < steps; ++i) simulator.world.stepSimulation(step, 0);
}

int32_t neSimulator::GetRigidBodyCount() const { return Impl(this).rigid_body_count; }
int32_t neSimulator::GetAnimatedBodyCount() const { return Impl(this).animated_body_count; }
int32_t neSimulator::GetJointCount() const { return Impl(this).joints.size(); }

int32_t neSimulator::GetTerrainTriangleCount() const {
  const physics::simulator_c& simulator = Impl(this);
  return simulator.terrain ? simulator.terrain->TriangleCount() : 0;
}

const neSimulatorSizeInfo& neSimulator::GetSizeInfo() const { return Impl(this).sizes; }
neV3 neSimulator::GetGravity() const { return physics::FromBullet(Impl(this).world.getGravity()); }
neAllocatorAbstract* neSimulator::GetAllocator() const { return Impl(this).allocator; }
