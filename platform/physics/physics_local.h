// The layer's objects behind the kit's classes.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <new>
#include <utility>

#include "physics/tokamak.h"

namespace physics {

constexpr int32_t k_material_count = 256;

// Rounded edges of boxes and cylinders: small, so that small debris keeps its corners.
constexpr float k_margin = 0.01f;

// Routes Bullet's allocations to the allocator of the simulator being called for as long as it lives; they nest.
class allocator_scope_c {
 public:
  explicit allocator_scope_c(neAllocatorAbstract* _allocator);
  ~allocator_scope_c();
  allocator_scope_c(const allocator_scope_c&) = delete;
  allocator_scope_c& operator=(const allocator_scope_c&) = delete;

 private:
  neAllocatorAbstract* previous_;
};

// Sends Bullet's heap to the layer's hook; the first simulator calls it.
void InstallAllocatorHook();

// Objects of the layer, on the heap that Bullet's allocations take at the time.
template <class T, class... A>
T* New(A&&... _arguments) {
  void* block = btAlignedAlloc(sizeof(T), alignof(T) < 16 ? 16 : int(alignof(T)));
  return new (block) T(std::forward<A>(_arguments)...);
}

template <class T>
void Delete(T* _object) {
  if (!_object) return;
  _object->~T();
  btAlignedFree(_object);
}

inline btVector3 ToBullet(const neV3& _v) { return btVector3(_v.x, _v.y, _v.z); }
inline neV3 FromBullet(const btVector3& _v) { return neV3{_v.x(), _v.y(), _v.z(), 0.0f}; }
btMatrix3x3 ToBullet(const neM3& _m);
neM3 FromBullet(const btMatrix3x3& _m);

enum class shape_e { none, box, cylinder, sphere };

class simulator_c;

class geometry_c final : public neGeometry {
 public:
  shape_e shape = shape_e::none;
  // Full sizes: box width, height, depth; cylinder diameter, height; sphere diameter.
  float size[3] = {0.0f, 0.0f, 0.0f};

  // A new Bullet shape, or null for none.
  btCollisionShape* MakeShape() const;
};

// What rigid and animated bodies share: one Bullet body and its one geometry. A new body enters the world at the
// start of the next step, with its shape, mass and pose as they are then, so that the world sees it once and where
// it stands, just as it sees a body built directly.
class body_core_c {
 public:
  body_core_c(simulator_c& _simulator, bool _animated);
  ~body_core_c();
  body_core_c(const body_core_c&) = delete;
  body_core_c& operator=(const body_core_c&) = delete;

  neGeometry* AddGeometry();
  // Takes the body out of the world, lets _change act on it, and puts it back, so that Bullet drops what it
  // cached for the old shape or mass.
  template <class F>
  void Reinsert(F&& _change);
  void UpdateShape();
  void Enter();
  void SetPos(const neV3& _position);
  neV3 GetPos() const { return FromBullet(body.getWorldTransform().getOrigin()); }
  void SetRotation(const neM3& _rotation);
  neM3 GetRotation() const { return FromBullet(body.getWorldTransform().getBasis()); }
  void ApplyMaterial();

  simulator_c& simulator;
  const bool animated;
  btRigidBody body;
  geometry_c geometry;
  bool has_geometry = false;
  bool in_world = false;
  btCollisionShape* shape = nullptr;
  body_core_c* previous = nullptr;
  body_core_c* next = nullptr;
};

class rigid_body_c final : public neRigidBody, public body_core_c {
 public:
  explicit rigid_body_c(simulator_c& _simulator);
  void ApplyMass();

  float mass = 1.0f;
  btVector3 inertia{1.0f, 1.0f, 1.0f};
};

class animated_body_c final : public neAnimatedBody, public body_core_c {
 public:
  explicit animated_body_c(simulator_c& _simulator) : body_core_c(_simulator, true) {}
};

class joint_c final : public neJoint {
 public:
  joint_c(simulator_c& _simulator, rigid_body_c& _a, rigid_body_c& _b);
  ~joint_c();
  // Makes Bullet's constraint anew from the settings, when enabled.
  void Rebuild();

  simulator_c& simulator;
  rigid_body_c& a;
  rigid_body_c& b;
  type_e type = NE_JOINT_BALLSOCKET;
  // The frame in each body's own space; the basis holds the frame's axes as columns.
  btTransform frame_a = btTransform::getIdentity();
  btTransform frame_b = btTransform::getIdentity();
  float lower = 0.0f;
  float upper = 0.0f;
  bool limit = false;
  float twist = 0.0f;
  bool twist_limit = false;
  int32_t iterations = 0;
  bool enabled = false;
  btTypedConstraint* constraint = nullptr;
};

// Removes an entry and keeps the order of the others.
template <class T>
void Forget(btAlignedObjectArray<T*>& _list, T* _entry) {
  int kept = 0;
  for (int i = 0; i < _list.size(); ++i)
    if (_list[i] != _entry) _list[kept++] = _list[i];
  _list.resize(kept);
}

struct material_t {
  float friction = 0.5f;
  float restitution = 0.0f;
};

class terrain_c {
 public:
  terrain_c(const neTriangleMesh& _mesh, const material_t& _material);
  ~terrain_c();
  int32_t TriangleCount() const { return triangle_count_; }
  btRigidBody& Body() { return *body_; }

 private:
  bool MakeHeightfield(const neTriangleMesh& _mesh);
  void MakeTriangleTree(const neTriangleMesh& _mesh);

  int32_t triangle_count_ = 0;
  // A regular grid becomes a height field, which needs no tree; any other mesh a tree of its triangles.
  btAlignedObjectArray<btScalar> heights_;
  btAlignedObjectArray<btScalar> vertices_;
  btAlignedObjectArray<int> indices_;
  btTriangleIndexVertexArray* mesh_ = nullptr;
  btCollisionShape* shape_ = nullptr;
  btTransform pose_ = btTransform::getIdentity();
  btRigidBody* body_ = nullptr;
};

class simulator_c final : public neSimulator {
 public:
  simulator_c(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator, const neV3& _gravity);
  ~simulator_c();

  void Link(body_core_c& _core);
  void Unlink(body_core_c& _core);

  neAllocatorAbstract* const allocator;
  const neSimulatorSizeInfo sizes;
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  btEmptyShape empty_shape;
  material_t materials[k_material_count];
  terrain_c* terrain = nullptr;
  // Every body, rigid and animated, oldest first.
  body_core_c* bodies = nullptr;
  body_core_c* last_body = nullptr;
  btAlignedObjectArray<joint_c*> joints;
  // Bodies not in the world yet, oldest first; the next step puts them there.
  btAlignedObjectArray<body_core_c*> waiting_bodies;
  int32_t rigid_body_count = 0;
  int32_t animated_body_count = 0;
  int32_t geometry_count = 0;
};

inline simulator_c& Impl(neSimulator* _simulator) { return *static_cast<simulator_c*>(_simulator); }
inline const simulator_c& Impl(const neSimulator* _simulator) { return *static_cast<const simulator_c*>(_simulator); }

template <class F>
void body_core_c::Reinsert(F&& _change) {
  if (!in_world) return _change();
  simulator.world.removeRigidBody(&body);
  _change();
  simulator.world.addRigidBody(&body);
}

}  // namespace physics
