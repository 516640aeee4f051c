// Twenty ragdolls falling onto a ground box, each dropped anew every second: one physics step of the level's
// simulator with every ragdoll's bones following its bodies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_scratch.h"
#include "core/ofs_file.h"
#include "physics/tokamak.h"
#include "units/ragdoll.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"

namespace {

constexpr int k_ragdolls = 20;
constexpr int k_steps_per_drop = 60;

const std::string& RagdollFile() {
  static const std::string path = [] {
    const std::string name = bench_scratch::Path("ragdoll.z3k");
    aggregate_c model("ragdoll", nullptr);
    auto* body = new geom_object_c("robot", nullptr);
    for (const char* bone : ragdoll_c::k_bone_names) body->AddBone(new bone_c(bone));
    model.AddObject(body);
    ofs_file_c file(name.c_str());
    model.Save(file);
    file.Close();
    return name;
  }();
  return path;
}

struct scene_t {
  scene_t() {
    level.frame_time = 1.0f / 60.0f;
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = k_ragdolls * ragdoll_c::k_part_count;
    sizes.geometriesCount = sizes.rigidBodiesCount + 1;
    sizes.constraintsCount = k_ragdolls * ragdoll_c::k_joint_count;
    simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
    level.simulator = simulator;
    neAnimatedBody* ground = simulator->CreateAnimatedBody();
    ground->AddGeometry()->SetBoxSize(400.0f, 2.0f, 400.0f);
    ground->UpdateBoundingInfo();
    ground->SetPos({0.0f, -1.0f, 0.0f});
  }
  ~scene_t() {
    Clear();
    neSimulator::DestroySimulator(simulator);
  }
  void Drop() {
    Clear();
    for (int i = 0; i < k_ragdolls; ++i) {
      ragdolls[i] = std::make_unique<ragdoll_c>();
      const vector3_c at(float(i % 5) * 3.0f, 1.0f + 0.3f * float(i % 3), float(i / 5) * 3.0f);
      ragdolls[i]->Build(RagdollFile().c_str(), "robot", at, euler_c(0.4f * float(i), 0.0f, 0.0f));
      neV3 v = ragdolls[i]->GetBody(i % 3)->GetVelocity();
      v.x += 2.0f;
      ragdolls[i]->GetBody(i % 3)->SetVelocity(v);
    }
  }
  void Clear() {
    for (auto& ragdoll : ragdolls) {
      if (!ragdoll) continue;
      // The bodies go with a fresh simulator step below; the model was the level's to delete.
      for (int part = 0; part < ragdoll_c::k_part_count; ++part) simulator->FreeRigidBody(ragdoll->GetBody(part));
      delete ragdoll->GetVisualObject();
      ragdoll.reset();
    }
  }

  recording_world_systems_c systems;
  fixture_level_c level;
  neSimulator* simulator = nullptr;
  std::unique_ptr<ragdoll_c> ragdolls[k_ragdolls];
};

void BM_FallingRagdollsStep(benchmark::State& _state) {
  scene_t scene;
  int step = 0;
  for (auto _ : _state) {
    if (step++ % k_steps_per_drop == 0) {
      _state.PauseTiming();
      scene.Drop();
      _state.ResumeTiming();
    }
    scene.simulator->Advance(scene.level.frame_time);
    for (auto& ragdoll : scene.ragdolls) ragdoll->Update();
  }
  _state.counters["ragdolls"] = k_ragdolls;
}
BENCHMARK(BM_FallingRagdollsStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
