// 500 boxes falling onto 100 static boxes for 600 steps of 1/60 s: through the physics layer, and the same scene
// (shapes, masses, tensors, margins, materials, sleeping, step) built directly in Bullet.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/tokamak.h"

namespace {

constexpr int k_static_side = 10;    // 10 x 10 static boxes
constexpr int k_falling_layers = 5;  // 5 layers of 10 x 10 falling boxes
constexpr int k_steps = 600;
constexpr float k_step = 1.0f / 60.0f;
constexpr float k_margin = 0.01f;  // the layer's margin for boxes of these sizes

struct box_t {
  neV3 position;
  neV3 size;
  float heading;
  float mass;  // 0: static
};

// The scene, the same for both runs.
std::vector<box_t> Scene() {
  std::vector<box_t> boxes;
  for (int i = 0; i < k_static_side; ++i)
    for (int k = 0; k < k_static_side; ++k)
      boxes.push_back({{2.5f * float(i - 5), -0.5f, 2.5f * float(k - 5)}, {2.5f, 1.0f, 2.5f}, 0.0f, 0.0f});
  for (int layer = 0; layer < k_falling_layers; ++layer)
    for (int i = 0; i < 10; ++i)
      for (int k = 0; k < 10; ++k) {
        const int n = int(boxes.size());
        const neV3 size = {0.6f + 0.1f * float(n % 4), 0.5f + 0.1f * float(n % 3), 0.7f};
        boxes.push_back({{2.5f * float(i - 5) + 0.3f * float(layer % 3), 2.0f + 1.5f * float(layer),
                          2.5f * float(k - 5) - 0.2f * float(layer % 2)},
                         size,
                         0.4f * float(n % 7),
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

// Heights of the falling boxes, so that the two runs can be seen to agree.
void Report(benchmark::State& _state, double _height_sum) {
  _state.counters["mean_height"] = _height_sum / double(k_falling_layers * 100);
}

void BM_PhysicsLayer(benchmark::State& _state) {
  const std::vector<box_t> boxes = Scene();
  double heights = 0.0;
  for (auto _ : _state) {
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = 2000;
    sizes.animatedBodiesCount = 2000;
    sizes.geometriesCount = 4000;
    neSimulator* simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
    simulator->SetMaterial(0, 1.0f, 0.1f);
    std::vector<neRigidBody*> falling;
    for (const box_t& box : boxes) {
      if (box.mass == 0.0f) {
        neAnimatedBody* body = simulator->CreateAnimatedBody();
        body->AddGeometry()->SetBoxSize(box.size);
        body->UpdateBoundingInfo();
        body->SetPos(box.position);
        body->SetRotation(Heading(box.heading));
        continue;
      }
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
  double heights = 0.0;
  for (auto _ : _state) {
    btDefaultCollisionConfiguration configuration;
    configuration.setConvexConvexMultipointIterations();
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
    std::vector<btBoxShape*> shapes;
    std::vector<btRigidBody*> bodies, falling;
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
      body->setSleepingThresholds(box.mass == 0.0f ? 0.2f : 0.1f, box.mass == 0.0f ? 0.2f : 0.1f);
      world.addRigidBody(body);
      shapes.push_back(shape);
      bodies.push_back(body);
      if (box.mass != 0.0f) falling.push_back(body);
    }
    for (int i = 0; i < k_steps; ++i) world.stepSimulation(k_step, 0);
    heights = 0.0;
    for (btRigidBody* body : falling) heights += body->getWorldTransform().getOrigin().y();
    for (btRigidBody* body : bodies) {
      world.removeRigidBody(body);
      delete body;
    }
    for (btBoxShape* shape : shapes) delete shape;
  }
  Report(_state, heights);
}

BENCHMARK(BM_PhysicsLayer)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BulletDirect)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
