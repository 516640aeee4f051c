// 500 boxes dropped onto a rolling terrain, settling on it for 600 steps of 1/60 s: through the physics layer, and
// the same scene (the terrain's height field, shapes, masses, tensors, margins, materials, sleeping, step) built
// directly in Bullet.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/tokamak.h"

namespace {

constexpr int k_falling_layers = 5;  // 5 layers of 10 x 10 falling boxes
constexpr int k_steps = 600;
constexpr float k_step = 1.0f / 60.0f;
constexpr float k_margin = 0.01f;  // the layer's margin for boxes of these sizes
// The terrain: a grid of 41 x 41 heights 1 m apart, centred on the origin, gently rolling within a shallow bowl.
constexpr int k_grid = 41;
constexpr float k_grid_start = -20.0f;

struct box_t {
  neV3 position;
  neV3 size;
  float heading;
  float mass;
};

float TerrainHeight(float _x, float _z) {
  return 0.4f * std::sin(0.35f * _x) * std::cos(0.3f * _z) + 0.004f * (_x * _x + _z * _z);
}

// The grid's rows run along x, one after the other along z.
std::vector<neV3> TerrainPoints() {
  std::vector<neV3> points;
  for (int r = 0; r < k_grid; ++r)
    for (int c = 0; c < k_grid; ++c) {
      const float x = k_grid_start + float(c), z = k_grid_start + float(r);
      points.push_back({x, TerrainHeight(x, z), z});
    }
  return points;
}

// Two triangles a cell, their diagonals alternating like a checkerboard: the layout the layer takes as a height field.
std::vector<neTriangle> TerrainTriangles() {
  std::vector<neTriangle> triangles;
  for (int r = 0; r + 1 < k_grid; ++r)
    for (int c = 0; c + 1 < k_grid; ++c) {
      const int i = r * k_grid + c, w = k_grid;
      neTriangle a, b;
      if ((c + r) % 2 == 0) {
        a.indices[0] = i, a.indices[1] = i + 1, a.indices[2] = i + w + 1;
        b.indices[0] = i, b.indices[1] = i + w, b.indices[2] = i + w + 1;
      } else {
        a.indices[0] = i, a.indices[1] = i + 1, a.indices[2] = i + w;
        b.indices[0] = i + 1, b.indices[1] = i + w, b.indices[2] = i + w + 1;
      }
      triangles.push_back(a);
      triangles.push_back(b);
    }
  return triangles;
}

// The falling boxes, the same for both runs, each dropped from above the terrain.
std::vector<box_t> Scene() {
  std::vector<box_t> boxes;
  for (int layer = 0; layer < k_falling_layers; ++layer)
    for (int i = 0; i < 10; ++i)
      for (int k = 0; k < 10; ++k) {
        const int n = int(boxes.size());
        const neV3 size = {0.6f + 0.1f * float(n % 4), 0.5f + 0.1f * float(n % 3), 0.7f};
        const float x = 2.5f * float(i - 5) + 0.3f * float(layer % 3), z = 2.5f * float(k - 5) - 0.2f * float(layer % 2);
        boxes.push_back({{x, TerrainHeight(x, z) + 1.5f + 1.5f * float(layer), z}, size, 0.4f * float(n % 7),
                         1.0f + float(n % 3)});
      }
  return boxes;
}

neM3 Heading(float _angle) {
  neM3 m;
  m.rows[0] = {std::cos(_angle), 0.0f, -std::sin(_angle)};
  m.rows[1] = {0.0f, 1.0f, 0.0f};
  m.rows[2] = {std::sin(_angle), 0.0f, std::cos(_angle)};
  return m;
}

// Bullet's height field turned into the plain concave shape the layer's terrain is, cells cut as the layer's grid.
class terrain_shape_c final : public btHeightfieldTerrainShape {
 public:
  terrain_shape_c(const float* _heights, float _low, float _high)
      : btHeightfieldTerrainShape(k_grid, k_grid, _heights, _low, _high, 1, false) {
    m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
    setUseDiamondSubdivision(true);
  }
};

// Heights of the falling boxes, so that the two runs can be seen to agree.
void Report(benchmark::State& _state, double _height_sum) {
  _state.counters["mean_height"] = _height_sum / double(k_falling_layers * 100);
}

void BM_PhysicsLayer(benchmark::State& _state) {
  const std::vector<box_t> boxes = Scene();
  const std::vector<neV3> points = TerrainPoints();
  const std::vector<neTriangle> triangles = TerrainTriangles();
  double heights = 0.0;
  for (auto _ : _state) {
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = 2000;
    sizes.animatedBodiesCount = 2000;
    sizes.geometriesCount = 4000;
    neSimulator* simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
    simulator->SetMaterial(0, 1.0f, 0.1f);
    neTriangleMesh mesh;
    mesh.vertices = points.data();
    mesh.vertexCount = int32_t(points.size());
    mesh.triangles = triangles.data();
    mesh.triangleCount = int32_t(triangles.size());
    simulator->SetTerrainMesh(&mesh);
    std::vector<neRigidBody*> falling;
    for (const box_t& box : boxes) {
      neRigidBody* body = simulator->CreateRigidBody();
      body->AddGeometry()->SetBoxSize(box.size);
      body->UpdateBoundingInfo();
      body->SetInertiaTensor(neBoxInertiaTensor(box.size, box.mass));
      body->SetMass(box.mass);
      body->SetPos(box.position);
      body->SetRotation(Heading(box.heading));
      body->SetSleepingParameter(0.1f);
      falling.push_back(body);
    }
    for (int i = 0; i < k_steps; ++i) simulator->Advance(k_step, 1);
    heights = 0.0;
    for (neRigidBody* body : falling) heights += body->GetPos().y;
    neSimulator::DestroySimulator(simulator);
  }
  Report(_state, heights);
}

void BM_BulletDirect(benchmark::State& _state) {
  // Bullet's heap hook is the layer's once the layer has run; make sure it has, so that both runs allocate alike.
  neSimulator::DestroySimulator(neSimulator::CreateSimulator(neSimulatorSizeInfo(), nullptr, {}));
  const std::vector<box_t> boxes = Scene();
  std::vector<float> heights;
  for (const neV3& point : TerrainPoints()) heights.push_back(point.y);
  const float low = *std::min_element(heights.begin(), heights.end());
  const float high = *std::max_element(heights.begin(), heights.end());
  double height_sum = 0.0;
  for (auto _ : _state) {
    btDefaultCollisionConfiguration configuration;
    configuration.setConvexConvexMultipointIterations();
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    // The terrain as the layer makes a grid of it: a height field met like a mesh, centred on its bounds.
    terrain_shape_c terrain(heights.data(), low, high);
    terrain.setLocalScaling(btVector3(1.0f, 1.0f, 1.0f));
    btRigidBody::btRigidBodyConstructionInfo ground_info(0.0f, nullptr, &terrain);
    ground_info.m_startWorldTransform.setOrigin(btVector3(0.0f, 0.5f * (low + high), 0.0f));
    btRigidBody ground(ground_info);
    ground.setFriction(1.0f);
    ground.setRestitution(0.1f);
    world.addRigidBody(&ground);
    std::vector<btBoxShape*> shapes;
    std::vector<btRigidBody*> bodies;
    for (const box_t& box : boxes) {
      const btVector3 half(0.5f * box.size.x, 0.5f * box.size.y, 0.5f * box.size.z);
      auto* shape = new btBoxShape(half);
      shape->setMargin(std::min(k_margin, 0.1f * half[half.minAxis()]));
      const float w2 = box.size.x * box.size.x, h2 = box.size.y * box.size.y, d2 = box.size.z * box.size.z;
      const float k = box.mass / 12.0f;
      const btVector3 inertia(k * (h2 + d2), k * (w2 + d2), k * (w2 + h2));
      auto* body = new btRigidBody(box.mass, nullptr, shape, inertia);
      btTransform transform;
      transform.setOrigin(btVector3(box.position.x, box.position.y, box.position.z));
      const float c = std::cos(box.heading), s = std::sin(box.heading);
      transform.setBasis(btMatrix3x3(c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c));
      body->setCenterOfMassTransform(transform);
      body->setFriction(1.0f);
      body->setRestitution(0.1f);
      body->setSleepingThresholds(0.1f, 0.1f);
      world.addRigidBody(body);
      shapes.push_back(shape);
      bodies.push_back(body);
    }
    for (int i = 0; i < k_steps; ++i) world.stepSimulation(k_step, 0);
    height_sum = 0.0;
    for (btRigidBody* body : bodies) height_sum += body->getWorldTransform().getOrigin().y();
    for (btRigidBody* body : bodies) {
      world.removeRigidBody(body);
      delete body;
    }
    world.removeRigidBody(&ground);
    for (btBoxShape* shape : shapes) delete shape;
  }
  Report(_state, height_sum);
}

BENCHMARK(BM_PhysicsLayer)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BulletDirect)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
