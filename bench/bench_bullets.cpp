// Per frame: 10,000 bullets over a 256 x 256 terrain among 500 box objects, in the frame where every one of them
// tests its segment; the same segments in a brute-force loop against the terrain and every object (the two are
// checked to find the same hits first); 1,000 steered rockets chasing targets.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_game.h"
#include "bench_scratch.h"
#include "core/random.h"
#include "crt/crt_rand.h"
#include "shell/testing/test_level.h"
#include "units/bullet.h"
#include "units/rocket.h"
#include "world/class_registry.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/world_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/terrain.h"

namespace {

const class_id_t k_bullet = MakeClassId("bull");
const class_id_t k_rocket = MakeClassId("rckt");
const class_id_t k_box = MakeClassId("bbox");
const class_id_t k_carrier = MakeClassId("bcar");
// The parameter set shared by every class here: Script files the texts under it and level_t::Add
// asks for it.
const class_id_t k_set = MakeClassId("bset");
constexpr int k_bullets = 10000;
constexpr int k_boxes = 500;
constexpr int k_rockets = 1000;
// The terrain spans 2,560 units a side, which over 256 cells makes 10 units a cell.
constexpr float k_half_extent = 1280.0f;
constexpr float k_frame = 1.0f / 60.0f;

// Empty block markers keep the bookkeeping of the recording base class out of the timed frames.
class quiet_systems_c : public recording_world_systems_c {
 public:
  void BeginBlock(const char*) override {}
  void EndBlock() override {}
};

// The playing state without the log of every call.
class quiet_level_c : public test_level_c {
 public:
  // The pointer refers to the gom of level_t, which is declared after the level and is therefore
  // already destroyed. Clearing it keeps the base destructor from seeing a dangling pointer.
  ~quiet_level_c() override { object_manager = nullptr; }
  float GetLevelTime() override { return level_time; }
  float GetFrameTime() override { return frame_time; }
  camera_c* GetCamera() override { return nullptr; }
  scene_c* GetMainScene() override { return nullptr; }
  void AddToMainScene(null_object_c*) override {}
  void RemoveFromMainScene(null_object_c*) override {}
  game_object_c* GetPlayerObject() override { return nullptr; }
  gom_c* GetObjectManager() override { return object_manager; }
  event_scheduler_c* GetScheduler() override { return nullptr; }
  effect_spawner_c* GetEffectSpawner() override { return nullptr; }
  collision_system_c* GetCollisionSystem() override { return nullptr; }
  neSimulator* GetPhysicsSimulator() override { return nullptr; }
};

// A closed box of the half sizes about its origin, twelve triangles facing out.
geom_object_c* BoxModel(const vector3_c& _half) {
  auto* data = new mesh_data_c(k_triangle_list);
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      // The two axes that span the face, taken in cyclic order so that u cross v points along the
      // face's own axis.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      vector3_c corner[4];
      // On the negative side u is mirrored, which reverses the winding and lets that face point
      // outwards too. For +x the first edge runs along +y and the normal is y cross z = +x; for -x
      // it runs along -y and the normal is -x.
      const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
      for (int i = 0; i < 4; ++i) {
        float c[3];
        c[axis] = sign;
        c[u] = su[i] * sign;
        c[v] = sv[i];
        corner[i] = vector3_c(c[0] * _half.x, c[1] * _half.y, c[2] * _half.z);
      }
      // The mesh has no indices, so each face writes its two triangles out in full: 6 faces * 6 =
      // 36 points.
      for (int i : {0, 1, 2, 0, 2, 3}) data->points.push_back(corner[i]);
    }
  geometry_def_c geometry("box");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c("box", nullptr);
  object->AddMesh(new mesh_c("box", geometry, nullptr, false, false));
  return object;
}

