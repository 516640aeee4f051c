// A sound system for the tests: every source it makes logs its calls as one line with the source's name
// ("over.wav Play", "hit.wav SetPosition 1 2 3"); the system logs the sources it creates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_system.h"

class recording_sound_system_c : public sound_system_c {
 public:
  class source_c : public sound_source_c {
   public:
    source_c(recording_sound_system_c* _system, std::string _name);
    sound_source_c* Clone() override;
    uint32_t Read(void*, uint32_t) override { return 0; }
    bool SetPitch(float _factor) override;
    bool SetGain(float _gain) override;
    bool SetDistance(float _distance) override;
    bool SetPosition(const vector3_c& _position) override;
    bool SetVelocity(const vector3_c& _velocity) override;
    bool SetPriority(float _priority) override;
    bool SetLooping(bool _looping) override;
    // True from Play to Stop, or as set by SetPlaying.
    bool IsPlaying() override;
    bool Play() override;
    bool Stop() override;
    bool Idle() override;
    uint32_t GetChannels() override { return 1; }
    int32_t GetFrequency() override { return 22050; }
    uint32_t GetBits() override { return 16; }
    float GetTotalTime() override { return 0.0f; }

    const std::string& GetName() const { return name_; }
    float GetPriority() const { return priority_; }
    void SetPlaying(bool _playing) { playing_ = _playing; }

   private:
    bool Log(const std::string& _what);
    recording_sound_system_c* log_;
    std::string name_;
    float priority_ = 0.0f;
    bool playing_ = false;
  };

  recording_sound_system_c() : sound_system_c(0) {}

  sound_source_c* CreateStaticSource(const char* _name, uint32_t _flags) override;

  // How many lines equal _line.
  size_t Count(const std::string& _line) const;

  std::vector<std::string> calls;
};
