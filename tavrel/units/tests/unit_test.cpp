/*
 * Checks how unit_c moves: Process cuts the elapsed time into fixed steps and shows a pose between
 * the last two, while Step turns steering into velocity and orientation. Launch gives a unit a
 * known start, counting_unit_c records the callbacks and constant_behavior_c supplies a chosen
 * steering. The last two tests run 100 steps beside a Python model and compare after every step,
 * so the arguments passed to the model must repeat the values set up in C++.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/script_loader.h"
#include "steering/pursuit_behavior.h"
#include "steering/steering_behavior.h"
#include "support.h"
#include "units/unit.h"
#include "units_fixture.h"
#include "vector_check.h"
#include "world/testing/fixture_level.h"

namespace {

using test_support::VectorNear;

class counting_unit_c : public unit_c {
 public:
  void OnStop() override { ++stops; }
  void OnStep(float _dt) override {
    ++steps;
    last_dt = _dt;
  }
  int stops = 0;
  int steps = 0;
  float last_dt = 0.0f;
};

// Returns the same steering whatever the vehicle does and notes the address of each vehicle it is
// asked about. The steering is public so that a test can change it between steps.
class constant_behavior_c : public steering_behavior_c {
 public:
  explicit constant_behavior_c(const vector3_c& _steering) : steering(_steering) {}
  vector3_c Compute(const steering_vehicle_c& _vehicle) override {
    vehicles.push_back(&_vehicle);
    return steering;
  }
  vector3_c steering;
  std::vector<const steering_vehicle_c*> vehicles;
};

// Maximum speed, thrust; the unit heads along +z at _speed from the origin.
void Launch(unit_c& _unit, float _max_speed, float _thrust, float _speed) {
  // Characteristics not set here keep their defaults, so the expected numbers in the tests depend
  // on those as well.
  unit_characteristics_t c;
  c.max_linear_speed = _max_speed;
  c.max_thrust_force = _thrust;
  _unit.GetTracker().SetCharacteristics(c);
  _unit.ResetDirection(vector3_c(0, 0, 1));
  _unit.SetSpeed(_speed);
  _unit.SetPosition(vector3_c(0, 0, 0));
}

}  // namespace

TEST(UnitTest, FixedStepsCarryTheRemainderAndInterpolate) {
  // Declared before the units, so it is destroyed after them.
  fixture_level_c level;
  struct row_t {
    float first, second;
    int steps;
    float carry;
  };
  // After a stall of 5 s one second is made up: 19 single-precision steps, just under a step carried.
  const row_t rows[] = {{1.0f, 1.12f, 2, 0.020000007f}, {1.0f, 6.0f, 19, 0.049999844f}};
  for (const row_t& row : rows) {
    counting_unit_c unit;
    Launch(unit, 100.0f, 10.0f, 10.0f);
    unit.Process(row.first);
    EXPECT_EQ(unit.steps, 0) << "the first call only notes the time";
    unit.Process(row.second);
    EXPECT_EQ(unit.steps, row.steps);
    // Even after the stall the step keeps its length; only the number of steps varies.
    EXPECT_EQ(unit.last_dt, 0.05f);
    // The remainder is carried: the next call counts from the call's time less it.
    EXPECT_EQ(unit.GetLastProcessTime(), row.second - row.carry);
    // Shown a fraction 20 × carry of the way through the last step.
    const float shown = unit.GetDisplayPosition().z - unit.GetPreviousPosition().z;
    // The frame holds the simulated end of the last step, the previous position its start. With
    // 0.02 s carried, 0.02 × 20 = 0.4 of that stretch is shown.
    const float step = unit.GetFrame().position.z - unit.GetPreviousPosition().z;
    EXPECT_NEAR(shown / step, std::fmin(row.carry * 20.0f, 1.0f), 1e-5f);
    EXPECT_EQ(unit.GetPosition().z, unit.GetDisplayPosition().z);
    EXPECT_EQ(unit.GetOrientation().heading, unit.GetDisplayOrientation().heading);
  }
  counting_unit_c unit;
  Launch(unit, 100.0f, 10.0f, 10.0f);
  unit.Process(1.0f);
  unit.Process(1.12f);
  const float shown = unit.GetDisplayPosition().z - unit.GetPreviousPosition().z;
  const float step = unit.GetFrame().position.z - unit.GetPreviousPosition().z;
  EXPECT_NEAR(shown / step, 0.39999962f, 1e-5f);
  // A call at the same time, or earlier, changes nothing.
  unit.Process(1.12f);
  // After the call at 1.12 the unit counts from 1.10, so a repeat finds only 0.02 s, less than a
  // step. The call at 1.0 lies before that time and must not step either.
  unit.Process(1.0f);
  EXPECT_EQ(unit.steps, 2);
}

TEST(UnitTest, SteeringIsSmoothedConedAndTruncated) {
  fixture_level_c level;
  {
    // Without a behaviour 40 % of the smoothed steering stays each step.
    counting_unit_c unit;
    Launch(unit, 100.0f, 10.0f, 10.0f);
    unit.GetTracker().SetSmoothedSteering(vector3_c(1, 2, 3));
    unit.Step(k_unit_step);
    EXPECT_TRUE(VectorNear(unit.GetTracker().GetSmoothedSteering(), vector3_c(0.4f, 0.8f, 1.2f), 1e-6f)) << "one step";
    // The smoothed steering acts as an acceleration over 0.05 s: 0.4 × 0.05 = 0.02 along x, and 10
    // + 1.2 × 0.05 = 10.06 along z.
    EXPECT_TRUE(VectorNear(unit.GetVelocity(), vector3_c(0.02f, 0.04f, 10.06f), 1e-5f)) << "velocity";
    unit.Step(k_unit_step);
    EXPECT_TRUE(VectorNear(unit.GetTracker().GetSmoothedSteering(), vector3_c(0.16f, 0.32f, 0.48f), 1e-6f))
        << "two steps";
  }
  struct row_t {
    vector3_c steering;
    float thrust;
    vector3_c applied;  // the force after the cone and the limit
  };
  // Sine that belongs to a cosine of 0.05. The cone's edge lies slightly behind the sideways
  // direction: a force of length √2 keeps at most 0.05 × √2 of it pointing backwards, and s × √2
  // goes sideways.
  const float s = std::sqrt(1.0f - 0.05f * 0.05f);
  // The second row has length 50 and is scaled to the thrust of 10, giving (6, 0, 8). The last one
  // points straight back, with no sideways part to turn towards, and comes out as zero.
  const row_t rows[] = {
      {{3, 0, 4}, 100.0f, {3, 0, 4}},
      {{30, 0, 40}, 10.0f, {6, 0, 8}},
      // Backwards and to one side: onto the cone's edge, keeping its length.
      {{-1, 0, -1}, 100.0f, {-std::sqrt(2.0f) * s, 0, -std::sqrt(2.0f) * 0.05f}},
      {{0, 0, -5}, 100.0f, {0, 0, 0}},
  };
  for (const row_t& row : rows) {
    counting_unit_c unit;
    Launch(unit, 100.0f, row.thrust, 10.0f);
    constant_behavior_c behavior(row.steering);
    unit.GetTracker().SetBehavior(&behavior);
    unit.Step(k_unit_step);
    ASSERT_EQ(behavior.vehicles.size(), 1u);
    EXPECT_EQ(behavior.vehicles[0], static_cast<steering_vehicle_c*>(&unit));
    // Smoothing starts from zero and keeps 40 % of the old value, so one step takes in 60 % of the
    // new force: (3, 0, 4) becomes (1.8, 0, 2.4).
    EXPECT_TRUE(VectorNear(unit.GetTracker().GetSmoothedSteering(), row.applied * 0.6f, 1e-5f))
        << std::to_string(row.steering.x) + " " + std::to_string(row.steering.z);
  }
}

TEST(UnitTest, SlowUnitStopsWithoutTurning) {
  fixture_level_c level;
  counting_unit_c unit;
  // The sideways push adds only 0.6 × 0.05 = 0.03 to the velocity in one step, which leaves the
  // unit slow enough to count as stopped.
  Launch(unit, 100.0f, 10.0f, 0.09f);
  constant_behavior_c behavior(vector3_c(1, 0, 0));
  unit.GetTracker().SetBehavior(&behavior);
  const euler_c before = unit.GetSimulatedOrientation();
  unit.Step(k_unit_step);
  EXPECT_EQ(unit.stops, 1);
  EXPECT_EQ(unit.GetSimulatedOrientation().heading, before.heading);
  EXPECT_EQ(unit.GetFrame().forward.z, 1.0f);
  // A strong push forward, limited to the thrust of 10, gets the unit going; the stop count must
  // stay at 1.
  behavior.steering = vector3_c(0, 0, 40);
  unit.Step(k_unit_step);
  EXPECT_EQ(unit.stops, 1);
  EXPECT_EQ(unit.GetVehicleMaxSpeed(), 100.0f);
}

TEST(UnitTest, AngleLerpWrapsTheShortWay) {
  struct row_t {
    float a, b, t, expected;
  };
  // From 6.0 to 0.5 the short way leads through 2π: 0.5 counts as 6.7832, halfway is 6.3916, and
  // less 2π that is 0.1084. The rows from -3 to 2 expect the end angle at each listed t, even at
  // 0.
  const row_t rows[] = {{6.0f, 0.5f, 0.5f, 0.1084073f}, {-3.0f, 2.0f, 0.0f, 2.0f},  {-3.0f, 2.0f, 0.3f, 2.0f},
                        {-3.0f, 2.0f, 1.0f, 2.0f},      {1.0f, 2.0f, 0.25f, 1.25f}, {0.5f, 6.0f, 0.5f, 0.1084075f}};
  for (const row_t& row : rows)
    EXPECT_NEAR(AngleLerp(row.a, row.b, row.t), row.expected, 1e-6f) << row.a << " " << row.b << " " << row.t;
}

TEST(UnitTest, OrientationComesOnlyFromMotionAndCharacteristicsRead) {
  fixture_level_c level;
  counting_unit_c unit;
  Launch(unit, 100.0f, 10.0f, 10.0f);
  const euler_c before = unit.GetOrientation();
  unit.SetOrientation(euler_c(1, 2, 3));
  EXPECT_EQ(unit.GetOrientation().heading, before.heading);
  EXPECT_EQ(unit.GetDisplayOrientation().pitch, 0.0f);

  unit_characteristics_t c;
  EXPECT_EQ(c.maneuverability[0], 0.15f);
  EXPECT_EQ(c.seventh, 4.0f);
  // The index 1 skips the command word, so reading starts at 30. The values below are listed in
  // the order the script gives them.
  c.Read(script_command_c("unit_characteristics 30 1.5 20 2 0.25 6 3"), 1);
  unit.GetTracker().SetCharacteristics(c);
  const unit_characteristics_t r = unit.GetTracker().GetCharacteristics();
  const float values[7] = {r.max_linear_speed,   r.max_angular_speed,  r.max_thrust_force, r.max_brake_force,
                           r.maneuverability[0], r.maneuverability[1], r.seventh};
  const float expected[7] = {30, 1.5f, 20, 2, 0.25f, 6, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
  // Three numbers of the seven are an error; the rest do not fall back to defaults.
  EXPECT_THROW(c.Read(script_command_c("unit_characteristics 30 1.5 20"), 1), command_error_c);
}

// Steps _unit 100 times against the double-precision model run with _args; _between runs after each step.
void ExpectModelSteps(
    counting_unit_c& _unit, const std::vector<std::string>& _args, const std::function<void()>& _between = [] {}) {
  std::string model;
  // A failed ASSERT leaves only this helper, so the calling test goes on with its own checks after
  // it.
  ASSERT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/unit_model.py", _args, &model), 0);
  std::istringstream lines(model);
  for (int k = 1; k <= 100; ++k) {
    _unit.Step(k_unit_step);
    // Runs after the step and before the next one, so in the chase the unit steers in step k by a
    // target that has moved k - 1 times. The model has to keep the same order.
    _between();
    // Zeroed for each step, so output that ends early is compared as zeros and not as the values
    // of the step before.
    double m[9] = {};
    for (double& x : m) lines >> x;
    const vector3_c& p = _unit.GetFrame().position;
    const vector3_c& v = _unit.GetVelocity();
    const euler_c& o = _unit.GetSimulatedOrientation();
    const double ours[9] = {p.x, p.y, p.z, v.x, v.y, v.z, o.heading, o.pitch, o.bank};
    // Relative to the size of the vector (position, velocity) or of the angle.
    const double size[3] = {std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]),
                            std::sqrt(m[3] * m[3] + m[4] * m[4] + m[5] * m[5]), 0.0};
    // The tolerance is 1e-4 up to a size of 1 and grows from there: a position 100 from the origin
    // may differ by 0.01. Angles are compared without wrapping, so both sides must use the same
    // range.
    for (int i = 0; i < 9; ++i) {
      const double scale = i < 6 ? size[i / 3] : std::fabs(m[i]);
      EXPECT_NEAR(ours[i], m[i], 1e-4 * std::fmax(1.0, scale)) << "step " << k << " value " << i;
    }
  }
}

TEST(UnitTest, HundredStepsUnderAConstantBehaviourMatchTheModel) {
  fixture_level_c level;
  counting_unit_c unit;
  Launch(unit, 30.0f, 20.0f, 10.0f);
  constant_behavior_c behavior(vector3_c(6, 2, 3));
  unit.GetTracker().SetBehavior(&behavior);
  ExpectModelSteps(unit, {"30", "20", "10", "100", "constant", "6", "2", "3"});
  EXPECT_EQ(unit.steps, 100);
}

using UnitPursuitTest = units_test_c;

TEST_F(UnitPursuitTest, HundredStepsChasingAMovingTargetMatchTheModel) {
  counting_unit_c unit;
  Launch(unit, 30.0f, 20.0f, 10.0f);
  test_carrier_c* target = AddCarrier();
  const vector3_c velocity(-3, 0, 2);
  target->SetPosition(vector3_c(40, 5, 60));
  target->SetVelocity(velocity);
  // The target faces along its velocity: atan2(-3, 2) = -0.98279372. The model gets the same
  // number below.
  target->SetOrientation(euler_c(-0.98279372f, 0, 0));
  pursuit_behavior_c pursuit(2.0f, new constant_behavior_c(vector3_c()));
  pursuit.SetTarget(target);
  unit.GetTracker().SetBehavior(&pursuit);
  // The 100 steps cover 5 s, in which the target moves from (40, 5, 60) to (25, 5, 70). A unit
  // beyond z = 100 has therefore passed it.
  ExpectModelSteps(unit, {"30", "20", "10", "100", "pursuit", "2", "40", "5", "60", "-3", "0", "2", "-0.98279372", "0"},
                   [&] { target->SetPosition(target->GetPosition() + velocity * k_unit_step); });
  // It came up to the target and went past it.
  EXPECT_GT(unit.GetFrame().position.z, 100.0f);
}
