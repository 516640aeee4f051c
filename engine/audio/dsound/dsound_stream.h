// The DirectSound streams: a decoder joined with a DirectSound ring.
#pragma once

#include "audio/dsound/dsound_streamed_source.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"

class dsound_mp3_stream_c : public mp3_stream_c, public dsound_streamed_source_c {
 public:
  // The ring is full of the start of the sound when this returns; file_error_c or dsound_error_c on failure.
  dsound_mp3_stream_c(dsound_sound_system_c* _system, const char* _name, float _seconds, bool _software_mixing,
                      uint32_t _flags);
  ~dsound_mp3_stream_c() override;

  // A new stream of the same file from its start, with the loop settings and ring length; not playing.
  sound_source_c* Clone() override;
  // The decoder's, under the lock; what the ring holds still plays.
  bool Seek(float _seconds) override;

 private:
  dsound_mp3_stream_c(const dsound_mp3_stream_c& _other);

  float seconds_;
};

class dsound_ogg_stream_c : public ogg_stream_c, public dsound_streamed_source_c {
 public:
  dsound_ogg_stream_c(dsound_sound_system_c* _system, const char* _name, float _seconds, bool _software_mixing,
                      uint32_t _flags);
  ~dsound_ogg_stream_c() override;

  sound_source_c* Clone() override;
  bool Seek(float _seconds) override;

 private:
  dsound_ogg_stream_c(const dsound_ogg_stream_c& _other);

  float seconds_;
};
