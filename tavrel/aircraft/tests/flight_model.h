// The float32 flight model in Python, run for a case, and the comparison of one frame with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/plane.h"
#include "support.h"

struct flight_case_t {
  const char* name;
  vector3_c position;
  euler_c orientation;
  vector3_c area_min;
  vector3_c area_max;
  int32_t mode;
  int frames;
  float frame_dt;
  float up;
  int up_frames;
  float left;
  int left_frames;
};

// The model's frames: position, speed, heading, pitch, bank, velocity.
inline std::vector<std::vector<float>> RunFlightModel(const flight_case_t& _c) {
  std::vector<std::string> args;
  auto add = [&args](double _v) {
    std::ostringstream text;
    text.precision(9);
    text << _v;
    args.push_back(text.str());
  };
  for (const vector3_c& v : {_c.position}) add(v.x), add(v.y), add(v.z);
  add(_c.orientation.heading), add(_c.orientation.pitch), add(_c.orientation.bank);
  add(25), add(70);
  for (const vector3_c& v : {_c.area_min, _c.area_max}) add(v.x), add(v.y), add(v.z);
  add(_c.mode), add(_c.frames), add(_c.frame_dt), add(_c.up), add(_c.up_frames), add(_c.left), add(_c.left_frames);
  std::string out;
  EXPECT_EQ(test_support::RunPython(TAVREL_AIRCRAFT_TEST_DIR "/flight_model.py", args, &out), 0);
  std::vector<std::vector<float>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    std::vector<float> row;
    for (float v; values >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// Frame _n of the aircraft against the model's row; false (with the failures added) when a value is off.
inline bool MatchesFlightModel(const game_object_plane_c& _plane, const std::vector<float>& _row, int _n) {
  EXPECT_EQ(_row.size(), 10u);
  if (_row.size() != 10u) return false;
  const vector3_c& p = _plane.GetPosition();
  const euler_c& o = _plane.GetOrientation();
  const vector3_c& v = _plane.GetVelocity();
  const float actual[] = {p.x, p.y, p.z, _plane.GetSpeed(), o.heading, o.pitch, o.bank, v.x, v.y, v.z};
  const char* names[] = {"x", "y", "z", "speed", "heading", "pitch", "bank", "vx", "vy", "vz"};
  bool close = true;
  for (size_t i = 0; i < 10; ++i) {
    // The heading comes from an arccosine: near a cosine of 1 one rounding step of the nose moves it by 3e-4,
    // and the next step flies along that noise, so a sideways drift near 0 differs by as much.
    const bool pole = i == 4 && std::cos(_row[i]) > 1.0f - 1e-5f;
    const bool drift = (i == 0 || i == 7) && std::fabs(_row[i]) < 0.05f;
    const float tolerance = pole ? 2e-3f : drift ? 1e-2f : 1e-4f * std::max(1.0f, std::fabs(_row[i]));
    if (std::fabs(actual[i] - _row[i]) <= tolerance) continue;
    ADD_FAILURE() << names[i] << " at frame " << _n << ": " << actual[i] << " against " << _row[i];
    close = false;
  }
  return close;
}
