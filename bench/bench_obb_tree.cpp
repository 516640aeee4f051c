// Triangle trees: building, and colliding two overlapping meshes against testing every triangle pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "z3k/obb_tree.h"

namespace {

// A closed, slightly bumpy sphere of 2 * slices * (stacks - 1) triangles.
std::vector<obb_triangle_t> Sphere(int _stacks, int _slices, unsigned _seed) {
  // A fixed seed gives the same mesh on every run; another seed gives a different surface with the
  // same triangle count.
  std::mt19937 rng(_seed);
  std::uniform_real_distribution<float> bump(0.95f, 1.05f);
  const float pi = 3.14159265f;
  std::vector<std::vector<vector3_c>> rows;
  // The rows leave out both poles, which are added below as single points, so there are _stacks -
  // 1 of them.
  for (int a = 1; a < _stacks; ++a) {
    std::vector<vector3_c> row;
    float phi = pi * a / _stacks;
    for (int b = 0; b < _slices; ++b) {
      // Each vertex gets its own radius between 0.95 and 1.05, which makes the bumps.
      float theta = 2 * pi * b / _slices, r = bump(rng);
      row.emplace_back(r * std::sin(phi) * std::cos(theta), r * std::cos(phi), r * std::sin(phi) * std::sin(theta));
    }
    rows.push_back(row);
  }
  std::vector<obb_triangle_t> out;
  auto add = [&](const vector3_c& _a, const vector3_c& _b, const vector3_c& _c) {
    // The id is the triangle's index in the list, taken before it is added.
    out.push_back(obb_triangle_t{uint32_t(out.size()), _a, _b, _c});
  };
  const vector3_c top(0, 1, 0), bottom(0, -1, 0);
  for (int b = 0; b < _slices; ++b) {
    // The last slice joins back to the first, which closes the surface.
    int c = (b + 1) % _slices;
    add(top, rows.front()[c], rows.front()[b]);
    add(bottom, rows.back()[b], rows.back()[c]);
    // Two triangles for each cell between neighbouring rows. With the two pole triangles, a slice
    // has 2 * (_stacks - 1).
    for (size_t a = 0; a + 1 < rows.size(); ++a) {
      add(rows[a][b], rows[a][c], rows[a + 1][b]);
      add(rows[a][c], rows[a + 1][c], rows[a + 1][b]);
    }
  }
  return out;
}

// Triangles may be added only between BeginModel and EndModel; each one's own id is passed on.
void Build(obb_tree_model_c& _model, const std::vector<obb_triangle_t>& _triangles) {
  _model.BeginModel();
  for (const obb_triangle_t& t : _triangles) _model.AddTriangle(t.p1, t.p2, t.p3, t.id);
  _model.EndModel();
}

const float k_identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// A turn about z with cosine 0.8 and sine 0.6, about 37 degrees.
const float k_turn[3][3] = {{0.8f, -0.6f, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}};
const float k_origin[3] = {0, 0, 0};
// About 0.95 long, less than the two radii together, so the surfaces cross and there are contacts
// to find.
const float k_offset[3] = {0.9f, 0.3f, 0.1f};

// Stacks for about the asked number of triangles on a square-ish grid.
int StacksFor(int _triangles) { return int(std::sqrt(_triangles / 4.0)) + 1; }

void BM_Build(benchmark::State& _state) {
  // For 500 this gives 12 stacks and 24 slices, so 528 triangles; the counter reports the real
  // number.
  int stacks = StacksFor(int(_state.range(0)));
  std::vector<obb_triangle_t> mesh = Sphere(stacks, 2 * stacks, 1);
  for (auto _ : _state) {
    // The model lives for one pass, so freeing the tree is timed with building it.
    obb_tree_model_c model;
    Build(model, mesh);
    benchmark::DoNotOptimize(model.GetBoxes());
  }
  _state.counters["triangles"] = double(mesh.size());
}
BENCHMARK(BM_Build)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_Collide(benchmark::State& _state) {
  int stacks = StacksFor(int(_state.range(0)));
  std::vector<obb_triangle_t> a = Sphere(stacks, 2 * stacks, 1), b = Sphere(stacks, 2 * stacks, 2);
  obb_tree_model_c ma, mb;
  // Both trees are built before the loop; only the collision is timed.
  Build(ma, a);
  Build(mb, b);
  int mode = int(_state.range(1));
  for (auto _ : _state) CollideModels(k_identity, k_origin, &ma, k_turn, k_offset, &mb, mode);
  _state.counters["triangles"] = double(a.size());
  // Read after the loop, so these are the values left by the last call.
  _state.counters["contacts"] = obb_contact_count;
  _state.counters["box_tests"] = obb_box_tests;
}
BENCHMARK(BM_Collide)
    ->Args({500, OBB_ALL_CONTACTS})
    ->Args({5000, OBB_ALL_CONTACTS})
    ->Args({50000, OBB_ALL_CONTACTS})
    ->Args({5000, OBB_FIRST_CONTACT})
    ->Unit(benchmark::kMicrosecond);

// The peer: every pair through the same triangle test, the second mesh placed by hand.
void BM_EveryPair(benchmark::State& _state) {
  int stacks = StacksFor(int(_state.range(0)));
  std::vector<obb_triangle_t> a = Sphere(stacks, 2 * stacks, 1), b = Sphere(stacks, 2 * stacks, 2);
  // Applies k_turn and k_offset to the vertices in advance, so the test needs no transform. The
  // turn leaves z alone, so z is only shifted. The new point is complete before it replaces the
  // old one, so the second row still reads the old x.
  for (obb_triangle_t& t : b)
    for (vector3_c* p : {&t.p1, &t.p2, &t.p3})
      *p = vector3_c(k_turn[0][0] * p->x + k_turn[0][1] * p->y + k_offset[0],
                     k_turn[1][0] * p->x + k_turn[1][1] * p->y + k_offset[1], p->z + k_offset[2]);
  size_t contacts = 0;
  for (auto _ : _state) {
    // Reset on each pass, so the counter shows the contacts of one pass rather than their sum.
    contacts = 0;
    // The work grows with the square of the size: 528 triangles a side make 278,784 tests, and
    // 5,040 make about 25 million.
    for (const obb_triangle_t& s : a)
      for (const obb_triangle_t& t : b) contacts += TrianglesTouch(s.p1, s.p2, s.p3, t.p1, t.p2, t.p3);
  }
  _state.counters["triangles"] = double(a.size());
  _state.counters["contacts"] = double(contacts);
}
BENCHMARK(BM_EveryPair)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
