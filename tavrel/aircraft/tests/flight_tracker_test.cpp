/*
 * Tests the flight tracker, which steers an AI aircraft by a stack of commands whose last entry is
 * the current one. The tests drive the tracker directly at chosen level times and compare the
 * motion with a Python model, or the forces, commands and debug drawing with values worked out by
 * hand. Where a test must control the stack itself it uses silent_ai_c, which counts requests for
 * orders and leaves them unanswered; a plain AI aircraft would take up a patrol. Level time has to
 * be set before the tracker is called, as commands and held forces are stamped with it.
 */
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ai2_fixture.h"
#include "world/event_scheduler.h"
#include "z3k/scene.h"

namespace {

// An AI aircraft that counts its calls for orders and answers none.
class silent_ai_c : public game_object_plane_ai2_c {
 public:
  // Other events still reach the base class, so apart from orders the aircraft behaves as usual.
  void OnEvent(const event_t& _event) override {
    if (_event.code == k_need_some_orders)
      ++asked;
    else
      game_object_plane_ai2_c::OnEvent(_event);
  }
  int asked = 0;
};

basic_game_object_c* CreateSilentAi(const object_init_t* _init) { return CreateGameObject<silent_ai_c>(_init); }

constexpr class_id_t k_silent = MakeClassId("silent");

class flight_tracker_test_c : public ai2_test_c {
 protected:
  void SetUp() override {
    ai2_test_c::SetUp();
    GetClassRegistry().RegisterClass(k_silent, {&CreateSilentAi, 2});
  }

  // Heading 0 points the nose along +z, which is why points and obstacles ahead of it have a
  // positive z in the tests.
  silent_ai_c* Silent(const vector3_c& _position = vector3_c(0, 500, 0), const std::string& _script = "") {
    return Place<silent_ai_c>(k_silent, "s1", _script, _position, 0.0f);
  }

  // Calls the tracker alone: unlike the fixture's Frame it runs neither the scheduler nor the
  // aircraft's Process. Frame numbers must keep rising, since a repeated time flies nothing.
  void Step(flight_tracker_c* _tracker, int _n) {
    level.level_time = float(_n) / 60.0f;
    _tracker->Update(level.level_time);
  }
};

std::vector<int32_t> Types(const flight_tracker_c& _tracker) {
  std::vector<int32_t> types;
  for (const flight_command_t& command : _tracker.GetCommands()) types.push_back(command.type);
  return types;
}

// Relative above 1 and absolute below: 1000 may be off by 0.1, 0.01 by 1e-4.
bool Near(float _a, float _b) { return std::fabs(_a - _b) <= 1e-4f * std::max(1.0f, std::fabs(_b)); }

}  // namespace

TEST_F(flight_tracker_test_c, GoToPointFlightMatchesTheModelThenAsksForOrders) {
  game_object_plane_ai2_c* ai = Ai();
  ASSERT_NE(ai, nullptr);
  flight_tracker_c* tracker = ai->GetTracker();
  // Level with the start but 45 degrees off the initial heading, so the compared frames include a
  // turn.
  const vector3_c goal(1000.0f, 500.0f, 1000.0f);
  tracker->GoToPoint(goal, flight_tracker_c::k_push, 1, 10.0f);
  ASSERT_EQ(Types(*tracker), std::vector<int32_t>{flight_command_t::k_go_to_point});
  const int frames = 600;
  const std::vector<std::string> args = {"0",  "500", "0",  "0",   "0", "1000", "500", "1000",
                                         "50", "25",  "30", "0.2", "6", "0.05", "0.5", std::to_string(frames)};
  std::string out;
  ASSERT_EQ(test_support::RunPython(TAVREL_AIRCRAFT_TEST_DIR "/tracker_model.py", args, &out), 0);
  std::istringstream lines(out);
  for (int n = 1; n <= frames; ++n) {
    Step(tracker, n);
    float m[9];
    for (float& value : m) ASSERT_TRUE(lines >> value) << "frame " << n;
    const vector3_c p = ai->GetPosition(), v = ai->GetVelocity();
    const euler_c o = ai->GetOrientation();
    const float got[9] = {p.x, p.y, p.z, v.x, v.y, v.z, o.heading, o.pitch, o.bank};
    for (int i = 0; i < 9; ++i)
      ASSERT_TRUE(Near(got[i], m[i])) << "frame " << n << " value " << i << ": " << got[i] << " against " << m[i];
  }
  // It flies on until it is within the radius or has hovered near the point for ten seconds.
  int n = frames;
  while (ai->GetState() == game_object_plane_ai2_c::k_free && n < 60 * 120) Step(tracker, ++n);
  // The plain AI aircraft answers the request for orders with a patrol, so leaving the free state
  // shows that the command finished. Frame 7200, two minutes of level time, bounds the wait.
  EXPECT_EQ(ai->GetState(), game_object_plane_ai2_c::k_patrol);
  // Wider than the radius of 10, because hovering nearby also ends the command.
  EXPECT_LT((ai->GetPosition() - goal).Length(), 100.0f);
  EXPECT_EQ(Types(*tracker), std::vector<int32_t>{flight_command_t::k_patrol});
}

