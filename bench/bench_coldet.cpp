// The triangle-mesh collision library: two 5,000-triangle spheres in 1,000 placements against testing every
// triangle pair, the model wrapper against calling the box tree's test directly, and 10,000 nearest-hit rays at a
// 100,000-triangle sphere against Bullet's bounding-volume tree of the same triangles (btBvhTriangleMeshShape).
// The game's model (BM_GameModelCollide) should stay within 1.1 times the direct call (BM_DirectCollideModels).
#include <benchmark/benchmark.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "coldet/mesh_collision_model.h"
#include "world/coldet_collision_model.h"
#include "z3k/mesh_data.h"
#include "z3k/obb_tree.h"
#include "z3k/testing/row_sphere.h"

namespace {

struct triangle_t {
  vector3_c p[3];
};

// Unrolls the indexed mesh into separate corner triples, kept in index order, so a triangle's
// place in the result is its number in the mesh. The bound i + 2 drops an incomplete tail: seven
// indices give two triangles, and an empty list gives none.
std::vector<triangle_t> Triangles(const mesh_data_c& _data) {
  std::vector<triangle_t> out;
  for (size_t i = 0; i + 2 < _data.indices.size(); i += 3)
    out.push_back(
        {{_data.points[_data.indices[i]], _data.points[_data.indices[i + 1]], _data.points[_data.indices[i + 2]]}});
  return out;
}

// AddTriangle gets a pointer to each corner's x and reads on from there, so vector3_c has to keep
// x, y and z as consecutive floats. Finalize comes after the last triangle. The caller owns the
// result.
std::unique_ptr<mesh_collision_model_c> Model(const std::vector<triangle_t>& _triangles) {
  std::unique_ptr<mesh_collision_model_c> m(mesh_collision_model_c::Create(false));
  for (const triangle_t& t : _triangles) m->AddTriangle(&t.p[0].x, &t.p[1].x, &t.p[2].x);
  m->Finalize();
  return m;
}

// ---- Model against model ----------------------------------------------------------------------------------------

// A rigid placement as the library takes it (row vectors) and as the box tree takes it (column vectors).
struct placement_t {
  // Row-major 4 x 4 for row vectors: the rotation fills the first three rows, the translation
  // m[12] to m[14].
  float m[16];
  // The transpose of the rotation in m, so that both forms turn a point the same way.
  float r[3][3];
  float t[3];
};

struct pair_scene_t {
  std::vector<triangle_t> triangles;  // radius 10, 5,000 triangles
  std::unique_ptr<mesh_collision_model_c> a, b;
  obb_tree_model_c tree_a, tree_b;
  std::vector<placement_t> placements;  // of the second sphere; the first stays at the origin

