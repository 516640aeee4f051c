/*
 * Steps a plane_user_flight_c on a bare test aircraft, without controls or a game loop, and
 * compares the aircraft after each step with the row RunFlightModel gives for that frame. A second
 * test pins the target speed and the cap on long steps by number. Reset comes before the first
 * Step, because it gives the starting orientation and the time from which the first step is
 * measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/plane_user_flight.h"
#include "flight_model.h"
#include "plane_fixture.h"

namespace {

const vector3_c k_low(-5000, -5000, -5000);
const vector3_c k_high(5000, 5000, 5000);

class PlaneUserFlightTest : public plane_test_c {};

TEST_F(PlaneUserFlightTest, FlightsMatchTheModel) {
  const float half_pi = 1.5707964f;
  const flight_case_t cases[] = {
      {"rest", {0, 0, 0}, {}, k_low, k_high, 0, 600, k_frame, 0, 0, 0, 0},
      {"up", {0, 0, 0}, {}, k_low, k_high, 0, 600, k_frame, 0.5f, 120, 0, 0},
      {"left", {0, 0, 0}, {}, k_low, k_high, 0, 600, k_frame, 0, 0, 1.0f, 90},
      {"high x face", {900, 0, 0}, {half_pi, 0, 0}, k_low, {1000, 5000, 5000}, 0, 600, k_frame, 0, 0, 0, 0},
      {"thin air", {0, 1600, 0}, {}, k_low, k_high, 0, 600, k_frame, 0, 0, 0, 0},
      {"fast", {0, 0, 0}, {}, k_low, k_high, 1, 600, k_frame, 0, 0, 0.3f, 200},
      {"still", {0, 0, 0}, {}, k_low, k_high, 2, 600, k_frame, 0.2f, 120, 0.3f, 60},
      {"slow frames", {0, 0, 0}, {}, k_low, k_high, 0, 40, 0.5f, 0.2f, 10, 0.5f, 20},
  };
  // One parameter set for each flight, taken in step with cases; a ninth flight needs a ninth name
  // here.
  const char* sets[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
  int index = 0;
  for (const flight_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    test_plane_c* plane = Plane("geometry_model plane.z3k\n", c.position, 1.0f, sets[index++]);
    ASSERT_NE(plane, nullptr);
    plane->SetOrientation(c.orientation);
    plane_user_flight_c flight;
    flight.Reset(c.orientation, 0.0f);
    flight.speed_mode = c.mode;
    const std::vector<std::vector<float>> model = RunFlightModel(c);
    ASSERT_EQ(model.size(), size_t(c.frames));
    float max_x = plane->GetPosition().x;
    for (int n = 1; n <= c.frames; ++n) {
      // With up_frames 120, frames 1 to 120 steer and frame 121 onwards gets 0.
      const float u = n <= c.up_frames ? c.up : 0.0f;
      const float l = n <= c.left_frames ? c.left : 0.0f;
      flight.Step(*plane, float(n) * c.frame_dt, u, l, c.area_min, c.area_max);
      // Row n - 1 is the state after step n. Later frames build on earlier ones, so the first
      // mismatch ends the flight.
      if (!MatchesFlightModel(*plane, model[size_t(n - 1)], n)) break;
      const vector3_c& p = plane->GetPosition();
      max_x = std::max(max_x, p.x);
    }
    // It starts at x 900 heading for the face at 1000, and may overshoot but not reach 1200.
    if (std::string(c.name) == "high x face") {
      EXPECT_LT(max_x, 1200.0f);
    }
    // Mode 2 holds the position although this case steers both ways.
    if (std::string(c.name) == "still") {
      EXPECT_TRUE(VectorNear(plane->GetPosition(), c.position, 1e-5f));
    }
    plane->Kill();
  }
}

TEST_F(PlaneUserFlightTest, TargetSpeedsAndTheFirstLongStep) {
  struct case_t {
    float y;
    float nose_y;
    float target;
  } const cases[] = {{0, 0, 47.5f}, {0, 1, 25.0f}, {0, -1, 70.0f}, {1600, 0, 25.0f}};
  // Level flight aims midway, (25 + 70) / 2 = 47.5; nose up gives 25, nose down 70, and height
  // 1600 gives 25 even when level.
  for (const case_t& c : cases) EXPECT_NEAR(PlayerTargetSpeed(25, 70, c.y, c.nose_y), c.target, 1e-4f) << c.y;
  test_plane_c* plane = Plane("geometry_model plane.z3k\n");
  ASSERT_NE(plane, nullptr);
  plane_user_flight_c flight;
  flight.Reset(euler_c(), 0.0f);
  // Half a second comes as the longest step.
  flight.Step(*plane, 0.5f, 0, 0, k_low, k_high);
  // The same speed as PlaneUserTest gets from one 0.2 s step, yet the clock below moves on by the
  // whole 0.5.
  EXPECT_NEAR(plane->GetSpeed(), 3.426f, 1e-3f);
  EXPECT_FLOAT_EQ(flight.last_process_time, 0.5f);
}

}  // namespace
