// A sound system for the benchmarks whose sources keep their gain and playing state and do nothing else.
#pragma once

#include <cstdint>

#include "audio/sound_system.h"

// Stands in for audio output: setters and transport calls store what they are given and report
// success, while Read hands over no bytes. The system below makes such a source for whatever name
// it is asked for, and Clone starts one afresh, without copying gain, pitch or playing state.
class quiet_source_c : public sound_source_c {
 public:
  explicit quiet_source_c(sound_system_c* _system) : sound_source_c(_system, 0) {}
  sound_source_c* Clone() override { return new quiet_source_c(GetSystem()); }
  uint32_t Read(void*, uint32_t) override { return 0; }
  // The comma expression returns true even for a gain of 0.
  bool SetGain(float _gain) override { return gain_ = _gain, true; }
  bool SetPitch(float _pitch) override { return pitch_ = _pitch, true; }
  bool IsPlaying() override { return playing_; }
  bool Play() override { return playing_ = true; }
  // The assignment yields false, so the negation reports success.
  bool Stop() override { return !(playing_ = false); }
  bool Idle() override { return true; }
  uint32_t GetChannels() override { return 1; }
  int32_t GetFrequency() override { return 22050; }
  uint32_t GetBits() override { return 16; }
  float GetTotalTime() override { return 0.0f; }

 private:
  float gain_ = 0.0f, pitch_ = 0.0f;
  bool playing_ = false;
};

class quiet_system_c : public sound_system_c {
 public:
  quiet_system_c() : sound_system_c(0) {}
  sound_source_c* CreateStaticSource(const char*, uint32_t) override { return new quiet_source_c(this); }
};