// A box object filed in the octree that counts the hits it takes.
class box_object_c : public game_object_c {
 public:
  // The box owns its model. The pointer is null until AddBoxes sets it, and deleting null does
  // nothing.
  ~box_object_c() override { delete model; }
  null_object_c* GetModel() override { return model; }
  // Damage is only counted and not passed on to the base class, so hits take no energy from a box
  // and it is there for every later salvo.
  void ApplyDamage(const vector3_c&, float, game_object_c*, const hit_desc_t&) override { ++hits; }
  geom_object_c* model = nullptr;
  int hits = 0;
};

const class_registry_t& Classes() {
  // Built on the first call and kept for the whole program, so that each level can be constructed
  // on the same registry.
  static const class_registry_t registry =
      MakeBenchClasses({{k_bullet, CreateBullet},
                        {k_rocket, CreateRocket},
                        {k_box, CreateGameObject<box_object_c>},
                        {k_carrier, CreateGameObject<game_object_c>}});
  return registry;
}

void Script(class_id_t _class, const char* _file, const char* _text) { WriteBenchScript(_class, k_set, _file, _text); }

// Rolling hills of up to 40 units.
image_c Hills() {
  // 256 cells a side need 257 samples.
  image_c image(257, 257, grayscale);
  for (int r = 0; r < 257; ++r)
    for (int c = 0; c < 257; ++c) {
      // The two waves add at most 0.45 to or take it from 0.5, so h stays within 0.05 and 0.95.
      // Scaled to the 40-unit bounding box, the ground lies between about 2 and 38 units.
      const double h = 0.5 + 0.25 * std::sin(c * 0.07) * std::cos(r * 0.05) + 0.2 * std::sin((c + r) * 0.021);
      // Rows are addressed through the pitch, as they may be longer than 257 bytes.
      image.Data()[size_t(r) * image.Pitch() + size_t(c)] = uint8_t(std::lround(255.0 * std::fmin(1.0, h)));
    }
  return image;
}

struct level_t {
  level_t() {
    systems.resources.SetMode(0);
    systems.with_sound = false;
    systems.resources.Add("shot.z3k", BoxModel(vector3_c(0.1f, 0.1f, 0.5f)));
    // The box reaches up to 1,000 to take in the rockets, which start as much as 800 above the
    // ground.
    gom.CreateOctree(vector3_c(-k_half_extent, -100, -k_half_extent), vector3_c(k_half_extent, 1000, k_half_extent), 6);
    level.object_manager = &gom;
    terrain.SetHeightMap(Hills(), bounding_box_c(vector3_c(-k_half_extent, 0, -k_half_extent),
                                                 vector3_c(k_half_extent, 40, k_half_extent)));
    level.planet = &terrain;
    level.frame_time = k_frame;
    Script(k_bullet, "bullet.txt", "geometry_model shot.z3k\nspeed 500\nlife 100\npower 1\n");
    Script(k_box, "box.txt", "start_energy 100\n");
    Script(k_carrier, "carrier.txt", "start_energy 100\n");
    // Seeding again for every level gives both bullet benchmarks the same boxes and the same
    // shots.
    crt_srand(7);
  }
  ~level_t() {
    // The planet is detached and the objects are removed here, while every member is still alive.
    level.planet = nullptr;
    gom.RemoveAllGameObjects();
  }
  // The cast goes only as far as the common base. Callers cast on to the type that the registry
  // creates for the class they asked for, so the two must agree.
  game_object_c* Add(class_id_t _class, const vector3_c& _at, const euler_c& _orientation = euler_c()) {
    game_object_desc_t desc;
    desc.class_id = _class;
    desc.params_id = k_set;
    desc.position = _at;
    desc.orientation = _orientation;
    return static_cast<game_object_c*>(gom.GetGameObject(gom.AddGameObject(desc, 0)));
  }
  // Drops a ray from a height of 100, well above the highest hill: a hit at distance 70 means
  // ground at 30. Where the ray meets nothing the height is taken as 0.
  float Ground(float _x, float _z) {
    hit_t hit;
    return terrain.RayTest(hit, ray_t(vector3_c(_x, 100, _z), vector3_c(0, -1, 0)), false, true, 200.0f)
               ? 100.0f - hit.distance
               : 0.0f;
  }
  vector3_c Anywhere(float _low, float _high) {
    // The factor keeps positions 64 units inside the edge of the terrain. Drawing x and z in
    // separate statements fixes their order, which call arguments would leave open.
    const float x = RandomRange(-k_half_extent * 0.95f, k_half_extent * 0.95f);
    const float z = RandomRange(-k_half_extent * 0.95f, k_half_extent * 0.95f);
    return vector3_c(x, Ground(x, z) + RandomRange(_low, _high), z);
  }
  void AddBoxes() {
    for (int i = 0; i < k_boxes; ++i) {
      const vector3_c half(RandomRange(2, 5), RandomRange(2, 5), RandomRange(2, 5));
      // Raised by its half height, the box has its bottom at the height of the ground under its
      // centre.
      const vector3_c at = Anywhere(0, 0) + vector3_c(0, half.y, 0);
      auto* box = static_cast<box_object_c*>(Add(k_box, at));
      box->model = BoxModel(half);
      box->SetPosition(at);
      box->model->SetPosition(at);
      // The order matters from here on: the model's transform has to be up to date before the
      // bounding box is computed from it, and the octree files the object by that box.
      box->model->UpdateTransform();
      box->ComputeBoundingBox(box->model);
      gom.GetOctree()->Insert(box, box->GetWorldBoundingBox());
      boxes.push_back(box);
    }
  }

