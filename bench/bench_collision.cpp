// A level's collision update: 1,000 moving and 9,000 static cubes of 12 triangles, filed in a uniform grid in place
// of the level's octree. The budget is 2 ms a frame. Before timing, a few frames check that the pairs the context
// records are those of a swept test over every pair.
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
#include "world/collision_space.h"
#include "world/game_object.h"
#include "z3k/bounding_box.h"

namespace {

constexpr int k_moving = 1000;
constexpr int k_static = 9000;
constexpr float k_world = 1000.0f;  // cubes lie in [0, k_world]^2 x [0, k_height]
constexpr float k_height = 40.0f;
constexpr float k_cell = 16.0f;
constexpr int k_cells = int(k_world / k_cell) + 2;
constexpr float k_frame = 1.0f / 60.0f;

class cube_c : public game_object_c {
 public:
  cube_c(uint32_t _serial, const vector3_c& _at, const vector3_c& _velocity)
      : velocity(_velocity), object(*new collision_object_c(this)) {
    object_init_t init;
    init.class_id = MakeClassId("mete");
    InitFromParams(&init);
    serial_number_ = int32_t(_serial);
    SetCollisionObject(&object);
    transform.SetIdentity();
    transform.MakeTranslation(_at);
  }
  ~cube_c() override {
    DestroyCollisionObject(GetCollisionObject());
    SetCollisionObject(nullptr);
  }
  void GetTransform(matrix4x3_c& _transform) const override { _transform = transform; }
  void OnCollide(game_object_c*) override {}

  void Move(float _dt) {
    for (int axis = 0; axis < 3; ++axis) {
      float& p = transform.m[3][axis];
      float& v = (&velocity.x)[axis];
      p += v * _dt;
      const float limit = axis == 1 ? k_height : k_world;
      if (p < 0 || p > limit) v = -v;
    }
  }

  vector3_c velocity;
  matrix4x3_c transform;
  collision_object_c& object;
  // The grid's bookkeeping: the cells filed under, and the stamp of the last query that met it.
  int cells[6] = {0, -1, 0, -1, 0, -1};
  uint32_t stamp = 0;
};

// Columns over x and z; every owner sits in each column its box meets.
class grid_c : public collision_space_c {
 public:
  grid_c() : columns_(size_t(k_cells) * k_cells) {}

  bool Update(game_object_c* _owner, const bounding_box_c& _box) override {
    cube_c* cube = static_cast<cube_c*>(_owner);
    int range[4];
    Range(_box, range);
    if (std::equal(range, range + 4, cube->cells)) return false;
    ForEach(cube->cells,
            [&](std::vector<cube_c*>& _column) { _column.erase(std::find(_column.begin(), _column.end(), cube)); });
    std::copy(range, range + 4, cube->cells);
    ForEach(cube->cells, [&](std::vector<cube_c*>& _column) { _column.push_back(cube); });
    return true;
  }

  int32_t Query(const bounding_box_c& _box, std::vector<game_object_c*>& _out, uint32_t* _visited) override {
    int range[4];
    Range(_box, range);
    ++stamp_;
    uint32_t visited = 0;
    ForEach(range, [&](std::vector<cube_c*>& _column) {
      ++visited;
      for (cube_c* cube : _column) {
        if (cube->stamp == stamp_ || !BoxesOverlap(cube->object.GetBox(), _box)) continue;
        cube->stamp = stamp_;
        _out.push_back(cube);
      }
    });
    if (_visited) *_visited = visited;
    return int32_t(_out.size());
  }

 private:
  static int Cell(float _v) { return std::clamp(int(std::floor(_v / k_cell)), 0, k_cells - 1); }
  static void Range(const bounding_box_c& _box, int (&_range)[4]) {
    _range[0] = Cell(_box.GetMin().x);
    _range[1] = Cell(_box.GetMax().x);
    _range[2] = Cell(_box.GetMin().z);
    _range[3] = Cell(_box.GetMax().z);
  }
  template <typename F>
  void ForEach(const int* _range, F _f) {
    for (int x = _range[0]; x <= _range[1]; ++x)
      for (int z = _range[2]; z <= _range[3]; ++z) _f(columns_[size_t(x) * k_cells + z]);
  }

  std::vector<std::vector<cube_c*>> columns_;
  uint32_t stamp_ = 0;
};

struct level_t {
  level_t() : context(&grid) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(0.0f, 1.0f), speed(-30.0f, 30.0f);
    for (int i = 0; i < k_moving + k_static; ++i) {
      const bool moving = i < k_moving;
      const vector3_c at(place(rng) * k_world, place(rng) * k_height, place(rng) * k_world);
      const vector3_c velocity = moving ? vector3_c(speed(rng), speed(rng) * 0.2f, speed(rng)) : vector3_c();
      cubes.push_back(std::make_unique<cube_c>(uint32_t(i + 1), at, velocity));
      cube_c& cube = *cubes.back();
      cube.object.SetModel(MakeCube());
      cube.object.SetStatic(!moving);
      context.AddObject(&cube.object);
      grid.Update(&cube, cube.object.GetBox());
    }
  }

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
    for (int i = 0; i < k_moving; ++i) cubes[size_t(i)]->Move(k_frame);
    context.Update(time);
  }

  // Every pair with a moving side whose swept test meets, from either moving side.
  std::set<uint64_t> BruteForcePairs() {
    std::set<uint64_t> pairs;
    collision_hit_t hit;
    for (int i = 0; i < k_moving; ++i) {
      collision_object_c& a = cubes[size_t(i)]->object;
      for (size_t j = 0; j < cubes.size(); ++j) {
        if (int(j) == i) continue;
        collision_object_c& b = cubes[j]->object;
        if (int(j) < k_moving && int(j) < i) continue;  // a moving pair is taken once, from its lower index
        const bool met = a.SweepTest(&b, &hit) || (int(j) < k_moving && b.SweepTest(&a, &hit));
        if (met) pairs.insert(CollisionPairKey(uint32_t(i + 1), uint32_t(j + 1)));
      }
    }
    return pairs;
  }

  grid_c grid;
  coldet_collision_context_c context;
  std::vector<std::unique_ptr<cube_c>> cubes;
  float time = 1.0f;
};

void BM_ContextUpdate(benchmark::State& _state) {
  RegisterGameClasses({});
  level_t level;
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
}
BENCHMARK(BM_ContextUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
