// The exact ray test of a geometry object (its triangle tree), the walk over every triangle that the tree answers
// for, and Bullet's bounding-volume tree of the same triangles (btBvhTriangleMeshShape), on the same 10,000 rays at
// spheres of 10,000 and 100,000 triangles.
#include <benchmark/benchmark.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/testing/row_sphere.h"

namespace {

constexpr int k_rays = 10000;

struct scene_t {
  std::unique_ptr<geom_object_c> object;
  const mesh_data_c* data = nullptr;
  std::vector<ray_t> rays;

  explicit scene_t(int _stacks) {
    object = std::make_unique<geom_object_c>("sphere", nullptr);
    geometry_def_c geometry("sphere");
    geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
    mesh_data_c* part = RowSphere(_stacks, _stacks * 5 / 4);
    data = part;
    geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
    object->AddMesh(new mesh_c("sphere", geometry, nullptr, false, false));
    object->UpdateTransform();
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const auto on_sphere = [&]() { return vector3_c(normal(rng), normal(rng), normal(rng)).Normalized(); };
    for (int i = 0; i < k_rays; ++i) {
      const vector3_c origin = on_sphere() * 30.0f;
      const vector3_c target = on_sphere() * (12.0f * uniform(rng));
      rays.emplace_back(origin, (target - origin).Normalized());
    }
  }
};

// 63 stacks give 9,954 triangles, 200 stacks 100,000.
const scene_t& Scene(int _stacks) {
  static std::map<int, std::unique_ptr<scene_t>> scenes;
  std::unique_ptr<scene_t>& scene = scenes[_stacks];
  if (!scene) {
    scene = std::make_unique<scene_t>(_stacks);
    // The tree is built on the first exact test; the timing is of the tests.
    hit_t hit;
    scene->object->RayTest(hit, scene->rays[0], false, true, FLT_MAX);
  }
  return *scene;
}

void BM_GeomObjectExactRayTest(benchmark::State& _state) {
  const scene_t& scene = Scene(int(_state.range(0)));
  int hits = 0;
  for (auto _ : _state) {
    hits = 0;
    for (const ray_t& ray : scene.rays) {
      hit_t hit;
      hits += scene.object->RayTest(hit, ray, false, true, FLT_MAX);
      benchmark::DoNotOptimize(hit.distance);
    }
  }
  _state.counters["triangles"] = double(scene.data->GetPrimitiveCount(3));
  _state.counters["hits"] = hits;
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_rays);
}
BENCHMARK(BM_GeomObjectExactRayTest)->Arg(63)->Arg(200)->Unit(benchmark::kMillisecond);

// Loading the sphere's object from its record (arguments stacks, 0), and the same with the ray trees that a load
// for drawing builds (stacks, 1): the difference is what the load pays so that the first ray does not.
void BM_GeomObjectLoad(benchmark::State& _state) {
  const scene_t& scene = Scene(int(_state.range(0)));
  ofs_file_c record;
  scene.object->Save(record);
  for (auto _ : _state) {
    ifs_file_c in(record.GetData(), record.GetSize());
    std::unique_ptr<geom_object_c> loaded(geom_object_c::Load(in, nullptr));
    if (_state.range(1)) loaded->BuildRayTrees();
    benchmark::DoNotOptimize(loaded.get());
    _state.PauseTiming();
    loaded.reset();
    _state.ResumeTiming();
  }
  _state.counters["triangles"] = double(scene.data->GetPrimitiveCount(3));
}
BENCHMARK(BM_GeomObjectLoad)
    ->Args({63, 0})
    ->Args({63, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond);

// Every triangle in walk order, in the object's space (the object sits at the origin unscaled).
void BM_TriangleWalk(benchmark::State& _state) {
  const scene_t& scene = Scene(int(_state.range(0)));
  int hits = 0;
  for (auto _ : _state) {
    hits = 0;
    for (const ray_t& ray : scene.rays) {
      float distance = FLT_MAX;
      uint32_t corners[3];
      hits += IntersectMeshData(&distance, nullptr, corners, *scene.data, ray, nullptr, 0, 0);
      benchmark::DoNotOptimize(distance);
    }
  }
  _state.counters["triangles"] = double(scene.data->GetPrimitiveCount(3));
  _state.counters["hits"] = hits;
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_rays);
}
BENCHMARK(BM_TriangleWalk)->Arg(63)->Arg(200)->Unit(benchmark::kMillisecond);

// The nearest hit: each report shortens the ray to it.
struct nearest_callback_t : btTriangleRaycastCallback {
  nearest_callback_t(const btVector3& _from, const btVector3& _to)
      : btTriangleRaycastCallback(_from, _to, kF_FilterBackfaces) {}
  btScalar reportHit(const btVector3&, btScalar _fraction, int, int _triangle) override {
    nearest = _fraction;
    triangle = _triangle;
    return _fraction;
  }
  btScalar nearest = 1;
  int triangle = -1;
};

void BM_BulletBvhRaycast(benchmark::State& _state) {
  const scene_t& scene = Scene(int(_state.range(0)));
  const mesh_data_c& data = *scene.data;
  std::vector<int> indices(data.indices.begin(), data.indices.end());
  btTriangleIndexVertexArray array(int(indices.size() / 3), indices.data(), 3 * sizeof(int), int(data.points.size()),
                                   const_cast<float*>(&data.points[0].x), sizeof(vector3_c));
  btBvhTriangleMeshShape shape(&array, true);
  const float reach = 100.0f;
  int hits = 0;
  for (auto _ : _state) {
    hits = 0;
    for (const ray_t& ray : scene.rays) {
      const vector3_c to = ray.origin + ray.direction * reach;
      const btVector3 from_b(ray.origin.x, ray.origin.y, ray.origin.z), to_b(to.x, to.y, to.z);
      nearest_callback_t callback(from_b, to_b);
      shape.performRaycast(&callback, from_b, to_b);
      hits += callback.triangle >= 0;
      benchmark::DoNotOptimize(callback.nearest);
    }
  }
  _state.counters["triangles"] = double(indices.size() / 3);
  _state.counters["hits"] = hits;
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_rays);
}
BENCHMARK(BM_BulletBvhRaycast)->Arg(63)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
