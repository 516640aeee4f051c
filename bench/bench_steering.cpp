// Steering per call: the rocket's set-up (an arbitrator holding one pursuit of a managed target) for 10,000
// vehicles, the nearest-point query of a 1,000-point pathway, and the gradient noise alone and summed over three
// octaves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/vector_functions.h"
#include "steering/arbitrator.h"
#include "steering/fractal_noise.h"
#include "steering/pathway.h"
#include "steering/pursuit_behavior.h"
#include "steering/steering_functions.h"
#include "steering/steering_vehicle.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"

namespace {

const class_id_t k_target = MakeClassId("btgt");
constexpr int k_vehicles = 10000;
constexpr int k_targets = 100;

// Built by the lambda on the first call and kept for the whole run, so every level_c made here
// shares one registry.
const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_target, {CreateGameObject<game_object_c>, 2});
    return r;
  }();
  return registry;
}

// Plain fields behind the steering interface: the getters hand out references into the object, so
// a caller sees whatever the benchmark last stored. The maximum speed is fixed at 80.
class vehicle_c : public steering_vehicle_c {
 public:
  const local_space_c& GetVehicleFrame() const override { return frame; }
  const vector3_c& GetVehicleVelocity() const override { return velocity; }
  float GetVehicleSpeed() const override { return speed; }
  const vector3_c& GetVehiclePosition() const override { return frame.position; }
  const euler_c& GetVehicleOrientation() const override { return orientation; }
  float GetVehicleMaxSpeed() const override { return 80.0f; }

  local_space_c frame;
  vector3_c velocity;
  float speed = 0.0f;
  // Keeps its default value here, because the benchmark describes a rocket's attitude through
  // frame alone.
  euler_c orientation;
};

// The rocket's second behaviour: present, never asked.
class seek_c : public steering_behavior_c {
 public:
  vector3_c Compute(const steering_vehicle_c& _vehicle) override { return SteerForSeek(vector3_c(), _vehicle); }
};

class level_c : public fixture_level_c {
 public:
  gom_c* GetObjectManager() override { return &objects; }
  gom_c objects{Classes()};
};

// Everything random is drawn before the timed loop, so an iteration is purely one Compute call for
// each of the 10,000 rockets.
void BM_RocketSteering(benchmark::State& _state) {
  recording_world_systems_c systems;
  level_c level;
  // The octree is made before any object is added, and its box holds every target, since they are
  // placed 500 units from the origin.
  level.objects.CreateOctree(vector3_c(-2000, -2000, -2000), vector3_c(2000, 2000, 2000), 4);
  // A fixed seed gives the same scene on every run of one build, so timings can be compared.
  std::mt19937 random(63);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), turn(-3.0f, 3.0f), range(50.0f, 750.0f);
  auto direction = [&] { return Normalized(vector3_c(unit(random), unit(random), unit(random))); };
  std::vector<game_object_c*> targets;
  game_object_desc_t desc;
  desc.class_id = k_target;
  for (int i = 0; i < k_targets; ++i) {
    // The cast holds because k_target is registered with the maker for game_object_c itself.
    auto* target = static_cast<game_object_c*>(level.objects.GetGameObject(level.objects.AddGameObject(desc, 0)));
    target->SetPosition(direction() * 500.0f);
    target->SetOrientation(euler_c(turn(random), turn(random) * 0.3f, 0.0f));
    target->SetVelocity(direction() * 20.0f);
    targets.push_back(target);
  }
  // Rockets at 60 of at most 80 units a second, 50 to 750 units from their targets, looking 3 s ahead at most:
  // about half of them have the look-ahead capped.
  std::vector<vehicle_c> vehicles(k_vehicles);
  std::vector<std::unique_ptr<arbitrator_c>> arbitrators;
  for (int i = 0; i < k_vehicles; ++i) {
    vehicle_c& v = vehicles[i];
    // Targets are shared in turn: rockets 0, 100, 200 and so on chase target 0, which makes 100
    // rockets to a target.
    game_object_c* target = targets[i % k_targets];
    // The heading and the offset from the target come from separate draws, so a rocket may face
    // towards its target, away from it or across.
    v.frame = local_space_c(vector3_c(0, 1, 0), direction(), target->GetPosition() + direction() * range(random));
    // Velocity and speed are stored separately and must agree: a unit forward times 60 has length
    // 60.
    v.velocity = v.frame.forward * 60.0f;
    v.speed = 60.0f;
    auto* pursuit = new pursuit_behavior_c(3.0f, new seek_c);
    pursuit->SetTarget(target);
    arbitrators.emplace_back(new arbitrator_c);
    arbitrators.back()->SetBehavior(0, pursuit, 1.0f);
  }
  for (auto _ : _state) {
    // Rockets and targets stay where they are between iterations, so each pass steers from the
    // same positions and velocities.
    for (int i = 0; i < k_vehicles; ++i) benchmark::DoNotOptimize(arbitrators[i]->Compute(vehicles[i]));
  }
  // The reported time is for a whole pass, while items per second counts single calls: a pass of 1
  // ms would be 100 ns a call.
  _state.SetItemsProcessed(_state.iterations() * k_vehicles);
}
BENCHMARK(BM_RocketSteering);

void BM_MapPointToPath(benchmark::State& _state) {
  std::vector<vector3_c> points;
  // A winding line along x from 0 to 9990; x grows by 10 at each point, so no two neighbours
  // coincide.
  for (int i = 0; i < 1000; ++i)
    points.emplace_back(float(i) * 10.0f, 20.0f * std::sin(float(i) * 0.1f), 30.0f * std::cos(float(i) * 0.07f));
  const polyline_pathway_c path(uint32_t(points.size()), points.data(), 0.75f, false);
  std::mt19937 random(9);
  // Queries spread up to 50 units to either side in y and z, wider than the path's own swing of 20
  // and 30, so they fall both near to it and well away.
  std::uniform_real_distribution<float> along(0.0f, 10000.0f), aside(-50.0f, 50.0f);
  std::vector<vector3_c> queries;
  for (int i = 0; i < 256; ++i) queries.emplace_back(along(random), aside(random), aside(random));
  size_t q = 0;
  for (auto _ : _state) {
    vector3_c tangent;
    float outside;
    // The mask wraps the index over the 256 prepared queries without a division, so their count
    // must stay a power of two.
    benchmark::DoNotOptimize(path.MapPointToPath(queries[q++ & 255], tangent, outside));
    benchmark::DoNotOptimize(outside);
  }
}
BENCHMARK(BM_MapPointToPath);

// The fixed seed gives both noise benchmarks the same arguments, so their times differ by the work
// of the noise functions and not by the input. The 1024 values match the mask 1023 used by the
// callers.
std::vector<float> NoiseArguments() {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> x(-100.0f, 100.0f);
  std::vector<float> values(1024);
  for (float& v : values) v = x(random);
  return values;
}

void BM_Noise1(benchmark::State& _state) {
  const std::vector<float> x = NoiseArguments();
  size_t i = 0;
  for (auto _ : _state) benchmark::DoNotOptimize(noise1(x[i++ & 1023]));
}
BENCHMARK(BM_Noise1);

void BM_FractalNoise3Octaves(benchmark::State& _state) {
  const std::vector<float> x = NoiseArguments();
  size_t i = 0;
  // Set beside BM_Noise1, this shows what summing adds to the cost of three single calls.
  for (auto _ : _state) benchmark::DoNotOptimize(FractalNoise(3, x[i++ & 1023]));
}
BENCHMARK(BM_FractalNoise3Octaves);

}  // namespace

BENCHMARK_MAIN();
