/*
 * Opens one waveOut device and lends it to its streams by means of a flag: AcquireDevice sets it,
 * ReleaseDevice clears it, and an acquire in between gets null.
 */
#include "audio/waveout/waveout_sound_system.h"

#include "audio/wave.h"
#include "audio/waveout/waveout_error.h"
#include "audio/waveout/waveout_stream.h"

waveout_sound_system_c::waveout_sound_system_c(uint32_t _channels, uint32_t _frequency, uint32_t _bits)
    : sound_system_c(0) {
  const WAVEFORMATEX format = MakeWaveFormat(_channels, _frequency, _bits);
  // No callback is asked for, so finished headers are found by polling their flags.
  CheckWaveOutResult(waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL));
}

waveout_sound_system_c::~waveout_sound_system_c() {
  // Sources go while the device is still open, because their release resets it and calls back into
  // this object.
  DeleteAllSources();
  in_use_ = false;
  if (device_) waveOutClose(device_);
}

sound_source_c* waveout_sound_system_c::CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) {
  return new waveout_mp3_stream_c(this, _name, _seconds, _flags);
}

sound_source_c* waveout_sound_system_c::CreateOggStream(const char* _name, float _seconds, uint32_t _flags) {
  return new waveout_ogg_stream_c(this, _name, _seconds, _flags);
}

HWAVEOUT waveout_sound_system_c::AcquireDevice() {
  if (in_use_) return nullptr;
  in_use_ = true;
  return device_;
}
