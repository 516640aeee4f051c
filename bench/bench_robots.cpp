// Twenty ragdolls falling onto a ground box, each dropped anew every second: one physics step of the level's
// simulator with every ragdoll's bones following its bodies. Two hundred robots among five hundred objects on a
// 256 x 256 area, 150 patrolling a path and 50 attacking: a frame of the manager with the scans due, the scans of
// all robots at once, and the same candidates gathered by a loop over every object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "bench_scratch.h"
#include "core/ofs_file.h"
#include "physics/tokamak.h"
#include "level/walk_path.h"
#include "shell/testing/test_level.h"
#include "units/ragdoll.h"
#include "units/robot.h"
#include "units/weapon.h"
#include "world/class_registry.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"

namespace {

// Times two separate worlds, built anew by each benchmark function that uses them. scene_t owns a
// simulator and ragdolls, which are stepped and then updated, with the drops kept out of the
// timing. robots_t fills an object manager with robots and plain objects, and its Frame moves the
// clock, the scheduler and the manager on together. The two scan benchmarks first run CheckScans,
// which aborts if ScanForTargets and BruteForce disagree, so that their times are for the same
// result.
constexpr int k_ragdolls = 20;
// At the frame time of 1/60 s set in scene_t, 60 steps make one simulated second between drops.
constexpr int k_steps_per_drop = 60;

// The static initialiser writes the model on the first call and later calls only return its path.
// The model is a single object, "robot", with one bone for each name in k_bone_names; Drop passes
// that same object name to Build.
const std::string& RagdollFile() {
  static const std::string path = [] {
    const std::string name = bench_scratch::Path("ragdoll.z3k");
    aggregate_c model("ragdoll", nullptr);
    auto* body = new geom_object_c("robot", nullptr);
    for (const char* bone : ragdoll_c::k_bone_names) body->AddBone(new bone_c(bone));
    model.AddObject(body);
    ofs_file_c file(name.c_str());
    model.Save(file);
    file.Close();
    return name;
  }();
  return path;
}

struct scene_t {
  scene_t() {
    level.frame_time = 1.0f / 60.0f;
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = k_ragdolls * ragdoll_c::k_part_count;
    // The extra geometry is the ground's box.
    sizes.geometriesCount = sizes.rigidBodiesCount + 1;
    sizes.constraintsCount = k_ragdolls * ragdoll_c::k_joint_count;
    simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
    level.simulator = simulator;
    neAnimatedBody* ground = simulator->CreateAnimatedBody();
    ground->AddGeometry()->SetBoxSize(400.0f, 2.0f, 400.0f);
    ground->UpdateBoundingInfo();
    // The box is 2 high, so a centre at y = -1 puts its top face at y = 0.
    ground->SetPos({0.0f, -1.0f, 0.0f});
  }
  // Clear hands bodies back to the simulator, so it has to run before the simulator is destroyed.
  ~scene_t() {
    Clear();
    neSimulator::DestroySimulator(simulator);
  }
  // The old ragdolls go first because the simulator is sized for k_ragdolls of them and no more.
  // The new ones stand in rows of five at three heights: number 7 starts at x = 6, y = 1.3, z = 3.
  void Drop() {
    Clear();
    for (int i = 0; i < k_ragdolls; ++i) {
      ragdolls[i] = std::make_unique<ragdoll_c>();
      const vector3_c at(float(i % 5) * 3.0f, 1.0f + 0.3f * float(i % 3), float(i / 5) * 3.0f);
      ragdolls[i]->Build(RagdollFile().c_str(), "robot", at, euler_c(0.4f * float(i), 0.0f, 0.0f));
      // Adds a sideways push to body 0, 1 or 2 in turn, so the ragdolls do not all fall alike.
      neV3 v = ragdolls[i]->GetBody(i % 3)->GetVelocity();
      v.x += 2.0f;
      ragdolls[i]->GetBody(i % 3)->SetVelocity(v);
    }
  }
  void Clear() {
    for (auto& ragdoll : ragdolls) {
      if (!ragdoll) continue;
      // The bodies go with a fresh simulator step below; the model was the level's to delete.
      for (int part = 0; part < ragdoll_c::k_part_count; ++part) simulator->FreeRigidBody(ragdoll->GetBody(part));
      // The bodies and the model are reached through the ragdoll, so both are released before
      // reset destroys it.
      delete ragdoll->GetVisualObject();
      ragdoll.reset();
    }
  }

