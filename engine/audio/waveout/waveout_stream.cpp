/*
 * Joins the MP3 and Ogg decoders to the waveOut ring. Each constructor builds the shared virtual
 * bases, the decoder and the output side, then starts streaming; each destructor stops it first.
 * Seeks go to the decoder under the ring's lock.
 */
#include "audio/waveout/waveout_stream.h"

#include <stdexcept>

#include "audio/waveout/waveout_sound_system.h"

waveout_mp3_stream_c::waveout_mp3_stream_c(waveout_sound_system_c* _system, const char* _name, float _seconds,
                                           uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      mp3_stream_c(_system, _name, _flags),
      waveout_streamed_source_c(_system, _name, _flags),
      seconds_(_seconds) {
  // Called from the body because queuing the ring already pulls sound from the decoder, which must
  // be complete by then.
  StartStreaming(seconds_);
}

// The worker calls this object's Idle, so it ends before any part of the object goes.
waveout_mp3_stream_c::~waveout_mp3_stream_c() { StopStreaming(); }

sound_source_c* waveout_mp3_stream_c::Clone() {
  throw std::logic_error("sound_source_c* waveout_mp3_stream_c::Clone() const");
}

bool waveout_mp3_stream_c::Seek(float _seconds) {
  // The lock object outlives the call below, so the ring stays locked until the decoder has
  // finished seeking.
  ring_lock_c lock(ring_);
  return mp3_stream_c::Seek(_seconds);
}

waveout_ogg_stream_c::waveout_ogg_stream_c(waveout_sound_system_c* _system, const char* _name, float _seconds,
                                           uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      ogg_stream_c(_system, _name, _flags),
      waveout_streamed_source_c(_system, _name, _flags),
      seconds_(_seconds) {
  StartStreaming(seconds_);
}

waveout_ogg_stream_c::~waveout_ogg_stream_c() { StopStreaming(); }

sound_source_c* waveout_ogg_stream_c::Clone() {
  throw std::logic_error("sound_source_c* waveout_ogg_stream_c::Clone() const");
}

bool waveout_ogg_stream_c::Seek(float _seconds) {
  ring_lock_c lock(ring_);
  return ogg_stream_c::Seek(_seconds);
}
