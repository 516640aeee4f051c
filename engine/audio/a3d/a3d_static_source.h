// A static source on A3D: the whole sample in one A3D source; sources of one sample share its data.
#pragma once

#include "audio/a3d/a3d_sound_source.h"
#include "audio/static_source.h"

class a3d_static_source_c : public static_source_c, public a3d_sound_source_c {
 public:
  // Reads the sample's description and fills a source with it; file_error_c or a3d_error_c on failure.
  a3d_static_source_c(a3d_sound_system_c* _system, const char* _name, uint32_t _flags);
  ~a3d_static_source_c() override;

  // A duplicate of this source's data, with its parameters.
  sound_source_c* Clone() override;
  // Restarts a playing source so the change takes effect; always true.
  bool SetLooping(bool _looping) override;
  bool Play() override;
  bool Stop() override;

  uint32_t Read(void* _buffer, uint32_t _bytes) override { return static_source_c::Read(_buffer, _bytes); }
  uint32_t GetChannels() override { return static_source_c::GetChannels(); }
  int32_t GetFrequency() override { return static_source_c::GetFrequency(); }
  uint32_t GetBits() override { return static_source_c::GetBits(); }
  float GetTotalTime() override { return static_source_c::GetTotalTime(); }

 private:
  a3d_static_source_c(const a3d_static_source_c& _other);
};
