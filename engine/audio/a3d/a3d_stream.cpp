/*
 * Joins a decoder with an A3D ring, once for mp3 and once for ogg, in two classes of the same
 * shape. The constructors end by starting the stream and the destructors begin by stopping it, so
 * refilling runs while both the decoder and the output exist. Seek and the refilling share the
 * decoder, which is why Seek holds the ring's lock.
 */
#include "audio/a3d/a3d_stream.h"

#include "audio/a3d/a3d_sound_system.h"

a3d_mp3_stream_c::a3d_mp3_stream_c(a3d_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      mp3_stream_c(_system, _name, _flags),
      a3d_streamed_source_c(_system, _name, _flags),
      seconds_(_seconds) {
  // Started in the body, not in a base constructor: decoding needs the mp3 part, and virtual calls
  // reach this class's overrides only from here on.
  StartStreaming(seconds_);
}

a3d_mp3_stream_c::a3d_mp3_stream_c(const a3d_mp3_stream_c& _other)
    : sound_source_c(_other),
      streamed_source_c(_other),
      mp3_stream_c(_other),
      a3d_streamed_source_c(_other),
      seconds_(_other.seconds_) {
  StartStreaming(seconds_);
}

// The worker calls this object's Idle, so it ends before any part of the object goes.
a3d_mp3_stream_c::~a3d_mp3_stream_c() { StopStreaming(); }

sound_source_c* a3d_mp3_stream_c::Clone() { return new a3d_mp3_stream_c(*this); }

bool a3d_mp3_stream_c::Seek(float _seconds) {
  ring_lock_c lock(ring_);
  return mp3_stream_c::Seek(_seconds);
}

a3d_ogg_stream_c::a3d_ogg_stream_c(a3d_sound_system_c* _system, const char* _name, float _seconds, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      ogg_stream_c(_system, _name, _flags),
      a3d_streamed_source_c(_system, _name, _flags),
      seconds_(_seconds) {
  StartStreaming(seconds_);
}

a3d_ogg_stream_c::a3d_ogg_stream_c(const a3d_ogg_stream_c& _other)
    : sound_source_c(_other),
      streamed_source_c(_other),
      ogg_stream_c(_other),
      a3d_streamed_source_c(_other),
      seconds_(_other.seconds_) {
  StartStreaming(seconds_);
}

a3d_ogg_stream_c::~a3d_ogg_stream_c() { StopStreaming(); }

sound_source_c* a3d_ogg_stream_c::Clone() { return new a3d_ogg_stream_c(*this); }

bool a3d_ogg_stream_c::Seek(float _seconds) {
  ring_lock_c lock(ring_);
  return ogg_stream_c::Seek(_seconds);
}
