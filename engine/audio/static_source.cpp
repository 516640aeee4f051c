/*
 * Serves a whole sample's format, size and data from a wave description that each source owns, so
 * clones read independently.
 */
#include "audio/static_source.h"

static_source_c::static_source_c(sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags), wave_(new wave_on_disk_c(_name)) {}

static_source_c::static_source_c(const static_source_c& _other)
    : sound_source_c(_other), wave_(_other.wave_->Clone()) {}

sound_source_c* static_source_c::Clone() { return new static_source_c(*this); }

// 16 bits, 2 channels at 44100 Hz give 176400 bytes a second, so 352800 bytes last 2 s.
float static_source_c::GetTotalTime() {
  const WAVEFORMATEX* f = wave_->GetFormat();
  const uint32_t bytes_per_second = uint32_t(f->wBitsPerSample) * f->nChannels * f->nSamplesPerSec / 8;
  return bytes_per_second ? float(double(wave_->GetSize()) / double(bytes_per_second)) : 0.0f;
}