  recording_world_systems_c systems;
  fixture_level_c level;
  neSimulator* simulator = nullptr;
  std::unique_ptr<ragdoll_c> ragdolls[k_ragdolls];
};

void BM_FallingRagdollsStep(benchmark::State& _state) {
  scene_t scene;
  int step = 0;
  for (auto _ : _state) {
    // Step 0 drops too, so every ragdoll exists before the first Update; the next drops come at
    // steps 60, 120 and so on.
    if (step++ % k_steps_per_drop == 0) {
      _state.PauseTiming();
      scene.Drop();
      _state.ResumeTiming();
    }
    scene.simulator->Advance(scene.level.frame_time);
    for (auto& ragdoll : scene.ragdolls) ragdoll->Update();
  }
  _state.counters["ragdolls"] = k_ragdolls;
}
BENCHMARK(BM_FallingRagdollsStep)->Unit(benchmark::kMicrosecond);

constexpr int k_patrolling = 150;
constexpr int k_attacking = 50;
constexpr int k_others = 300;
constexpr float k_area = 256.0f;

// Scatters objects the same way on every run, from -128 up to 127.9 in steps of 0.1. For _i = 1
// and _salt = 1 the sum is 112648, the remainder 8, and the result 0.8 - 128 = -127.2. Different
// salts keep x and z, and objects and robots, from sharing a sequence.
float Spread(int _i, int _salt) { return float((_i * 7919 + _salt * 104729) % 2560) * 0.1f - 0.5f * k_area; }

// The test playing state without its call log, which would dominate the frame.
class quiet_level_c : public test_level_c {
 public:
  float GetLevelTime() override { return level_time; }
  float GetFrameTime() override { return frame_time; }
  game_object_c* GetPlayerObject() override { return player_object; }
  gom_c* GetObjectManager() override { return object_manager; }
  event_scheduler_c* GetScheduler() override { return scheduler; }
  effect_spawner_c* GetEffectSpawner() override { return effect_spawner; }
  collision_system_c* GetCollisionSystem() override { return collision_system; }
  neSimulator* GetPhysicsSimulator() override { return physics_simulator; }
  scene_c* GetMainScene() override { return main_scene; }
  camera_c* GetCamera() override { return nullptr; }
  camera_c* GetAlternativeCamera() override { return nullptr; }
  float GetShotDispersion(float) override { return 0.0f; }
  void AddToMainScene(null_object_c*) override {}
  void RemoveFromMainScene(null_object_c*) override {}
};

struct robots_t {
  robots_t() {
    const class_id_t robot_class = MakeClassId("robo");
    GetClassRegistry().RegisterClass(robot_class, {&CreateRobot, 2});
    GetClassRegistry().RegisterClass(MakeClassId("bwpn"), {&CreateGameObject<weapon_c>, 2});
    GetClassRegistry().RegisterClass(MakeClassId("bcar"), {&CreateGameObject<game_object_c>, 2});
    const std::string weapon = bench_scratch::Path("weapon.txt");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before a robot or weapon is made.
    std::ofstream(weapon) << "charging_stage 0.5 none\n";
    GetParamRegistry().GetParams(MakeClassId("bwpn"), MakeClassId("w"))->AddString(MakeClassId("scr"), weapon.c_str());
    const std::string robot = bench_scratch::Path("robot.txt");
    // The names here must match the set-up around it: mech.z3k is the resource added below, gun
    // the null object inside it, and bwpn with w the weapon class and parameters registered above.
    std::ofstream(robot) << "geometry_model mech.z3k\nweapon_slot 0 gun\nadd_weapon bwpn w\nmax_speed 6\n"
                            "scanning_radius 60\nattack_area_radius 400\n";
    GetParamRegistry().GetParams(robot_class, MakeClassId("r"))->AddString(MakeClassId("scr "), robot.c_str());
    auto* mech = new aggregate_c(string_c("mech"), nullptr);
    mech->AddObject(new geom_object_c("hull", nullptr));
    mech->AddObject(new null_object_c(string_c("gun")));
    systems.resources.SetMode(0);
    systems.resources.Add("mech.z3k", mech);
    manager.CreateOctree(vector3_c(-2000, -2000, -2000), vector3_c(2000, 2000, 2000), 5);
    level.object_manager = &manager;
    level.scheduler = &scheduler;
    level.effect_spawner = &spawner;
    level.frame_time = 1.0f / 60.0f;
    SetGlobalGroundLevel(0.0f);
    for (const vector3_c& key : {vector3_c(-100, 0, -100), vector3_c(100, 0, -100), vector3_c(100, 0, 100)})
      path.AddKey(key, false);
    path.ComputeLength();
    game_object_desc_t desc;
    desc.class_id = MakeClassId("bcar");
    for (int i = 0; i < k_others; ++i) {
      desc.position = vector3_c(Spread(i, 1), 0.0f, Spread(i, 2));
      auto* other = static_cast<game_object_c*>(manager.GetGameObject(manager.AddGameObject(desc, 0)));
      // Odd indexes get side -1, opposite to the robots' side 1.
      other->SetSide(i % 2 ? -1 : 1);
      other->SetBoundingBox(bounding_box_c(vector3_c(-1, 0, -1), vector3_c(1, 2, 1)));
      // Insert is given the world box, so the object's own box has to be set before this.
      manager.GetOctree()->Insert(other, other->GetWorldBoundingBox());
      others.push_back(other);
    }
    desc.class_id = robot_class;
    desc.params_id = MakeClassId("r");
    for (int i = 0; i < k_patrolling + k_attacking; ++i) {
      desc.position = vector3_c(Spread(i, 3), 0.0f, Spread(i, 4));
      auto* robot = static_cast<robot_c*>(manager.GetGameObject(manager.AddGameObject(desc, 0)));
      robot->SetSide(1);
      if (i < k_patrolling) {
        robot->SetWalkPath(&path, false, false, 0.0f, true);
      } else {
        // Setting the lowest bit picks an odd index, hence an object of the other side. Robot 150
        // gets 300 % 300 | 1 = 1, robot 151 gets 3 and robot 199 gets 99, so no two attackers
        // start with the same target.
        robot->SetTarget(others[size_t(2 * i % k_others) | 1u]);
        robot->SetState(k_robot_attack);
      }
      robots.push_back(robot);
    }
  }
  // The objects are removed while the level still points at its manager, scheduler and spawner.
  // The ground level and the parameter registry are global and outlive this world, so they are
  // reset for the next one.
  ~robots_t() {
    manager.RemoveAllGameObjects();
    level.object_manager = nullptr;
    level.scheduler = nullptr;
    level.effect_spawner = nullptr;
    SetGlobalGroundLevel(k_ground_level_unset);
    GetParamRegistry().Clear();
  }
  // The level's clock is set before the scheduler and the manager run, so all three work with the
  // same time.
  void Frame() {
    time += level.frame_time;
    level.level_time = time;
    scheduler.Run(time);
    manager.Process(time);
    // The attackers keep their targets in reach.
    for (size_t i = k_patrolling; i < robots.size(); ++i)
      if (!robots[i]->GetTarget()) {
        // The same formula as in the constructor, so an attacker gets its first target back.
        robots[i]->SetTarget(others[(2 * i % k_others) | 1u]);
        robots[i]->RequestState(k_robot_attack);
      }
  }
  // The scan's box, over every object of the manager.
  void BruteForce(const robot_c* _robot, std::vector<game_object_c*>& _out) const {
    _out.clear();
    const float r = _robot->GetScanningRadius();
    const vector3_c p = _robot->GetPosition();
    // This must stay the same box as the one ScanForTargets uses, or CheckScans aborts. With the
    // script's radius of 60 it reaches 60 to each side, 30 down and 117 up.
    const bounding_box_c box(p - vector3_c(r, 30.0f, r), p + vector3_c(r, 1.95f * r, r));
    for (game_object_c* object : all) {
      const bounding_box_c b = object->GetWorldBoundingBox();
      // Boxes that merely touch count as overlapping.
      if (b.GetMax().x >= box.GetMin().x && b.GetMin().x <= box.GetMax().x && b.GetMax().y >= box.GetMin().y &&
          b.GetMin().y <= box.GetMax().y && b.GetMax().z >= box.GetMin().z && b.GetMin().z <= box.GetMax().z)
        _out.push_back(object);
    }
  }
  // Also fills the list that BruteForce walks, so it has to be called before any use of that loop;
  // until then the loop finds nothing.
  void CheckScans() {
    all = others;
    for (robot_c* robot : robots) all.push_back(robot);
    std::vector<game_object_c*> expected;
    for (robot_c* robot : robots) {
      robot->ScanForTargets();
      BruteForce(robot, expected);
      // Sets compare membership alone, as the two searches may list objects in different orders.
      const std::set<game_object_c*> found(robot->GetCandidates().begin(), robot->GetCandidates().end());
      if (found != std::set<game_object_c*>(expected.begin(), expected.end())) {
        std::fprintf(stderr, "scan candidates differ from the loop over all objects\n");
        std::abort();
      }
    }
  }

