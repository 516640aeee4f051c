/*
 * Runs small Lua mission scripts against a level whose clock the tests move by hand, and checks
 * what fires, in what order and how often. Start runs a script, Step moves the level to an
 * absolute time, and Global reads a Lua global back as text. Most scripts append a letter or an id
 * to the global t, so one string comparison covers both order and count. The closing Wait(1000)
 * keeps the script waiting while the steps run. Later tests use the same steps to drive event
 * receivers, control points and convoys.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "level/control_point_object.h"
#include "mission_fixture.h"

namespace mission_test {
namespace {

using MissionTimers = mission_test_c;

// Compares the timer with a Python model that gets the same period bounds of 1 and 3 and the same
// step of 0.25, and prints one call count per step.
TEST_F(MissionTimers, RandomPeriodsFollowTheGenerator) {
  const int steps = 80;
  std::string out;
  ASSERT_EQ(test_support::RunPython(std::string(TAVREL_MISSION_TEST_DIR) + "/timer_model.py",
                                    {CORE_TEST_DIR, "12345", "1", "3", "0.25", std::to_string(steps)}, &out),
            0);
  std::istringstream expected(out);
  Start("calls = 0 function F() calls = calls + 1 end Timer('F', 1, 3) Wait(1000)");
  int total = 0, fired_steps = 0;
  for (int k = 1; k <= steps; ++k) {
    const int before = std::stoi(Global("calls"));
    // Multiples of 0.25 are exact in binary, so the times up to 20 carry no rounding error that
    // could move a firing into a neighbouring step.
    Step(static_cast<float>(k * 0.25));
    // If the model's output ends early, the extraction leaves -1 in place, and no call count can
    // equal that.
    int model = -1;
    expected >> model;
    const int calls = std::stoi(Global("calls")) - before;
    EXPECT_EQ(calls, model) << "step " << k;
    total += calls;
    fired_steps += calls > 0;
  }
  // With periods of at most 3 s, six firings need at most 18 of the 20 s. The bound keeps the
  // comparison from passing on a row of zeros.
  EXPECT_GT(total, 5);
  EXPECT_EQ(total, fired_steps);  // intervals of at least 1 s never fire twice in a 0.25 s step
}

TEST_F(MissionTimers, FiringRules) {
  struct case_t {
    const char* name;
    const char* lua;
    std::vector<float> steps;
    const char* trace;
    float start = 0.0f;  // the level's time when the mission starts
  };
  // Steps are absolute level times, not increments. A period of 2 is due at 2 and 4, so the steps
  // 1, 2, 3, 4, 4.5 give "FF"; a single step to 5.5 makes up the firings due at 1, 2, 3, 4 and 5.
  // In the cases that start at 100, adding 1e-30 to a float leaves 100 unchanged, so catching up
  // by due time alone would never end.
  const std::vector<case_t> cases = {
      {"a fixed period fires every period", "function F() t = t .. 'F' end Timer('F', 2)", {1, 2, 3, 4, 4.5f},
       "FF"},
      {"4.5 s behind fires five times in one step", "function F() t = t .. 'F' end Timer('F', 1)", {5.5f}, "FFFFF"},
      {"an event fires once", "function E() t = t .. 'E' end Event('E', 1)", {1, 2, 3}, "E"},
      {"an event registered by a fired function fires in the same step",
       "function E() t = t .. 'E' end function F() t = t .. 'F' Event('E', 0) KillTimer('F') end Timer('F', 1)",
       {1, 2}, "FE"},
      {"KillTimer ignores case and removes only the first",
       "function F() t = t .. 'F' end Timer('F', 1) Timer('F', 1) KillTimer('f')", {1}, "F"},
      {"KillTimersAndEvents removes them all",
       "function F() t = t .. 'F' end Timer('F', 1) Event('F', 1) KillTimersAndEvents()", {1, 2}, ""},
      {"a redefined event is dropped, a redefined timer re-armed",
       "function E() t = t .. 'E' end function F() t = t .. 'F' end Event('E', 1) Timer('F', 1) E = 5 F = 5", {1, 2},
       ""},
      {"a zero period fires once a step", "function F() t = t .. 'F' end Timer('F', 0)", {0, 0, 1}, "FFF"},
      {"a period too small to move the time fires once a step", "function F() t = t .. 'F' end Timer('F', 1e-30)",
       {100, 100, 101}, "FFF", 100},
      {"so does a random one that comes out too small", "function F() t = t .. 'F' end Timer('F', 0, 1e-30)",
       {100, 101}, "FF", 100},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Start, because the script registers its timers while Start runs and their due
    // times count from the level's time.
    level_->level_time = c.start;
    Start(std::string("t = '' ") + c.lua + " Wait(1000)");
    for (float time : c.steps) Step(time);
    EXPECT_EQ(Global("t"), c.trace);
  }
}

// Starts at a value the test does not expect, so the check also fails if Records is never called.
size_t g_records_seen = 99;

TEST_F(MissionTimers, EventRemovedBeforeItsFunctionRuns) {
  Start("function E() Records() end Event('E', 1) Wait(1000)");
  // A Lua C function is a plain function pointer, so the lambda cannot capture; the host reaches
  // it through a static and the result leaves through a global.
  static mission_script_c* s_host = nullptr;
  s_host = Host();
  lua_register(Lua(), "Records", [](lua_State*) {
    g_records_seen = s_host->timers.size();
    return 0;
  });
  Step(1.0f);
  EXPECT_EQ(g_records_seen, 0u);
}

TEST_F(MissionTimers, RunawayRecordsAreBounded) {
  // A self-registering event stops at the firing cap and carries on in the next step.
  Start("n = 0 function E() n = n + 1 Event('E', 0) end Event('E', 0) Wait(1000)");
  // The event registered by the script itself counts towards the cap, so n equals the cap exactly.
  // The one left pending starts the next batch.
  Step(0.0f);
  EXPECT_EQ(Global("n"), std::to_string(mission_script_c::k_max_firings));
  Step(0.1f);
  EXPECT_EQ(Global("n"), std::to_string(2 * mission_script_c::k_max_firings));
}

// An undefined name and a name holding a number are both refused at registration, with the script
// line in the message, not later when the record would fire.
TEST_F(MissionTimers, RegistrationErrors) {
  EXPECT_EQ(Thrown([&] { Start("Timer('Nope', 1)"); }),
            "mission.lua:1: Trying to register non existing timer function Nope");
  EXPECT_EQ(Thrown([&] { Start("Nope = 1 Event('Nope', 1)"); }),
            "mission.lua:1: Trying to register non existing event function Nope");
}

// Registering the same receiver twice is not merged: one event calls R twice, so the expected text
// is doubled.
TEST_F(MissionTimers, ReceiversGetTheCodeAndBothObjects) {
  probe_c* aircraft = Add("aipl");
  Start("t = '' function R(a, b, c, d, e) t = t .. a .. ' ' .. b .. ' ' .. c .. ' ' .. d .. ' ' .. e .. ' ' end "
        "RegisterEventReceiver('R') RegisterEventReceiver('R') Wait(1)");
  event_t event;
  event.code = 3;
  event.sender = aircraft;
  level_->holder.SendMissionEvent(event);
  // A class id keeps its first character in the lowest byte: 'a' 0x61, 'i' 0x69, 'p' 0x70 and 'l'
  // 0x6C make 0x6C706961. Only the code and the sender are set in the event, and the last two
  // arguments arrive as 0.
  const std::string once = "3 " + std::to_string(0x6C706961) + " " + std::to_string(MakeClassId("set1")) + " 0 0 ";
  EXPECT_EQ(Global("t"), once + once);
  EXPECT_EQ(MakeClassId("aipl"), 0x6C706961u);
}

control_point_object_c* Point(const char* _name, uint32_t _shape, float _size, const vector3_c& _position,
                              const euler_c& _rotation = euler_c()) {
  auto* point = new control_point_object_c;
  point->name = _name;
  point->shape_type = _shape;
  point->size = _size;
  point->position = _position;
  point->rotation = _rotation;
  return point;
}

TEST_F(MissionTimers, ControlPointsSeeAircraftRobotsAndThePlayerInOrder) {
  probe_c* robot = Add("robo", vector3_c(0, 0, 0));
  probe_c* aircraft = Add("aipl", vector3_c(0, 0, 0));
  probe_c* player = Add("usrp", vector3_c(0, 0, 0));
  level_->player_object = player;
  // Capitals record entering and the small letter leaving. B has no leave function, which must be
  // accepted silently.
  Start("t = '' function OnEnterA(id) t = t .. 'A' .. id .. ' ' end function OnEnterB(id) t = t .. 'B' .. id .. ' ' "
        "end function OnLeaveA(id) t = t .. 'a' .. id .. ' ' end Wait(1000)");
  Host()->AddControlPoint(Point("A", k_control_point_sphere, 5.0f, vector3_c(0, 0, 0)));
  // B lies 100 units up, yet movers at the origin are inside it, because a cylinder ignores
  // height.
  Host()->AddControlPoint(Point("B", k_control_point_cylinder, 5.0f, vector3_c(0, 100, 0)));
  Step(0.0f);
  const std::string a = std::to_string(aircraft->GetObjectId()), r = std::to_string(robot->GetObjectId()),
                    p = std::to_string(player->GetObjectId());
  // Each mover in turn enters both points, the entries in their order.
  EXPECT_EQ(Global("t"), "A" + a + " B" + a + " A" + r + " B" + r + " A" + p + " B" + p + " ");
  Do("t = ''");
  // Movers that stay inside cause no further calls.
  Step(0.1f);
  EXPECT_EQ(Global("t"), "");
  // At 20 units the aircraft is outside both points of size 5, but only A has a leave function to
  // record it.
  aircraft->Place(vector3_c(0, 0, 20));
  Step(0.2f);
  EXPECT_EQ(Global("t"), "a" + a + " ");
  // A robot that leaves the game is forgotten without a callback, and its id with it.
  Do("t = ''");
  robot->Kill();
  Step(0.3f);
  EXPECT_EQ(Global("t"), "");
  // The aircraft left by moving and the robot by being killed, so only the player's id remains.
  EXPECT_EQ(Host()->control_points[0]->inside, std::vector<int32_t>({player->GetObjectId()}));
}

TEST_F(MissionTimers, ControlPointShapes) {
  struct case_t {
    const char* name;
    uint32_t shape;
    vector3_c position;
    euler_c orientation;
    bool inside;
  };
  // Size 5 at the origin; the test segment is ±2 along the mover's forward axis.
  const std::vector<case_t> cases = {
      {"sphere, 4.9 away", k_control_point_sphere, {0, 0, 2.9f}, {}, true},    // the front point at 4.9
      {"sphere, 5.1 away", k_control_point_sphere, {0, 0, 3.1f}, {}, false},   // the front point at 5.1
      {"sphere, facing away", k_control_point_sphere, {0, 0, 3.1f}, {3.14159265f, 0, 0}, true},
      {"cylinder ignores height", k_control_point_cylinder, {3, 500, 0}, {}, true},
      {"cylinder, outside", k_control_point_cylinder, {5.1f, 0, 0}, {}, false},
      {"gate, front ahead of the plane", k_control_point_ring, {1, 1, 0}, {}, true},
      {"gate, facing back", k_control_point_ring, {1, 1, 0}, {3.14159265f, 0, 0}, false},
      {"gate, beside the ring", k_control_point_ring, {6, 0, 0}, {}, false},
      {"gate, not reaching the plane", k_control_point_ring, {0, 0, 2.5f}, {}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's script, so that its point cannot answer for this one.
    level_->holder.DestroyMissionScript();
    probe_c* mover = Add("aipl");
    mover->Place(c.position, c.orientation);
    Start("inside = false function OnEnterP() inside = true end Wait(1000)");
    Host()->AddControlPoint(Point("P", c.shape, 5.0f, vector3_c(0, 0, 0)));
    Step(0.0f);
    EXPECT_EQ(Global("inside"), c.inside ? "true" : "false");
    // The mover is killed and the manager processed before the next case, so that each case is
    // decided by its own mover.
    mover->Kill();
    level_->object_manager->Process(0.0f);
  }
}

TEST_F(MissionTimers, ConvoysFollowTheLivingInOrder) {
  probe_c* first = Add("tank");
  probe_c* dead = Add("tank");
  probe_c* second = Add("tank");
  probe_c* third = Add("tank");
  dead->SetDestroyedRatio(1.0f);
  Start("Wait(1000)");
  // Written straight into the host, so the destroyed tank is in the member list and must be passed
  // over when the orders are given.
  Host()->convoys.push_back({{first->GetObjectId(), dead->GetObjectId(), second->GetObjectId(), third->GetObjectId()},
                             12.0f});
  Step(0.0f);
  EXPECT_TRUE(first->followed.empty());
  EXPECT_TRUE(dead->followed.empty());
  EXPECT_EQ(second->followed, (std::vector<std::pair<int32_t, float>>{{first->GetObjectId(), 12.0f}}));
  EXPECT_EQ(third->followed, (std::vector<std::pair<int32_t, float>>{{second->GetObjectId(), 12.0f}}));
  // The chain stays the same when the host has let go of the destroyed member.
  Step(0.02f);
  // The order is given again on each step, so two steps leave two entries.
  EXPECT_EQ(second->followed.size(), 2u);
  EXPECT_EQ(second->followed.back().first, first->GetObjectId());
  EXPECT_EQ(third->followed.back().first, second->GetObjectId());
}

}  // namespace
}  // namespace mission_test
