/*
 * Checks the steering behaviours and their shared functions against a Python model's output,
 * hand-worked numbers and slower reference calculations. Vehicles are plain structs filled per
 * test, and constant behaviours with call counters stand in where the answer itself does not
 * matter. The pursuit tests need a level whose object manager holds the target, because the target
 * is looked up there at each Compute; the target records the look-ahead it is asked for. Tests
 * that depend on random draws seed the generator first, and the oscillation tests set the level
 * clock before construction and again before Compute.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "core/random.h"
#include "core/vector_functions.h"
#include "crt/crt_rand.h"
#include "steering/arbitrator.h"
#include "steering/oscillate_behavior.h"
#include "steering/pursuit_behavior.h"
#include "steering/steering_functions.h"
#include "steering/wander_behavior.h"
#include "steering_support.h"

namespace {

using namespace steering_test;

// Raised by the constructor and lowered by the destructor of constant_behavior_c, so a test can
// see when an arbitrator frees what it owns. Compare it with its value at the start of the test,
// not with 0.
int g_live_behaviors = 0;

// Answers a fixed vector and counts how often it was asked.
class constant_behavior_c : public steering_behavior_c {
 public:
  explicit constant_behavior_c(const vector3_c& _answer) : answer(_answer) { ++g_live_behaviors; }
  ~constant_behavior_c() override { --g_live_behaviors; }
  vector3_c Compute(const steering_vehicle_c&) override {
    ++asked;
    return answer;
  }

  vector3_c answer;
  int asked = 0;
};

const vector3_c k_zero(0, 0, 0);

// Covers the three ways an entry can contribute nothing: there are no entries, the entry is
// disabled, or it holds no behaviour. The disabled one would answer a nonzero vector, so a wrong
// call shows in the sum as well as in its counter.
TEST(Arbitrator, EmptyDisabledAndNullEntriesGiveZero) {
  test_vehicle_c vehicle;
  arbitrator_c empty;
  EXPECT_TRUE(VectorNear(empty.Compute(vehicle), k_zero, 0));

  arbitrator_c skipped;
  auto* off = new constant_behavior_c(vector3_c(1, 2, 3));
  skipped.SetBehavior(1, off, 1.0f);
  skipped.DisableBehavior(1);
  skipped.SetBehavior(2, nullptr, 5.0f);
  skipped.EnableBehavior(0);  // the grown entry: enabled but null
  // The limit is inclusive, so entries 0 to 2 are prioritised here and the skipping is tested for
  // entries that could draw.
  skipped.SetPriorityLimit(2);
  EXPECT_TRUE(VectorNear(skipped.Compute(vehicle), k_zero, 0));
  EXPECT_EQ(off->asked, 0);
}

// The weighted sum is 2 * (1, 2, 3) + 0.5 * (-1, 0, 4) = (1.5, 4, 8); the large third answer would
// stand out if the disabled entry were added.
TEST(Arbitrator, UnprioritisedEntriesAreSummedWithoutDrawing) {
  test_vehicle_c vehicle;
  arbitrator_c arbitrator;
  arbitrator.SetBehavior(0, new constant_behavior_c(vector3_c(1, 2, 3)), 2.0f);
  arbitrator.SetBehavior(1, new constant_behavior_c(vector3_c(-1, 0, 4)), 0.5f);
  arbitrator.SetBehavior(2, new constant_behavior_c(vector3_c(100, 100, 100)), 1.0f);
  arbitrator.SetBehaviorEnabled(2, 0);
  // The first value after the seed is noted and the seed set again. If Compute drew even once, the
  // later crt_rand would return the second value instead.
  crt_srand(1);
  const int next = crt_rand();
  crt_srand(1);
  EXPECT_TRUE(VectorNear(arbitrator.Compute(vehicle), vector3_c(1.5f, 4, 8), 0));
  EXPECT_EQ(crt_rand(), next);
}

// Entry 0 is prioritised and entry 1 is not, so the draw decides whether entry 0 is asked, and its
// answer decides whether entry 1 still is.
TEST(Arbitrator, PrioritisedEntriesDrawAndEndTheSum) {
  test_vehicle_c vehicle;
  arbitrator_c arbitrator;
  auto* first = new constant_behavior_c(vector3_c(1, 0, 0));
  auto* second = new constant_behavior_c(vector3_c(0, 1, 0));
  arbitrator.SetBehavior(0, first, 2.0f);
  arbitrator.SetBehavior(1, second, 3.0f);
  arbitrator.SetPriorityLimit(0);
  EXPECT_TRUE(arbitrator.IsPrioritised(0));
  EXPECT_FALSE(arbitrator.IsPrioritised(1));

  // Under this seed the first draw is at most 0.1 and the second above it.
  const uint32_t seed = uint32_t(Model().at("seed")[0][0]);
  // The two Compute calls below use consecutive draws, so nothing else may draw between them.
  crt_srand(seed);
  // The low first draw passes over the prioritised entry, which leaves 3 * (0, 1, 0) from the
  // other one.
  EXPECT_TRUE(VectorNear(arbitrator.Compute(vehicle), vector3_c(0, 3, 0), 0));
  EXPECT_EQ(first->asked, 0);
  EXPECT_EQ(second->asked, 1);
  // The second draw lets the prioritised entry answer 2 * (1, 0, 0). That is not near zero, so the
  // sum ends there and the second counter stays at 1.
  EXPECT_TRUE(VectorNear(arbitrator.Compute(vehicle), vector3_c(2, 0, 0), 0));
  EXPECT_EQ(first->asked, 1);
  EXPECT_EQ(second->asked, 1);

  // A weighted answer below FLT_EPSILON does not end the sum.
  first->answer = vector3_c(1e-7f, 0, 0);
  // The weight drops from 2 to 1 because 2 * 1e-7 would exceed FLT_EPSILON, about 1.19e-7, while 1
  // * 1e-7 stays below it.
  arbitrator.SetBehavior(0, first, 1.0f);
  crt_srand(seed);
  // Uses up the low first draw, so that Compute gets the second one and asks the prioritised
  // entry.
  Random();
  const vector3_c sum = arbitrator.Compute(vehicle);
  EXPECT_EQ(first->asked, 2);
  EXPECT_EQ(second->asked, 2);
  EXPECT_TRUE(VectorNear(sum, vector3_c(1e-7f, 3, 0), 0));
}

// The arbitrator owns the raw pointers it is given. The live count is followed through growing,
// storing again, replacing and destruction to show that nothing is freed early, twice or not at
// all.
TEST(Arbitrator, EntriesGrowAndOwnTheirBehaviors) {
  const int live = g_live_behaviors;
  {
    arbitrator_c arbitrator;
    auto* kept = new constant_behavior_c(vector3_c(1, 1, 1));
    // Storing at index 3 in an empty arbitrator creates entries 0 to 3; the three below it have no
    // behaviour, weight 0 and are disabled.
    arbitrator.SetBehavior(3, kept, 0.5f);
    EXPECT_EQ(arbitrator.GetBehaviorCount(), 4u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(arbitrator.HasBehavior(i));
      EXPECT_EQ(arbitrator.GetBehaviorWeight(i), 0.0f);
      EXPECT_EQ(arbitrator.IsBehaviorEnabled(i), 0);
    }
    EXPECT_TRUE(arbitrator.HasBehavior(3));
    EXPECT_EQ(arbitrator.IsBehaviorEnabled(3), 1);
    // Indexes beyond the entries read as empty and are not written.
    EXPECT_FALSE(arbitrator.HasBehavior(4));
    EXPECT_EQ(arbitrator.GetBehavior(9), nullptr);
    arbitrator.EnableBehavior(9);
    EXPECT_EQ(arbitrator.GetBehaviorCount(), 4u);

    // Storing the same behaviour again keeps it; another one replaces and frees it.
    arbitrator.SetBehavior(3, kept, 2.0f);
    EXPECT_EQ(g_live_behaviors, live + 1);
    EXPECT_EQ(arbitrator.GetBehavior(3), kept);
    arbitrator.SetBehavior(3, new constant_behavior_c(vector3_c()), 1.0f);
    // One behaviour was made and the replaced one freed, so the count stands still; kept dangles
    // from here on.
    EXPECT_EQ(g_live_behaviors, live + 1);
    arbitrator.SetBehavior(0, new constant_behavior_c(vector3_c()), 1.0f);
    EXPECT_EQ(g_live_behaviors, live + 2);
  }
  // Leaving the block destroyed the arbitrator together with the behaviours at 0 and 3.
  EXPECT_EQ(g_live_behaviors, live);

  // The limit works without any entries: 2 includes index 2 but not 3, and -1 leaves even index 0
  // without priority.
  arbitrator_c limits;
  limits.SetPriorityLimit(2);
  EXPECT_TRUE(limits.IsPrioritised(2));
  EXPECT_FALSE(limits.IsPrioritised(3));
  limits.SetPriorityLimit(-1);
  EXPECT_FALSE(limits.IsPrioritised(0));
}

// Reads the vehicle's part of a pursuit scene: side, up, forward and position at 0, 3, 6 and 9,
// velocity at 12, speed at 15 and maximum speed at 16. The order must match the lines the model
// prints.
test_vehicle_c PursuitVehicle(const std::vector<float>& _f) {
  test_vehicle_c vehicle;
  vehicle.frame.side = Vec(_f, 0);
  vehicle.frame.up = Vec(_f, 3);
  vehicle.frame.forward = Vec(_f, 6);
  vehicle.frame.position = Vec(_f, 9);
  vehicle.velocity = Vec(_f, 12);
  vehicle.speed = _f[15];
  vehicle.max_speed = _f[16];
  return vehicle;
}

// Reads the target's part of the same scene: position at 17, two orientation angles at 20 and 21,
// velocity at 22. Behind it follow the longest look-ahead at 25, the expected look-ahead at 26 and
// the expected steering at 27.
void PlaceTarget(target_c* _target, const std::vector<float>& _f) {
  _target->SetPosition(Vec(_f, 17));
  _target->SetOrientation(euler_c(_f[20], _f[21], 0.0f));
  _target->SetVelocity(Vec(_f, 22));
}

// One scene per cell of the look-ahead factors, and two whose look-ahead is capped.
TEST(Pursuit, LookAheadAndSteeringMatchModel) {
  level_t level;
  const auto& scenes = Model().at("pursuit");
  ASSERT_EQ(scenes.size(), 11u);
  for (const auto& f : scenes) {
    const test_vehicle_c vehicle = PursuitVehicle(f);
    target_c* target = level.AddTarget();
    PlaceTarget(target, f);
    pursuit_behavior_c pursuit(f[25], new constant_behavior_c(vector3_c()));
    pursuit.SetTarget(target);
    const vector3_c steering = pursuit.Compute(vehicle);
    // The target must be asked for its prediction exactly once per Compute; the size is checked
    // before the element is read.
    ASSERT_EQ(target->asked.size(), 1u);
    EXPECT_NEAR(target->asked[0], f[26], 1e-5f);
    EXPECT_TRUE(VectorNear(steering, Vec(f, 27), 1e-5f));
  }
  // Checks the model's data rather than the behaviour: in the last two scenes the expected
  // look-ahead equals the longest allowed, so the cap is really exercised.
  for (size_t i = 9; i < 11; ++i) EXPECT_EQ(scenes[i][26], scenes[i][25]);
}

// The look-ahead as the factor table defines it, every direction built in full: the quicker classification and the
// early caps must ask every target for the same time, also for headings on and around the table's bounds.
TEST(Pursuit, LookAheadAsWithEveryDirectionBuilt) {
  // The row tells where the target lies (behind, beside, ahead) and the column how it heads
  // (against the vehicle, across, along). A target 60 units ahead at speed 60 gives 1 s; heading
  // the same way it takes factor 4, and the resulting 4 s are capped to 3.
  const float factors[3][3] = {{2.0f, 2.0f, 0.5f}, {4.0f, 0.8f, 1.0f}, {0.85f, 1.8f, 4.0f}};
  // Both comparisons are strict, so a cosine of exactly 0.707 or -0.707 falls in the middle class.
  auto classify = [](float _cosine) { return _cosine < -0.707f ? 0 : _cosine > 0.707f ? 2 : 1; };
  level_t level;
  // One target serves all rounds and is never moved; the vehicle is placed around it instead.
  target_c* target = level.AddTarget();
  std::mt19937 random(29);
  // near shifts a heading by at most two millionths of a radian, enough to fall on either side of
  // a bound where rounding could change the class.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), near(-2e-6f, 2e-6f), range(1.0f, 400.0f);
  const float bound = std::acos(0.707f);
  for (int i = 0; i < 20000; ++i) {
    test_vehicle_c vehicle;
    vehicle.frame.forward =
        i % 3 ? vector3_c(0, 0, 1) : Normalized(vector3_c(unit(random), unit(random), unit(random)));
    vehicle.frame.position = Normalized(vector3_c(unit(random), unit(random), unit(random))) * range(random);
    vehicle.speed = 60.0f;
    vehicle.max_speed = 80.0f;
    // i % 4 picks the centre: the two bounds, straight along, or a heading many turns away from 0.
    // The first four of every eight rounds stay very close to it, the others spread by up to one
    // radian. For example, i = 1 lands beside the second bound and i = 5 anywhere within a radian
    // of it.
    const float centres[] = {bound, 3.14159265f - bound, 0.0f, 1000.0f * unit(random)};
    const float heading = centres[i % 4] + (i % 8 < 4 ? near(random) : unit(random));
    // Four rounds in five are level; the fifth pitches by up to 1.5 radians, just short of
    // vertical.
    const float pitch = i % 5 ? 0.0f : unit(random) * 1.5f;
    target->SetOrientation(euler_c(heading, pitch, 0.0f));
    // The target is reused, so the record of the last round must go before the size check below.
    target->asked.clear();
    pursuit_behavior_c pursuit(3.0f, new constant_behavior_c(vector3_c()));
    pursuit.SetTarget(target);
    pursuit.Compute(vehicle);

    const vector3_c offset = target->GetPosition() - vehicle.frame.position;
    const float distance = offset.Length();
    vector3_c direction(vector2_c(heading, pitch));
    direction.Normalize();
    // Division, factor and cap are applied in this order because the result is compared exactly;
    // another order could round differently. At speed 60 a distance of 180 reaches the cap with
    // factor 1.
    float time = distance / vehicle.speed;
    time *= factors[classify((offset / distance).Dot(vehicle.frame.forward))]
                   [classify(direction.Dot(vehicle.frame.forward))];
    if (3.0f < time) time = 3.0f;
    ASSERT_EQ(target->asked.size(), 1u);
    ASSERT_EQ(target->asked[0], time) << i;
  }
}

TEST(Pursuit, WithoutTargetOrSpeedFliesStraightOn) {
  level_t level;
  const std::vector<float>& scene = Model().at("pursuit")[0];
  // The fallback expected throughout this test: the frame's forward vector times the maximum
  // speed.
  const vector3_c straight = Vec(scene, 6) * scene[16];
  target_c* target = level.AddTarget();
  PlaceTarget(target, scene);
  // Noted before the kill, to prove later that the reused object carries a new id.
  const int32_t target_id = target->GetObjectId();

  // Each case lacks just one thing the pursuit needs, so that each condition is shown to be enough
  // by itself.
  struct {
    const char* what;
    bool with_target, with_second;
    float speed;
  } const cases[] = {
      {"null target", false, true, scene[15]},
      {"no second behaviour", true, false, scene[15]},
      {"speed below 0.0001", true, true, 0.00009f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_vehicle_c vehicle = PursuitVehicle(scene);
    vehicle.speed = c.speed;
    pursuit_behavior_c pursuit(scene[25], c.with_second ? new constant_behavior_c(vector3_c()) : nullptr);
    pursuit.SetTarget(c.with_target ? target : nullptr);
    EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), straight, 0));
    // The target must not even be asked for a prediction when the pursuit cannot steer.
    EXPECT_TRUE(target->asked.empty());
  }

  // Killed: forgotten at once, and still forgotten once the pool gives the object to a new add.
  const test_vehicle_c vehicle = PursuitVehicle(scene);
  pursuit_behavior_c pursuit(scene[25], new constant_behavior_c(vector3_c()));
  pursuit.SetTarget(target);
  EXPECT_EQ(pursuit.GetTarget(), target);
  target->Kill();
  EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), straight, 0));
  // The killed object returns to the pool only during processing; the next add then hands out the
  // same address.
  level.objects.Process(0.1f);
  target_c* reused = level.AddTarget();
  // Without the same address and a different id, the check below would not show that a target is
  // told apart by more than its pointer.
  ASSERT_EQ(reused, target);
  ASSERT_NE(reused->GetObjectId(), target_id);
  PlaceTarget(reused, scene);
  EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), straight, 0));
  EXPECT_TRUE(reused->asked.empty());

  // Outside a level no target can be found.
  pursuit.SetTarget(reused);
  level.level.object_manager = nullptr;
  EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), straight, 0));
}

// A generated target is found under its record while the generator holds it; a lookup never brings it back.
TEST(Pursuit, FollowsGeneratedTargets) {
  level_t level;
  const std::vector<float>& scene = Model().at("pursuit")[0];
  const test_vehicle_c vehicle = PursuitVehicle(scene);
  game_object_desc_t desc;
  desc.class_id = k_generated_target;
  const int32_t id = level.objects.AddGameObject(desc, 0);
  // A negative id shows that the object was added as a generated one.
  ASSERT_LT(id, 0);
  level.objects.ReserveObjects(k_generated_target, 0, 1);
  auto* target = static_cast<target_c*>(level.objects.GetGameObject(id));
  ASSERT_NE(target, nullptr);
  PlaceTarget(target, scene);
  pursuit_behavior_c pursuit(scene[25], new constant_behavior_c(vector3_c()));
  pursuit.SetTarget(target);
  EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), Vec(scene, 27), 1e-5f));

  target->Kill();
  level.objects.Process(0.1f);
  ASSERT_EQ(level.objects.GetGenerator().GetGeneratedCount(), 0u);
  EXPECT_TRUE(VectorNear(pursuit.Compute(vehicle), Vec(scene, 6) * scene[16], 0));
  // Still 0 after Compute: looking up the old target did not create a new record.
  EXPECT_EQ(level.objects.GetGenerator().GetGeneratedCount(), 0u);
}

TEST(Pursuit, AsksTheTargetsOwnPrediction) {
  level_t level;
  const std::vector<float>& scene = Model().at("pursuit")[4];
  const test_vehicle_c vehicle = PursuitVehicle(scene);
  target_c* target = level.AddTarget();
  PlaceTarget(target, scene);
  // The lead makes the target's answer differ from position plus velocity times look-ahead, so a
  // pursuit that extrapolated by itself would miss the expected steering.
  target->lead = vector3_c(0, 40, -25);
  pursuit_behavior_c pursuit(scene[25], new constant_behavior_c(vector3_c()));
  pursuit.SetTarget(target);
  const vector3_c steering = pursuit.Compute(vehicle);
  ASSERT_EQ(target->asked.size(), 1u);
  const vector3_c predicted = target->GetPosition() + target->GetVelocity() * target->asked[0] + target->lead;
  EXPECT_TRUE(VectorNear(steering, SteerForSeek(predicted, vehicle), 0));
}

TEST(Oscillate, MatchesModel) {
  const auto& cases = Model().at("oscillate");
  ASSERT_EQ(cases.size(), 6u);
  for (const auto& f : cases) {
    test_level_c level;
    // The clock is set before construction because the swing runs on the time passed since then;
    // fields 4 and 5 hold the two times.
    level.level_time = f[4];
    oscillate_behavior_c oscillate(Vec(f, 0), f[3], 1);
    level.level_time = f[5];
    test_vehicle_c vehicle;
    vehicle.position = Vec(f, 6);
    vehicle.orientation = euler_c(f[9], f[10], f[11]);
    // The vectors reach about 150 in length.
    EXPECT_TRUE(VectorNear(oscillate.Compute(vehicle), Vec(f, 12), 1e-4f));
  }
}

TEST(Oscillate, EdgeCases) {
  test_vehicle_c vehicle;
  {
    // The level lives in this block so that the last case runs without one.
    test_level_c level;
    level.level_time = 10.0f;
    oscillate_behavior_c oscillate(vector3_c(0, 0, 0), 200.0f, 0);
    // At 15 % of the radius from the centre the amplitude peaks at 1.7^2 * 60; sin(2t) is 1 here.
    level.level_time = 10.0f + 0.7853982f;
    vehicle.position = vector3_c(0, 30, 0);
    const vector3_c peak = oscillate.Compute(vehicle);
    EXPECT_NEAR(peak.x, 173.4f, 1e-3f);
    // y swings at half the rate of x: sin(0.7853982) is about 0.7071, which gives about 122.6.
    EXPECT_NEAR(peak.y, 173.4f * std::sin(0.7853982f), 1e-3f);
    EXPECT_EQ(peak.z, 1.0f);
    // On the edge and at the centre there is no swing.
    for (const vector3_c& at : {vector3_c(0, 0, 200), vector3_c(0, 0, 0)}) {
      vehicle.position = at;
      EXPECT_TRUE(VectorNear(oscillate.Compute(vehicle), vector3_c(0, 0, 1), 1e-6f));
    }
  }
  // Outside a level the clock reads 0, so the swing is 0 too.
  vehicle.position = vector3_c(0, 30, 0);
  oscillate_behavior_c outside(vector3_c(0, 0, 0), 200.0f, 0);
  EXPECT_TRUE(VectorNear(outside.Compute(vehicle), vector3_c(0, 0, 1), 0));
}

TEST(SteeringFunctions, SeekAndPrediction) {
  test_vehicle_c vehicle;
  vehicle.frame.position = vector3_c(5, -3, 2);
  vehicle.velocity = vector3_c(1, 2, -7);
  vehicle.max_speed = 4.0f;
  // A target at the vehicle's own position leaves a desired velocity of 0, so the answer is the
  // reversed velocity.
  EXPECT_TRUE(VectorNear(SteerForSeek(vehicle.frame.position, vehicle), vector3_c(-1, -2, 7), 0));
  // The desired velocity is cut to the maximum speed.
  EXPECT_TRUE(VectorNear(SteerForSeek(vector3_c(5, -3, 102), vehicle), vector3_c(-1, -2, 11), 1e-6f));
  // The target is 2 away and the limit is 4, so the offset is not stretched: (0, 2, 0) - (0, 1, 0)
  // = (0, 1, 0).
  EXPECT_TRUE(VectorNear(SteerForSeek(vector3_c(5, -1, 2), vector3_c(5, -3, 2), vector3_c(0, 1, 0), 4.0f),
                         vector3_c(0, 1, 0), 0));

  recording_world_systems_c systems;
  target_c object;
  object.SetPosition(vector3_c(1, 2, 3));
  object.SetVelocity(vector3_c(-2, 0, 4));
  // (1, 2, 3) + 1.5 * (-2, 0, 4) = (-2, 2, 9).
  EXPECT_TRUE(VectorNear(PredictFuturePosition(object, 1.5f), vector3_c(-2, 2, 9), 0));
}

// Follows the two wander values over many steps: they must stay within -1 and 1 yet touch both
// ends. The answer is built from side and up alone, so neither the frame's position nor the
// maximum speed may enter it.
TEST(Wander, ValuesStayWithinOne) {
  test_vehicle_c vehicle;
  vehicle.max_speed = 5.0f;
  vehicle.frame = local_space_c(vector3_c(0, 1, 0), vector3_c(1, 0, 1), vector3_c(9, 9, 9));
  wander_behavior_c wander;
  EXPECT_EQ(wander.GetSideValue(), 0.0f);
  crt_srand(1);
  bool reached[2][2] = {};
  for (int i = 0; i < 10000; ++i) {
    const vector3_c v = wander.Compute(vehicle);
    const float side = wander.GetSideValue(), up = wander.GetUpValue();
    ASSERT_GE(side, -1.0f);
    ASSERT_LE(side, 1.0f);
    ASSERT_GE(up, -1.0f);
    ASSERT_LE(up, 1.0f);
    // The first index is the axis and the second the sign. Equality with 1 is exact, as a value
    // held at the limit gives, and a hit is kept for the rest of the run.
    reached[0][side > 0] |= std::fabs(side) == 1.0f;
    reached[1][up > 0] |= std::fabs(up) == 1.0f;
    EXPECT_TRUE(VectorNear(v, vehicle.frame.side * side + vehicle.frame.up * up, 1e-6f));
  }
  EXPECT_TRUE(reached[0][0] && reached[0][1] && reached[1][0] && reached[1][1]);
}

}  // namespace
