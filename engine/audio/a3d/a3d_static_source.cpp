/*
 * Plays a whole sample from one A3D source, with static_source_c supplying the data and format and
 * a3d_sound_source_c the output, which the public constructor creates at once and the copy
 * constructor leaves to Clone.
 */
#include "audio/a3d/a3d_static_source.h"

#include <memory>

#include "audio/a3d/a3d_sound_system.h"

a3d_static_source_c::a3d_static_source_c(a3d_sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags),
      static_source_c(_system, _name, _flags),
      a3d_sound_source_c(_system, _name, false, _flags) {
  CreateSource(*GetFormat(), GetSize());
}

a3d_static_source_c::a3d_static_source_c(const a3d_static_source_c& _other)
    : sound_source_c(_other), static_source_c(_other), a3d_sound_source_c(_other) {}

a3d_static_source_c::~a3d_static_source_c() { ReleaseSource(); }

sound_source_c* a3d_static_source_c::Clone() {
  std::unique_ptr<a3d_static_source_c> copy(new a3d_static_source_c(*this));
  // The unique_ptr frees the copy if CreateSource throws; parameters are copied after it, once
  // there is an output to take them.
  copy->CreateSource(*GetFormat(), GetSize());
  copy->CopyParameters(*this);
  return copy.release();
}

bool a3d_static_source_c::SetLooping(bool _looping) {
  if (_looping == GetLoopingFlag()) return true;
  SetLoopingFlag(_looping);
  if (a3d_sound_source_c::IsPlaying()) {
    a3d_sound_source_c::Stop();
    a3d_sound_source_c::Play();
  }
  return true;
}

bool a3d_static_source_c::Play() { return a3d_sound_source_c::IsPlaying() || a3d_sound_source_c::Play(); }

bool a3d_static_source_c::Stop() { return !a3d_sound_source_c::IsPlaying() || a3d_sound_source_c::Stop(); }
