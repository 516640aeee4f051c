// The player's flight step alone, and a frame of 100 aircraft over a flat planet: the flight step, the sweep of
// their six default collision segments against the terrain, and their sound layers on the null sound system.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "flat_planet.h"
#include "aircraft/plane.h"
#include "aircraft/plane_user_flight.h"
#include "shell/testing/test_level.h"
#include "world/testing/recording_world_systems.h"

namespace {

// Times the player's flight step alone, then a frame in which 100 planes also do collision and
// sound work. Both benchmarks keep their own clock, move it on by 1/60 s per iteration and pass
// the same area limits to the step. In the frame, flight i drives plane i: the step moves the
// plane first, and the collision check and the sound update then work from its new state.
class bench_plane_c : public game_object_plane_c {
 public:
  void Prepare() {
    SetBoundingBox(bounding_box_c(vector3_c(-5, -2, -5), vector3_c(5, 2, 5)));
    AddDefaultCollisionSegments();
  }
};

// Without the log of every call.
class quiet_level_c : public test_level_c {
 public:
  float GetFrameTime() override { return frame_time; }
  float GetLevelTime() override { return level_time; }
};

const vector3_c k_area_min(-10000, -1000, -10000);
const vector3_c k_area_max(10000, 3000, 10000);

void BM_FlightStep(benchmark::State& _state) {
  bench_plane_c plane;
  plane_user_flight_c flight;
  flight.Reset(euler_c(), 0.0f);
  plane.SetPosition(vector3_c(0, 100, 0));
  float time = 0.0f;
  for (auto _ : _state) {
    time += 1.0f / 60.0f;
    flight.Step(plane, time, 0.1f, 0.05f, k_area_min, k_area_max);
    benchmark::DoNotOptimize(plane.GetPosition());
  }
}
BENCHMARK(BM_FlightStep);

void BM_HundredAircraftFrame(benchmark::State& _state) {
  recording_world_systems_c systems;
  systems.with_sound = false;
  quiet_level_c level;
  std::unique_ptr<geom_object_c> planet(FlatPlanet());
  level.planet = planet.get();
  level.frame_time = 1.0f / 60.0f;
  std::vector<std::unique_ptr<bench_plane_c>> planes;
  std::vector<plane_user_flight_c> flights(100);
  for (int i = 0; i < 100; ++i) {
    planes.emplace_back(new bench_plane_c);
    planes.back()->Prepare();
    // A ten by ten layout, 50 apart, each plane one unit higher than the one before: plane 37
    // starts at (350, 97, 150).
    planes.back()->SetPosition(vector3_c(float(i % 10) * 50.0f, 60.0f + float(i), float(i / 10) * 50.0f));
    flights[size_t(i)].Reset(euler_c(float(i) * 0.1f, 0.0f, 0.0f), 0.0f);
  }
  float time = 0.0f;
  for (auto _ : _state) {
    time += 1.0f / 60.0f;
    for (size_t i = 0; i < planes.size(); ++i) {
      flights[i].Step(*planes[i], time, 0.02f, 0.1f, k_area_min, k_area_max);
      planes[i]->CheckCollisionSegments(3, ~0u);
      // The first argument is the speed as a fraction of 70, so a speed of 35 gives 0.5.
      planes[i]->UpdateSoundLayers(planes[i]->GetSpeed() / 70.0f, 0, 0.0f);
    }
  }
  // The planet is declared after the level and so is destroyed first. Clearing the pointer keeps
  // the level from holding a freed object while it is torn down.
  level.planet = nullptr;
}
BENCHMARK(BM_HundredAircraftFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