  // Members are destroyed in reverse order, so gom goes first, before the terrain, the level and
  // the systems its objects may use.
  quiet_systems_c systems;
  quiet_level_c level;
  terrain_c terrain{string_c("planet"), nullptr};
  gom_c gom{Classes()};
  std::vector<box_object_c*> boxes;
};

struct bullets_level_t : level_t {
  bullets_level_t() {
    AddBoxes();
    // Half the bullets start a few units before a box and aim at it; the rest fly anywhere, level or falling.
    for (int i = 0; i < k_bullets; ++i) {
      vector3_c from, direction;
      if (i % 2 == 0) {
        // The 5,000 aimed bullets go round the 500 boxes, ten to each: bullets 0, 1000, 2000 and
        // so on aim at box 0.
        const box_object_c* box = boxes[size_t(i / 2) % boxes.size()];
        direction = vector3_c(RandomRange(-1, 1), RandomRange(-0.3f, 0.3f), RandomRange(-1, 1)).Normalized();
        from = box->GetPosition() - direction * RandomRange(4, 14);
      } else {
        from = Anywhere(0.5f, 12);
        // A positive pitch points down, as the y component is -sin(pitch): 0.4 gives y = -0.39,
        // and -0.05 climbs slightly. The result has length 1 by construction.
        const float heading = RandomRange(-3.14159f, 3.14159f), pitch = RandomRange(-0.05f, 0.4f);
        direction = vector3_c(std::sin(heading) * std::cos(pitch), -std::sin(pitch), std::cos(heading) * std::cos(pitch));
      }
      starts.push_back(from);
      directions.push_back(direction);
    }
  }
  // Fresh bullets at their starts, after the first Process that sets their clocks (and tests nothing, as they have
  // not moved) and the frame after it; the next frame tests the segments of both frames.
  void Fire(float _time) {
    // The old salvo is killed and processed before its pointers are dropped. The clock used for
    // that, one second before the new shot, must still lie after the last frame that was run.
    for (bullet_c* bullet : bullets)
      if (!bullet->IsDead()) bullet->Kill();
    gom.Process(_time - 1.0f);
    bullets.clear();
    for (int i = 0; i < k_bullets; ++i) {
      auto* bullet = static_cast<bullet_c*>(Add(k_bullet, starts[size_t(i)], euler_c(directions[size_t(i)])));
      bullet->SetDirection(directions[size_t(i)]);
      bullet->Fire(shot_info_t(nullptr, directions[size_t(i)]));
      bullets.push_back(bullet);
    }
    // Cleared after the old salvo is gone, so the counts belong to this one alone.
    for (box_object_c* box : boxes) box->hits = 0;
    Frame(_time);
    Frame(_time + k_frame);
  }
  void Frame(float _time) {
    // The clock is set first because objects can read it through GetLevelTime while they are
    // processed.
    level.level_time = _time;
    gom.Process(_time);
  }
  // The measured frame, out of line so that a profile can single it out.
  [[gnu::noinline]] void TestingFrame(float _time) { Frame(_time); }
  // Fires, runs the testing frame and keeps each bullet's segment as it flew it.
  void FlyOnce(float _time) {
    Fire(_time);
    Frame(_time + 2.0f * k_frame);
    ends.clear();
    flown.clear();
    for (bullet_c* bullet : bullets) {
      // Dead bullets are read as well, so this has to happen before the next Fire, whose Process
      // may remove them.
      ends.push_back(bullet->GetPosition());
      flown.push_back(bullet->GetFlightDirection());
    }
  }
  // What the flown segment of bullet _i meets first: -1 nothing, k_boxes the terrain, else the box.
  int BruteForce(size_t _i) {
    // The search goes a tenth beyond the distance covered: for a flight of 15 units it ends at
    // 16.5.
    const float length = (ends[_i] - starts[_i]).Length() * 1.1f;
    const ray_t ray(starts[_i], flown[_i]);
    // Starting from the length instead of infinity makes boxes beyond the segment lose the
    // comparison below. As the comparison is strict, a tie stays with what was found first.
    float nearest = length;
    int found = -1;
    hit_t hit;
    if (terrain.RayTest(hit, ray, false, true, length)) {
      nearest = hit.distance;
      // One past the last box index, which is why the table of expected hits has k_boxes + 1
      // entries.
      found = k_boxes;
    }
    for (size_t k = 0; k < boxes.size(); ++k) {
      // Each box starts from a clean result, so the distance compared is its own and not one left
      // by the box before.
      hit.Reset();
      if (boxes[k]->model->RayTest(hit, ray, true, true, FLT_MAX) && hit.distance < nearest) {
        nearest = hit.distance;
        found = int(k);
      }
    }
    return found;
  }
  // Parallel to bullets: the same index means the same shot in all five arrays.
  std::vector<vector3_c> starts, directions, ends, flown;
  std::vector<bullet_c*> bullets;
};

