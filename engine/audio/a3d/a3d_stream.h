// The A3D streams: a decoder joined with an A3D ring.
#pragma once

#include "audio/a3d/a3d_streamed_source.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"

class a3d_mp3_stream_c : public mp3_stream_c, public a3d_streamed_source_c {
 public:
  // The ring is full of the start of the sound when this returns; file_error_c or a3d_error_c on failure.
  a3d_mp3_stream_c(a3d_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags);
  ~a3d_mp3_stream_c() override;

  // A new stream of the same file from its start, with the loop settings and ring length; not playing.
  sound_source_c* Clone() override;
  // The decoder's, under the lock; what the ring holds still plays.
  bool Seek(float _seconds) override;

 private:
  a3d_mp3_stream_c(const a3d_mp3_stream_c& _other);

  float seconds_;
};

class a3d_ogg_stream_c : public ogg_stream_c, public a3d_streamed_source_c {
 public:
  a3d_ogg_stream_c(a3d_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags);
  ~a3d_ogg_stream_c() override;

  sound_source_c* Clone() override;
  bool Seek(float _seconds) override;

 private:
  a3d_ogg_stream_c(const a3d_ogg_stream_c& _other);

  float seconds_;
};
