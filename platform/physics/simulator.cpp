/*
 * Owns the Bullet world and everything in it: creates and frees bodies and joints within fixed
 * capacities, turns a triangle mesh into static terrain, and steps the simulation. Entry points
 * that allocate or free first open an allocator scope, so that blocks return to the allocator they
 * came from. Bodies sit in a linked list and joints in an array. Joints are deleted before the
 * bodies they refer to, and terrain leaves the world before it is deleted. Advance first lets
 * waiting bodies enter the world and then runs equal steps.
 */
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "physics/physics_local.h"

namespace physics {
namespace {

// Bullet's own ray walk over a height field cuts a checkerboard's cells along the other diagonal from the one its
// contacts use; as a plain concave shape the field meets rays with the triangles bodies rest on.
class grid_terrain_shape_c final : public btHeightfieldTerrainShape {
 public:
  grid_terrain_shape_c(int _width, int _length, const float* _heights, float _low, float _high)
      : btHeightfieldTerrainShape(_width, _length, _heights, _low, _high, 1, false) {
    // Bullet picks its ray test by this type, and the base constructor has just set the terrain
    // type, so the change has to come after it.
    m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
    setUseDiamondSubdivision(true);
  }
};

}  // namespace

simulator_c::simulator_c(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator, const neV3& _gravity)
    : allocator(_allocator), sizes(_sizes) {
  // A body landing flat on terrain or on a cylinder's face gets its whole face of contacts at once, not one point a
  // step that tips it over.
  configuration.setConvexConvexMultipointIterations();
  world.setGravity(ToBullet(_gravity));
}

simulator_c::~simulator_c() {
  // Constraints refer to their bodies, so joints go first; each one's destructor takes its
  // constraint out of the world, which is still alive here.
  for (int i = 0; i < joints.size(); ++i) Delete(joints[i]);
  joints.resize(0);
  while (bodies) {
    body_core_c* core = bodies;
    Unlink(*core);
    // Delete runs the destructor of the type it is given and frees that very address. The core is
    // a second base without a virtual destructor, so it must be cast back to the full type first.
    if (core->animated)
      Delete(static_cast<animated_body_c*>(core));
    else
      Delete(static_cast<rigid_body_c*>(core));
  }
  // The world is a member and is destroyed after this body, so it must not be left holding a
  // deleted terrain body.
  if (terrain) world.removeRigidBody(&terrain->Body());
  Delete(terrain);
}

// Appends at the tail, which keeps the list oldest first.
void simulator_c::Link(body_core_c& _core) {
  _core.previous = last_body;
  (last_body ? last_body->next : bodies) = &_core;
  last_body = &_core;
}

// The body must be linked: one with no neighbours is taken for the sole entry, and the list
// becomes empty.
void simulator_c::Unlink(body_core_c& _core) {
  (_core.previous ? _core.previous->next : bodies) = _core.next;
  (_core.next ? _core.next->previous : last_body) = _core.previous;
  _core.previous = _core.next = nullptr;
}

terrain_c::terrain_c(const neTriangleMesh& _mesh, const material_t& _material) {
  if (!MakeHeightfield(_mesh)) MakeTriangleTree(_mesh);
  // With no usable triangle there is no shape and no body, so Body() may be called only when
  // TriangleCount() is above zero.
  if (!shape_) return;
  // Mass 0 makes the body static.
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape_);
  info.m_startWorldTransform = pose_;
  body_ = new btRigidBody(info);
  body_->setFriction(_material.friction);
  body_->setRestitution(_material.restitution);
}

