// Area damage in a level of 10,000 filed objects of which 200 stand inside the explosion; every hit goes through
// the object's virtual damage call.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/testing/fixture_level.h"

namespace {

// Times repeated blasts at one fixed point in an octree full of objects. The setup puts the first
// 200 objects inside the blast radius and the rest well outside it, then files them all; the timed
// loop only calls ApplyAreaDamage. Objects add up the damage they take, which afterwards gives the
// number that were reached.
constexpr int k_objects = 10000, k_in_range = 200;
constexpr float k_radius = 100.0f;

class counting_object_c : public game_object_c {
 public:
  // Only sums the damage, so repeated blasts leave the objects in place and each iteration meets
  // the same population.
  void ApplyDamage(const vector3_c&, float _damage, game_object_c*, const hit_desc_t&) override { taken += _damage; }
  float taken = 0.0f;
};

class bench_level_c : public fixture_level_c {
 public:
  bench_level_c() { manager.CreateOctree(vector3_c(-4000, -1000, -4000), vector3_c(4000, 7000, 4000), 6); }
  gom_c* GetObjectManager() override { return &manager; }
  gom_c manager;
};

void BM_ApplyAreaDamage(benchmark::State& _state) {
  bench_level_c level;
  std::mt19937 random(56);
  auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  const vector3_c centre(0, 3000, 0);
  std::vector<std::unique_ptr<counting_object_c>> objects;
  for (int i = 0; i < k_objects; ++i) {
    vector3_c p;
    if (i < k_in_range) {
      // Inside the sphere: a random direction, a distance below the radius.
      vector3_c d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
      d.Normalize();
      p = centre + d * uniform(0.0f, k_radius * 0.99f);
    } else {
      // Draws again until the position is at least 300 from the centre. A box has a half side
      // below 20, so its corners reach about 35 at most and stay clear of the sphere of radius
      // 100.
      do p = vector3_c(uniform(-4000, 4000), uniform(-1000, 7000), uniform(-4000, 4000));
      while ((p - centre).Length() < 3.0f * k_radius);
    }
    objects.push_back(std::make_unique<counting_object_c>());
    const float half = uniform(1.0f, 20.0f);
    objects.back()->SetBoundingBox(bounding_box_c(vector3_c(-half, -half, -half), vector3_c(half, half, half)));
    objects.back()->SetPosition(p);
    level.manager.GetOctree()->Insert(objects.back().get(), bounding_box_c());
  }
  const std::vector<game_object_c*> spare;
  for (auto _ : _state) ApplyAreaDamage(centre, nullptr, k_radius, 10.0f, spare);
  int hit = 0;
  // Counts objects rather than blows, so the number of iterations does not inflate it.
  for (auto& object : objects) hit += object->taken > 0.0f;
  _state.counters["hit"] = float(hit);
  // Unfiles the objects while they and the tree both exist: objects is declared after level and is
  // therefore destroyed first.
  for (auto& object : objects) octree_c::Remove(object.get());
}
BENCHMARK(BM_ApplyAreaDamage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
