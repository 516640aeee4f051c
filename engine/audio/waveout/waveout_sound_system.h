// The sound system on waveOut: one output device, open for the system's life and lent to one stream at a time.
// No listener, no 3-D and no static sources of its own.
#pragma once

#include "audio/sound_system.h"
#include "audio/waveout.h"

class waveout_sound_system_c : public sound_system_c {
 public:
  // waveout_error_c (or std::bad_alloc) when the device does not open.
  waveout_sound_system_c(uint32_t _channels, uint32_t _frequency, uint32_t _bits);
  ~waveout_sound_system_c() override;

  sound_source_c* CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) override;
  sound_source_c* CreateOggStream(const char* _name, float _seconds, uint32_t _flags) override;

  // The device, or null while a source holds it.
  HWAVEOUT AcquireDevice();
  void ReleaseDevice() { in_use_ = false; }

 private:
  HWAVEOUT device_ = nullptr;
  bool in_use_ = false;
};