// Takes the mesh as a height field when its vertices are a row-major grid, x growing along a row and z from row to
// row, with two triangles a cell whose diagonals alternate like a checkerboard (Bullet's diamond subdivision).
bool terrain_c::MakeHeightfield(const neTriangleMesh& _mesh) {
  // Each way out with false comes before any member is written, so the tree can still be built on
  // a fresh object.
  if (!_mesh.vertices || !_mesh.triangles || _mesh.vertexCount < 4) return false;
  const neV3* v = _mesh.vertices;
  const int32_t count = _mesh.vertexCount;
  // A row ends where x stops growing. For 81 vertices in rows of 9, x falls back at index 9, so w
  // = 9, h = 9 and 8 * 8 * 2 = 128 triangles are expected.
  int32_t w = 1;
  while (w < count && v[w].x > v[w - 1].x) ++w;
  if (w < 2 || count % w != 0 || count / w < 2) return false;
  const int32_t h = count / w;
  if (int64_t(_mesh.triangleCount) != int64_t(w - 1) * (h - 1) * 2) return false;
  const float x0 = v[0].x, z0 = v[0].z;
  // Spacing is the average over the first row, and below over the first column: from -10 to 10 in
  // 9 vertices gives 20 / 8 = 2.5.
  const float dx = (v[w - 1].x - x0) / float(w - 1);
  const float dz = (v[count - w].z - z0) / float(h - 1);
  if (!(dx > 0.0f) || !(dz > 0.0f) || !std::isfinite(dx) || !std::isfinite(dz)) return false;
  // Within a few float steps of the grid's largest coordinate.
  const float tolerance_x = 4e-6f * (std::fabs(x0) + dx * float(w - 1)) + 1e-6f;
  // A grid starting at -10 and 20 long allows 4e-6 * 30 + 1e-6, about 0.00012.
  const float tolerance_z = 4e-6f * (std::fabs(z0) + dz * float(h - 1)) + 1e-6f;
  float low = v[0].y, high = v[0].y;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const neV3& p = v[r * w + c];
      // The comparisons are negated so that a NaN coordinate fails them too.
      if (!(std::fabs(p.x - (x0 + float(c) * dx)) <= tolerance_x) ||
          !(std::fabs(p.z - (z0 + float(r) * dz)) <= tolerance_z) || !std::isfinite(p.y))
        return false;
      low = std::min(low, p.y);
      high = std::max(high, p.y);
    }
  // Sorting drops the winding, so the expected corners must be given in ascending order.
  const auto same = [](const neTriangle& _t, int32_t _a, int32_t _b, int32_t _c) {
    int32_t i[3] = {_t.indices[0], _t.indices[1], _t.indices[2]};
    std::sort(i, i + 3);
    return i[0] == _a && i[1] == _b && i[2] == _c;
  };
  // Triangles must also come cell by cell in row order; the same grid with its triangles listed
  // backwards fails here and becomes a tree.
  const neTriangle* t = _mesh.triangles;
  for (int32_t r = 0; r + 1 < h; ++r)
    for (int32_t c = 0; c + 1 < w; ++c, t += 2) {
      const int32_t i = r * w + c;
      // The two halves, corners in ascending order, in either order.
      const bool even = (c + r) % 2 == 0;
      // With w = 9, cell 0 is even and splits along 0-10 into {0, 1, 10} and {0, 9, 10}; cell 1 is
      // odd and splits along 2-10 into {1, 2, 10} and {2, 10, 11}.
      const int32_t a0 = i, a1 = i + 1, a2 = even ? i + w + 1 : i + w;
      const int32_t b0 = even ? i : i + 1, b1 = i + w, b2 = i + w + 1;
      if (!(same(t[0], a0, a1, a2) && same(t[1], b0, b1, b2)) && !(same(t[1], a0, a1, a2) && same(t[0], b0, b1, b2)))
        return false;
    }

  // Bullet's height field keeps a pointer to the heights, not a copy, so they live in a member as
  // long as the shape.
  heights_.resize(count);
  for (int32_t i = 0; i < count; ++i) heights_[i] = v[i].y;
  auto* field = new grid_terrain_shape_c(w, h, &heights_[0], low, high);
  // The field's own grid has a spacing of 1, so the scale brings it to the mesh's spacing; heights
  // stay as they are.
  field->setLocalScaling(btVector3(dx, 1.0f, dz));
  shape_ = field;
  // The field is centred on its bounds.
  pose_.setOrigin(btVector3(x0 + 0.5f * dx * float(w - 1), 0.5f * (low + high), z0 + 0.5f * dz * float(h - 1)));
  triangle_count_ = _mesh.triangleCount;
  return true;
}