TEST_F(flight_tracker_test_c, AnEmptyStackAsksForOrdersEveryFrame) {
  silent_ai_c* ai = Silent();
  flight_tracker_c* tracker = ai->GetTracker();
  EXPECT_STREQ(tracker->GetCommandText().GetData(), "NOP");
  // The request goes unanswered, so the stack is still empty on the next frame and the tracker
  // asks again: one request per frame.
  for (int n = 1; n <= 3; ++n) {
    Step(tracker, n);
    EXPECT_EQ(ai->asked, n);
    EXPECT_TRUE(tracker->GetCommands().empty());
  }
}

TEST_F(flight_tracker_test_c, AddModesPushAppendAndReplace) {
  using c = flight_command_t;
  // On an empty stack the three modes agree. Otherwise push puts the new command on top, append
  // puts it at the bottom to be run last, and replace swaps out the top one and leaves those
  // beneath.
  struct case_t {
    std::vector<int32_t> before;  // bottom first
    int32_t mode;
    std::vector<int32_t> after;
  } const cases[] = {
      {{}, flight_tracker_c::k_push, {c::k_go_to_point}},
      {{}, flight_tracker_c::k_append, {c::k_go_to_point}},
      {{}, flight_tracker_c::k_replace, {c::k_go_to_point}},
      {{c::k_patrol, c::k_guard}, flight_tracker_c::k_push, {c::k_patrol, c::k_guard, c::k_go_to_point}},
      {{c::k_patrol, c::k_guard}, flight_tracker_c::k_append, {c::k_go_to_point, c::k_patrol, c::k_guard}},
      {{c::k_patrol, c::k_guard}, flight_tracker_c::k_replace, {c::k_patrol, c::k_go_to_point}},
  };
  silent_ai_c* ai = Silent();
  flight_tracker_c* tracker = ai->GetTracker();
  level.level_time = 3.0f;
  for (const case_t& test : cases) {
    tracker->ClearCommands();
    for (int32_t type : test.before) {
      flight_command_t command;
      command.type = type;
      tracker->AddCommand(command, flight_tracker_c::k_push);
    }
    tracker->GoToPoint(vector3_c(10, 500, 10), test.mode, 1, 5.0f);
    EXPECT_EQ(Types(*tracker), test.after) << "mode " << test.mode;
    for (const flight_command_t& command : tracker->GetCommands()) EXPECT_EQ(command.time, 3.0f);
  }
}

// The aircraft stays at its start, so the distances are fixed: 9 and 11 lie on either side of the
// radius 10, and 299 and 301 on either side of the live target's distance of 300. A dead or null
// target ends a trace, while a patrol goes on even with the aircraft standing on its point.
TEST_F(flight_tracker_test_c, CommandsAreDoneByType) {
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  test_plane_c* live = Target(vector3_c(0, 500, 300), -1, "t1");
  test_plane_c* dead = Target(vector3_c(0, 500, 300), -1, "t2");
  Kill(dead);
  struct case_t {
    int32_t type;
    game_object_c* object;
    vector3_c point;
    float value;
    bool done;
  } const cases[] = {
      {flight_command_t::k_none, nullptr, {}, 0.0f, true},
      {flight_command_t::k_go_to_point, nullptr, {0, 500, 9}, 10.0f, true},
      {flight_command_t::k_go_to_point, nullptr, {0, 500, 11}, 10.0f, false},
      {flight_command_t::k_trace, live, {}, 0.0f, false},
      {flight_command_t::k_trace, dead, {}, 0.0f, true},
      {flight_command_t::k_trace, nullptr, {}, 0.0f, true},
      {flight_command_t::k_guard, live, {}, 100.0f, false},
      {flight_command_t::k_bomb, dead, {}, 0.0f, true},
      {flight_command_t::k_escape, live, {}, 301.0f, false},
      {flight_command_t::k_escape, live, {}, 299.0f, true},
      {flight_command_t::k_patrol, nullptr, {0, 500, 0}, 1.0f, false},
  };
  for (const case_t& test : cases) {
    tracker->ClearCommands();
    flight_command_t command;
    command.type = test.type;
    command.object = object_ref_t(test.object);
    command.point = test.point;
    command.value = test.value;
    tracker->AddCommand(command, flight_tracker_c::k_push);
    EXPECT_EQ(tracker->IsCommandDone(), test.done) << "type " << test.type << " value " << test.value;
  }
}

