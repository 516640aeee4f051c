/*
 * Keeps the list of live sound sources and gives both base classes their silent behaviour. A
 * factory makes a source, whose base constructor enters it in the system's list and whose
 * destructor takes it out, so the list follows lifetimes without help from the factories or
 * DeleteSource. Output settings and playback calls answer false here and are there to be
 * overridden.
 */
#include "audio/sound_system.h"

#include <algorithm>

#include "audio/decibel.h"
#include "audio/mp3_stream.h"
#include "audio/ogg_stream.h"
#include "audio/static_source.h"

sound_system_c::sound_system_c(uint32_t _flags) : flags_(_flags) {}

// The sources go in the body, while the list member their destructors erase from still exists.
sound_system_c::~sound_system_c() { DeleteAllSources(); }

sound_source_c* sound_system_c::CreateStaticSource(const char* _name, uint32_t _flags) {
  return new static_source_c(this, _name, _flags);
}

sound_source_c* sound_system_c::CreateMp3Stream(const char* _name, float, uint32_t _flags) {
  return new mp3_stream_c(this, _name, _flags);
}

sound_source_c* sound_system_c::CreateOggStream(const char* _name, float, uint32_t _flags) {
  return new ogg_stream_c(this, _name, _flags);
}
bool sound_system_c::SetCutoffGain(float) { return false; }
bool sound_system_c::SetRolloffFactor(float) { return false; }
bool sound_system_c::SetDopplerFactor(float) { return false; }
bool sound_system_c::SetListenerPosition(const vector3_c&) { return false; }
bool sound_system_c::SetListenerVelocity(const vector3_c&) { return false; }
bool sound_system_c::SetListenerRotation(const matrix3x3_c&) { return false; }
bool sound_system_c::Idle() { return false; }

void sound_system_c::DeleteSource(sound_source_c* _source) { delete _source; }

// Each delete erases the front entry through the source's destructor, which is what ends the loop.
void sound_system_c::DeleteAllSources() {
  while (!sources_.empty()) delete sources_.front();
}

// Compares addresses without following them; a new source at a reused address matches too.
bool sound_system_c::Lists(const sound_source_c* _source) const {
  return _source && std::find(sources_.begin(), sources_.end(), _source) != sources_.end();
}

// A null system is allowed: the source is then in no list, and entry_ must not be used.
sound_source_c::sound_source_c(sound_system_c* _system, uint32_t _flags) : system_(_system), flags_(_flags) {
  if (system_) entry_ = system_->sources_.insert(system_->sources_.end(), this);
}

// Delegates so that the copy gets a list entry of its own; a copied entry_ would be erased twice.
sound_source_c::sound_source_c(const sound_source_c& _other) : sound_source_c(_other.system_, _other.flags_) {}

sound_source_c::~sound_source_c() {
  if (system_) system_->sources_.erase(entry_);
}

bool sound_source_c::SetPitch(float) { return false; }
bool sound_source_c::SetGain(float) { return false; }
bool sound_source_c::SetDistance(float) { return false; }
bool sound_source_c::SetPosition(const vector3_c&) { return false; }
bool sound_source_c::SetVelocity(const vector3_c&) { return false; }
bool sound_source_c::SetRotation(const matrix3x3_c&) { return false; }
bool sound_source_c::SetCone(float, float, float) { return false; }
bool sound_source_c::SetPriority(float) { return false; }
bool sound_source_c::SetLoopStart(float) { return false; }
bool sound_source_c::SetLooping(bool) { return false; }
bool sound_source_c::Seek(float) { return false; }
bool sound_source_c::IsPlaying() { return false; }
bool sound_source_c::Play() { return false; }
bool sound_source_c::Stop() { return false; }
bool sound_source_c::Idle() { return false; }

// Goes through the virtual SetGain, so a back end overrides only that.
bool sound_source_c::SetVolume(float _decibels) { return SetGain(float(DecibelToGain(_decibels))); }