void terrain_c::MakeTriangleTree(const neTriangleMesh& _mesh) {
  // A null array or a negative count is treated as empty.
  const int32_t vertex_count = _mesh.vertices ? std::max(_mesh.vertexCount, 0) : 0;
  const int32_t triangle_count = _mesh.triangles ? std::max(_mesh.triangleCount, 0) : 0;
  for (int32_t t = 0; t < triangle_count; ++t) {
    const int32_t* corner = _mesh.triangles[t].indices;
    // One bad corner drops the whole triangle: with 3 vertices, {0, 3, 1} and {-1, 0, 1} go and
    // {0, 2, 1} stays.
    if (std::all_of(corner, corner + 3, [&](int32_t _i) { return _i >= 0 && _i < vertex_count; }))
      for (int c = 0; c < 3; ++c) indices_.push_back(corner[c]);
  }
  triangle_count_ = int32_t(indices_.size() / 3);
  if (triangle_count_ == 0) return;
  // All vertices are copied, used or not, so the kept indices need no renumbering. Bullet reads
  // both arrays in place, which is why they are members.
  vertices_.resize(3 * vertex_count);
  for (int32_t v = 0; v < vertex_count; ++v) {
    vertices_[3 * v] = _mesh.vertices[v].x;
    vertices_[3 * v + 1] = _mesh.vertices[v].y;
    vertices_[3 * v + 2] = _mesh.vertices[v].z;
  }
  mesh_ = new btTriangleIndexVertexArray(triangle_count_, &indices_[0], 3 * sizeof(int), vertex_count, &vertices_[0],
                                         3 * sizeof(btScalar));
  // Bullet's triangles keep no margin, so bodies rest on the surface itself.
  shape_ = new btBvhTriangleMeshShape(mesh_, true);
}

terrain_c::~terrain_c() {
  // The body points to the shape and the shape to the mesh, so they go in that order. Those never
  // made are null, which delete ignores.
  delete body_;
  delete shape_;
  delete mesh_;
}

}  // namespace physics

using physics::allocator_scope_c;
using physics::Impl;

neSimulator* neSimulator::CreateSimulator(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator,
                                          const neV3& _gravity) {
  // The hook must be in place before the first block is taken, or that block would come from
  // another heap than the one it returns to.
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
  // Rigid and animated bodies are counted against separate capacities; a full simulator returns
  // null.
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
  // Null and bodies of another simulator are ignored.
  if (!body || &body->simulator != &simulator) return;
  allocator_scope_c scope(simulator.allocator);
  // Its joints go with it: nothing may hold on to a body that is gone.
  int kept = 0;
  // Closes the gaps in place, so the remaining joints keep their order. Freeing b from joints a-b
  // and b-c leaves none.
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
  // A joint needs two different bodies, both from this simulator. It starts disabled and acts only
  // after Enable.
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
  // Other indices are just stored; a change to material 0 also reaches the bodies and terrain that
  // already exist.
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
  // On a bad index both outputs keep their values.
  if (_index < 0 || _index >= physics::k_material_count) return false;
  _friction = simulator.materials[_index].friction;
  _restitution = simulator.materials[_index].restitution;
  return true;
}

void neSimulator::SetTerrainMesh(const neTriangleMesh* _mesh) {
  physics::simulator_c& simulator = Impl(this);
  allocator_scope_c scope(simulator.allocator);
  // The old terrain goes first, so a null mesh, or one without a usable triangle, leaves the
  // simulator with none. The mesh data is copied, so the caller may release it afterwards.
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
  // Emptied so that no body enters twice.
  simulator.waiting_bodies.resize(0);
  // A count of zero or less runs one step of the full time; 2/60 s in 2 steps gives two of 1/60 s.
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
