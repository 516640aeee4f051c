/*
 * Checks how a robot moves: steering forces and their smoothing, obstacle avoidance, path
 * following, running to a point, riding a walk path and walking freely. Some tests call one
 * steering method and compare its result with hand-worked numbers; others drive StepStateMachine
 * frame by frame. The fixture sets the level's frame time to 0.05 s, which the methods without a
 * time argument use. Walk paths live on the test's stack and need ComputeLength after their last
 * key, before a robot receives them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "level/walk_path.h"
#include "robot_fixture.h"
#include "steering/pathway.h"

namespace {

class RobotMovementTest : public robot_test_c {
 protected:
  // A robot at rest facing +z.
  robot_c* Still(const std::string& _script = "") {
    // Make leaves the robot with a set-up speed, which would disturb the tests that start from
    // rest.
    robot_c* robot = Make(_script);
    robot->SetVelocity(vector3_c());
    return robot;
  }
};

TEST_F(RobotMovementTest, TheSmoothingRateFollowsTheStep) {
  // Pairs of step and smoothing rate. They fit 18 times the step, held between 0.15 and 0.8: 0.02
  // gives 0.36, while 0.005 would give 0.09 and is raised to 0.15, and 0.05 would give 0.9 and is
  // lowered to 0.8.
  const float cases[][2] = {{0.005f, 0.15f}, {0.02f, 0.36f}, {0.05f, 0.8f}, {0.2f, 0.8f}};
  for (const auto& c : cases) {
    // A new robot for each step, since the smoothed acceleration carries over from one call to the
    // next.
    robot_c* robot = Still();
    robot->ApplySteeringForce(vector3_c(0, 0, 3), c[0]);
    EXPECT_NEAR(robot->GetSmoothedAcceleration().z, 3.0f * c[1], 1e-5f) << c[0];
  }
}

TEST_F(RobotMovementTest, ASlowRobotSteersOnlyAheadAFastOneFreely) {
  robot_c* robot = Still();
  const vector3_c side(3, 0, 0);
  // At rest the cone has cosine 1: the force turns onto the forward axis, keeping its length.
  const vector3_c at_rest = robot->AdjustRawSteeringForce(side, 0.05f);
  EXPECT_NEAR(at_rest.x, 0.0f, 1e-4f);
  EXPECT_NEAR(at_rest.z, 3.0f, 1e-4f);
  // A fifth of the current maximum speed is already enough for the sideways force to pass
  // unchanged, hence the exact comparisons below.
  robot->SetVelocity(vector3_c(0, 0, 0.2f * robot->GetCurrentMaxSpeed()));
  const vector3_c fast = robot->AdjustRawSteeringForce(side, 0.05f);
  EXPECT_EQ(fast.x, 3.0f);
  EXPECT_EQ(fast.z, 0.0f);
}

TEST_F(RobotMovementTest, ATankAdvancesByTheSquaredTurnCosineAndKeepsItsVelocity) {
  const float dt = 0.05f;
  // Speed 10 at 60 degrees from the forward axis, so the turn cosine is 0.5 and a tank covers 0.25
  // of the normal way. In z that is 5 * 0.25 * 0.05 = 0.0625 instead of 0.25. Only the advance
  // shrinks; the velocity stays whole.
  const vector3_c velocity(10.0f * std::sin(1.0471976f), 0.0f, 10.0f * std::cos(1.0471976f));
  for (bool tank : {false, true}) {
    robot_c* robot = Still();
    robot->SetTank(tank);
    robot->SetVelocity(velocity);
    robot->ApplySteeringForce(vector3_c(), dt);
    EXPECT_NEAR(robot->GetTurnCosine(), 0.5f, 1e-4f);
    const float share = tank ? 0.25f : 1.0f;
    EXPECT_NEAR(robot->GetPosition().x, velocity.x * share * dt, 1e-5f) << tank;
    EXPECT_NEAR(robot->GetPosition().z, velocity.z * share * dt, 1e-5f) << tank;
    EXPECT_NEAR((robot->GetVelocity() - velocity).Length(), 0.0f, 1e-5f) << tank;
    // Turning to +x: the turn side is above 0.
    EXPECT_GT(robot->GetTurnSide(), 0.0f);
  }
}

TEST_F(RobotMovementTest, IntersectingSphereObstacles) {
  robot_c* robot = Still();
  // The robot's box is 2 wide: its half adds 1 to the radius.
  const struct {
    robot_c::obstacle_t obstacle;
    bool hit;
    float distance;
  } cases[] = {
      {{vector3_c(0, 0, 0.5f), 1.0f}, true, 0.0f},
      {{vector3_c(0, 0, 10), 2.0f}, true, 7.0f},
      {{vector3_c(0, 0, -10), 2.0f}, false, 0.0f},
      {{vector3_c(10, 0, 0), 2.0f}, false, 0.0f},
  };
  for (const auto& c : cases) {
    float distance = -1.0f;
    EXPECT_EQ(robot->IntersectObstacle(c.obstacle, &distance), c.hit) << c.obstacle.centre.z;
    if (c.hit) {
      EXPECT_NEAR(distance, c.distance, 1e-4f) << c.obstacle.centre.z;
    }
  }
  // Avoiding the one ahead: a push away from it across the forward axis, at full force.
  robot->SetVelocity(vector3_c(0, 0, 10));
  // The centre lies half a unit towards -x, which gives the push its side: +x.
  robot->GetObstacles().push_back({vector3_c(-0.5f, 0, 10), 2.0f});
  const vector3_c push = robot->SteerToAvoidObstacles(1.55f);
  EXPECT_NEAR(push.x, robot->GetCurrentMaxForce(), 1e-4f);
  EXPECT_NEAR(push.z, 0.0f, 1e-4f);
}

TEST_F(RobotMovementTest, OffThePathItSeeksAheadAndSlowsNearTheEnd) {
  // The robot is level with z = 100 on the path, so the first path has 900 left and the second
  // only 30. Only the second slows it, by 3 a second: 10 - 0.15 = 9.85 after one frame.
  const struct {
    float length;
    float speed_after;
  } cases[] = {{1000.0f, 10.0f}, {130.0f, 10.0f - 3.0f * 0.05f}};
  for (const auto& c : cases) {
    const vector3_c ends[2] = {vector3_c(0, 0, 0), vector3_c(0, 0, c.length)};
    polyline_pathway_c path(2, ends, 0.75f, false);
    robot_c* robot = Make("");
    robot->SetPosition(vector3_c(5, 0, 100));
    robot->SetVelocity(vector3_c(0, 0, 10));
    const vector3_c term = robot->SteerToFollowPath(1.0f, 2.0f, path);
    // The point 2 s × 10 ahead along the path, from the nearest point now.
    const vector3_c desired = vector3_c(-5, 0, 20).Normalized() * 20.0f;
    // The velocity is read after the call. On the short path it is already the reduced one, so the
    // slowing has to come before the steering term is worked out.
    EXPECT_NEAR((term - (desired - robot->GetVelocity())).Length(), 0.0f, 1e-3f) << c.length;
    EXPECT_NEAR(robot->GetSpeed(), c.speed_after, 1e-4f) << c.length;
    // The recorded offset is measured from the edge of the path, not from its middle line: 5 to
    // the side less the path radius of 0.75 gives 4.25.
    EXPECT_NEAR(robot->GetRecentPathOffsets().back(), 5.0f - 0.75f, 1e-3f);
  }
}

TEST_F(RobotMovementTest, RunningToAPointFollowsTheGround) {
  geom_object_c* ground = Plate("ground", 100.0f);
  ground->SetPosition(vector3_c(0, -3, 0));
  // The plate is in no scene that would update it, so its new height has to be applied by hand
  // before the robot looks for the ground.
  ground->UpdateTransform();
  level.planet = ground;
  robot_c* robot = Make("max_speed 10\n");
  robot->SetRunToPoint(vector3_c(10, 0, 0));
  EXPECT_FALSE(robot->RunToPoint(0.1f));
  // One step of 0.1 s at speed 10 goes 1 along x, and the height drops to the plate at -3.
  EXPECT_NEAR((robot->GetPosition() - vector3_c(1, -3, 0)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(robot->GetOrientation().heading, 1.5707964f, 1e-4f);
  // Only 0.05 is left, less than the step of 1, so this call arrives and ends the run.
  robot->SetPosition(vector3_c(9.95f, 0, 0));
  EXPECT_TRUE(robot->RunToPoint(0.1f));
  EXPECT_FALSE(robot->IsRunningToPoint());
  level.planet = nullptr;
  delete ground;
}

TEST_F(RobotMovementTest, RidingAWalkPathBanksInTurnsAndStopsAtTheEnd) {
  walk_path_c walk;
  for (const vector3_c& key : {vector3_c(0, 0, 0), vector3_c(0, 0, 100), vector3_c(100, 0, 100)})
    walk.AddKey(key, false);
  walk.ComputeLength();
  robot_c* robot = Make("max_speed 10\n");
  robot->SetWalkPath(&walk, true, false, 0.0f, false);
  float bank = 0.0f;
  float time = 0.0f;
  for (int frame = 0; frame < 440; ++frame) {
    time += 0.05f;
    level.level_time = time;
    robot->StepStateMachine(time);
    EXPECT_LE(std::fabs(robot->GetBank()), 30.0f);
    // The bank may change by at most 20 a second, which is 1 per frame, besides the limit of 30
    // either way.
    EXPECT_LE(std::fabs(robot->GetBank() - bank), 20.0f * 0.05f + 1e-4f);
    bank = robot->GetBank();
    // The distance goes on counting at 0.5 a frame after the path has ended, up to 220 in the last
    // frame.
    EXPECT_NEAR(robot->GetTravelledDistance(), 10.0f * 0.05f * float(frame + 1), 1e-2f);
  }
  // 22 s at 10 a second is past the path's end: the robot stands at the last key.
  EXPECT_TRUE(robot->IsPathFinished());
  EXPECT_NEAR((robot->GetPosition() - vector3_c(100, 0, 100)).Length(), 0.0f, 0.05f);
  EXPECT_EQ(robot->GetVelocity().Length(), 0.0f);
}

TEST_F(RobotMovementTest, TenSecondsOnACurvedWalkPathFollowTheDoubleModel) {
  const float keys[3][3] = {{0, 0, 0}, {30, 5, 80}, {100, 0, 100}};
  walk_path_c walk;
  // The script's arguments: speed, step and number of steps, then the coordinates of the keys. It
  // prints one position per step, which the loop below reads in the same order.
  std::vector<std::string> args = {"10", "0.05", "200"};
  for (const auto& key : keys) {
    walk.AddKey(vector3_c(key[0], key[1], key[2]), false);
    for (float v : key) args.push_back(std::to_string(v));
  }
  walk.ComputeLength();
  std::string out;
  ASSERT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/walk_path_model.py", args, &out), 0);
  std::istringstream model(out);
  robot_c* robot = Make("max_speed 10\n");
  robot->SetWalkPath(&walk, true, false, 0.0f, false);
  // The curve is ridden by its measured length, not its time: the robot is mid-path after 10 s.
  for (int frame = 1; frame <= 200; ++frame) {
    // Multiplied out rather than summed, so that rounding errors do not build up over the 200
    // steps against a tolerance of 0.001.
    level.level_time = 0.05f * float(frame);
    robot->StepStateMachine(level.level_time);
    vector3_c expected;
    ASSERT_TRUE(model >> expected.x >> expected.y >> expected.z) << frame;
    EXPECT_LE((robot->GetPosition() - expected).Length(), 1e-3f) << frame;
  }
  // The straight lines between the keys already add up to about 158, so 100 travelled is short of
  // the end.
  EXPECT_FALSE(robot->IsPathFinished());
}

TEST_F(RobotMovementTest, WalkingFreelyTurnsBackOutsideItsRadius) {
  // With a radius of 25, a robot 30 away turns by 0.3 radians and one 10 away keeps its direction.
  const struct {
    vector3_c start;
    float turn;
  } cases[] = {{vector3_c(0, 0, -30), 0.3f}, {vector3_c(0, 0, -10), 0.0f}};
  for (const auto& c : cases) {
    robot_c* robot = Make("");
    robot->SetWalkTurnSide(1.0f);
    robot->SetWalkDirection(vector3_c(0, 0, 1));
    robot->SetWalkRadius(25.0f);
    // The start point is where the robot was set up: move it away instead.
    robot->SetPosition(c.start.Negated());
    robot->FreeWalk(5.0f, 2.0f);
    // Rounding can lift the dot product of two unit vectors just above 1, where acos gives NaN;
    // the min prevents that.
    const float angle = std::acos(std::min(1.0f, robot->GetWalkDirection().Dot(vector3_c(0, 0, 1))));
    EXPECT_NEAR(angle, c.turn, 1e-3f) << c.start.z;
    // The whole step of 0.1 is along the old direction even when the robot turns: moving along the
    // new one would give only 0.1 * cos(0.3), about 0.0955. The turn shows from the next step on.
    EXPECT_NEAR(robot->GetPosition().z, -c.start.z + 2.0f * 0.05f, 1e-4f) << c.start.z;
  }
}

}  // namespace

namespace {

TEST_F(RobotMovementTest, APathwayFromAWalkPathTurnsTheRobotTowardsIt) {
  walk_path_c walk;
  for (const vector3_c& key : {vector3_c(50, 0, 0), vector3_c(50, 0, 100), vector3_c(150, 0, 100)})
    walk.AddKey(key, false);
  walk.ComputeLength();
  robot_c* robot = Make("");
  // With the first flag false the robot gets a pathway to steer by instead of riding the curve,
  // and is turned towards it at once.
  robot->SetWalkPath(&walk, false, false, 0.0f, false);
  // Towards the nearest point of the pathway, level.
  vector3_c tangent;
  float outside = 0.0f;
  // The robot stands at the origin, so the mapped point is itself the direction to it.
  vector3_c towards = robot->GetPathway()->MapPointToPath(vector3_c(), tangent, outside);
  towards.y = 0.0f;
  towards.Normalize();
  EXPECT_GT(towards.x, 0.9f);
  EXPECT_NEAR((robot->GetLocalSpace().forward - towards).Length(), 0.0f, 1e-3f);
  EXPECT_NEAR(robot->GetOrientation().heading, std::atan2(towards.x, towards.z), 1e-3f);
}

}  // namespace
