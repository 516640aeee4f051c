/*
 * Joins each decoder to a DirectSound ring. The decoder base opens the file first; the constructor
 * body then calls StartStreaming, whose virtual calls for channels, rate and bits reach the
 * decoder only once this most derived class is being built. Destruction runs the other way, with
 * streaming stopped before either base is torn down.
 */
#include "audio/dsound/dsound_stream.h"

#include "audio/dsound/dsound_sound_system.h"

dsound_mp3_stream_c::dsound_mp3_stream_c(dsound_sound_system_c* _system, const char* _name, float _seconds,
                                         bool _software_mixing, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      mp3_stream_c(_system, _name, _flags),
      dsound_streamed_source_c(_system, _name, _software_mixing, _flags),
      seconds_(_seconds) {
  StartStreaming(seconds_);
}

// The sound_source_c and streamed_source_c bases are virtual, so this class must hand them _other
// itself; the initialisers in the two middle classes are skipped.
dsound_mp3_stream_c::dsound_mp3_stream_c(const dsound_mp3_stream_c& _other)
    : sound_source_c(_other),
      streamed_source_c(_other),
      mp3_stream_c(_other),
      dsound_streamed_source_c(_other),
      seconds_(_other.seconds_) {
  StartStreaming(seconds_);
}

// The worker calls this object's Idle, so it ends before any part of the object goes.
dsound_mp3_stream_c::~dsound_mp3_stream_c() { StopStreaming(); }

sound_source_c* dsound_mp3_stream_c::Clone() { return new dsound_mp3_stream_c(*this); }

// The worker reads through the same decoder, so without the lock its position could move in the
// middle of a refill.
bool dsound_mp3_stream_c::Seek(float _seconds) {
  ring_lock_c lock(ring_);
  return mp3_stream_c::Seek(_seconds);
}

dsound_ogg_stream_c::dsound_ogg_stream_c(dsound_sound_system_c* _system, const char* _name, float _seconds,
                                         bool _software_mixing, uint32_t _flags)
    : sound_source_c(_system, _flags),
      streamed_source_c(_system, _name, _flags),
      ogg_stream_c(_system, _name, _flags),
      dsound_streamed_source_c(_system, _name, _software_mixing, _flags),
      seconds_(_seconds) {
  StartStreaming(seconds_);
}

dsound_ogg_stream_c::dsound_ogg_stream_c(const dsound_ogg_stream_c& _other)
    : sound_source_c(_other),
      streamed_source_c(_other),
      ogg_stream_c(_other),
      dsound_streamed_source_c(_other),
      seconds_(_other.seconds_) {
  StartStreaming(seconds_);
}

// The base destructor stops once more and finds nothing left, but by then virtual calls no longer
// reach the Ogg decoder.
dsound_ogg_stream_c::~dsound_ogg_stream_c() { StopStreaming(); }

sound_source_c* dsound_ogg_stream_c::Clone() { return new dsound_ogg_stream_c(*this); }

bool dsound_ogg_stream_c::Seek(float _seconds) {
  ring_lock_c lock(ring_);
  return ogg_stream_c::Seek(_seconds);
}
