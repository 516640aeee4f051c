// The rigid-body physics kit as the game calls it, over Bullet. One simulator per level holds rigid bodies (a box,
// cylinder or sphere each) that fall, collide and go to sleep, immovable animated bodies, and a static terrain mesh.
//
// Conventions:
// - Rotations have the engine's row layout: row i of an `neM3` is the body's local axis i in world space, so a point
//   p of the body lies at p.x * rows[0] + p.y * rows[1] + p.z * rows[2] + GetPos(). `GetRotation` gives the rows in
//   that order, and `SetRotation` takes them so.
// - Sizes are full sizes (a box of width 2 reaches 1 to either side); cylinders stand along the local y axis.
// - A body's position is its centre, where its geometry is centred too.
// - Every body uses material 0, whose friction and restitution are set on each body (Bullet multiplies the values of
//   the two bodies of a contact).
// - `Advance(t, n)` runs exactly n fixed Bullet steps of t / n, never Bullet's interpolating substeps.
// - The capacities of the size information are fixed: a create call beyond them returns null.
// - Every block Bullet or the layer allocates for a simulator comes from that simulator's allocator. Once a first
//   simulator was created, Bullet's allocations outside any simulator call come from the ordinary heap through the
//   same hook, so nothing in the process may hold Bullet objects made before that.
// All calls belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct neV3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  // Not read by the kit; terrain vertices carry 1.0 here.
  float w = 0.0f;
};

struct neM3 {
  neV3 rows[3];

  void SetIdentity();
};

// A frame: its axes as the rows of a rotation, and its origin.
struct neT3 {
  neM3 rot;
  neV3 pos;
};

// Diagonal tensors (local axes) for a body of the given full sizes and mass.
neM3 neBoxInertiaTensor(const neV3& _size, float _mass);
neM3 neBoxInertiaTensor(float _width, float _height, float _depth, float _mass);
neM3 neCylinderInertiaTensor(float _diameter, float _height, float _mass);
neM3 neSphereInertiaTensor(float _diameter, float _mass);

// The game's allocator; its table is Alloc then Free and nothing else.
class neAllocatorAbstract {
 public:
  virtual void* Alloc(size_t _size, int32_t _alignment) = 0;
  virtual void Free(void* _block) = 0;

 protected:
  ~neAllocatorAbstract() = default;
};

// Capacities, in the kit's order. Rigid bodies, animated bodies, geometries and constraints (joints) are counted;
// the others are taken and not needed by Bullet, whose pair cache and terrain tree grow as they must.
struct neSimulatorSizeInfo {
  int32_t rigidBodiesCount = 50;
  int32_t animatedBodiesCount = 50;
  int32_t rigidParticleCount = 0;
  int32_t controllersCount = 0;
  int32_t overlappedPairsCount = 4950;
  int32_t geometriesCount = 100;
  int32_t constraintsCount = 100;
  int32_t constraintSetsCount = 10;
  int32_t constraintBufferSize = 1000;
  int32_t sensorsCount = 0;
  int32_t terrainNodesStartCount = 200;
  int32_t terrainNodesGrowByCount = -1;
};

struct neTriangle {
  int32_t indices[3] = {0, 0, 0};
  int32_t material = 0;
  uint32_t flags = 0;
};

// The arrays are copied by `SetTerrainMesh`; the caller keeps and frees its own.
struct neTriangleMesh {
  const neV3* vertices = nullptr;
  int32_t vertexCount = 0;
  const neTriangle* triangles = nullptr;
  int32_t triangleCount = 0;
};

// A body's shape. Set before the body's `UpdateBoundingInfo`, which builds it; negative or undefined sizes count as
// 0. A geometry without a shape collides with nothing.
class neGeometry {
 public:
  void SetBoxSize(float _width, float _height, float _depth);
  void SetBoxSize(const neV3& _size);
  bool GetBoxSize(neV3& _size) const;
  void SetCylinder(float _diameter, float _height);
  bool GetCylinder(float& _diameter, float& _height) const;
  void SetSphereDiameter(float _diameter);
  bool GetSphereDiameter(float& _diameter) const;

 protected:
  neGeometry() = default;
  ~neGeometry() = default;
};

// A moving body. A new one has mass 1, a unit tensor, the identity rotation at the origin, sleeping parameter 0.2
// and no geometry. It joins the simulation at the next step, as it stands then.
class neRigidBody {
 public:
  // One geometry per body: a second call gives null, as does a simulator out of geometries.
  neGeometry* AddGeometry();
  // Builds the body's collision shape from its geometry (again after the geometry changed).
  void UpdateBoundingInfo();

  // Only the diagonal is used.
  void SetInertiaTensor(const neM3& _tensor);
  // A mass that is not above 0 makes the body immovable.
  void SetMass(float _mass);
  float GetMass() const;

