// A sound system for the tests: every source it makes logs Play, Stop, SetGain and SetLooping as one line with the
// source's name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_system.h"

// The system and its sources write to the one list in calls, so the order of events across sources
// is kept. Sources hold a plain pointer to the system, which must outlive them.
class recording_sound_system_c : public sound_system_c {
 public:
  class source_c : public sound_source_c {
   public:
    source_c(recording_sound_system_c* _system, std::string _name)
        : sound_source_c(_system, 0), log_(_system), name_(std::move(_name)) {}
    // A clone keeps the name and the list, so its lines look the same as the original's. Cloning
    // itself is not logged.
    sound_source_c* Clone() override { return new source_c(log_, name_); }
    uint32_t Read(void*, uint32_t) override { return 0; }
    bool SetGain(float _gain) override {
      char text[64];
      std::snprintf(text, sizeof text, "%.6g", _gain);
      return Log("SetGain " + std::string(text));
    }
    bool SetLooping(bool _looping) override { return Log(_looping ? "SetLooping 1" : "SetLooping 0"); }
    bool Play() override { return Log("Play"); }
    bool Stop() override { return Log("Stop"); }
    uint32_t GetChannels() override { return 1; }
    int32_t GetFrequency() override { return 22050; }
    uint32_t GetBits() override { return 16; }
    float GetTotalTime() override { return 0.0f; }

   private:
    // Returns true so that the logging calls report success to the code under test.
    bool Log(const std::string& _what) {
      log_->calls.push_back(name_ + " " + _what);
      return true;
    }
    recording_sound_system_c* log_;
    std::string name_;
  };

  recording_sound_system_c() : sound_system_c(0) {}

  sound_source_c* CreateStaticSource(const char* _name, uint32_t _flags) override {
    // Logged with the flags, as in "CreateStaticSource act.wav 0".
    calls.push_back(std::string("CreateStaticSource ") + _name + " " + std::to_string(_flags));
    return new source_c(this, _name);
  }

  // Lines that end with _suffix, counted.
  size_t Count(const std::string& _line) const {
    size_t n = 0;
    // Whole lines are compared: "act.wav Play" counts only entries with exactly that text.
    for (const std::string& line : calls) n += line == _line;
    return n;
  }

  std::vector<std::string> calls;
};
