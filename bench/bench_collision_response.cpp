// The resolution pass over 1,000 contacts whose objects already separate: one pass of approach tests, no response.
// The budget is 0.5 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "world/collision_context.h"
#include "world/collision_object.h"
#include "world/collision_space.h"
#include "world/collision_system.h"
#include "world/game_object.h"

namespace {

constexpr int k_contacts = 1000;

// The collision object is a member, so its address holds as long as the mover stays put; the
// benchmark keeps each mover behind a unique_ptr because the contacts store that address.
class mover_c : public game_object_c {
 public:
  mover_c(uint32_t _serial, const vector3_c& _velocity) : object(this) {
    serial_number_ = int32_t(_serial);
    velocity_ = _velocity;
  }
  collision_object_c object;
};

// Accepts every update and finds no neighbours, which keeps the cost of a real space out of the
// timing.
class empty_space_c : public collision_space_c {
 public:
  bool Update(game_object_c*, const bounding_box_c&) override { return true; }
  int32_t Query(const bounding_box_c&, std::vector<game_object_c*>&, uint32_t*) override { return 0; }
};

void BM_ResolveSeparating(benchmark::State& _state) {
  empty_space_c space;
  collision_system_c system(&space);
  std::vector<std::unique_ptr<mover_c>> movers;
  for (int i = 0; i < k_contacts; ++i) {
    // The first moves along -z, which is also its contact normal below, and the second along +z,
    // so the gap grows by 2 a second.
    movers.push_back(std::make_unique<mover_c>(2 * i, vector3_c(0, 0, -1)));
    movers.push_back(std::make_unique<mover_c>(2 * i + 1, vector3_c(0, 0, 1)));
    collision_hit_t hit;
    hit.first = &movers[2 * i]->object;
    hit.second = &movers[2 * i + 1]->object;
    hit.point = vector3_c(float(i), 0, 0);
    hit.first_normal = vector3_c(0, 0, -1);
    system.GetContext()->AddCollision(hit, 2 * i, 2 * i + 1);
  }
  // Each contact has its own pair of serials, 2i and 2i + 1, so all 1,000 should be held
  // separately.
  if (system.GetContext()->GetCollisions().size() != size_t(k_contacts)) _state.SkipWithError("contacts not recorded");
  for (auto _ : _state) {
    system.ResolveCollisions();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResolveSeparating)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