  // Place the body without giving it any speed; a sleeping body wakes.
  void SetPos(const neV3& _position);
  neV3 GetPos() const;
  void SetRotation(const neM3& _rotation);
  neM3 GetRotation() const;

  // The body sleeps once its speed (units and radians per second) stayed below the parameter for two seconds.
  void SetSleepingParameter(float _parameter);
  bool IsIdle() const;

  // At the centre, in world space: the velocity changes by impulse / mass. Wakes the body.
  void ApplyImpulse(const neV3& _impulse);
  void SetVelocity(const neV3& _velocity);
  neV3 GetVelocity() const;
  // World space; the angular velocity becomes the world inverse tensor times it.
  void SetAngularMomentum(const neV3& _momentum);
  neV3 GetAngularVelocity() const;

 protected:
  neRigidBody() = default;
  ~neRigidBody() = default;
};

// A body that never moves by itself and is never pushed: it only stands where it is placed.
class neAnimatedBody {
 public:
  neGeometry* AddGeometry();
  void UpdateBoundingInfo();
  void SetPos(const neV3& _position);
  neV3 GetPos() const;
  void SetRotation(const neM3& _rotation);
  neM3 GetRotation() const;

 protected:
  neAnimatedBody() = default;
  ~neAnimatedBody() = default;
};

// A joint between two rigid bodies, which then do not collide with each other. It acts once enabled; a change while
// enabled takes effect at once. Its frame is given in world space at the bodies' present poses (both bodies keep
// it from then on), and can be given again in the second body's own space.
// - Ball-and-socket: the frame's origin is the pivot. With the limit enabled, the frame's second axis (rows[1])
//   fixed to the first body stays within the upper limit (radians) of that axis fixed to the second body; with the
//   twist limit enabled, the turn about that axis stays within the twist limit either way. The lower limit is not
//   used.
// - Hinge: the first body turns about the frame's second axis through the origin. With the limit enabled, its turn
//   relative to the second body (right-handed about that axis, 0 where the frame was given) stays between the
//   lower and the upper limit.
class neJoint {
 public:
  enum type_e { NE_JOINT_BALLSOCKET, NE_JOINT_HINGE };

  void SetType(type_e _type);
  type_e GetType() const;
  void SetJointFrameWorld(const neT3& _frame);
  void SetJointFrameB(const neT3& _frame);
  void SetLowerLimit(float _angle);
  void SetUpperLimit(float _angle);
  void EnableLimit(bool _enable);
  void SetTwistLimit(float _angle);
  void EnableTwistLimit(bool _enable);
  // Solver iterations for the joint; it gets at least the simulator's own count (10).
  void SetIteration(int32_t _iterations);
  void Enable(bool _enable);
  bool IsEnabled() const;

 protected:
  neJoint() = default;
  ~neJoint() = default;
};

class neSimulator {
 public:
  // A null allocator takes the ordinary heap. Gravity is an acceleration.
  static neSimulator* CreateSimulator(const neSimulatorSizeInfo& _sizes, neAllocatorAbstract* _allocator,
                                      const neV3& _gravity);
  // Frees every body, geometry and block of the simulator. Null does nothing.
  static void DestroySimulator(neSimulator* _simulator);

  // Null once the capacity is reached.
  neRigidBody* CreateRigidBody();
  neAnimatedBody* CreateAnimatedBody();
  // The body leaves the simulation and its place is free again, and so do its joints. Null does nothing.
  void FreeRigidBody(neRigidBody* _body);

  // A ball-and-socket joint, disabled, between two different bodies of this simulator; null for other bodies or
  // once the capacity of constraints is reached.
  neJoint* CreateJoint(neRigidBody* _body_a, neRigidBody* _body_b);
  // Null does nothing.
  void FreeJoint(neJoint* _joint);

  // Materials 0 to 255; false for another index. Bodies use material 0 (also those made before the call).
  bool SetMaterial(int32_t _index, float _friction, float _restitution);
  bool GetMaterial(int32_t _index, float& _friction, float& _restitution) const;

  // Replaces the terrain; null or an empty mesh removes it. Triangles with an index outside the vertices are left
  // out.
  void SetTerrainMesh(const neTriangleMesh* _mesh);

  // _steps fixed steps (at least 1) of _seconds / _steps each.
  void Advance(float _seconds, int32_t _steps = 1);

  int32_t GetRigidBodyCount() const;
  int32_t GetAnimatedBodyCount() const;
  int32_t GetJointCount() const;
  int32_t GetTerrainTriangleCount() const;

  // What the simulator was made with, for tests of its callers.
  const neSimulatorSizeInfo& GetSizeInfo() const;
  neV3 GetGravity() const;
  neAllocatorAbstract* GetAllocator() const;

 protected:
  neSimulator() = default;
  ~neSimulator() = default;
};
