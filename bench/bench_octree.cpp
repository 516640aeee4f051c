// 10,000 game objects in a six-level octree asked for 1,000 boxes inside, across and outside the area, against a
// scan of every stored world box and against Bullet's dynamic-tree broadphase holding the same boxes; the octree
// asks each candidate for its world box, which the object keeps while it does not move. Also the cost of refiling
// after a small move. Argument 0: a level's objects; 1: the mix of the octree test.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "world/game_object.h"
#include "world/octree.h"

namespace {

constexpr int k_objects = 10000, k_boxes = 1000;

// A level: an 8 km cube of units, aircraft and buildings 2 to 80 m across, one in a hundred up to 800 m, asked
// with boxes of 10 m to 1 km. The mix: the octree test's objects, a tenth of them up to 1/12 of a 4 km area,
// which puts about 900 in the root, where every query that reaches it tests them one by one.
enum kind_e { k_level, k_mix };

struct scene_t {
  explicit scene_t(kind_e _kind)
      : area(_kind == k_level ? bounding_box_c(vector3_c(-4000, -1000, -4000), vector3_c(4000, 7000, 4000))
                              : bounding_box_c(vector3_c(-1000, -500, -2000), vector3_c(1000, 500, 2000))),
        tree(area, 6) {
    std::mt19937 random(54);
    auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
    const vector3_c lo = area.GetMin(), hi = area.GetMax(), r = area.GetSize();
    for (int i = 0; i < k_objects; ++i) {
      vector3_c half;
      if (_kind == k_level) {
        const float most = i % 100 == 0 ? 400.0f : 40.0f;
        half = vector3_c(uniform(1, most), uniform(1, most), uniform(1, most));
      } else {
        const float f = i % 10 == 0 ? 1.0f / 24 : 1.0f / 400;
        half = vector3_c(uniform(0, r.x * f), uniform(0, r.y * f), uniform(0, r.z * f));
      }
      objects.push_back(std::make_unique<game_object_c>());
      objects.back()->SetBoundingBox(bounding_box_c(half.Negated(), half));
      objects.back()->SetPosition(vector3_c(uniform(lo.x, hi.x), uniform(lo.y, hi.y), uniform(lo.z, hi.z)));
      tree.Insert(objects.back().get(), bounding_box_c());
      boxes.push_back(objects.back()->GetWorldBoundingBox());
    }
    // A fifth of the boxes reach out of the area or lie beyond it.
    for (int i = 0; i < k_boxes; ++i) {
      const vector3_c c =
          i % 5 == 0 ? vector3_c(uniform(lo.x - r.x / 4, hi.x + r.x / 4), uniform(lo.y - r.y / 4, hi.y + r.y / 4),
                                 uniform(lo.z - r.z / 4, hi.z + r.z / 4))
                     : vector3_c(uniform(lo.x, hi.x), uniform(lo.y, hi.y), uniform(lo.z, hi.z));
      const vector3_c h = _kind == k_level ? vector3_c(uniform(5, 500), uniform(5, 500), uniform(5, 500))
                                           : vector3_c(uniform(0, r.x / 8), uniform(0, r.y / 8), uniform(0, r.z / 8));
      queries.emplace_back(c - h, c + h);
    }
  }
  ~scene_t() {
    for (auto& o : objects) octree_c::Remove(o.get());
  }

  bounding_box_c area;
  octree_c tree;
  std::vector<std::unique_ptr<game_object_c>> objects;
  std::vector<bounding_box_c> boxes;
  std::vector<bounding_box_c> queries;
};

scene_t& Scene(int64_t _kind) {
  static scene_t level(k_level), mix(k_mix);
  return _kind == k_level ? level : mix;
}

btVector3 Bt(const vector3_c& _v) { return btVector3(_v.x, _v.y, _v.z); }

// Every query box through _query(box, out), out emptied before each.
template <class F>
void RunQueries(benchmark::State& _state, const scene_t& _scene, F _query) {
  std::vector<game_object_c*> out;
  size_t found = 0;
  for (auto _ : _state) {
    found = 0;
    for (const bounding_box_c& q : _scene.queries) {
      out.clear();
      _query(q, out);
      found += out.size();
    }
    benchmark::DoNotOptimize(out.data());
  }
  _state.counters["found"] = double(found);
  _state.SetItemsProcessed(_state.iterations() * k_boxes);
}

void BM_OctreeQuery(benchmark::State& _state) {
  scene_t& s = Scene(_state.range(0));
  RunQueries(_state, s,
             [&s](const bounding_box_c& _q, std::vector<game_object_c*>& _out) { s.tree.Query(_q, _out, nullptr); });
}
BENCHMARK(BM_OctreeQuery)->Arg(k_level)->Arg(k_mix)->Unit(benchmark::kMicrosecond);

void BM_BruteForceQuery(benchmark::State& _state) {
  scene_t& s = Scene(_state.range(0));
  RunQueries(_state, s, [&s](const bounding_box_c& _q, std::vector<game_object_c*>& _out) {
    const vector3_c &b0 = _q.GetMin(), &b1 = _q.GetMax();
    for (size_t i = 0; i < s.boxes.size(); ++i) {
      const vector3_c &a0 = s.boxes[i].GetMin(), &a1 = s.boxes[i].GetMax();
      if (!(a1.x < b0.x || a0.x > b1.x || a1.y < b0.y || a0.y > b1.y || a1.z < b0.z || a0.z > b1.z))
        _out.push_back(s.objects[i].get());
    }
  });
}
BENCHMARK(BM_BruteForceQuery)->Arg(k_level)->Arg(k_mix)->Unit(benchmark::kMicrosecond);

struct collect_t : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* _proxy) override {
    out->push_back(static_cast<game_object_c*>(_proxy->m_clientObject));
    return true;
  }
  std::vector<game_object_c*>* out = nullptr;
};

void BM_BulletDbvtQuery(benchmark::State& _state) {
  scene_t& s = Scene(_state.range(0));
  btDbvtBroadphase broadphase;
  for (size_t i = 0; i < s.boxes.size(); ++i)
    broadphase.createProxy(Bt(s.boxes[i].GetMin()), Bt(s.boxes[i].GetMax()), 0, s.objects[i].get(), 1, 1, nullptr);
  broadphase.optimize();
  collect_t collect;
  RunQueries(_state, s, [&](const bounding_box_c& _q, std::vector<game_object_c*>& _out) {
    collect.out = &_out;
    broadphase.aabbTest(Bt(_q.GetMin()), Bt(_q.GetMax()), collect);
  });
}
BENCHMARK(BM_BulletDbvtQuery)->Arg(k_level)->Arg(k_mix)->Unit(benchmark::kMicrosecond);

// Every object moved by a small step, back and forth, and refiled.
void BM_OctreeUpdate(benchmark::State& _state) {
  scene_t& s = Scene(_state.range(0));
  float step = 0.5f;
  for (auto _ : _state) {
    for (auto& o : s.objects) {
      o->SetPosition(o->GetPosition() + vector3_c(step, 0.0f, step));
      s.tree.Update(o.get(), bounding_box_c());
    }
    step = -step;
  }
  _state.SetItemsProcessed(_state.iterations() * k_objects);
}
BENCHMARK(BM_OctreeUpdate)->Arg(k_level)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