  recording_world_systems_c systems;
  quiet_level_c level;
  gom_c manager;
  event_scheduler_c scheduler;
  effect_spawner_c spawner;
  walk_path_c path;
  std::vector<game_object_c*> others;
  std::vector<game_object_c*> all;
  std::vector<robot_c*> robots;
  float time = 0.0f;
};

void BM_RobotsFrame(benchmark::State& _state) {
  robots_t world;
  // One simulated second runs untimed, which keeps the robots' first frames out of the result.
  for (int i = 0; i < 60; ++i) world.Frame();
  for (auto _ : _state) world.Frame();
  _state.counters["robots"] = float(world.robots.size());
}
BENCHMARK(BM_RobotsFrame)->Unit(benchmark::kMicrosecond);

// One iteration is a scan by all 200 robots, not by one.
void BM_RobotsScanAll(benchmark::State& _state) {
  robots_t world;
  world.CheckScans();
  for (auto _ : _state)
    for (robot_c* robot : world.robots) robot->ScanForTargets();
}
BENCHMARK(BM_RobotsScanAll)->Unit(benchmark::kMicrosecond);

void BM_RobotsScanBruteForce(benchmark::State& _state) {
  robots_t world;
  world.CheckScans();
  // Shared by all calls, so its memory is reused and the loop is not charged for an allocation per
  // robot.
  std::vector<game_object_c*> found;
  for (auto _ : _state)
    for (robot_c* robot : world.robots) {
      world.BruteForce(robot, found);
      benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_RobotsScanBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
