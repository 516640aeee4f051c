/*
 * Checks the pilot's command stack, its random draws, its flying steps and its ground and bombing
 * tests, mostly by calling pilot methods directly. Commands are kept in a list whose last entry is
 * flown first, so the expected arrays read from the last leg to the first. QuietPlane empties that
 * stack and only records events, so a test sees just the commands it gave and the events they
 * caused. Where flight is needed, the pilot's Update is called frame by frame without running the
 * manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "aircraft/plane_ai_pilot.h"
#include "plane_ai_fixture.h"

namespace {

// The run-time library's generator, written out independently: seed * 214013 + 2531011, 15 bits.
struct msvc_rand_t {
  // Starts equal to crt_srand(1), so both generators give the same sequence as long as every draw
  // is matched.
  uint32_t seed = 1;
  int Next() {
    // Relies on unsigned wrap-around at 32 bits. From seed 1 this gives 2745024, whose bits from
    // 16 up are 41, the first number drawn.
    seed = seed * 214013u + 2531011u;
    return int((seed >> 16) & 0x7FFFu);
  }
  // Divides by the largest draw, so 1 can be reached and Range includes both of its ends.
  float Unit() { return float(Next()) / 32767.0f; }
  float Range(float _a, float _b) { return _a + Unit() * (_b - _a); }
};

class PlaneAiPilotTest : public plane_ai_test_c {};

TEST_F(PlaneAiPilotTest, ConstructorAndJoltDrawInTheirOrder) {
  crt_srand(1);
  msvc_rand_t r;
  plane_ai_pilot_c pilot;
  // The first draw is 41, so the index is 41 % 40 = 1.
  EXPECT_EQ(pilot.probe_index, r.Next() % 40);
  // Drawn into named variables because declarators run from left to right, while the order of
  // function arguments is not fixed.
  const float fx = r.Range(-50, 50), fy = r.Range(-10, 10), fz = r.Range(-50, 50);
  EXPECT_TRUE(VectorNear(pilot.follow_offset, vector3_c(fx, fy, fz), 1e-5f));
  // The phases are drawn from the last index down to the first.
  const float p2 = r.Unit() * 256.0f, p1 = r.Unit() * 256.0f, p0 = r.Unit() * 256.0f;
  EXPECT_FLOAT_EQ(pilot.noise_phase[0], p0);
  EXPECT_FLOAT_EQ(pilot.noise_phase[1], p1);
  EXPECT_FLOAT_EQ(pilot.noise_phase[2], p2);
  EXPECT_FLOAT_EQ(pilot.trace_distance, r.Range(40, 120));
  const float detect = r.Range(500, 900);
  EXPECT_FLOAT_EQ(pilot.detect_radius, detect);
  // The lose radius follows from the detect radius and takes no draw; a draw here would shift all
  // the values after it.
  EXPECT_FLOAT_EQ(pilot.lose_radius, detect + 200.0f);
  EXPECT_FLOAT_EQ(pilot.lead_bias, r.Range(0, 0.5f));
  EXPECT_FLOAT_EQ(pilot.cruise_speed, 8.0f);
  EXPECT_EQ(pilot.terrain_clear, 1);

  // The jolt carries on in the same sequence and takes five draws: the pitch, then a sign and a
  // size for yaw, and the same for roll.
  pilot.Jolt(1.0f);
  const float pitch = r.Range(2, 4);
  // The lowest bit of the draw picks the sign: odd is positive, even negative.
  const float yaw_sign = (r.Next() & 1) ? 1.0f : -1.0f;
  const float yaw = yaw_sign * r.Range(0.5f, 0.7f);
  const float roll_sign = (r.Next() & 1) ? 1.0f : -1.0f;
  const float roll = roll_sign * r.Range(4, 6);
  EXPECT_FLOAT_EQ(pilot.avoid_input[0], pitch);
  EXPECT_FLOAT_EQ(pilot.avoid_input[1], yaw);
  EXPECT_FLOAT_EQ(pilot.avoid_input[2], roll);
  EXPECT_TRUE(pitch >= 2 && pitch <= 4 && std::fabs(yaw) >= 0.5f && std::fabs(yaw) <= 0.7f);
  EXPECT_TRUE(std::fabs(roll) >= 4 && std::fabs(roll) <= 6);
}

TEST_F(PlaneAiPilotTest, CommandStackEdgeCases) {
  Ground(0.0f);
  recording_ai_plane_c* plane = QuietPlane({0, 300, 0});
  ASSERT_NE(plane, nullptr);
  plane_ai_pilot_c& pilot = *plane->GetPilot();

  // An empty stack asks for orders and moves nothing.
  pilot.Update(1.0f / 60.0f);
  EXPECT_EQ(plane->events, std::vector<int32_t>{k_event_need_some_orders});
  EXPECT_TRUE(VectorNear(plane->GetPosition(), {0, 300, 0}, 1e-5f));

  // Far points never finish; one straight above finishes at once.
  pilot.GoTo({0, 300, 20000});
  // Half a second of flight towards a point 20000 away must leave the command in place.
  for (int i = 0; i < 30; ++i) pilot.Update(1.0f / 60.0f);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
  pilot.Reset();
  plane->events.clear();
  pilot.GoTo(plane->GetPosition() + vector3_c(0, 500, 0));
  pilot.Update(1.0f / 60.0f);
  EXPECT_TRUE(pilot.GetCommands().empty());
  // The update that finishes the last command also asks for orders, without waiting for the next
  // frame.
  EXPECT_EQ(plane->Count(k_event_need_some_orders), 1);

  // A dodge keeps under 1000 above and replaces the earlier one.
  pilot.Dodge({0, 1500, 0});
  EXPECT_TRUE(VectorNear(pilot.GetCurrentCommand().point, {0, 1400, 0}, 1e-5f));
  // The waypoint is set by the call itself; no update has run since.
  EXPECT_TRUE(VectorNear(pilot.waypoint, {0, 1400, 0}, 1e-5f));
  pilot.Dodge({10, 20, 30});
  ASSERT_EQ(pilot.GetCommands().size(), 1u);
  EXPECT_TRUE(VectorNear(pilot.GetCurrentCommand().point, {10, 20, 30}, 1e-5f));

  // A bombing run: to 50 above the target, the pass, the climb out beyond it.
  pilot.Reset();
  // The updates above have moved the aircraft, and the legs of the run are laid out along its line
  // to the target, so it is put back first.
  plane->SetPosition({0, 300, 0});
  pilot.Bomb({0, 0, 400});
  ASSERT_EQ(pilot.GetCommands().size(), 3u);
  const int32_t bomb_types[] = {k_pilot_goto, k_pilot_bomb, k_pilot_goto};
  // Listed from the bottom of the stack. The climb out lies 150 beyond the target and 150 up,
  // hence z 400 + 150 = 550, and the leg flown first ends 50 above the target.
  const vector3_c bomb_points[] = {{0, 150, 550}, {0, 0, 400}, {0, 50, 400}};
  int i = 0;
  for (const ai_pilot_command_t& c : pilot.GetCommands()) {
    EXPECT_EQ(c.type, bomb_types[i]);
    EXPECT_TRUE(VectorNear(c.point, bomb_points[i++], 1e-5f));
  }

  // Landing: the approach on top, then touch down, then the roll.
  pilot.Reset();
  pilot.Land({0, 0, 100}, {0, 0, 300});
  const int32_t land_types[] = {k_pilot_landing, k_pilot_landing, k_pilot_goto};
  // The runway leads from z 100 to z 300, so the approach point is 200 before its start and 60 up:
  // 100 - 200 = -100. It comes last in the list because it is flown first.
  const vector3_c land_points[] = {{0, 0, 300}, {0, 0, 100}, {0, 60, -100}};
  i = 0;
  for (const ai_pilot_command_t& c : pilot.GetCommands()) {
    EXPECT_EQ(c.type, land_types[i]);
    EXPECT_TRUE(VectorNear(c.point, land_points[i++], 1e-5f));
  }

  // Take-off: the run on top, the climb out below it.
  pilot.Reset();
  plane->SetPosition({0, 300, 0});
  pilot.TakeOff({0, 300, 600});
  // Taking off starts from rest, so the cruise speed is dropped to 0 at the call.
  EXPECT_FLOAT_EQ(pilot.cruise_speed, 0.0f);
  const int32_t off_types[] = {k_pilot_goto, k_pilot_taking_off};
  // The climb out goes 100 past the end of the run and 60 above it: z 600 + 100, y 300 + 60.
  const vector3_c off_points[] = {{0, 360, 700}, {0, 300, 600}};
  i = 0;
  for (const ai_pilot_command_t& c : pilot.GetCommands()) {
    EXPECT_EQ(c.type, off_types[i]);
    EXPECT_TRUE(VectorNear(c.point, off_points[i++], 1e-5f));
  }
}

TEST_F(PlaneAiPilotTest, TakeOffEndsAboveTenOverTheGround) {
  Ground(0.0f);
  recording_ai_plane_c* plane = QuietPlane({0, 1, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  pilot.TakeOff({0, 0, 2000});
  int frames = 0;
  // The limit of 6000 frames, 100 s of flight, turns a take-off that never ends into a failure
  // instead of a hang.
  while (pilot.GetCurrentCommandType() == k_pilot_taking_off && frames < 6000) {
    pilot.Update(1.0f / 60.0f);
    ++frames;
  }
  EXPECT_LT(frames, 6000);
  EXPECT_GT(plane->GetHeightAboveGround(), 10.0f);
  // Ending the run uncovers the climb out that was waiting under it.
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_goto);
}

TEST_F(PlaneAiPilotTest, LongFramesAreFlownAsOneSecond) {
  recording_ai_plane_c* a = QuietPlane({0, 300, 0}, "a1");
  recording_ai_plane_c* b = QuietPlane({0, 300, 0}, "a2");
  for (recording_ai_plane_c* plane : {a, b}) {
    plane_ai_pilot_c& pilot = *plane->GetPilot();
    // Each pilot draws its own noise phases when built; without equal ones the two flights would
    // differ for a reason other than frame length.
    for (float& phase : pilot.noise_phase) phase = 10.0f;
    pilot.SetCurvable(0.5f);
    pilot.GoTo({200, 400, 800});
  }
  a->GetPilot()->Update(5.0f);
  b->GetPilot()->Update(1.0f);
  // The phase grows by the time flown: 10 + 1 and not 10 + 5.
  EXPECT_FLOAT_EQ(a->GetPilot()->noise_phase[0], 11.0f);
  EXPECT_TRUE(VectorNear(a->GetPosition(), b->GetPosition(), 1e-5f));
  EXPECT_NEAR(a->GetOrientation().heading, b->GetOrientation().heading, 1e-6f);
  // Two aircraft that never moved would also agree, so the flight has to have covered some
  // distance.
  EXPECT_GT((a->GetPosition() - vector3_c(0, 300, 0)).Length(), 5.0f);
}

TEST_F(PlaneAiPilotTest, ADestroyedTraceTargetPopsAndAsksForOrders) {
  recording_ai_plane_c* plane = QuietPlane({0, 300, 0}, "a1");
  recording_ai_plane_c* target = QuietPlane({0, 300, 300}, "a2");
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  pilot.Trace(target);
  pilot.Update(1.0f / 60.0f);
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_trace);
  // A trace command keeps its point at the target's current position as it is updated.
  EXPECT_TRUE(VectorNear(pilot.GetCurrentCommand().point, target->GetPosition(), 1e-5f));
  target->TakeDamage(nullptr, 1000.0f);
  // The first update after the target's destruction drops the command and, with the stack now
  // empty, asks for orders at once.
  pilot.Update(1.0f / 60.0f);
  EXPECT_TRUE(pilot.GetCommands().empty());
  EXPECT_EQ(plane->events, std::vector<int32_t>{k_event_need_some_orders});
  // QuietPlane had set this to 0, so the 1 comes from the command being popped.
  EXPECT_EQ(pilot.new_command, 1);
}

TEST_F(PlaneAiPilotTest, BombingPositions) {
  recording_ai_plane_c* plane = QuietPlane({0, 100, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  plane->SetVelocity({0, 0, 20});
  // A fall of 4.515 s at 20: the bomb lands 90.3 ahead.
  struct case_t {
    float pitch;
    vector3_c target;
    bool good;
  } const cases[] = {
      {0.0f, {0, 0, 30}, true},   {0.0f, {0, 0, 85}, true},  {0.0f, {0, 0, 95}, false},
      {0.0f, {0, 0, -20}, false}, {0.6f, {0, 0, 30}, false}, {-0.6f, {0, 0, 30}, false},
  };
  for (const case_t& c : cases) {
    // The velocity stays level at 20 in all cases, so the last two are refused for the pitch
    // alone. In level flight a target is good when it lies ahead and no farther than 90.3.
    plane->SetOrientation(euler_c(0, c.pitch, 0));
    EXPECT_EQ(pilot.IsGoodBombingPosition(c.target), c.good) << c.pitch << " " << c.target.z;
  }
}

TEST_F(PlaneAiPilotTest, ABombingPassSendsTheGoodPosition) {
  recording_ai_plane_c* plane = QuietPlane({0, 100, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  plane->SetVelocity({0, 0, 20});
  pilot.Bomb({0, 0, 60});
  // Removes the approach leg from the top so that the bombing pass is current at once. The
  // waypoint is then set to the target by hand.
  pilot.PopCommand();
  pilot.waypoint = {0, 0, 60};
  pilot.Update(1.0f / 60.0f);
  // Sending the event does not end the pass; 60 ahead is short of the 90.3 the bomb would travel.
  EXPECT_EQ(pilot.GetCurrentCommandType(), k_pilot_bomb);
  EXPECT_EQ(plane->events, std::vector<int32_t>{k_event_good_bombing_position});
}

TEST_F(PlaneAiPilotTest, GroundTests) {
  recording_ai_plane_c* plane = QuietPlane({0, 300, 0});
  plane_ai_pilot_c& pilot = *plane->GetPilot();
  vector3_c p(5, 10, 5);
  // No planet: nothing to keep above, every path clear.
  EXPECT_FALSE(pilot.KeepAboveGround(p, 50));
  EXPECT_TRUE(pilot.IsPathClear({0, 10, 0}, {0, -10, 0}));
  Ground(20.0f);
  EXPECT_TRUE(pilot.KeepAboveGround(p, 50));
  // The point was at 10, below the ground at 20, and is lifted to 20 + 50 = 70.
  EXPECT_NEAR(p.y, 70.0f, 1e-3f);
  // Now 50 above the ground, the point already clears 30, so nothing needs lifting and the result
  // is false.
  EXPECT_FALSE(pilot.KeepAboveGround(p, 30));
  vector3_c hit, normal;
  EXPECT_TRUE(pilot.IsPathClear({0, 100, 0}, {0, 30, 0}));
  EXPECT_FALSE(pilot.IsPathClear({0, 100, 0}, {0, 0, 80}, &hit, &normal));
  // The line falls from 100 to 0 and meets height 20 after 0.8 of its length, so z is 0.8 * 80 =
  // 64.
  EXPECT_TRUE(VectorNear(hit, {0, 20, 64}, 1e-3f));
  EXPECT_TRUE(VectorNear(normal, {0, 1, 0}, 1e-4f));
}

TEST(PlaneAiPilotFrames, MatrixToEulerInvertsTheFrame) {
  // The pitches stay within a quarter turn and the other angles within half a turn either way.
  // Outside that range another set of angles gives the same frame, and the round trip would not
  // return the input.
  const euler_c cases[] = {{0, 0, 0}, {0.3f, -0.2f, 0.5f}, {-2.5f, 0.8f, -1.2f}, {3.0f, -1.2f, 2.9f}};
  for (const euler_c& e : cases) {
    const euler_c back = MatrixToEuler(EulerFrame(e));
    EXPECT_NEAR(back.heading, e.heading, 1e-5f);
    EXPECT_NEAR(back.pitch, e.pitch, 1e-5f);
    EXPECT_NEAR(back.bank, e.bank, 1e-5f);
  }
}

}  // namespace
