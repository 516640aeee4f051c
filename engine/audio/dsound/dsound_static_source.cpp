/*
 * Plays a sample held whole in one buffer: the constructor creates and fills it, Clone gives a
 * second source its own buffer with the same settings, and Play and Stop succeed at once when the
 * buffer is already in the wanted state.
 */
#include "audio/dsound/dsound_static_source.h"

#include <memory>

#include "audio/dsound/dsound_sound_system.h"

dsound_static_source_c::dsound_static_source_c(dsound_sound_system_c* _system, const char* _name, bool _software_mixing,
                                               uint32_t _flags)
    : sound_source_c(_system, _flags),
      static_source_c(_system, _name, _flags),
      dsound_sound_source_c(_system, _name, false, _software_mixing, _flags) {
  CreateBuffer(*GetFormat(), GetSize());
}

dsound_static_source_c::dsound_static_source_c(const dsound_static_source_c& _other)
    : sound_source_c(_other), static_source_c(_other), dsound_sound_source_c(_other) {}

dsound_static_source_c::~dsound_static_source_c() { ReleaseBuffer(); }

sound_source_c* dsound_static_source_c::Clone() {
  // Deletes the half-built copy if CreateBuffer throws.
  std::unique_ptr<dsound_static_source_c> copy(new dsound_static_source_c(*this));
  // Name, format and description match this source's, so the system can duplicate its live buffer.
  copy->CreateBuffer(*GetFormat(), GetSize());
  copy->CopyParameters(*this);
  return copy.release();
}

bool dsound_static_source_c::SetLooping(bool _looping) {
  if (_looping == ((play_flags_ & DSBPLAY_LOOPING) != 0)) return true;
  if (GetCreationFlags() & DSBCAPS_STATIC) play_flags_ ^= DSBPLAY_LOOPING;
  // DirectSound takes the looping flag only when Play is called, so a playing buffer is restarted;
  // stopping keeps its position, and the sound goes on from there.
  if (dsound_sound_source_c::IsPlaying()) {
    StopBuffer();
    PlayBuffer();
  }
  return true;
}

bool dsound_static_source_c::Play() { return dsound_sound_source_c::IsPlaying() || PlayBuffer(); }

bool dsound_static_source_c::Stop() { return !dsound_sound_source_c::IsPlaying() || StopBuffer(); }