  pair_scene_t() {
    std::unique_ptr<mesh_data_c> data(RowSphere(50, 50));
    triangles = Triangles(*data);
    a = Model(triangles);
    b = Model(triangles);
    for (obb_tree_model_c* tree : {&tree_a, &tree_b}) {
      for (size_t i = 0; i < triangles.size(); ++i)
        tree->AddTriangle(triangles[i].p[0], triangles[i].p[1], triangles[i].p[2], uint32_t(i));
      tree->EndModel();
    }
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    // Two spheres of radius 10 can meet only while their centres are at most about 20 apart, so
    // distances up to 25 give a mix: roughly four placements in five touch, the rest miss.
    std::uniform_real_distribution<float> distance(0.0f, 25.0f);
    for (int k = 0; k < 1000; ++k) {
      // Four normal deviates scaled to unit length form a quaternion spread evenly over all
      // rotations. n first gathers the squared length and then becomes the length.
      float q[4], n = 0;
      for (float& c : q) {
        c = normal(rng);
        n += c * c;
      }
      n = std::sqrt(n);
      const float w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
      const float rot[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                               {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                               {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
      vector3_c dir(normal(rng), normal(rng), normal(rng));
      // Dividing by the length leaves only the direction; the drawn distance then sets how far out
      // the second sphere lies.
      dir = dir * (distance(rng) / std::sqrt(dir.Dot(dir)));
      placement_t p;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          // The same number goes to mirrored places. For i = 0 and j = 1, rot[0][1] lands in m[1],
          // where a row vector's x feeds the new y, and in r[1][0], where a column vector's x
          // feeds the new y. Without the swap the two libraries would be timed on opposite
          // rotations.
          p.m[4 * i + j] = rot[i][j];
          p.r[j][i] = rot[i][j];
        }
        p.m[4 * i + 3] = 0;
      }
      p.t[0] = p.m[12] = dir.x;
      p.t[1] = p.m[13] = dir.y;
      p.t[2] = p.m[14] = dir.z;
      p.m[15] = 1;
      placements.push_back(p);
    }
  }
};

// Built on the first call and then shared by the benchmarks of this section, which call it before
// their timed loops so that building is not measured. The const does not reach through the
// unique_ptr members: BM_ModelCollision still sets transforms on the shared a and b.
const pair_scene_t& PairScene() {
  static pair_scene_t scene;
  return scene;
}

const float k_identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float k_identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const float k_origin[3] = {0, 0, 0};

// Range argument: the stride through the 1,000 placements.
void BM_ModelCollision(benchmark::State& _state) {
  const pair_scene_t& scene = PairScene();
  const size_t stride = size_t(_state.range(0));
  int hits = 0;
  for (auto _ : _state) {
    // Starts again on each iteration, so the counter shows the hits of one pass, whatever number
    // of iterations the library chooses.
    hits = 0;
    for (size_t k = 0; k < scene.placements.size(); k += stride) {
      // Set again for every placement although it never changes, so the timing includes both
      // SetTransform calls, as it does in BM_GameModelCollide.
      scene.a->SetTransform(k_identity16);
      scene.b->SetTransform(scene.placements[k].m);
      hits += scene.a->Collision(scene.b.get());
    }
  }
  // Rounds up, as the loop also visits index 0: a stride of 20 gives (1000 + 19) / 20 = 50
  // placements, 0 to 980.
  _state.counters["placements"] = double((scene.placements.size() + stride - 1) / stride);
  _state.counters["hits"] = hits;
  _state.counters["triangles"] = double(scene.triangles.size());
}
// The stride of 20 visits the same placements as BM_EveryTrianglePair, so the hits and times of
// those two rows can be set side by side.
BENCHMARK(BM_ModelCollision)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// The box tree's first-contact test on the same placements, given the matrices it takes.
void BM_DirectCollideModels(benchmark::State& _state) {
  const pair_scene_t& scene = PairScene();
  int hits = 0;
  for (auto _ : _state) {
    hits = 0;
    for (const placement_t& p : scene.placements) {
      // The outcome comes back in the global obb_contact_count, which has to be read before the
      // next call. Both placements are passed in on each call, so the shared trees need no
      // transform set beforehand.
      CollideModels(k_identity, k_origin, &scene.tree_a, p.r, p.t, &scene.tree_b, OBB_FIRST_CONTACT);
      hits += obb_contact_count > 0;
    }
  }
  _state.counters["placements"] = double(scene.placements.size());
  _state.counters["hits"] = hits;
}
BENCHMARK(BM_DirectCollideModels)->Unit(benchmark::kMillisecond);

// The game's model over the library on the same placements, with its contact record filled on every hit.
void BM_GameModelCollide(benchmark::State& _state) {
  const pair_scene_t& scene = PairScene();
  coldet_collision_model_c a(nullptr), b(nullptr);
  for (coldet_collision_model_c* model : {&a, &b}) {
    // Corners are added without sharing, three for each triangle, so triangle i owns vertices 3i
    // to 3i + 2: triangle 2 uses 6, 7 and 8.
    for (const triangle_t& t : scene.triangles)
      for (const vector3_c& p : t.p) model->AddVertex(p);
    for (uint32_t i = 0; i < uint32_t(scene.triangles.size()); ++i) model->AddTriangle(3 * i, 3 * i + 1, 3 * i + 2);
    model->Prepare();
  }
  // Converted before the timed loop so that the copying does not count against the wrapper. Both
  // layouts use row vectors, so the elements carry over without a transpose; only the constant
  // fourth column is dropped.
  std::vector<matrix4x3_c> placements(scene.placements.size());
  for (size_t k = 0; k < placements.size(); ++k)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) placements[k].m[r][c] = scene.placements[k].m[4 * r + c];
  matrix4x3_c identity;
  identity.SetIdentity();
  int hits = 0;
  collision_hit_t hit;
  for (auto _ : _state) {
    hits = 0;
    for (const matrix4x3_c& placement : placements) {
      a.SetTransform(identity);
      b.SetTransform(placement);
      hits += a.Collide(&b, &hit);
    }
  }
  _state.counters["placements"] = double(placements.size());
  _state.counters["hits"] = hits;
}
BENCHMARK(BM_GameModelCollide)->Unit(benchmark::kMillisecond);

// Every pair of triangles through the same triangle test, up to the first that touches; the second sphere's
// corners are moved into the first's space for each placement. Every twentieth placement.
void BM_EveryTrianglePair(benchmark::State& _state) {
  const pair_scene_t& scene = PairScene();
  const size_t stride = 20;
  // Allocated once and overwritten for each placement. The first sphere has the identity
  // placement, so its corners are used as they are.
  std::vector<triangle_t> moved(scene.triangles.size());
  int hits = 0;
  for (auto _ : _state) {
    hits = 0;
    for (size_t k = 0; k < scene.placements.size(); k += stride) {
      const float* m = scene.placements[k].m;
      for (size_t i = 0; i < moved.size(); ++i)
        for (int c = 0; c < 3; ++c) {
          const vector3_c& p = scene.triangles[i].p[c];
          moved[i].p[c] =
              vector3_c(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                        p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
        }
      bool touch = false;
      // The break below leaves only the inner loop; the test of touch here ends the outer one. A
      // placement that misses costs the full 5,000 x 5,000 = 25 million triangle tests.
      for (size_t i = 0; i < scene.triangles.size() && !touch; ++i) {
        const triangle_t& s = scene.triangles[i];
        for (const triangle_t& t : moved)
          if (TrianglesTouch(s.p[0], s.p[1], s.p[2], t.p[0], t.p[1], t.p[2])) {
            touch = true;
            break;
          }
      }
      hits += touch;
    }
  }
  _state.counters["placements"] = double((scene.placements.size() + stride - 1) / stride);
  _state.counters["hits"] = hits;
}
// One iteration is fixed because a pass is slow: 50 placements of up to 25 million tests each.
BENCHMARK(BM_EveryTrianglePair)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Rays -------------------------------------------------------------------------------------------------------

constexpr int k_rays = 10000;
// Origins lie 30 from the centre, so the far side of the sphere is at most 40 away and the reach
// cuts off no hit.
constexpr float k_reach = 100.0f;

struct ray_scene_t {
  std::unique_ptr<mesh_data_c> data;
  std::unique_ptr<mesh_collision_model_c> model;
  std::vector<vector3_c> origins, directions;

  ray_scene_t() {
    // 200 x 250 x 2 = 100,000 triangles, radius 10.
    data.reset(RowSphere(200, 250));
    model = Model(Triangles(*data));
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    // A normalised vector of three normal deviates favours no direction, so the points spread
    // evenly over the unit sphere.
    const auto on_sphere = [&]() {
      vector3_c v(normal(rng), normal(rng), normal(rng));
      return v / std::sqrt(v.Dot(v));
    };
    for (int i = 0; i < k_rays; ++i) {
      const vector3_c origin = on_sphere() * 30.0f;
      // Aims from the origin at a point up to 12 from the centre. Targets beyond the radius of 10
      // let some rays pass the sphere, so misses are timed too. The vector is at least 30 - 12 =
      // 18 long, so the division below never meets zero.
      const vector3_c d = on_sphere() * (12.0f * uniform(rng)) - origin;
      origins.push_back(origin);
      directions.push_back(d / std::sqrt(d.Dot(d)));
    }
  }
};

const ray_scene_t& RayScene() {
  static ray_scene_t scene;
  return scene;
}

// The nearest hit within k_reach along each ray.
std::vector<float> LibraryNearest(const ray_scene_t& _scene) {
  // A negative distance marks a miss; Hits and Disagreements rely on the sign.
  std::vector<float> out(k_rays, -1.0f);
  for (int i = 0; i < k_rays; ++i) {
    if (!_scene.model->RayCollision(&_scene.origins[i].x, &_scene.directions[i].x, true, 0, k_reach)) continue;
    float p[3];
    // The point is kept in the model, so it is fetched before the next ray is cast.
    _scene.model->GetCollisionPoint(p, true);
    const vector3_c d = vector3_c(p[0], p[1], p[2]) - _scene.origins[i];
    out[i] = std::sqrt(d.Dot(d));
  }
  return out;
}

// Each report shortens the ray to it (the base keeps the fraction); both sides of a triangle count, as in the
// library.
struct nearest_callback_t : btTriangleRaycastCallback {
  nearest_callback_t(const btVector3& _from, const btVector3& _to) : btTriangleRaycastCallback(_from, _to, 0) {}
  btScalar reportHit(const btVector3&, btScalar _fraction, int, int) override { return _fraction; }
};

// Bullet keeps pointers instead of copies: array refers to indices and to the mesh's points, and
// shape refers to array. The member order destroys shape first and indices last, and the mesh has
// to outlive this object.
struct bullet_t {
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btBvhTriangleMeshShape> shape;

  explicit bullet_t(const mesh_data_c& _data) : indices(_data.indices.begin(), _data.indices.end()) {
    array = std::make_unique<btTriangleIndexVertexArray>(int(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                                         int(_data.points.size()),
                                                         const_cast<float*>(&_data.points[0].x), sizeof(vector3_c));
    // The constructor also builds the tree; true selects quantized boxes.
    shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
  }

  std::vector<float> Nearest(const ray_scene_t& _scene) const {
    std::vector<float> out(k_rays, -1.0f);
    for (int i = 0; i < k_rays; ++i) {
      const vector3_c& o = _scene.origins[i];
      const vector3_c to = o + _scene.directions[i] * k_reach;
      const btVector3 from_b(o.x, o.y, o.z), to_b(to.x, to.y, to.z);
      nearest_callback_t callback(from_b, to_b);
      shape->performRaycast(&callback, from_b, to_b);
      // The fraction starts at 1 and stays there on a miss. Directions have unit length, so the
      // fraction times the reach is a distance: 0.2 gives 20.
      if (callback.m_hitFraction < 1) out[i] = callback.m_hitFraction * k_reach;
    }
    return out;
  }
};

// Rays on which the two answers differ (a hit against none, or distances apart by more than 1e-3).
int Disagreements(const std::vector<float>& _a, const std::vector<float>& _b) {
  int n = 0;
  // Two misses compare as -1 against -1 and add nothing; a ray adds at most one. Both lists need
  // the same length, as _b is read by the indices of _a.
  for (size_t i = 0; i < _a.size(); ++i) n += (_a[i] < 0) != (_b[i] < 0) || std::fabs(_a[i] - _b[i]) > 1e-3f;
  return n;
}

int Hits(const std::vector<float>& _a) {
  int n = 0;
  for (float d : _a) n += d >= 0;
  return n;
}

void BM_LibraryRayNearest(benchmark::State& _state) {
  const ray_scene_t& scene = RayScene();
  std::vector<float> got;
  for (auto _ : _state) {
    got = LibraryNearest(scene);
    benchmark::DoNotOptimize(got.data());
  }
  _state.counters["triangles"] = double(scene.data->indices.size() / 3);
  _state.counters["hits"] = Hits(got);
  // Bullet's tree is built and traced here, after the timed loop, so the check costs the
  // measurement nothing.
  _state.counters["disagreements"] = Disagreements(got, bullet_t(*scene.data).Nearest(scene));
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_rays);
}
BENCHMARK(BM_LibraryRayNearest)->Unit(benchmark::kMillisecond);

void BM_BulletBvhRayNearest(benchmark::State& _state) {
  const ray_scene_t& scene = RayScene();
  // Built before the loop, so only the tracing is timed.
  const bullet_t bullet(*scene.data);
  std::vector<float> got;
  for (auto _ : _state) {
    got = bullet.Nearest(scene);
    benchmark::DoNotOptimize(got.data());
  }
  _state.counters["triangles"] = double(scene.data->indices.size() / 3);
  _state.counters["hits"] = Hits(got);
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_rays);
}
BENCHMARK(BM_BulletBvhRayNearest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