// The point is 50 away with radius 10, so distance alone does not end the command. It was stamped
// at 1 s: at 11 s exactly ten seconds have passed, which is not yet enough, and at 11.01 it ends.
TEST_F(flight_tracker_test_c, AnArrivalThatHoversNearThePointEndsAfterTenSeconds) {
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  level.level_time = 1.0f;
  tracker->GoToPoint(vector3_c(0, 500, 50), flight_tracker_c::k_push, 1, 10.0f);
  struct step_t {
    float time;
    bool done;
  } const steps[] = {{5.0f, false}, {11.0f, false}, {11.01f, true}};
  for (const step_t& step : steps) {
    level.level_time = step.time;
    EXPECT_EQ(tracker->IsCommandDone(), step.done) << step.time;
  }
  // Far from the point the clock is refreshed.
  tracker->ClearCommands();
  level.level_time = 1.0f;
  tracker->GoToPoint(vector3_c(0, 500, 200), flight_tracker_c::k_push, 1, 10.0f);
  // At 200 away IsCommandDone itself moves the stamp to the present, so time spent on the way does
  // not count as hovering.
  level.level_time = 30.0f;
  EXPECT_FALSE(tracker->IsCommandDone());
  EXPECT_EQ(tracker->GetCommands().back().time, 30.0f);
}

TEST_F(flight_tracker_test_c, ALongFrameIsFlownAsAFifthOfASecondAndARepeatedTimeDoesNothing) {
  silent_ai_c* a = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* ta = a->GetTracker();
  ta->GoToPoint(vector3_c(0, 500, 2000), flight_tracker_c::k_push, 1, 10.0f);
  level.level_time = 0.5f;
  ta->Update(0.5f);
  const vector3_c after = a->GetPosition();
  // 25 units a second (the minimum speed) for 0.2 s.
  EXPECT_NEAR(after.z, 5.0f, 1e-3f);
  // The whole 0.5 s counts as used, so the 0.3 s above the cap are dropped and not flown later.
  EXPECT_EQ(ta->GetLastUpdateTime(), 0.5f);
  ta->Update(0.5f);
  EXPECT_TRUE(VectorNear(a->GetPosition(), after, 0.0f));
}

