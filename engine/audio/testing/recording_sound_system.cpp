/*
 * Turns the setter and playback calls on a source into text lines, appended in call order to the
 * one calls vector of the system that made it. A source plays nothing; it keeps only its priority
 * and a playing flag for the tests to read back. It logs through a plain pointer to the system, so
 * the system must outlive any call that logs.
 */
#include "audio/testing/recording_sound_system.h"

#include <cstdio>

#include "core/vector.h"

namespace {

std::string Number(float _value) {
  char text[32];
  // Six significant digits without trailing zeros: 1.0f is logged as "1" and 0.25f as "0.25",
  // which expected lines must match.
  std::snprintf(text, sizeof text, "%.6g", _value);
  return text;
}

std::string Vector(const vector3_c& _v) { return Number(_v.x) + " " + Number(_v.y) + " " + Number(_v.z); }

}  // namespace

recording_sound_system_c::source_c::source_c(recording_sound_system_c* _system, std::string _name)
    : sound_source_c(_system, 0), log_(_system), name_(std::move(_name)) {}

// The clone logs under the same name, so its lines look like the original's; priority and the
// playing flag start from their defaults.
sound_source_c* recording_sound_system_c::source_c::Clone() { return new source_c(log_, name_); }

bool recording_sound_system_c::source_c::SetPitch(float _factor) { return Log("SetPitch " + Number(_factor)); }

bool recording_sound_system_c::source_c::SetGain(float _gain) { return Log("SetGain " + Number(_gain)); }

bool recording_sound_system_c::source_c::SetDistance(float _distance) {
  return Log("SetDistance " + Number(_distance));
}

bool recording_sound_system_c::source_c::SetPosition(const vector3_c& _position) {
  return Log("SetPosition " + Vector(_position));
}

bool recording_sound_system_c::source_c::SetVelocity(const vector3_c& _velocity) {
  return Log("SetVelocity " + Vector(_velocity));
}

bool recording_sound_system_c::source_c::SetPriority(float _priority) {
  priority_ = _priority;
  return Log("SetPriority " + Number(_priority));
}

bool recording_sound_system_c::source_c::SetLooping(bool _looping) {
  return Log(_looping ? "SetLooping 1" : "SetLooping 0");
}

bool recording_sound_system_c::source_c::IsPlaying() {
  // Polling leaves lines in the log too, which matters to a test that compares the whole of calls.
  Log("IsPlaying");
  return playing_;
}

bool recording_sound_system_c::source_c::Play() {
  playing_ = true;
  return Log("Play");
}

bool recording_sound_system_c::source_c::Stop() {
  playing_ = false;
  return Log("Stop");
}

bool recording_sound_system_c::source_c::Idle() { return Log("Idle"); }

bool recording_sound_system_c::source_c::Log(const std::string& _what) {
  log_->calls.push_back(name_ + " " + _what);
  return true;
}

sound_source_c* recording_sound_system_c::CreateStaticSource(const char* _name, uint32_t _flags) {
  calls.push_back(std::string("CreateStaticSource ") + _name + " " + std::to_string(_flags));
  // The flags appear only in the log line; the source itself is built with flags 0.
  return new source_c(this, _name);
}

size_t recording_sound_system_c::Count(const std::string& _line) const {
  size_t n = 0;
  // Whole lines must match: "over.wav Play" does not count "over.wav Play 1". The comparison adds
  // 0 or 1.
  for (const std::string& line : calls) n += line == _line;
  return n;
}
