/*
 * Flies the pilot through three commands and compares every frame with a separate Python model of
 * the same flight. The starting state goes into a header line, and the values the pilot leaves in
 * g_pilot_trace follow with one line per frame, so the model can repeat the flight with the same
 * draws. The script's output is then read back line by line and held against the recorded state,
 * command type and bombing event. The header must be taken before the command is given, and the
 * trace pointer must be cleared before the trace goes out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/plane_ai_pilot.h"
#include "aircraft/plane_ai_pilot_local.h"
#include "plane_ai_fixture.h"

namespace {

// The point means something different in each scenario: the destination, the place where the
// traced aircraft starts, or the bomb's target.
struct flight_t {
  const char* name;
  int32_t scenario;  // 0 go to, 1 trace, 2 bomb
  vector3_c start;
  vector3_c point;
  int frames;
};

class PlaneAiPilotFlightTest : public plane_ai_test_c {
 protected:
  void TearDown() override {
    // The pointer refers to a local of the test body, so it is cleared however that body ends, and
    // no later pilot writes into a dead trace.
    g_pilot_trace = nullptr;
    plane_ai_test_c::TearDown();
  }
};

TEST_F(PlaneAiPilotFlightTest, FlightsMatchTheModel) {
  Ground(0.0f);
  const vector3_c target_velocity(10, 0, 0);
  const flight_t flights[] = {
      {"go to", 0, {0, 300, 0}, {0, 300, 500}, 1200},
      {"trace", 1, {0, 300, 0}, {0, 300, 300}, 600},
      {"bomb", 2, {0, 100, 0}, {0, 0, 180}, 600},
  };
  const char* sets[] = {"a1", "a2", "a3"};
  int index = 0;
  for (const flight_t& f : flights) {
    SCOPED_TRACE(f.name);
    recording_ai_plane_c* plane = QuietPlane(f.start, sets[index]);
    plane->SetVelocity({0, 0, 20});
    plane_ai_pilot_c& pilot = *plane->GetPilot();
    test_plane_c* target = nullptr;
    if (f.scenario == 1) {
      target = Plane("geometry_model plane.z3k\n", f.point, 1.0f, sets[index]);
      target->SetVelocity(target_velocity);
    }
    ++index;

    std::ostringstream header;
    // Nine significant digits bring a float back exactly from text, so rounding in the file adds
    // no difference of its own.
    header << std::setprecision(9) << f.scenario;
    auto put = [&header](const vector3_c& _v) { header << ' ' << _v.x << ' ' << _v.y << ' ' << _v.z; };
    put(plane->GetPosition());
    put(plane->GetVelocity());
    const euler_c& o = plane->GetOrientation();
    // The header is 33 bare numbers without labels, so their order is the format: a field added or
    // moved here has to change in pilot_model.py too.
    header << ' ' << o.heading << ' ' << o.pitch << ' ' << o.bank << ' ' << pilot.curvable << ' ' << pilot.cruise_speed
           << ' ' << pilot.negated_stamina << ' ' << pilot.lead_bias << ' ' << pilot.trace_distance << ' '
           << plane->GetStamina() << ' ' << plane->GetMinSpeed() << ' ' << plane->GetMaxSpeed();
    put(pilot.waypoint);
    header << ' ' << pilot.smoothed_roll;
    put(vector3_c(pilot.avoid_input[0], pilot.avoid_input[1], pilot.avoid_input[2]));
    header << ' ' << f.frames << ' ' << k_frame;
    put(f.point);
    put(target_velocity);

    if (f.scenario == 0) pilot.GoTo(f.point);
    if (f.scenario == 1) pilot.Trace(target);
    if (f.scenario == 2) pilot.Bomb(f.point);

    // Fly, keeping each frame's state, draws and events.
    std::vector<std::vector<float>> flown;
    std::vector<int> types, bombing;
    std::vector<int32_t> first_types;
    std::ostringstream draws;
    draws << std::setprecision(9);
    pilot_trace_t trace;
    g_pilot_trace = &trace;
    for (int n = 0; n < f.frames; ++n) {
      // The manager does not run here, so the target is moved by hand, and before the pilot: in
      // frame n, counted from 0, the pilot sees it n + 1 steps from its start.
      if (target) target->SetPosition(target->GetPosition() + target_velocity * k_frame);
      // Emptied each frame so that a line holds the draws of that frame only. A frame without
      // draws still writes an empty line, which keeps lines and frames in step.
      trace.values.clear();
      plane->events.clear();
      pilot.Update(k_frame);
      for (float v : trace.values) draws << v << ' ';
      draws << '\n';
      const vector3_c& p = plane->GetPosition();
      const vector3_c& v = plane->GetVelocity();
      const euler_c& e = plane->GetOrientation();
      flown.push_back({p.x, p.y, p.z, v.x, v.y, v.z, e.heading, e.pitch, e.bank, pilot.smoothed_roll,
                       pilot.cruise_speed, pilot.avoid_input[0], pilot.avoid_input[1], pilot.avoid_input[2],
                       pilot.waypoint.x, pilot.waypoint.y, pilot.waypoint.z});
      types.push_back(pilot.GetCurrentCommandType());
      bombing.push_back(plane->Count(k_event_good_bombing_position) > 0);
      // Keeps a type only when it changes, so a long flight shrinks to its sequence of commands.
      if (first_types.empty() || first_types.back() != types.back()) first_types.push_back(types.back());
    }
    g_pilot_trace = nullptr;

    const std::string path = dir + "/pilot_" + std::to_string(index) + ".txt";
    test_support::WriteText(path, header.str() + "\n" + draws.str());
    std::string out;
    // A failed script ends the whole test, the remaining flights included, and shows the script's
    // output.
    ASSERT_EQ(test_support::RunPython(TAVREL_AIRCRAFT_TEST_DIR "/pilot_model.py", {path}, &out), 0) << out;
    std::istringstream lines(out);
    const char* names[] = {"x",  "y",  "z",     "vx",    "vy",    "vz",    "heading", "pitch", "bank",
                           "smoothed roll", "cruise speed", "avoid pitch", "avoid yaw", "avoid roll",
                           "waypoint x", "waypoint y", "waypoint z"};
    int n = 0;
    for (std::string line; std::getline(lines, line) && n < f.frames; ++n) {
      std::istringstream values(line);
      std::vector<float> row(17);
      for (float& v : row) values >> v;
      // On a line with too few numbers both keep -1, and since the recorded event is 0 or 1, such
      // a line counts as a mismatch.
      int type = -1, event = -1;
      values >> type >> event;
      bool close = type == types[size_t(n)] && event == bombing[size_t(n)];
      if (!close) ADD_FAILURE() << "command " << types[size_t(n)] << " event " << bombing[size_t(n)] << " at frame "
                                << n << " against " << type << " " << event;
      for (size_t i = 0; i < row.size(); ++i) {
        const float actual = flown[size_t(n)][i];
        // The tolerance is relative above 1 and absolute below it: 0.05 for a value of 500, 0.0001
        // for 0.2. A NaN fails the comparison and is reported.
        if (std::fabs(actual - row[i]) <= 1e-4f * std::max(1.0f, std::fabs(row[i]))) continue;
        ADD_FAILURE() << names[i] << " at frame " << n << ": " << actual << " against " << row[i];
        close = false;
      }
      // Stops at the first frame that differs, after listing all of its fields, because later
      // frames build on the wrong state.
      if (!close) break;
    }
    // Catches a model that wrote too few lines; a break above also leaves n short.
    EXPECT_EQ(n, f.frames);

    if (f.scenario == 0) {
      EXPECT_TRUE(pilot.GetCommands().empty());
      // The stack ran empty on arrival and an empty stack moves nothing, so this is the place
      // where the command ended.
      EXPECT_LT((plane->GetPosition() - f.point).Length(), 16.5f);
    }
    if (f.scenario == 2) {
      // The climb out begins with a dodge: its fresh-command test finds the ground within 100 of the dive.
      EXPECT_EQ(first_types, (std::vector<int32_t>{k_pilot_goto, k_pilot_bomb, k_pilot_dodge}));
      // The front of the list is the bottom of the stack: the climb out still waits there under
      // the dodge.
      EXPECT_EQ(pilot.GetCommands().front().type, k_pilot_goto);
    }
  }
}

}  // namespace
