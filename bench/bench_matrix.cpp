// Matrix products, inverse and point transforms on the SSE path, against glm in the same run.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/cpu_dispatch.h"
#include "core/euler.h"
#include "core/matrix.h"

namespace {

constexpr int k_points = 1000000;

// Row 3 holds the translation, as our products take row vectors. Stretching one element leaves the
// upper 3x3 part no pure rotation, so its transpose is not its inverse and the inverse benchmarks
// get a general case. The seed changes just the first angle: 0.3 for seed 1, 0.6 for seed 2.
matrix4x4_c SomeMatrix(float _seed) {
  matrix4x4_c m(euler_c(0.3f * _seed, 0.5f, 0.7f));
  m.m[0][0] *= 1.5f;
  m.m[3][0] = 2;
  m.m[3][1] = -1;
  m.m[3][2] = 4;
  return m;
}

// glm indexes the column first, so our row i becomes glm's column i. The translation in our row 3
// thus lands in glm's column 3, where its column-vector products expect it.
glm::mat4 ToGlm(const matrix4x4_c& _m) {
  glm::mat4 g;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) g[i][j] = _m.m[i][j];
  return g;
}

// The same transform as SomeMatrix(1) without its fourth column, which is 0, 0, 0, 1 for a
// rotation with a translation. The glm benchmark can therefore use the 4x4 form and still be
// compared with this one.
matrix4x3_c SomeTransform() {
  const matrix4x4_c w = SomeMatrix(1);
  matrix4x3_c m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = w.m[i][j];
  return m;
}

// The fixed seed gives each benchmark the same points, which makes their times comparable and lets
// the glm results be checked against ours.
std::vector<vector3_c> Points() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-100, 100);
  std::vector<vector3_c> p(k_points);
  for (auto& v : p) v = vector3_c(u(rng), u(rng), u(rng));
  return p;
}

// Called before the timed loop by each benchmark of our own code, so that the figures do not
// depend on which path was selected before.
void UseSse() { ForceMathPath(math_path_e::sse); }

// The run fails unless every point has the bytes of the table's single product (slot 2).
void CheckAgainstTable(benchmark::State& _state, const std::vector<vector3_c>& _in, const std::vector<vector3_c>& _out,
                       const matrix4x3_c& _m) {
  // The comparison is of bytes, with no tolerance: a last-bit rounding difference or -0 against +0
  // fails the run. A change to the order of operations in one of the variants therefore shows up
  // here. The callers run it after their timed loop, so it costs them no measured time.
  std::vector<vector3_c> want(_in.size());
  for (size_t i = 0; i < _in.size(); ++i) g_matrix_dispatch.vector3_by_4x3(&want[i], &_in[i], &_m);
  if (std::memcmp(want.data(), _out.data(), want.size() * sizeof(vector3_c)) != 0)
    _state.SkipWithError("the points differ from the table's product");
}

