// Building the shadow volume of a closed 50,000-triangle mesh, and, for scale, the pair-by-pair edge search over
// the same triangles that the grid search replaces (run once: it is quadratic).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// A closed torus of 2 * rings * sides triangles; neighbouring triangles share vertices by index, so every edge has
// exactly one partner running the other way.
mesh_data_c* Torus(int _rings, int _sides) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  const double pi = 3.14159265358979;
  for (int r = 0; r < _rings; ++r) {
    const double u = 2 * pi * r / _rings;
    for (int s = 0; s < _sides; ++s) {
      const double v = 2 * pi * s / _sides;
      const double w = 10 + 3 * std::cos(v);
      data->points.emplace_back(float(w * std::cos(u)), float(3 * std::sin(v)), float(w * std::sin(u)));
    }
  }
  const auto at = [&](int _r, int _s) { return uint32_t((_r % _rings) * _sides + _s % _sides); };
  for (int r = 0; r < _rings; ++r) {
    for (int s = 0; s < _sides; ++s) {
      data->indices.insert(data->indices.end(), {at(r, s), at(r + 1, s), at(r, s + 1)});
      data->indices.insert(data->indices.end(), {at(r + 1, s), at(r + 1, s + 1), at(r, s + 1)});
    }
  }
  return data;
}

std::unique_ptr<geom_object_c> Caster() {
  auto object = std::make_unique<geom_object_c>("torus", nullptr);
  geometry_def_c geometry("torus");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(Torus(200, 125)));
  object->AddMesh(new mesh_c("torus", geometry, nullptr, false, false));
  object->SetFlags(k_render_shadow);
  return object;
}

void BM_BuildShadowVolume(benchmark::State& _state) {
  std::unique_ptr<geom_object_c> object = Caster();
  for (auto _ : _state) {
    object->SetFlags(k_geom_dirty_shadow);
    object->BuildShadowVolume();
  }
  const mesh_data_c& volume = *object->GetShadowMesh()->GetGeometryDef().parts[0];
  _state.counters["triangles"] = double(volume.points.size() / 3);
  _state.counters["quads"] = double((volume.indices.size() - volume.points.size()) / 6);
}
BENCHMARK(BM_BuildShadowVolume)->Unit(benchmark::kMillisecond);

// Every triangle pair i < j and their nine edge pairs, on the volume's private points.
void BM_PairByPairEdgeSearch(benchmark::State& _state) {
  std::unique_ptr<geom_object_c> object = Caster();
  object->BuildShadowVolume();
  const mesh_data_c& volume = *object->GetShadowMesh()->GetGeometryDef().parts[0];
  const std::vector<vector3_c>& points = volume.points;
  const uint32_t n = uint32_t(points.size() / 3);
  std::vector<uint32_t> quads;
  for (auto _ : _state) {
    quads.clear();
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = i + 1; j < n; ++j)
        for (uint32_t k = 0; k < 3; ++k)
          for (uint32_t l = 0; l < 3; ++l) {
            const uint32_t p0 = 3 * i + k, p1 = 3 * i + (k + 1) % 3, q0 = 3 * j + l, q1 = 3 * j + (l + 1) % 3;
            if (points[q1] == points[p0] && points[q0] == points[p1])
              quads.insert(quads.end(), {p1, p0, q0, q1, q0, p0});
          }
  }
  const bool same = std::equal(quads.begin(), quads.end(), volume.indices.begin() + points.size()) &&
                    quads.size() == volume.indices.size() - points.size();
  _state.counters["quads"] = double(quads.size() / 6);
  _state.counters["same_as_grid"] = same ? 1 : 0;
}
BENCHMARK(BM_PairByPairEdgeSearch)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
