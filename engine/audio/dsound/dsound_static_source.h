// A static source on DirectSound: the whole sample in one voice-managed buffer.
#pragma once

#include "audio/dsound/dsound_sound_source.h"
#include "audio/static_source.h"

class dsound_static_source_c : public static_source_c, public dsound_sound_source_c {
 public:
  // Reads the sample's description and fills a buffer with it; file_error_c or dsound_error_c on failure.
  dsound_static_source_c(dsound_sound_system_c* _system, const char* _name, bool _software_mixing, uint32_t _flags);
  ~dsound_static_source_c() override;

  // A copy sharing this source's buffer memory, with its parameters.
  sound_source_c* Clone() override;
  // Restarts a playing buffer so the change takes effect; always true.
  bool SetLooping(bool _looping) override;
  bool Play() override;
  bool Stop() override;

  uint32_t Read(void* _buffer, uint32_t _bytes) override { return static_source_c::Read(_buffer, _bytes); }
  uint32_t GetChannels() override { return static_source_c::GetChannels(); }
  int32_t GetFrequency() override { return static_source_c::GetFrequency(); }
  uint32_t GetBits() override { return static_source_c::GetBits(); }
  float GetTotalTime() override { return static_source_c::GetTotalTime(); }

 private:
  dsound_static_source_c(const dsound_static_source_c& _other);
};