void BM_BulletsFrame(benchmark::State& _state) {
  bullets_level_t level;
  // The check: the frame's hits against the brute force, bullet by bullet and box by box.
  level.FlyOnce(10.0f);
  std::vector<int> expected(k_boxes + 1, 0);
  int dead = 0, missed = 0;
  for (size_t i = 0; i < size_t(k_bullets); ++i) {
    const int found = level.BruteForce(i);
    if (found >= 0) ++expected[size_t(found)];
    dead += level.bullets[i]->IsDead() ? 1 : 0;
    // A bullet must be dead exactly when the brute force finds something in its way.
    if (level.bullets[i]->IsDead() != (found >= 0)) ++missed;
  }
  int objects = 0;
  for (size_t k = 0; k < level.boxes.size(); ++k) {
    objects += expected[k];
    // Matching totals are not enough; every box must have taken the number of hits expected of it.
    if (level.boxes[k]->hits != expected[k]) ++missed;
  }
  // A salvo that hits no box or no terrain fails as well, since it would leave one of the two
  // paths unchecked.
  if (missed || objects == 0 || expected[k_boxes] == 0) {
    std::fprintf(stderr, "bullets and brute force differ in %d places (%d objects, %d terrain)\n", missed, objects,
                 expected[k_boxes]);
    std::abort();
  }
  float t = 20.0f;
  for (auto _ : _state) {
    // Firing 10,000 bullets and running their first two frames is left out of the timing.
    _state.PauseTiming();
    level.Fire(t);
    _state.ResumeTiming();
    level.TestingFrame(t + 2.0f * k_frame);
    // Two seconds a round keep the clock rising: after the frame at 20.03, Fire cleans up at 21
    // and shoots at 22.
    t += 2.0f;
  }
  _state.counters["hits"] = double(dead);
  _state.counters["object_hits"] = double(objects);
}
// The untimed firing does not count towards the minimum time, so a fixed number of rounds keeps
// the whole run bounded.
BENCHMARK(BM_BulletsFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BruteForceSegments(benchmark::State& _state) {
  bullets_level_t level;
  // Flown once to obtain the segments. The loop moves nothing and repeats 10,000 * (1 + 500) =
  // 5,010,000 ray tests each time.
  level.FlyOnce(10.0f);
  for (auto _ : _state) {
    int hits = 0;
    for (size_t i = 0; i < size_t(k_bullets); ++i) hits += level.BruteForce(i) >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_BruteForceSegments)->Unit(benchmark::kMillisecond);

void BM_SteeredRocketsFrame(benchmark::State& _state) {
  level_t level;
  param_set_c* params = GetParamRegistry().GetParams(k_rocket, k_set);
  // The library may call this function several times, and the parameters must be added only once.
  if (!params->GetCount()) {
    Script(k_rocket, "rocket.txt", "deviation_dist 50\n");
    params->AddFloat(MakeClassId("powr"), 40.0f);
    params->AddString(MakeClassId("geom"), "shot.z3k");
    params->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
  }
  // Targets without models high above the hills: the rockets chase them and circle them, never hitting.
  std::vector<game_object_c*> targets;
  for (int i = 0; i < 20; ++i) {
    targets.push_back(level.Add(k_carrier, vector3_c()));
    targets.back()->SetPosition(level.Anywhere(600, 660));
  }
  game_object_c* owner = level.Add(k_carrier, vector3_c(0, 700, 0));
  const unit_characteristics_t characteristics{40.0f, 2.0f, 30.0f, 10.0f, {0.15f, 5.0f}, 4.0f};
  std::vector<rocket_c*> rockets;
  // The clock stands at 10 before the launches, so the first measured frame comes exactly one
  // frame after them.
  level.level.level_time = 10.0f;
  for (int i = 0; i < k_rockets; ++i) {
    auto* rocket = static_cast<rocket_c*>(level.Add(k_rocket, level.Anywhere(500, 800)));
    rocket_launch_t launch;
    launch.owner = owner;
    // Far beyond any time the loop reaches, so that rockets do not expire during the measurement.
    launch.end_of_life = 1e6f;
    launch.max_prediction_time = 3.0f;
    // Fifty rockets share each of the 20 targets.
    launch.target = targets[size_t(i) % targets.size()];
    launch.direction = vector3_c(RandomRange(-1, 1), 0.2f, RandomRange(-1, 1)).Normalized();
    launch.characteristics = &characteristics;
    rocket->Launch(launch);
    rockets.push_back(rocket);
  }
  int frame = 0;
  for (auto _ : _state) {
    // Computed from the frame number rather than summed up, so rounding errors do not pile up over
    // a long run.
    level.level.level_time = 10.0f + float(++frame) * k_frame;
    level.gom.Process(level.level.level_time);
  }
  // Shows how many rockets were still in the air at the end; a value well below 1,000 means that
  // later frames had less work than the first.
  int flying = 0;
  for (rocket_c* rocket : rockets) flying += rocket->IsDead() ? 0 : 1;
  _state.counters["flying"] = double(flying);
}
BENCHMARK(BM_SteeredRocketsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
