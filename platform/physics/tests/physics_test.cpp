#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "physics/physics_local.h"
#include "physics/tokamak.h"
#include "vector_check.h"

namespace {

using test_support::VectorNear;

constexpr float k_step = 1.0f / 60.0f;

// Counts the blocks it hands out and refuses blocks it never gave.
class counting_allocator_c : public neAllocatorAbstract {
 public:
  void* Alloc(size_t _size, int32_t) override {
    void* block = std::malloc(_size);
    live.insert(block);
    ++allocations;
    return block;
  }
  void Free(void* _block) override {
    if (live.erase(_block) == 0) ++foreign_frees;
    std::free(_block);
  }

  std::set<void*> live;
  int allocations = 0;
  int foreign_frees = 0;
};

// The level's set-up: its capacities, gravity and material 0.
neSimulator* MakeSimulator(neAllocatorAbstract* _allocator = nullptr, neV3 _gravity = {0.0f, -9.81f, 0.0f}) {
  neSimulatorSizeInfo sizes;
  sizes.rigidBodiesCount = 2000;
  sizes.animatedBodiesCount = 2000;
  sizes.geometriesCount = 4000;
  neSimulator* simulator = neSimulator::CreateSimulator(sizes, _allocator, _gravity);
  simulator->SetMaterial(0, 1.0f, 0.1f);
  return simulator;
}

struct simulator_t {
  explicit simulator_t(neAllocatorAbstract* _allocator = nullptr, neV3 _gravity = {0.0f, -9.81f, 0.0f})
      : simulator(MakeSimulator(_allocator, _gravity)) {}
  ~simulator_t() { neSimulator::DestroySimulator(simulator); }
  void Steps(int _count) {
    for (int i = 0; i < _count; ++i) simulator->Advance(k_step, 1);
  }
  neSimulator* operator->() { return simulator; }
  neSimulator* simulator;
};

neM3 Rows(neV3 _x, neV3 _y, neV3 _z) {
  neM3 m;
  m.rows[0] = _x;
  m.rows[1] = _y;
  m.rows[2] = _z;
  return m;
}

neM3 Identity() {
  neM3 m;
  m.SetIdentity();
  return m;
}

// A body set up the way debris pieces are: geometry, bounds, tensor, mass, pose, sleeping parameter.
neRigidBody* AddBox(neSimulator* _simulator, neV3 _size, float _mass, neV3 _position, const neM3& _rotation) {
  neRigidBody* body = _simulator->CreateRigidBody();
  body->AddGeometry()->SetBoxSize(_size);
  body->UpdateBoundingInfo();
  body->SetInertiaTensor(neBoxInertiaTensor(_size, _mass));
  body->SetMass(_mass);
  body->SetPos(_position);
  body->SetRotation(_rotation);
  body->SetSleepingParameter(0.1f);
  return body;
}

// The immovable ground of static physics: a 100 x 1 x 100 box topped at y = 0.
neAnimatedBody* AddGroundBox(neSimulator* _simulator) {
  neAnimatedBody* ground = _simulator->CreateAnimatedBody();
  ground->AddGeometry()->SetBoxSize(100.0f, 1.0f, 100.0f);
  ground->UpdateBoundingInfo();
  ground->SetPos({0.0f, -0.5f, 0.0f});
  ground->SetRotation(Identity());
  return ground;
}

// Hands the simulator a terrain of 4-float vertices (made the way the height map makes them) and triangles.
void SetTerrain(neSimulator* _simulator, const std::vector<neV3>& _vertices,
                const std::vector<std::array<int32_t, 3>>& _triangles) {
  std::vector<neTriangle> triangles(_triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t)
    std::copy(_triangles[t].begin(), _triangles[t].end(), triangles[t].indices);
  neTriangleMesh mesh;
  mesh.vertices = _vertices.data();
  mesh.vertexCount = int32_t(_vertices.size());
  mesh.triangles = triangles.data();
  mesh.triangleCount = int32_t(triangles.size());
  _simulator->SetTerrainMesh(&mesh);
}

// A 100 x 100 terrain square at y = 0, two triangles.
void AddGroundTerrain(neSimulator* _simulator) {
  SetTerrain(_simulator, {{-50, 0, -50, 1}, {50, 0, -50, 1}, {-50, 0, 50, 1}, {50, 0, 50, 1}}, {{0, 2, 1}, {2, 3, 1}});
}

void ExpectMatrixNear(const neM3& _a, const neM3& _b, float _tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(VectorNear(_a.rows[i], _b.rows[i], _tolerance)) << "row " << i;
}

TEST(Physics, FreeBodyFallsOneFixedStepAtATime) {
  simulator_t simulator;
  neRigidBody* body = AddBox(simulator.simulator, {1, 1, 1}, 1.0f, {0, 0, 0}, Identity());
  neRigidBody* bare = simulator->CreateRigidBody();  // no geometry and no bounds: simulated all the same
  bare->SetPos({5, 0, 0});
  simulator.Steps(60);
  EXPECT_EQ(bare->GetPos().y, body->GetPos().y);
  // Semi-implicit steps: the drop after n steps is g dt^2 n (n + 1) / 2.
  EXPECT_NEAR(body->GetPos().y, -9.81 * 1830.0 / 3600.0, 1e-4);
  EXPECT_EQ(body->GetPos().x, 0.0f);
  EXPECT_NEAR(body->GetVelocity().y, -9.81f, 1e-4);
  EXPECT_FALSE(body->IsIdle());

  // n steps of t / n are n single steps, bit for bit.
  simulator_t split;
  neRigidBody* other = AddBox(split.simulator, {1, 1, 1}, 1.0f, {0, 0, 0}, Identity());
  for (int i = 0; i < 30; ++i) split->Advance(2.0f * k_step, 2);
  EXPECT_EQ(other->GetPos().y, body->GetPos().y);
}

TEST(Physics, BodiesComeToRestOnStaticBoxesAndTerrain) {
  enum shape_e { box, cylinder, sphere };
  struct case_t {
    const char* name;
    bool terrain;
    shape_e shape;
    float rest_y;
  } cases[] = {
      {"box on animated box", false, box, 1.0f},
      {"box on terrain", true, box, 1.0f},
      {"cylinder on animated box", false, cylinder, 1.0f},
      {"sphere on terrain", true, sphere, 0.5f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_t simulator;
    if (c.terrain)
      AddGroundTerrain(simulator.simulator);
    else
      AddGroundBox(simulator.simulator);
    neRigidBody* body = simulator->CreateRigidBody();
    neGeometry* geometry = body->AddGeometry();
    neM3 tensor;
    switch (c.shape) {
      case box:
        geometry->SetBoxSize(1.0f, 2.0f, 1.0f);
        tensor = neBoxInertiaTensor(1.0f, 2.0f, 1.0f, 1.0f);
        break;
      case cylinder:
        geometry->SetCylinder(1.0f, 2.0f);
        tensor = neCylinderInertiaTensor(1.0f, 2.0f, 1.0f);
        break;
      case sphere:
        geometry->SetSphereDiameter(1.0f);
        tensor = neSphereInertiaTensor(1.0f, 1.0f);
        break;
    }
    // The building's order: tensor, mass and pose before the bounds.
    body->SetInertiaTensor(tensor);
    body->SetMass(1.0f);
    body->SetPos({0.0f, 10.0f, 0.0f});
    body->SetRotation(Identity());
    body->UpdateBoundingInfo();
    body->SetSleepingParameter(0.1f);
    simulator.Steps(600);
    EXPECT_TRUE(VectorNear(body->GetPos(), {0.0f, c.rest_y, 0.0f}, 0.01f));
    ExpectMatrixNear(body->GetRotation(), Identity(), 1e-3f);
    EXPECT_TRUE(body->IsIdle());
  }
}

TEST(Physics, RotationRowsAreLocalAxesInWorld) {
  simulator_t simulator{nullptr, {0, 0, 0}};
  // Local x along world z, local y along world x, local z up; the transpose would lay local z along world x.
  const neM3 turned = Rows({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  neRigidBody* body = AddBox(simulator.simulator, {1, 1, 3}, 1.0f, {1, 2, 3}, turned);
  neAnimatedBody* animated = simulator->CreateAnimatedBody();
  animated->SetRotation(turned);
  ExpectMatrixNear(body->GetRotation(), turned, 0.0f);
  ExpectMatrixNear(animated->GetRotation(), turned, 0.0f);
  EXPECT_TRUE(VectorNear(body->GetPos(), {1, 2, 3}, 0.0f));

  // Spinning at 1 rad/s about world y for a quarter turn takes local x from world z to world x.
  neRigidBody* spinner = AddBox(simulator.simulator, {1, 1, 1}, 6.0f, {10, 0, 0}, turned);
  spinner->SetAngularMomentum({0.0f, 1.0f, 0.0f});  // the unit cube's tensor is 1 on each axis
  EXPECT_TRUE(VectorNear(spinner->GetAngularVelocity(), {0.0f, 1.0f, 0.0f}, 1e-6f));
  simulator->Advance(float(M_PI / 2), 400);
  ExpectMatrixNear(spinner->GetRotation(), Rows({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), 1e-3f);
}

TEST(Physics, TurnedBoxStandsOnItsLongLocalAxis) {
  simulator_t simulator;
  AddGroundBox(simulator.simulator);
  const neM3 turned = Rows({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
  neRigidBody* column = AddBox(simulator.simulator, {1, 1, 3}, 1.0f, {0, 1.55f, 0}, turned);
  simulator.Steps(300);
  EXPECT_NEAR(column->GetPos().y, 1.5f, 0.01f);
  ExpectMatrixNear(column->GetRotation(), turned, 1e-3f);
}

TEST(Physics, SleepingBodyWakesForAnImpulse) {
  simulator_t simulator;
  AddGroundBox(simulator.simulator);
  neRigidBody* body = AddBox(simulator.simulator, {1, 1, 1}, 2.0f, {0, 0.5f, 0}, Identity());
  neRigidBody* restless = AddBox(simulator.simulator, {1, 1, 1}, 2.0f, {5, 0.5f, 0}, Identity());
  restless->SetSleepingParameter(0.0f);
  simulator.Steps(180);
  EXPECT_TRUE(body->IsIdle());
  EXPECT_FALSE(restless->IsIdle());
  EXPECT_TRUE(VectorNear(body->GetVelocity(), {0, 0, 0}, 0.0f));

  // The velocity changes by impulse / mass, at once and exactly.
  body->ApplyImpulse({0.0f, 5.0f, 1.0f});
  EXPECT_FALSE(body->IsIdle());
  EXPECT_TRUE(VectorNear(body->GetVelocity(), {0.0f, 2.5f, 0.5f}, 0.0f));
  simulator.Steps(1);
  EXPECT_GT(body->GetPos().y, 0.5f);
  // Back on the ground it sleeps again.
  simulator.Steps(300);
  EXPECT_TRUE(body->IsIdle());
}

TEST(Physics, ImpulsesAndVelocitiesMoveFreeBodies) {
  simulator_t simulator{nullptr, {0, 0, 0}};
  neRigidBody* body = AddBox(simulator.simulator, {1, 1, 1}, 2.0f, {0, 0, 0}, Identity());
  body->ApplyImpulse({3.0f, 0.0f, 0.0f});
  body->ApplyImpulse({0.0f, 0.0f, -1.0f});
  EXPECT_TRUE(VectorNear(body->GetVelocity(), {1.5f, 0.0f, -0.5f}, 0.0f));
  simulator.Steps(60);
  EXPECT_TRUE(VectorNear(body->GetPos(), {1.5f, 0.0f, -0.5f}, 1e-5f));
  // A velocity change (the ragdoll's throw) adds to the velocity as the kit's caller computes it.
  body->SetVelocity({0.0f, 4.0f, 0.0f});
  simulator.Steps(30);
  EXPECT_TRUE(VectorNear(body->GetPos(), {1.5f, 2.0f, -0.5f}, 1e-5f));
  EXPECT_FALSE(body->IsIdle());
  EXPECT_EQ(body->GetMass(), 2.0f);
}

// Debris, stacks and pushes: positions and rotations of every body after every step.
std::vector<float> RunScene(neAllocatorAbstract* _allocator) {
  simulator_t simulator{_allocator};
  AddGroundBox(simulator.simulator);
  AddGroundTerrain(simulator.simulator);
  std::vector<neRigidBody*> bodies;
  for (int i = 0; i < 24; ++i) {
    const float a = 0.3f * float(i);
    const neM3 turned = Rows({std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)});
    bodies.push_back(AddBox(simulator.simulator, {0.5f + 0.05f * float(i % 5), 0.4f, 0.7f}, 1.0f + float(i % 3),
                            {0.3f * float(i % 4), 1.0f + 0.6f * float(i), 0.2f * float(i % 3)}, turned));
    bodies.back()->ApplyImpulse({0.2f * float(i % 7) - 0.6f, 0.0f, 0.1f * float(i % 5)});
  }
  std::vector<float> poses;
  for (int step = 0; step < 300; ++step) {
    simulator.Steps(1);
    if (step == 100) bodies[3]->ApplyImpulse({0.0f, 12.0f, 0.0f});
    for (neRigidBody* body : bodies) {
      const neV3 p = body->GetPos();
      const neM3 r = body->GetRotation();
      poses.insert(poses.end(), {p.x, p.y, p.z});
      for (const neV3& row : r.rows) poses.insert(poses.end(), {row.x, row.y, row.z});
    }
  }
  return poses;
}

TEST(Physics, TwoRunsOfOneSceneGiveTheSamePosesBitForBit) {
  counting_allocator_c allocator;
  const std::vector<float> first = RunScene(nullptr);
  const std::vector<float> second = RunScene(&allocator);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST(Physics, EveryBlockComesFromAndGoesBackToItsSimulatorsAllocator) {
  counting_allocator_c first_allocator, second_allocator;
  neSimulator* first = MakeSimulator(&first_allocator);
  EXPECT_GT(first_allocator.live.size(), 0u);
  neSimulator* second = MakeSimulator(&second_allocator);
  const int first_allocations = first_allocator.allocations;

  // Interleaved work on two simulators: each allocator sees only its own.
  AddGroundBox(first);
  AddGroundTerrain(second);
  neRigidBody* a = AddBox(first, {1, 1, 1}, 1.0f, {0, 0.6f, 0}, Identity());
  neRigidBody* b = AddBox(second, {1, 1, 1}, 1.0f, {0, 0.6f, 0}, Identity());
  for (int i = 0; i < 30; ++i) {
    first->Advance(k_step);
    second->Advance(k_step);
  }
  EXPECT_GT(first_allocator.allocations, first_allocations);
  first->FreeRigidBody(a);
  second->SetTerrainMesh(nullptr);
  (void)b;
  neSimulator::DestroySimulator(first);
  EXPECT_TRUE(first_allocator.live.empty());
  EXPECT_GT(second_allocator.live.size(), 0u);
  neSimulator::DestroySimulator(second);
  EXPECT_TRUE(second_allocator.live.empty());
  EXPECT_EQ(first_allocator.foreign_frees + second_allocator.foreign_frees, 0);
}

TEST(Physics, CapacitiesAreFixed) {
  neSimulatorSizeInfo sizes;
  sizes.rigidBodiesCount = 2;
  sizes.animatedBodiesCount = 1;
  sizes.geometriesCount = 2;
  neSimulator* simulator = neSimulator::CreateSimulator(sizes, nullptr, {0, -9.81f, 0});
  neRigidBody* a = simulator->CreateRigidBody();
  neRigidBody* b = simulator->CreateRigidBody();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(simulator->CreateRigidBody(), nullptr);
  EXPECT_EQ(simulator->GetRigidBodyCount(), 2);
  ASSERT_NE(simulator->CreateAnimatedBody(), nullptr);
  EXPECT_EQ(simulator->CreateAnimatedBody(), nullptr);
  EXPECT_EQ(simulator->GetAnimatedBodyCount(), 1);

  // One geometry a body, and no more than the simulator holds.
  ASSERT_NE(a->AddGeometry(), nullptr);
  EXPECT_EQ(a->AddGeometry(), nullptr);
  ASSERT_NE(b->AddGeometry(), nullptr);
  simulator->FreeRigidBody(a);
  EXPECT_EQ(simulator->GetRigidBodyCount(), 1);
  neRigidBody* c = simulator->CreateRigidBody();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->AddGeometry(), nullptr);  // the freed body's geometry is free again
  simulator->FreeRigidBody(nullptr);
  neSimulator::DestroySimulator(simulator);
  neSimulator::DestroySimulator(nullptr);
}

TEST(Physics, MaterialZeroGivesEveryBodyItsFriction) {
  // Sliding at 5 units per second: friction 1 stops the box within v^2 / (2 g) = 1.27, no friction lets it slide.
  struct case_t {
    float friction;
    float min_x, max_x;
  } cases[] = {{1.0f, 0.5f, 1.4f}, {0.0f, 9.9f, 10.1f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.friction);
    simulator_t simulator;
    AddGroundBox(simulator.simulator);
    neRigidBody* body = AddBox(simulator.simulator, {1, 1, 1}, 1.0f, {0, 0.5f, 0}, Identity());
    simulator->SetMaterial(0, c.friction, 0.1f);  // bodies made before take it too
    body->SetVelocity({5.0f, 0.0f, 0.0f});
    simulator.Steps(120);
    EXPECT_GT(body->GetPos().x, c.min_x);
    EXPECT_LT(body->GetPos().x, c.max_x);
  }
  simulator_t simulator;
  float friction = 0, restitution = 0;
  EXPECT_TRUE(simulator->GetMaterial(0, friction, restitution));
  EXPECT_EQ(friction, 1.0f);
  EXPECT_EQ(restitution, 0.1f);
  EXPECT_FALSE(simulator->SetMaterial(256, 1.0f, 0.0f));
  EXPECT_FALSE(simulator->GetMaterial(-1, friction, restitution));
}

TEST(Physics, TerrainMeshLeavesOutTrianglesOutsideItsVertices) {
  simulator_t simulator;
  const std::vector<neV3> vertices = {{-50, 0, -50, 1}, {50, 0, -50, 1}, {-50, 0, 50, 1}};
  SetTerrain(simulator.simulator, vertices, {{0, 2, 1}, {0, 3, 1}, {-1, 0, 1}});
  EXPECT_EQ(simulator->GetTerrainTriangleCount(), 1);
  SetTerrain(simulator.simulator, vertices, {});
  EXPECT_EQ(simulator->GetTerrainTriangleCount(), 0);
  AddGroundTerrain(simulator.simulator);
  EXPECT_EQ(simulator->GetTerrainTriangleCount(), 2);
  simulator->SetTerrainMesh(nullptr);
  EXPECT_EQ(simulator->GetTerrainTriangleCount(), 0);
}

// A hilly grid the way the height map lays it out: rows along z, two triangles a cell, diagonals alternating.
void SetHillyTerrain(neSimulator* _simulator, bool _reverse_triangles) {
  const int n = 9;
  const float cell = 2.5f;
  std::vector<neV3> vertices;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const float y = 0.3f * std::sin(0.9f * float(c)) + 0.25f * float(r) + 0.2f * float((c * 7 + r * 3) % 5);
      vertices.push_back({float(c) * cell - 10.0f, y, float(r) * cell - 10.0f, 1.0f});
    }
  std::vector<std::array<int32_t, 3>> triangles;
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c + 1 < n; ++c) {
      const int32_t i = r * n + c;
      if ((c + r) % 2) {
        triangles.push_back({i, i + n, i + 1});
        triangles.push_back({i + n, i + n + 1, i + 1});
      } else {
        triangles.push_back({i, i + n + 1, i + 1});
        triangles.push_back({i, i + n, i + n + 1});
      }
    }
  if (_reverse_triangles) std::reverse(triangles.begin(), triangles.end());
  SetTerrain(_simulator, vertices, triangles);
}

TEST(Physics, GridTerrainMeetsBodiesAndRaysAsItsTriangleMeshDoes) {
  struct result_t {
    bool field;
    std::vector<neV3> rest;
    std::vector<btVector3> hits, normals;
  };
  const auto run = [](bool _reverse) {
    simulator_t simulator;
    SetHillyTerrain(simulator.simulator, _reverse);
    EXPECT_EQ(simulator->GetTerrainTriangleCount(), 128);
    physics::simulator_c& impl = physics::Impl(simulator.simulator);
    result_t result;
    result.field = dynamic_cast<btHeightfieldTerrainShape*>(impl.terrain->Body().getCollisionShape()) != nullptr;
    // Rays down onto both kinds of cell, near diagonals and on the edges.
    for (float x = -9.63f; x < 10.0f; x += 1.3f)
      for (float z = -9.91f; z < 10.0f; z += 1.7f) {
        btCollisionWorld::ClosestRayResultCallback hit(btVector3(x, 50.0f, z), btVector3(x, -50.0f, z));
        impl.world.rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
        EXPECT_TRUE(hit.hasHit()) << x << " " << z;
        result.hits.push_back(hit.m_hitPointWorld);
        result.normals.push_back(hit.m_hitNormalWorld.normalized());
      }
    // Boxes come to rest on the slopes; a sphere would roll off.
    std::vector<neRigidBody*> bodies;
    const neV3 drops[] = {{-6.0f, 0.0f, -3.0f}, {1.2f, 0.0f, 4.4f}, {7.5f, 0.0f, -7.0f}, {-2.0f, 0.0f, -8.0f}};
    for (neV3 drop : drops) {
      // Let go just above the ground, where nothing bounces.
      btCollisionWorld::ClosestRayResultCallback ground(btVector3(drop.x, 50.0f, drop.z),
                                                        btVector3(drop.x, -50.0f, drop.z));
      impl.world.rayTest(ground.m_rayFromWorld, ground.m_rayToWorld, ground);
      drop.y = ground.m_hitPointWorld.y() + 1.2f;
      bodies.push_back(AddBox(simulator.simulator, {1.0f, 0.6f, 1.4f}, 1.0f, drop, Identity()));
    }
    simulator.Steps(120);
    for (neRigidBody* body : bodies) result.rest.push_back(body->GetPos());
    return result;
  };
  const result_t field = run(false);
  const result_t tree = run(true);
  EXPECT_TRUE(field.field);
  EXPECT_FALSE(tree.field);
  ASSERT_EQ(field.hits.size(), tree.hits.size());
  for (size_t i = 0; i < field.hits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(field.hits[i].y(), tree.hits[i].y(), 1e-4f);
    EXPECT_NEAR(field.normals[i].dot(tree.normals[i]), 1.0f, 1e-5f);
  }
  for (size_t i = 0; i < field.rest.size(); ++i) {
    SCOPED_TRACE(i);
    // The triangles come in another order, and so do the contacts of a landing: it slides a few hundredths apart.
    EXPECT_TRUE(VectorNear(field.rest[i], tree.rest[i], 0.05f));
  }
}

TEST(Physics, GeometryKeepsItsShapeAndSizes) {
  simulator_t simulator;
  neRigidBody* body = simulator->CreateRigidBody();
  neGeometry* geometry = body->AddGeometry();
  neV3 size;
  float diameter = 0, height = 0;
  EXPECT_FALSE(geometry->GetBoxSize(size));
  geometry->SetBoxSize({1.0f, 2.0f, 3.0f});
  ASSERT_TRUE(geometry->GetBoxSize(size));
  EXPECT_TRUE(VectorNear(size, {1.0f, 2.0f, 3.0f}, 0.0f));
  EXPECT_FALSE(geometry->GetCylinder(diameter, height));
  geometry->SetCylinder(0.5f, 4.0f);
  ASSERT_TRUE(geometry->GetCylinder(diameter, height));
  EXPECT_EQ(diameter, 0.5f);
  EXPECT_EQ(height, 4.0f);
  geometry->SetSphereDiameter(2.0f);
  ASSERT_TRUE(geometry->GetSphereDiameter(diameter));
  EXPECT_EQ(diameter, 2.0f);
  EXPECT_FALSE(geometry->GetBoxSize(size));

  // Sizes that are not sizes build a point, never a broken shape.
  geometry->SetBoxSize(NAN, -1.0f, 0.0f);
  body->UpdateBoundingInfo();
  simulator.Steps(10);
  EXPECT_TRUE(std::isfinite(body->GetPos().y));
}

TEST(Physics, InertiaTensorsOfTheThreeShapes) {
  ExpectMatrixNear(neBoxInertiaTensor(1.0f, 2.0f, 3.0f, 12.0f), Rows({13, 0, 0}, {0, 10, 0}, {0, 0, 5}), 1e-5f);
  ExpectMatrixNear(neBoxInertiaTensor({1.0f, 2.0f, 3.0f}, 12.0f), neBoxInertiaTensor(1.0f, 2.0f, 3.0f, 12.0f), 0.0f);
  // Standing along y: m r^2 / 2 about it, m (3 r^2 + h^2) / 12 across.
  ExpectMatrixNear(neCylinderInertiaTensor(2.0f, 2.0f, 12.0f), Rows({7, 0, 0}, {0, 6, 0}, {0, 0, 7}), 1e-5f);
  ExpectMatrixNear(neSphereInertiaTensor(2.0f, 5.0f), Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), 1e-5f);
}

TEST(Physics, ImmovableBodyOfMassZeroStaysAndCarries) {
  simulator_t simulator;
  neRigidBody* shelf = AddBox(simulator.simulator, {4, 1, 4}, 0.0f, {0, 3, 0}, Identity());
  neRigidBody* box = AddBox(simulator.simulator, {1, 1, 1}, 1.0f, {0, 4.5f, 0}, Identity());
  simulator.Steps(120);
  EXPECT_TRUE(VectorNear(shelf->GetPos(), {0, 3, 0}, 0.0f));
  EXPECT_NEAR(box->GetPos().y, 4.0f, 0.01f);
  // Movable again, both fall.
  shelf->SetMass(10.0f);
  simulator.Steps(30);
  EXPECT_LT(shelf->GetPos().y, 2.0f);
}

// A unit cube joined at the origin, with a frame of the given axes, to an immovable one there.
struct jointed_t {
  jointed_t(neJoint::type_e _type, const neM3& _axes, neV3 _first_at, neV3 _gravity = {0, 0, 0})
      : simulator(nullptr, _gravity) {
    a = AddBox(simulator.simulator, {1, 1, 1}, 6.0f, _first_at, Identity());  // tensor 1 on each axis
    b = AddBox(simulator.simulator, {1, 1, 1}, 0.0f, {0, 0, 0}, Identity());
    joint = simulator->CreateJoint(a, b);
    joint->SetType(_type);
    neT3 frame;
    frame.rot = _axes;
    joint->SetJointFrameWorld(frame);
    joint->SetIteration(4);
  }
  simulator_t simulator;
  neRigidBody* a;
  neRigidBody* b;
  neJoint* joint;
};

// The rotation by _angle about the unit _axis, as rows.
neM3 Turn(neV3 _axis, float _angle) {
  const float c = std::cos(_angle), s = std::sin(_angle), t = 1 - c;
  const float x = _axis.x, y = _axis.y, z = _axis.z;
  // Column form R v; rows of the kit's matrix are R's columns.
  const float r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                         {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                         {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  return Rows({r[0][0], r[1][0], r[2][0]}, {r[0][1], r[1][1], r[2][1]}, {r[0][2], r[1][2], r[2][2]});
}

TEST(Physics, HingeTurnsAboutItsFramesSecondAxisBetweenItsLimits) {
  // A lever of one unit hangs from the hinge and falls against one of its limits.
  const neM3 along_z = Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  const neM3 leg_axes = Rows({0, 0, -1}, {-1, 0, 0}, {0, 1, 0});  // turns about -x
  struct case_t {
    const char* name;
    neM3 axes;
    neV3 lever;
    float stop;
  } cases[] = {
      {"falling the right way round", along_z, {-1, 0, 0}, 0.5f},
      {"falling the other way", along_z, {1, 0, 0}, -0.3f},
      {"a leg's frame, forward", leg_axes, {0, 0, 1}, -0.3f},
      {"a leg's frame, back", leg_axes, {0, 0, -1}, 0.5f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    jointed_t pair(neJoint::NE_JOINT_HINGE, c.axes, c.lever, {0.0f, -9.81f, 0.0f});
    pair.joint->SetLowerLimit(-0.3f);
    pair.joint->SetUpperLimit(0.5f);
    pair.joint->EnableLimit(true);
    pair.joint->Enable(true);
    pair.simulator.Steps(180);
    const neM3 turned = Turn(c.axes.rows[1], c.stop);
    ExpectMatrixNear(pair.a->GetRotation(), turned, 0.03f);
    const neV3 l = c.lever;
    const neM3& r = turned;
    EXPECT_TRUE(VectorNear(pair.a->GetPos(),
                           {l.x * r.rows[0].x + l.y * r.rows[1].x + l.z * r.rows[2].x,
                            l.x * r.rows[0].y + l.y * r.rows[1].y + l.z * r.rows[2].y,
                            l.x * r.rows[0].z + l.y * r.rows[1].z + l.z * r.rows[2].z},
                           0.03f));
  }
}

TEST(Physics, BallJointKeepsItsPivotConeAndTwist) {
  // A lever of one unit along x falls about z: a tilt of an upright frame's axis, a twist about a frame's axis along
  // z.
  const neM3 along_z = Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  struct case_t {
    const char* name;
    neM3 axes;
    bool enable;
    float stop;
  } cases[] = {{"the cone", Identity(), true, -0.5f},
               {"the twist", along_z, true, -0.3f},
               {"not enabled", Identity(), false, 0.0f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    jointed_t pair(neJoint::NE_JOINT_BALLSOCKET, c.axes, {1, 0, 0}, {0.0f, -9.81f, 0.0f});
    pair.joint->SetUpperLimit(0.5f);
    pair.joint->EnableLimit(true);
    pair.joint->SetTwistLimit(0.3f);
    pair.joint->EnableTwistLimit(true);
    pair.joint->Enable(c.enable);
    pair.simulator.Steps(180);
    if (!c.enable) {
      EXPECT_LT(pair.a->GetPos().y, -20.0f);
      continue;
    }
    const neM3 turned = Turn({0, 0, 1}, c.stop);
    ExpectMatrixNear(pair.a->GetRotation(), turned, 0.03f);
    EXPECT_TRUE(VectorNear(pair.a->GetPos(), turned.rows[0], 0.03f));
  }
}

TEST(Physics, JointFrameOfTheSecondBodyIsInItsOwnSpace) {
  // The same hinge given in world space only, and given again in the second body's space: the lever hangs alike.
  const neM3 b_turn = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});  // b's x along world y
  const neV3 b_at = {0.0f, 2.0f, 0.0f};
  neT3 world;
  world.rot = Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  world.pos = {0.0f, 1.5f, 0.0f};
  neT3 in_b;  // the world frame seen from b: rows turned by b's inverse, origin moved and turned
  for (int i = 0; i < 3; ++i) {
    const neV3 r = world.rot.rows[i];
    in_b.rot.rows[i] = {r.x * b_turn.rows[0].x + r.y * b_turn.rows[0].y + r.z * b_turn.rows[0].z,
                        r.x * b_turn.rows[1].x + r.y * b_turn.rows[1].y + r.z * b_turn.rows[1].z,
                        r.x * b_turn.rows[2].x + r.y * b_turn.rows[2].y + r.z * b_turn.rows[2].z};
  }
  const neV3 d = {world.pos.x - b_at.x, world.pos.y - b_at.y, world.pos.z - b_at.z};
  in_b.pos = {d.x * b_turn.rows[0].x + d.y * b_turn.rows[0].y + d.z * b_turn.rows[0].z,
              d.x * b_turn.rows[1].x + d.y * b_turn.rows[1].y + d.z * b_turn.rows[1].z,
              d.x * b_turn.rows[2].x + d.y * b_turn.rows[2].y + d.z * b_turn.rows[2].z};
  neV3 hanging[2];
  for (int run = 0; run < 2; ++run) {
    simulator_t simulator;
    neRigidBody* a = AddBox(simulator.simulator, {1, 1, 1}, 6.0f, {1.0f, 1.5f, 0.0f}, Identity());
    neRigidBody* b = AddBox(simulator.simulator, {1, 1, 1}, 0.0f, b_at, b_turn);
    neJoint* joint = simulator->CreateJoint(a, b);
    joint->SetType(neJoint::NE_JOINT_HINGE);
    joint->SetJointFrameWorld(world);
    if (run == 1) joint->SetJointFrameB(in_b);
    joint->Enable(true);
    simulator.Steps(60);
    hanging[run] = a->GetPos();
  }
  EXPECT_LT(hanging[0].x, 0.5f);  // it swung down about the frame's z
  EXPECT_TRUE(VectorNear(hanging[1], hanging[0], 1e-3f));
}

TEST(Physics, JointsGoWithTheirBodies) {
  neSimulatorSizeInfo sizes;
  sizes.constraintsCount = 2;
  counting_allocator_c allocator;
  neSimulator* simulator = neSimulator::CreateSimulator(sizes, &allocator, {0, -9.81f, 0});
  neRigidBody* a = AddBox(simulator, {1, 1, 1}, 1.0f, {0, 0, 0}, Identity());
  neRigidBody* b = AddBox(simulator, {1, 1, 1}, 1.0f, {0, 1, 0}, Identity());
  neRigidBody* c = AddBox(simulator, {1, 1, 1}, 1.0f, {0, 2, 0}, Identity());
  EXPECT_EQ(simulator->CreateJoint(a, a), nullptr);
  EXPECT_EQ(simulator->CreateJoint(a, nullptr), nullptr);
  neJoint* ab = simulator->CreateJoint(a, b);
  neJoint* bc = simulator->CreateJoint(b, c);
  ASSERT_TRUE(ab && bc);
  EXPECT_EQ(simulator->CreateJoint(a, c), nullptr);
  ab->Enable(true);
  bc->SetType(neJoint::NE_JOINT_HINGE);
  bc->Enable(true);
  EXPECT_EQ(bc->GetType(), neJoint::NE_JOINT_HINGE);
  EXPECT_TRUE(bc->IsEnabled());
  simulator->Advance(k_step);
  simulator->FreeRigidBody(b);
  EXPECT_EQ(simulator->GetJointCount(), 0);
  simulator->Advance(k_step);
  neJoint* ac = simulator->CreateJoint(a, c);
  ac->Enable(true);
  simulator->Advance(k_step);
  simulator->FreeJoint(ac);
  simulator->FreeJoint(nullptr);
  EXPECT_EQ(simulator->GetJointCount(), 0);
  neSimulator::DestroySimulator(simulator);
  EXPECT_TRUE(allocator.live.empty());
}

}  // namespace