void BM_Product4x4(benchmark::State& _state) {
  UseSse();
  matrix4x4_c a = SomeMatrix(1), b = SomeMatrix(2), r;
  for (auto _ : _state) {
    // Handing out the address makes the compiler assume that a may have changed, so it cannot
    // compute the product once and move it out of the loop. The call on r below forces the result
    // to be stored.
    benchmark::DoNotOptimize(&a);
    r.Multiply(a, b);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_Product4x4);

void BM_Product4x4_Glm(benchmark::State& _state) {
  glm::mat4 a = ToGlm(SomeMatrix(1)), b = ToGlm(SomeMatrix(2)), r;
  for (auto _ : _state) {
    benchmark::DoNotOptimize(&a);
    r = b * a;  // glm's column-vector product with the operands swapped is the same row-vector product
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_Product4x4_Glm);

void BM_Inverse4x4(benchmark::State& _state) {
  UseSse();
  matrix4x4_c a = SomeMatrix(1), r;
  for (auto _ : _state) {
    benchmark::DoNotOptimize(&a);
    // The source is the stretched matrix with a translation, the same one that glm::inverse gets
    // in the next benchmark.
    r.SetInverse(a);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_Inverse4x4);

void BM_Inverse4x4_Glm(benchmark::State& _state) {
  glm::mat4 a = ToGlm(SomeMatrix(1)), r;
  for (auto _ : _state) {
    benchmark::DoNotOptimize(&a);
    r = glm::inverse(a);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_Inverse4x4_Glm);

// 1M points through a 4x3 transform (rotation, then translation).
void BM_TransformPoints(benchmark::State& _state) {
  UseSse();
  std::vector<vector3_c> in = Points(), out(k_points);
  const matrix4x3_c m = SomeTransform();
  for (auto _ : _state) {
    // The operator returns its product by value and the assignment stores it; the variants below
    // differ from this loop just in how they reach the same bytes.
    for (int i = 0; i < k_points; ++i) out[i] = in[i] * m;
    benchmark::DoNotOptimize(out.data());
    // Together with the escaped out pointer this makes the stores count as observed; otherwise a
    // pass that the next one overwrites could be dropped.
    benchmark::ClobberMemory();
  }
  // Each pass writes the same values, so checking what the last one left covers them all.
  CheckAgainstTable(_state, in, out, SomeTransform());
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPoints)->Unit(benchmark::kMillisecond);

// The same through vector3_c::Multiply, which writes the target directly.
void BM_TransformPointsMultiply(benchmark::State& _state) {
  UseSse();
  std::vector<vector3_c> in = Points(), out(k_points);
  const matrix4x3_c m = SomeTransform();
  for (auto _ : _state) {
    for (int i = 0; i < k_points; ++i) out[i].Multiply(in[i], m);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  CheckAgainstTable(_state, in, out, SomeTransform());
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPointsMultiply)->Unit(benchmark::kMillisecond);

// The same through point_transform_c, which takes the matrix once for the loop.
void BM_TransformPointsHoisted(benchmark::State& _state) {
  UseSse();
  std::vector<vector3_c> in = Points(), out(k_points);
  // Built before the loop, so preparing the matrix is not part of the time per point.
  const point_transform_c transform(SomeTransform());
  for (auto _ : _state) {
    for (int i = 0; i < k_points; ++i) out[i] = transform(in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  CheckAgainstTable(_state, in, out, SomeTransform());
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPointsHoisted)->Unit(benchmark::kMillisecond);

// The same through the table's batch slot, four points at a time.
void BM_TransformPointsBatch(benchmark::State& _state) {
  UseSse();
  std::vector<vector3_c> in = Points(), out(k_points);
  const matrix4x3_c m = SomeTransform();
  for (auto _ : _state) {
    // One call handles the whole array. The 1,000,000 points divide evenly into 250,000 groups of
    // four, so no remainder is left to measure.
    g_matrix_dispatch.points_by_4x3(out.data(), in.data(), in.size(), &m);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  CheckAgainstTable(_state, in, out, SomeTransform());
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPointsBatch)->Unit(benchmark::kMillisecond);

void BM_TransformPoints_Glm(benchmark::State& _state) {
  std::vector<vector3_c> points = Points();
  std::vector<glm::vec3> in(k_points), out(k_points);
  // Converted ahead of the loop, so that glm works on its own vector type without a conversion in
  // its time.
  for (int i = 0; i < k_points; ++i) in[i] = glm::vec3(points[i].x, points[i].y, points[i].z);
  // Our rows are glm's columns, so glm's column-vector product computes our row-vector product.
  const glm::mat4 m = ToGlm(SomeMatrix(1));
  for (auto _ : _state) {
    // The w of 1 brings in the translation column; the resulting w is dropped, as the 4x3 product
    // has none.
    for (int i = 0; i < k_points; ++i) out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // One sample point is enough to catch a transposed matrix or swapped operands. glm may round in
  // another order, so the three differences may add up to 0.001, where one float step near 200 is
  // about 0.000015.
  const vector3_c ours = points[7] * SomeTransform();
  if (std::fabs(ours.x - out[7].x) + std::fabs(ours.y - out[7].y) + std::fabs(ours.z - out[7].z) > 1e-3f)
    _state.SkipWithError("glm computes another product");
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPoints_Glm)->Unit(benchmark::kMillisecond);

// 1M homogeneous points through a 4x4 matrix.
void BM_TransformPoints4x4(benchmark::State& _state) {
  UseSse();
  std::vector<vector3_c> points = Points();
  std::vector<vector4_c> in(k_points), out(k_points);
  // With w at 1 row 3 of the matrix is added in full, so these points are moved as in the 4x3
  // benchmarks.
  for (int i = 0; i < k_points; ++i) in[i] = vector4_c(points[i].x, points[i].y, points[i].z, 1);
  const matrix4x4_c m = SomeMatrix(1);
  for (auto _ : _state) {
    for (int i = 0; i < k_points; ++i) out[i] = in[i] * m;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPoints4x4)->Unit(benchmark::kMillisecond);

void BM_TransformPoints4x4_Glm(benchmark::State& _state) {
  std::vector<vector3_c> points = Points();
  std::vector<glm::vec4> in(k_points), out(k_points);
  for (int i = 0; i < k_points; ++i) in[i] = glm::vec4(points[i].x, points[i].y, points[i].z, 1);
  const glm::mat4 m = ToGlm(SomeMatrix(1));
  for (auto _ : _state) {
    // The operands stand the other way round from our in[i] * m, because the matrix was handed
    // over with rows as columns.
    for (int i = 0; i < k_points; ++i) out[i] = m * in[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // All four components are compared here, since this product keeps w.
  const vector4_c ours = vector4_c(points[7].x, points[7].y, points[7].z, 1) * SomeMatrix(1);
  if (std::fabs(ours.x - out[7].x) + std::fabs(ours.y - out[7].y) + std::fabs(ours.z - out[7].z) +
          std::fabs(ours.w - out[7].w) >
      1e-3f)
    _state.SkipWithError("glm computes another product");
  _state.SetItemsProcessed(_state.iterations() * k_points);
}
BENCHMARK(BM_TransformPoints4x4_Glm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
