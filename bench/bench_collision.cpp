// A level's collision update over the level's octree, as the playing state runs it (six levels over the game
// area): 1,000 moving and 9,000 static cubes of 12 triangles in a 1 km square, the budget 2 ms a frame. The growth
// rows keep that density from 250 to 4,000 moving cubes: the square grows with the count. Before timing, a few
// frames check that the pairs the context records are those of a swept test over every pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "world/class_registry.h"
#include "world/coldet_collision_model.h"
#include "world/collision_context.h"
#include "world/collision_object.h"
#include "world/game_object.h"
#include "world/octree.h"
#include "z3k/bounding_box.h"

namespace {

constexpr int k_static_per_moving = 9;
constexpr float k_world_of_1000 = 1000.0f;  // cubes lie in [0, world]^2 x [0, k_height]
constexpr float k_height = 40.0f;
constexpr float k_frame = 1.0f / 60.0f;
// The playing state's octree depth.
constexpr uint32_t k_octree_depth = 6;

class cube_c : public game_object_c {
 public:
  cube_c(uint32_t _serial, const vector3_c& _at, const vector3_c& _velocity, float _world)
      : velocity(_velocity), object(*new collision_object_c(this)), world(_world) {
    object_init_t init;
    init.class_id = MakeClassId("mete");
    InitFromParams(&init);
    serial_number_ = int32_t(_serial);
    SetCollisionObject(&object);
    SetBoundingBox(bounding_box_c(vector3_c(-1.0f, -1.0f, -1.0f), vector3_c(1.0f, 1.0f, 1.0f)));
    SetPosition(_at);
  }
  ~cube_c() override {
    octree_c::Remove(this);
    DestroyCollisionObject(GetCollisionObject());
    SetCollisionObject(nullptr);
  }
  void OnCollide(game_object_c*) override {}

  void Move(float _dt) {
    vector3_c p = GetPosition();
    for (int axis = 0; axis < 3; ++axis) {
      float& c = (&p.x)[axis];
      float& v = (&velocity.x)[axis];
      c += v * _dt;
      const float limit = axis == 1 ? k_height : world;
      if (c < 0 || c > limit) v = -v;
    }
    SetPosition(p);
  }

  vector3_c velocity;
  collision_object_c& object;
  float world;
};

// The game area around the cubes, as high as it is wide: the octree halves every axis alike.
bounding_box_c GameArea(float _world) {
  const float side = _world + 32.0f, low = (k_height - side) * 0.5f;
  return bounding_box_c(vector3_c(-16.0f, low, -16.0f), vector3_c(_world + 16.0f, low + side, _world + 16.0f));
}

struct level_t {
  explicit level_t(int _moving)
      : moving(_moving),
        world(k_world_of_1000 * std::sqrt(float(_moving) / 1000.0f)),
        octree(GameArea(world), k_octree_depth),
        context(&octree) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(0.0f, 1.0f), speed(-30.0f, 30.0f);
    for (int i = 0; i < moving * (1 + k_static_per_moving); ++i) {
      const bool moves = i < moving;
      const vector3_c at(place(rng) * world, place(rng) * k_height, place(rng) * world);
      const vector3_c velocity = moves ? vector3_c(speed(rng), speed(rng) * 0.2f, speed(rng)) : vector3_c();
      cubes.push_back(std::make_unique<cube_c>(uint32_t(i + 1), at, velocity, world));
      cube_c& cube = *cubes.back();
      cube.object.SetModel(MakeCube());
      cube.object.SetStatic(!moves);
      context.AddObject(&cube.object);
      octree.Insert(&cube, cube.object.GetBox());
    }
  }
  // The cubes leave the octree and the context before either goes.
  ~level_t() { cubes.clear(); }

  coldet_collision_model_c* MakeCube() {
    auto* model = new coldet_collision_model_c(&context);
    for (int i = 0; i < 8; ++i)
      model->AddVertex(vector3_c(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
      model->AddTriangle(f[0], f[1], f[2]);
      model->AddTriangle(f[0], f[2], f[3]);
    }
    return model;
  }

  void Frame() {
    time += k_frame;
    for (int i = 0; i < moving; ++i) cubes[size_t(i)]->Move(k_frame);
    context.Update(time);
  }

  // Every pair with a moving side whose swept test meets, from either moving side. A test needs the two swept boxes
  // to meet, so only pairs that overlap along x are tried: the cubes sorted by the low x of their boxes.
  std::set<uint64_t> BruteForcePairs() {
    std::vector<int> order(cubes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    const auto low_x = [&](int _i) { return cubes[size_t(_i)]->object.GetBox().GetMin().x; };
    std::sort(order.begin(), order.end(), [&](int _a, int _b) { return low_x(_a) < low_x(_b); });
    std::set<uint64_t> pairs;
    collision_hit_t hit;
    for (size_t u = 0; u < order.size(); ++u) {
      const int i = order[u];
      const float high_x = cubes[size_t(i)]->object.GetBox().GetMax().x;
      for (size_t w = u + 1; w < order.size() && low_x(order[w]) <= high_x; ++w) {
        const int j = order[w];
        if (i >= moving && j >= moving) continue;
        collision_object_c& a = cubes[size_t(i)]->object;
        collision_object_c& b = cubes[size_t(j)]->object;
        const bool met = (i < moving && a.SweepTest(&b, &hit)) || (j < moving && b.SweepTest(&a, &hit));
        if (met) pairs.insert(CollisionPairKey(uint32_t(i + 1), uint32_t(j + 1)));
      }
    }
    return pairs;
  }

  int moving;
  float world;
  octree_c octree;
  coldet_collision_context_c context;
  std::vector<std::unique_ptr<cube_c>> cubes;
  float time = 1.0f;
};

void BM_ContextUpdate(benchmark::State& _state) {
  RegisterGameClasses({});
  level_t level(int(_state.range(0)));
  size_t checked_pairs = 0;
  for (int frame = 0; frame < 5; ++frame) {
    level.Frame();
    std::set<uint64_t> recorded;
    for (const auto& entry : level.context.GetCollisions()) recorded.insert(entry.first);
    if (recorded != level.BruteForcePairs()) {
      std::fprintf(stderr, "frame %d: the context's pairs differ from the brute force\n", frame);
      std::abort();
    }
    checked_pairs += recorded.size();
  }
  size_t pairs = 0;
  for (auto _ : _state) {
    level.Frame();
    pairs += level.context.GetCollisions().size();
  }
  _state.counters["pairs_per_frame"] = double(pairs) / double(_state.iterations());
  _state.counters["checked_pairs"] = double(checked_pairs);
  _state.counters["avg_candidates"] = level.context.GetStatistic(1);
  _state.counters["avg_nodes"] = level.context.GetStatistic(3);
}
// Argument: the moving cubes; the 1,000 row is the level of the budget.
BENCHMARK(BM_ContextUpdate)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