TEST_F(flight_tracker_test_c, AvoidanceBelowTheMinimumAltitudePushesUpAndIsNotEvasive) {
  silent_ai_c* ai = Silent(vector3_c(0, 20, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  level.level_time = 1.0f;
  bool evasive = true;
  // The push of 30 equals the gap between the height 20 and 50, the height to which
  // ClampPointToArea raises a point over the ground in the last test.
  const vector3_c force = tracker->ComputeAvoidance(&evasive);
  EXPECT_TRUE(VectorNear(force, vector3_c(0, 30, 0), 1e-5f));
  EXPECT_FALSE(evasive);
  EXPECT_EQ(tracker->GetHeldSince(), 1.0f);
}

TEST_F(flight_tracker_test_c, AProbeHitClimbsEvasivelyAtTwiceTheAccelerationAndIsHeldHalfASecond) {
  silent_ai_c* ai = Silent(vector3_c(0, 30, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  // Nose down towards the planet 30 units below.
  ai->SetFlightDirection(vector3_c(0, -0.6f, 0.8f));
  level.level_time = 1.0f;
  tracker->UpdateSceneProbe();
  EXPECT_NEAR(tracker->GetSceneProbeForce().Length(), 900.0f, 1e-2f);
  bool evasive = false;
  tracker->ComputeAvoidance(&evasive);
  EXPECT_TRUE(evasive);
  // Held: the probe's result no longer matters for 0.5 s.
  tracker->SetSceneProbeForce(vector3_c(0, 0, 0));
  // The hold began at 1 s and ends at 1.5 s: at 1.49 the force of 900 still comes back although
  // the probe's own force is now zero, and at 1.5 evasive goes false.
  level.level_time = 1.49f;
  EXPECT_NEAR(tracker->ComputeAvoidance(&evasive).Length(), 900.0f, 1e-2f);
  EXPECT_TRUE(evasive);
  EXPECT_NE(std::string(tracker->GetDebugText().GetData()).find("avoid force: "), std::string::npos);
  // Flown: the cone keeps the length, the truncation makes it 60, the first smoothing step takes 0.15 of it.
  tracker->SetSteering(vector3_c(0, 0, 0));
  // The last argument selects evasive flight, whose limit of 60 is twice the usual 30. Starting
  // from zero steering, this step leaves 60 * 0.15 = 9.
  tracker->Fly(tracker->GetHeldForce(), 1.0f / 60.0f, true);
  EXPECT_NEAR(tracker->GetSteering().Length(), 60.0f * 9.0f / 60.0f, 1e-3f);
  level.level_time = 1.5f;
  tracker->ComputeAvoidance(&evasive);
  EXPECT_FALSE(evasive);
}

// The allowed angle opens from 0 at standstill to 60 degrees at speed 10 and stays there. In
// between the cosine falls with the sixth power: at speed 5 it loses 0.5 * (5 / 10)^6 = 0.5 / 64.
// A factor of 0 gives the full 60 degrees even at standstill.
TEST_F(flight_tracker_test_c, TheTurnConeNarrowsWithSpeed) {
  silent_ai_c* ai = Silent();
  flight_tracker_c* tracker = ai->GetTracker();
  struct case_t {
    float speed, factor, cosine;
  } const cases[] = {
      {0.0f, 0.2f, 1.0f}, {5.0f, 0.2f, 1.0f - 0.5f / 64.0f}, {10.0f, 0.2f, 0.5f}, {30.0f, 0.2f, 0.5f},
      {0.0f, 0.0f, 0.5f},
  };
  for (const case_t& test : cases) {
    tracker->SetManeuverability(test.factor, 6.0f);
    ai->SetVelocity(vector3_c(0, 0, test.speed));
    EXPECT_NEAR(tracker->TurnConeCosine(), test.cosine, 1e-6f) << test.speed << " " << test.factor;
  }
}

// AddCommand itself accepts a dead target, as CommandsAreDoneByType relies on; the order methods
// are what filter it out.
TEST_F(flight_tracker_test_c, OrdersOnDestroyedTargetsAddNothing) {
  silent_ai_c* ai = Silent();
  flight_tracker_c* tracker = ai->GetTracker();
  test_plane_c* dead = Target(vector3_c(0, 500, 300));
  Kill(dead);
  tracker->Trace(dead, flight_tracker_c::k_push);
  tracker->Escape(dead, flight_tracker_c::k_push, 100.0f);
  tracker->Bomb(dead, flight_tracker_c::k_push);
  tracker->Trace(nullptr, flight_tracker_c::k_push);
  EXPECT_TRUE(tracker->GetCommands().empty());
}

TEST_F(flight_tracker_test_c, ProbeRaysAreBuiltOnceFromTheBoxRadius) {
  // A plate of half-size 2.828427 has a box radius of 4; the rays start at 1.25 times it.
  systems.resources.Add("square.z3k", Plate("square", 2.8284271f));
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0), "geometry_model square.z3k\n");
  flight_tracker_c* tracker = ai->GetTracker();
  // Scales (5, 0, 65) to unit length: the four outer rays start 5 from the centre and lean outward
  // by about 4.4 degrees. The sixth entry is expected to be all zero.
  const float k = 1.0f / std::sqrt(25.0f + 65.0f * 65.0f);
  const probe_ray_t expected[] = {{{0, 0, 0}, {0, 0, 1}},
                                  {{5, 0, 0}, {5 * k, 0, 65 * k}},
                                  {{0, 5, 0}, {0, 5 * k, 65 * k}},
                                  {{-5, 0, 0}, {-5 * k, 0, 65 * k}},
                                  {{0, -5, 0}, {0, -5 * k, 65 * k}},
                                  {{0, 0, 0}, {0, 0, 0}}};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(tracker->GetProbeRays().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_TRUE(VectorNear(tracker->GetProbeRays()[i].origin, expected[i].origin, 1e-4f));
      EXPECT_TRUE(VectorNear(tracker->GetProbeRays()[i].direction, expected[i].direction, 1e-5f));
    }
    tracker->BuildProbeRays();
  }
}

TEST_F(flight_tracker_test_c, ObjectProbesSkipAircraftAndRecedingHits) {
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  test_plane_c* wall = Plane("collision_model wall.z3k\n", vector3_c(0, 500, 40), 1.0f, "w1");
  game_object_plane_ai2_c* other = Ai("collision_model wall.z3k\n", vector3_c(0, 500, 40), 0.0f, "a2");
  ASSERT_NE(wall->GetCollisionObject(), nullptr);
  ASSERT_NE(other->GetCollisionObject(), nullptr);
  // Both obstacles have the same wall at the same place, so the different results come from what
  // they are: the AI aircraft is ignored and the test aircraft counts.
  EXPECT_NEAR(tracker->ProbeObjects(1.0f, {other}).Length(), 0.0f, 0.0f);
  const vector3_c force = tracker->ProbeObjects(1.0f, {other, wall});
  EXPECT_TRUE(VectorNear(force, vector3_c(0, 900, 0), 1e-2f));
  EXPECT_EQ(tracker->GetNearestObstacle(), wall);
  // The wall flying away faster than the aircraft is no obstacle.
  wall->SetVelocity(vector3_c(0, 0, 50));
  EXPECT_TRUE(VectorNear(tracker->ProbeObjects(1.0f, {wall}), vector3_c(0, 0, 0), 0.0f));
  EXPECT_EQ(tracker->GetNearestObstacle(), nullptr);
}

TEST_F(flight_tracker_test_c, AttackRunsBreakOffPastTheTargetAndTurnBackWithANewOffset) {
  game_object_plane_ai2_c* ai = Ai();
  flight_tracker_c* tracker = ai->GetTracker();
  test_plane_c* target = Target(vector3_c(0, 500, 600));
  const float r = target->GetBoundingRadius();
  ai->AttackTarget(target, false);
  const vector3_c first_offset = tracker->GetTraceOffset();
  int n = 0;
  // The value of the trace command on top is its phase: 0 on the approach, 1 while flying away.
  auto phase = [&] { return tracker->GetCommands().back().value; };
  // The z offset follows from y: y = -20 gives 55 and y = -70 gives 117.5, so a lower offset also
  // has a larger z.
  auto offset_in_range = [](const vector3_c& _o) {
    return _o.x >= -5.0f && _o.x <= 5.0f && _o.y >= -70.0f && _o.y <= -20.0f &&
           std::fabs(_o.z - (30.0f - 1.25f * _o.y)) < 1e-4f;
  };
  EXPECT_TRUE(offset_in_range(first_offset));
  while (phase() == 0.0f && n < 60 * 60) Step(tracker, ++n);
  ASSERT_EQ(phase(), 1.0f);
  // Where it broke off it was within R + 30 of the approach point, so close to the target.
  EXPECT_LT((ai->GetPosition() - target->GetPosition()).Length(), r + 30.0f + 200.0f);
  while (phase() == 1.0f && n < 60 * 120) Step(tracker, ++n);
  ASSERT_EQ(phase(), 0.0f);
  // With a radius near 5.7 the first bound is the smaller: 2.3 * 5.7 + 200 is about 213 units.
  EXPECT_GT((ai->GetPosition() - target->GetPosition()).Length(), std::min(2.3f * r + 200.0f, 500.0f));
  EXPECT_TRUE(offset_in_range(tracker->GetTraceOffset()));
  EXPECT_NE(tracker->GetTraceOffset().x, first_offset.x);
}

TEST_F(flight_tracker_test_c, ATrappedAttackRunClimbsOutOfIt) {
  game_object_plane_ai2_c* ai = Ai();
  flight_tracker_c* tracker = ai->GetTracker();
  test_plane_c* target = Target(vector3_c(0, 500, 600));
  test_plane_c* wall = Plane("collision_model wall.z3k\n", vector3_c(0, 500, 40), 1.0f, "w1");
  ai->AttackTarget(target, false);
  // Evasive in 30 of the last 60 frames, against an obstacle, with a force pointing backwards.
  level.level_time = 1.0f;
  tracker->ProbeObjects(1.0f, {wall});
  ASSERT_EQ(tracker->GetNearestObstacle(), wall);
  // Replaces the force the probe just found but keeps its obstacle, so that the force points
  // against the nose.
  tracker->SetObjectProbeForce(vector3_c(0, 0, -900));
  // Twenty-nine evasive frames are one short of the threshold, so the trace is still on top; the
  // update after the loop is the thirtieth.
  for (int n = 0; n < 29; ++n) {
    level.level_time = 1.0f + float(n) / 60.0f;
    tracker->Update(level.level_time);
  }
  ASSERT_EQ(tracker->GetCommands().back().type, flight_command_t::k_trace);
  const vector3_c position = ai->GetPosition();
  level.level_time = 1.0f + 29.0f / 60.0f;
  tracker->Update(level.level_time);
  ASSERT_EQ(tracker->GetCommands().back().type, flight_command_t::k_go_to_point);
  EXPECT_EQ(tracker->GetCommands().back().value, 10.0f);
  EXPECT_NEAR(tracker->GetCommands().back().point.y, position.y + 250.0f, 1.0f);
  int32_t sum = 0;
  for (int32_t entry : tracker->GetAvoidanceHistory()) sum += entry;
  // The history is emptied along with the climb order, so the same frames cannot set off a second
  // one.
  EXPECT_EQ(sum, 0);
}

TEST_F(flight_tracker_test_c, TheDebugDisplayDrawsTheRaysAndPoolsTheSpheres) {
  level.debug_scene = new scene_c(string_c("debug_scene"), nullptr);
  level.ai_debug = true;
  systems.resources.Add(flight_tracker_c::k_sphere_file, Plate("kula", 1.0f));
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  geom_object_c* rays = tracker->GetRaysObject();
  ASSERT_NE(rays, nullptr);
  const std::string name = rays->GetName().GetData();
  EXPECT_EQ(name.rfind("collision_rays_", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), "_obj");
  EXPECT_EQ(level.debug_scene->GetObjects().size(), 1u);
  test_plane_c* wall = Plane("collision_model wall.z3k\n", vector3_c(0, 500, 40), 1.0f, "w1");
  test_plane_c* far = Plane("collision_model wall.z3k\n", vector3_c(0, 500, 400), 1.0f, "w2");
  for (int round = 0; round < 3; ++round) {
    tracker->ProbeObjects(1.0f, {wall, far});
    // One sphere for each probed object: three rounds over two objects still leave two, so they
    // are reused.
    EXPECT_EQ(tracker->GetDebugSpheres().size(), 2u);
    Step(tracker, round + 1);
  }
  const mesh_data_c& lines = *rays->GetCurrentMesh()->GetGeometryDef().parts[0];
  // The ray that met the near wall is red, a clear one green, the steering line white.
  EXPECT_EQ(lines.colors[0][0], 0xffff0000u);
  // Each line has two vertices: index 2 starts the second ray, and index 10, after five rays, the
  // steering line.
  EXPECT_EQ(lines.colors[0][2], 0xff00ff00u);
  EXPECT_EQ(lines.colors[0][10], 0xffffffffu);
  level.planet = nullptr;
  // The rays object sits in the debug scene, so the game objects go before the scene is deleted.
  manager->RemoveAllGameObjects();
  delete level.debug_scene;
  level.debug_scene = nullptr;
}

TEST_F(flight_tracker_test_c, WithoutAGameAreaPointsAreKeptAndBoundsSkipped) {
  silent_ai_c* ai = Silent(vector3_c(0, 500, 0));
  flight_tracker_c* tracker = ai->GetTracker();
  // Taking the manager away removes the game area; it is put back below because the remaining
  // checks need it.
  level.object_manager = nullptr;
  EXPECT_TRUE(VectorNear(tracker->ClampPointToArea(vector3_c(1e6f, -5, 3)), vector3_c(1e6f, -5, 3), 0.0f));
  EXPECT_TRUE(VectorNear(tracker->AvoidGroundAndBounds(), vector3_c(0, 0, 0), 0.0f));
  level.object_manager = manager;
  // With the area: clamped to it, and raised over the planet where there is ground below.
  EXPECT_TRUE(VectorNear(tracker->ClampPointToArea(vector3_c(1e6f, 600, 3)), vector3_c(10000, 600, 3), 0.0f));
  EXPECT_TRUE(VectorNear(tracker->ClampPointToArea(vector3_c(3, -5, 3)), vector3_c(3, 50, 3), 1e-3f));
}
