/*
 * Flies single rockets through frames and checks their path, their hits, their end and their
 * reuse. The fixture adds a rocket from a parameter set at frame 0, launches it for a shared owner
 * and steps the level frame by frame, noting the frames that ran a hit test. Two tests compare the
 * flight with Python models run as a separate process, one for the test frames and one for the
 * steered motion. The others use distances short enough to be worked out by hand from the way
 * flown per frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "projectile_fixture.h"
#include "steering/arbitrator.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"

namespace rocket_test {

constexpr class_id_t k_rocket = MakeClassId("rckt");
constexpr class_id_t k_counting_rocket = MakeClassId("crkt");

// A rocket that counts the fixed steps of its steered flight.
class counting_rocket_c : public rocket_c {
 public:
  void OnStep(float) override { ++steps; }
  int steps = 0;
};

class RocketTest : public projectile_test_c {
 protected:
  void SetUp() override {
    projectile_test_c::SetUp();
    // Makes the counting class available to the object manager, so that AddRocket can create it by
    // its id.
    GetClassRegistry().RegisterClass(k_counting_rocket, {&CreateGameObject<counting_rocket_c>, 2});
    owner = AddCarrier();
    owner->SetSide(-1);
  }
  // A rocket of the set _set with the script _script (written once per set) at _position, made at frame 0.
  rocket_c* AddRocket(const std::string& _script, const vector3_c& _position = vector3_c(), const char* _set = "r1",
                      class_id_t _class = k_rocket) {
    param_set_c* params = GetParamRegistry().GetParams(_class, MakeClassId(_set));
    // The first call for a set decides its script. A later call with the same set name gets the
    // old parameters, whatever it passes as _script.
    if (params->GetCount() == 0) {
      Script(_class, _set, _script);
      params->AddFloat(MakeClassId("powr"), 40.0f);
      params->AddString(MakeClassId("geom"), "shot.z3k");
      params->AddVector(MakeClassId("scal"), vector3_c(1, 1, 1));
    }
    // Set before the rocket is added, so that it begins its life at frame 0 of the rate in use.
    level.level_time = Time(0, rate);
    return Object<rocket_c>(Add(_class, _set, _position));
  }
  // Returns what the rocket's own Launch gives: the shoot effect, or null. Null can mean a refused
  // launch as well as a set without a shoot effect, so a test needs IsFlying or the arbitrator to
  // tell them apart.
  effect_instance_c* Launch(rocket_c* _rocket, game_object_c* _target, const vector3_c& _direction = {0, 0, 1},
                            float _life = 5.0f) {
    rocket_launch_t launch;
    launch.owner = owner;
    // _life counts from frame 0, not from the current level time.
    launch.end_of_life = Time(0, rate) + _life;
    launch.max_prediction_time = 3.0f;
    launch.target = _target;
    launch.direction = _direction;
    launch.characteristics = &characteristics;
    return _rocket->Launch(launch);
  }
  // Frames 1 to _frames at the rate; the frames whose Process ran a segment test, until the rocket died.
  std::vector<int> Fly(rocket_c* _rocket, int _frames) {
    std::vector<int> tests;
    for (int k = 1; k <= _frames && !_rocket->IsDead(); ++k) {
      const float before = _rocket->GetLastTestTime();
      Frame(Time(k, rate));
      // A rocket that died in this frame is counted even if its last test time did not change, so
      // the final entry is the frame of its death.
      if (_rocket->GetLastTestTime() != before || _rocket->IsDead()) tests.push_back(k);
    }
    return tests;
  }

  // Frames per second for the times used by AddRocket, Launch and Fly. A test that changes it must
  // do so before it adds its rocket.
  float rate = 50.0f;
  test_carrier_c* owner = nullptr;
  unit_characteristics_t characteristics{40.0f, 2.0f, 30.0f, 10.0f, {0.15f, 5.0f}, 4.0f};
};

TEST_F(RocketTest, StraightChaseTestsEveryFifteenthOfASecondAndHitsTheFace) {
  box_target_c* box = AddBox(vector3_c(0, 0, 109), vector3_c(10, 10, 10));
  // The box is given a speed but its position is not stepped, so its near face stays at 109 - 10 =
  // 99.
  box->SetVelocity(vector3_c(0, 0, 7));
  rocket_c* rocket = AddRocket("move_algorithm_1\nadd_explosion file=boom.z3k\n");
  Launch(rocket, box);
  // 6 a frame; tests at 0.08 s intervals reach 6, 30, 54, 78, then 102 beyond the face at 99.
  EXPECT_EQ(Fly(rocket, 40), (std::vector<int>{1, 5, 9, 13, 17}));
  EXPECT_TRUE(rocket->IsDead());
  ASSERT_EQ(box->damage.size(), 1u);
  // The damage is reported at the point on the face, not at 102 where the rocket had got to.
  EXPECT_NEAR(box->damage[0].point.z, 99.0f, 1e-3f);
  EXPECT_EQ(box->damage[0].damage, 40.0f);
  EXPECT_EQ(box->damage[0].attacker, owner);
  // Kind 0 is the direct hit; area damage arrives as kind 1, as the end-of-life test shows.
  EXPECT_EQ(box->damage[0].hit.kind, 0u);
  ASSERT_EQ(EffectsOf("boom"), 1u);
  EXPECT_NEAR(level.effect_spawner->GetEffects().back()->GetObject()->GetPosition().z, 99.0f, 1e-3f);
  EXPECT_TRUE(manager->GetRockets().empty());
}

// The frames of the tests and of the hit as the single-precision model of the flight gives them, also at 60 frames
// a second, where the tests fall on float ties of the interval.
TEST_F(RocketTest, StraightChaseFramesMatchTheSingleModel) {
  for (float frame_rate : {50.0f, 60.0f}) {
    SCOPED_TRACE(frame_rate);
    rate = frame_rate;
    box_target_c* box = AddBox(vector3_c(0, 0, 109), vector3_c(10, 10, 10));
    rocket_c* rocket = AddRocket("move_algorithm_1\n");
    Launch(rocket, box);
    char radius[32];
    // Nine significant digits carry a float to the script and back without loss.
    std::snprintf(radius, sizeof(radius), "%.9g", rocket->GetWorldBoundingBox().GetRadius());
    std::string out;
    // Passes the frame rate, the rocket's radius, the distance of the face and the number of
    // frames, the same 40 that Fly gets below.
    ASSERT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/rocket_model.py",
                                      {std::to_string(int(frame_rate)), radius, "99", "40"}, &out),
              0);
    std::istringstream lines(out);
    std::vector<int> expected;
    std::string line;
    // The first line of the output lists the test frames, and the second names the frame of the
    // hit, which has to be the last of them.
    std::getline(lines, line);
    std::istringstream frames(line);
    for (int k; frames >> k;) expected.push_back(k);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "hit " + std::to_string(expected.back()));
    EXPECT_EQ(Fly(rocket, 40), expected);
    EXPECT_TRUE(rocket->IsDead());
    ASSERT_EQ(box->damage.size(), 1u);
    EXPECT_NEAR(box->damage[0].point.z, 99.0f, 1e-3f);
    // Otherwise this box would still stand in the way of the rocket in the next pass.
    box->Kill();
  }
}

// Steered flight is the unit's fixed steps under a pursuit of the target: against the double-precision model of
// those steps, frame by frame, for two seconds.
TEST_F(RocketTest, SteeredFlightFollowsTheDoubleModelForTwoSeconds) {
  box_target_c* box = AddBox(vector3_c(200, 20, 300), vector3_c(1, 1, 1));
  // The counting class shows how many fixed steps have run, which picks the line of the model to
  // compare with.
  auto* rocket = dynamic_cast<counting_rocket_c*>(AddRocket("deviation_dist 1000\n", vector3_c(), "r9",
                                                              k_counting_rocket));
  ASSERT_NE(rocket, nullptr);
  Launch(rocket, box, vector3_c(0, 0, 1), 10.0f);
  std::string model;
  ASSERT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/unit_model.py",
                                    {"40", "30", "0", "40", "pursuit", "3", "200", "20", "300", "0", "0", "0", "0", "0"},
                                    &model),
            0);
  std::vector<std::vector<double>> steps;
  std::istringstream lines(model);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    // Nine values a line, of which the first six, position and velocity, are compared below.
    steps.emplace_back(9);
    for (double& x : steps.back()) values >> x;
  }
  // Two seconds of flight in steps of 0.05 seconds.
  ASSERT_EQ(steps.size(), 40u);
  int compared = 0;
  float spin = 0.0f;
  for (int k = 1; k <= 100; ++k) {
    const float before = rocket->GetSpin();
    Frame(Time(k, rate));
    ASSERT_FALSE(rocket->IsDead()) << k;
    if (k > 1) {
      // The spin grows by 3 radians a second, 0.06 a frame. The first frame is left out because
      // there is no earlier frame to measure from.
      EXPECT_NEAR(rocket->GetSpin() - before, 3.0f / rate, 1e-4f) << k;
    }
    spin = rocket->GetSpin();
    if (rocket->steps == 0) continue;
    ASSERT_LE(rocket->steps, 40) << k;
    // After n steps the rocket must match line n - 1. Between steps its frame does not move, so
    // several frames are compared with the same line.
    const std::vector<double>& m = steps[size_t(rocket->steps - 1)];
    const vector3_c& p = rocket->GetFrame().position;
    const vector3_c& v = rocket->GetVelocity();
    const double ours[6] = {p.x, p.y, p.z, v.x, v.y, v.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(ours[i], m[size_t(i)], 1e-3) << "frame " << k << " value " << i;
    ++compared;
  }
  // From frame 1 to frame 100 only 1.98 seconds pass, enough for 39 full steps, so the fortieth is
  // not required.
  EXPECT_GE(rocket->steps, 39);
  // The unit's clock starts at the first frame: its first step comes in frame 4.
  EXPECT_EQ(compared, 100 - 3);
  // The model shows the steered heading and pitch, turned about its axis by the spin.
  EXPECT_FLOAT_EQ(rocket->GetRocketModel()->GetRotation().bank, spin - 3.0f / rate);
}

TEST_F(RocketTest, DirectHomingKeepsItsLineWhenTheTargetLiesFarOff) {
  const float angle = 85.0f * 3.14159265f / 180.0f;
  // 500 away and 85 degrees off the launch direction, almost square to the flight.
  box_target_c* box = AddBox(vector3_c(500 * std::sin(angle), 0, 500 * std::cos(angle)), vector3_c(1, 1, 1));
  rocket_c* rocket = AddRocket("traditional 1\ndeviation_dist 1000\n", vector3_c(), "r2");
  Launch(rocket, box);
  Fly(rocket, 25);
  EXPECT_NEAR(rocket->GetPosition().x, 0.0f, 1e-4f);
  // 25 frames of 2 each along z, with no drift in x: the target did not bend the flight at all.
  EXPECT_NEAR(rocket->GetPosition().z, 50.0f, 1e-2f);
}

TEST_F(RocketTest, LaunchAimsAtDistantTargetsOnly) {
  struct row_t {
    float distance;
    bool aimed;
  };
  // Both targets lie to the side of the launch direction. At 80 the rocket keeps that direction,
  // and at 150 it starts out facing the target.
  for (const row_t row : {row_t{80.0f, false}, row_t{150.0f, true}}) {
    box_target_c* box = AddBox(vector3_c(row.distance, 20, 0), vector3_c(1, 1, 1));
    rocket_c* rocket = AddRocket("", vector3_c(), "r3");
    Launch(rocket, box);
    const vector3_c expected = row.aimed ? vector3_c(row.distance, 20, 0).Normalized() : vector3_c(0, 0, 1);
    const vector3_c forward = rocket->GetFrame().forward;
    EXPECT_NEAR(forward.x, expected.x, 1e-4f) << row.distance;
    EXPECT_NEAR(forward.y, expected.y, 1e-4f) << row.distance;
    EXPECT_NEAR(forward.z, expected.z, 1e-4f) << row.distance;
  }
}

TEST_F(RocketTest, ObjectBeforeTerrainInOneTest) {
  geom_object_c* ground = MakeBox("ground", vector3_c(500, 1, 500));
  ground->SetPosition(vector3_c(0, 0, 20));
  ground->UpdateTransform();
  // The level only borrows the ground. It is cleared again before the delete below, so that
  // nothing looks at a deleted planet.
  level.planet = ground;
  box_target_c* box = AddBox(vector3_c(0, 3, 3), vector3_c(1, 1, 1));
  rocket_c* rocket = AddRocket("move_algorithm_1\nadd_explosion file=boom.z3k\nadd_terrain_explosion file=dust.z3k\n",
                               vector3_c(0, 3, 0), "r4");
  Launch(rocket, nullptr, vector3_c(0, 0, 1));
  Fly(rocket, 3);
  level.planet = nullptr;
  delete ground;
  EXPECT_TRUE(rocket->IsDead());
  EXPECT_EQ(box->damage.size(), 1u);
  EXPECT_EQ(EffectsOf("boom"), 1u);
  // The rocket hits the box first, so the terrain explosion must not appear as well.
  EXPECT_EQ(EffectsOf("dust"), 0u);
}

TEST_F(RocketTest, EndOfLifeExplodesWhereItIsAndNamesTheOwnerForAreaDamage) {
  box_target_c* box = AddBox(vector3_c(30, 0, 0), vector3_c(1, 1, 1));
  rocket_c* rocket =
      AddRocket("traditional 1\ndestruction_casualty 100 20\nadd_explosion file=boom.z3k\n", vector3_c(), "r5");
  Launch(rocket, nullptr, vector3_c(0, 0, 1), 0.5f);
  // A life of 0.5 seconds ends at frame 25. By then 24 frames have moved the rocket 2 each, to 48.
  Fly(rocket, 40);
  EXPECT_TRUE(rocket->IsDead());
  ASSERT_EQ(EffectsOf("boom"), 1u);
  // 2 a frame; the frame at 10.5 explodes before it moves.
  EXPECT_NEAR(level.effect_spawner->GetEffects().back()->GetObject()->GetPosition().z, 48.0f, 1e-3f);
  ASSERT_EQ(box->damage.size(), 1u);
  // The box was never touched: it stands about 57 from the explosion and is damaged through the
  // casualty key alone.
  EXPECT_EQ(box->damage[0].hit.kind, 1u);
  EXPECT_EQ(box->damage[0].attacker, owner);
}

TEST_F(RocketTest, LaunchOnceWithAnOwnerAndReuse) {
  rocket_c* rocket = AddRocket("add_shoot_effect file=flash.z3k\n", vector3_c(), "r6");
  EXPECT_NE(Launch(rocket, nullptr), nullptr);
  arbitrator_c* steering = rocket->GetArbitrator();
  // A rocket in flight refuses a second launch, and steering and direction stay those of the
  // first.
  EXPECT_EQ(Launch(rocket, nullptr, vector3_c(1, 0, 0)), nullptr);
  EXPECT_EQ(rocket->GetArbitrator(), steering);
  EXPECT_NEAR(rocket->GetFrame().forward.z, 1.0f, 1e-5f);
  // Exploding releases the steering, so a reused rocket does not start with the old one.
  rocket->Explode();
  EXPECT_EQ(rocket->GetArbitrator(), nullptr);
  // Lets the manager take the dead rocket back, so that the next one of this class reuses the same
  // object.
  Frame(Time(1, rate));
  rocket_c* again = AddRocket("", vector3_c(), "r6");
  ASSERT_EQ(again, rocket);
  rocket_launch_t orphan;
  orphan.characteristics = &characteristics;
  // No owner was set, so the launch is refused and leaves the rocket free for the proper launch
  // that follows.
  EXPECT_EQ(again->Launch(orphan), nullptr);
  EXPECT_EQ(again->GetArbitrator(), nullptr);
  // The effect comes from the first script of this set, as the empty script passed on reuse was
  // ignored.
  EXPECT_NE(Launch(again, nullptr), nullptr);
  EXPECT_TRUE(again->IsFlying());
  // Without a shoot effect the launch works and gives nothing to attach.
  rocket_c* plain = AddRocket("", vector3_c(), "r7");
  EXPECT_EQ(Launch(plain, nullptr), nullptr);
  EXPECT_TRUE(plain->IsFlying());
  // Rockets pass over rockets: they offer no model to hit.
  EXPECT_EQ(plain->GetModel(), nullptr);
  EXPECT_EQ(plain->GetVisibleModel(), nullptr);
}

TEST_F(RocketTest, BulletsShootDownHostileRocketsNearby) {
  struct row_t {
    std::vector<float> offsets;
    int32_t side;
    size_t exploded;
  };
  // With the rocket's owner on side -1 an offset of 20 is close enough and 26 is not. On side 1
  // the rocket is spared even at 20. In the last row one bullet takes two rockets, one to each
  // side.
  const row_t rows[] = {{{20.0f}, -1, 1}, {{26.0f}, -1, 0}, {{20.0f}, 1, 0}, {{20.0f, -15.0f}, -1, 2}};
  int set = 0;
  for (const row_t& row : rows) {
    // Rows are 500 apart in height, so that what one leaves behind cannot touch the next.
    const vector3_c lane(0.0f, 500.0f * float(set), 0.0f);
    owner->SetSide(row.side);
    std::vector<rocket_c*> rockets;
    for (float offset : row.offsets) {
      const std::string name = "d" + std::to_string(set) + std::to_string(rockets.size());
      rockets.push_back(AddRocket("", lane + vector3_c(offset, 0, 10), name.c_str()));
      Launch(rockets.back(), nullptr);
    }
    const std::string bullet_set = "q" + std::to_string(set++);
    bullet_c* bullet = AddBullet("speed 600\nlife 3\n", vector3_c(0, 0, 1), bullet_set.c_str(), lane);
    // Only the bullet is stepped after this, so the rockets stay at 10 along z while it passes
    // them.
    bullet->Fire(shot_info_t(AddCarrier(), vector3_c(0, 0, 1)));
    // Tests at frames 1 (nothing flown yet) and 3, 20 along.
    for (int k = 1; k <= 3; ++k) bullet->Process(Time(k));
    size_t exploded = 0;
    for (rocket_c* rocket : rockets) exploded += rocket->IsDead() ? 1 : 0;
    EXPECT_EQ(exploded, row.exploded) << set;
    // Clears away the rockets the bullet spared before the next row begins.
    for (rocket_c* rocket : rockets)
      if (!rocket->IsDead()) rocket->Explode();
  }
}

}  // namespace rocket_test
