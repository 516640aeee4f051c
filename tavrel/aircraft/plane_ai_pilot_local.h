// What the pilot draws each frame, for a test that checks the flight equations apart from the noise and the
// generator: every noise value and random draw of an update is appended to the trace while one is installed.
#pragma once

#include <vector>

struct pilot_trace_t {
  std::vector<float> values;
};

// Null outside the tests.
extern pilot_trace_t* g_pilot_trace;

inline float PilotTraced(float _value) {
  if (g_pilot_trace) g_pilot_trace->values.push_back(_value);
  return _value;
}
