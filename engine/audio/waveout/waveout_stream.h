// The waveOut streams: a decoder joined with a waveOut ring. The device has one stream at a time, so they
// cannot be cloned.
#pragma once

#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"
#include "audio/waveout/waveout_streamed_source.h"

class waveout_mp3_stream_c : public mp3_stream_c, public waveout_streamed_source_c {
 public:
  // The ring is queued when this returns; file_error_c or waveout_error_c (the device is held) on failure.
  waveout_mp3_stream_c(waveout_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags);
  ~waveout_mp3_stream_c() override;

  // Throws std::logic_error.
  sound_source_c* Clone() override;
  bool Seek(float _seconds) override;

 private:
  float seconds_;
};

class waveout_ogg_stream_c : public ogg_stream_c, public waveout_streamed_source_c {
 public:
  waveout_ogg_stream_c(waveout_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags);
  ~waveout_ogg_stream_c() override;

  sound_source_c* Clone() override;
  bool Seek(float _seconds) override;

 private:
  float seconds_;
};
