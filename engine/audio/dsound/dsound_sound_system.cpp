/*
 * Owns the DirectSound device, the primary buffer and the optional 3-D listener, creates the
 * sources and keeps a record of each live secondary buffer. Sources call back into CreateBuffer,
 * which duplicates a matching static buffer or makes a new one, and into ReleaseBuffer, which
 * removes the record again. Listener and source settings for 3-D are deferred, so Idle has to be
 * called regularly for them to be heard. Sources must be gone before the device is released.
 */
#include "audio/dsound/dsound_sound_system.h"

#include <strings.h>

#include <algorithm>

#include "audio/decibel.h"
#include "audio/dsound/dsound_error.h"
#include "audio/dsound/dsound_static_source.h"
#include "audio/dsound/dsound_stream.h"
#include "audio/wave.h"
#include "core/matrix.h"

namespace {

// The format pointer is compared by address, not by content. Sources leave it null in their
// descriptions, and the formats themselves are compared separately.
bool SameDescription(const DSBUFFERDESC& _a, const DSBUFFERDESC& _b) {
  return _a.dwSize == _b.dwSize && _a.dwFlags == _b.dwFlags && _a.dwBufferBytes == _b.dwBufferBytes &&
         _a.dwReserved == _b.dwReserved && _a.lpwfxFormat == _b.lpwfxFormat && _a.guid3DAlgorithm == _b.guid3DAlgorithm;
}

// NaN stays NaN, so callers can refuse it.
float Clamp(float _value, float _low, float _high) {
  if (_value <= _low) return _low;
  if (_value >= _high) return _high;
  return _value;
}

}  // namespace

// The refresh frequency is raised to at least 1, so the division is defined; 60 gives an interval
// of 1/60 s. The last commit starts one interval before zero, so the first Idle can commit at
// once. This relies on the interval being declared, and thus initialized, before it.
dsound_sound_system_c::dsound_sound_system_c(HWND _window, uint32_t _channels, uint32_t _frequency, uint32_t _bits,
                                             bool _software_mixing, int32_t _refresh_frequency, uint32_t _flags)
    : sound_system_c(_flags),
      cutoff_gain_(float(DecibelToGain(-20.0f))),
      software_mixing_(_software_mixing),
      commit_interval_(1.0 / double(std::max(_refresh_frequency, 1))),
      last_commit_(-commit_interval_) {
  if (FAILED(DirectSoundCreate(nullptr, &direct_sound_, nullptr))) {
    direct_sound_ = nullptr;
    throw dsound_error_c();
  }
  // Comes before SetFormat because DirectSound does not let a program at the normal cooperative
  // level change the primary format.
  if (FAILED(direct_sound_->SetCooperativeLevel(_window, DSSCL_EXCLUSIVE))) Fail();
  // Size and format stay zero, as DirectSound requires for a primary buffer; the format is set by
  // a separate call.
  DSBUFFERDESC primary{};
  primary.dwSize = k_dsbufferdesc_size;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER | ((_flags & k_system_3d) ? DSBCAPS_CTRL3D : 0);
  if (FAILED(direct_sound_->CreateSoundBuffer(&primary, &primary_buffer_, nullptr))) Fail();
  const WAVEFORMATEX format = MakeWaveFormat(_channels, _frequency, _bits);
  if (FAILED(primary_buffer_->SetFormat(&format))) Fail();
  if (_flags & k_system_3d) {
    void* listener = nullptr;
    if (FAILED(primary_buffer_->QueryInterface(IID_IDirectSound3DListener, &listener))) Fail();
    listener_ = static_cast<IDirectSound3DListener*>(listener);
  }
}

dsound_sound_system_c::~dsound_sound_system_c() {
  // Sources give their buffers back through this object, so they go while the device and the
  // record list still exist.
  DeleteAllSources();
  ReleaseInterfaces();
}

// A constructor that throws never reaches the destructor, so the interfaces gained so far are
// released here.
void dsound_sound_system_c::Fail() {
  ReleaseInterfaces();
  throw dsound_error_c();
}

void dsound_sound_system_c::ReleaseInterfaces() {
  if (listener_) listener_->Release();
  if (primary_buffer_) primary_buffer_->Release();
  if (direct_sound_) direct_sound_->Release();
  listener_ = nullptr;
  primary_buffer_ = nullptr;
  direct_sound_ = nullptr;
}

sound_source_c* dsound_sound_system_c::CreateStaticSource(const char* _name, uint32_t _flags) {
  return new dsound_static_source_c(this, _name, software_mixing_, _flags);
}

sound_source_c* dsound_sound_system_c::CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) {
  return new dsound_mp3_stream_c(this, _name, _seconds, software_mixing_, _flags);
}

sound_source_c* dsound_sound_system_c::CreateOggStream(const char* _name, float _seconds, uint32_t _flags) {
  return new dsound_ogg_stream_c(this, _name, _seconds, software_mixing_, _flags);
}

bool dsound_sound_system_c::SetCutoffGain(float _gain) {
  if (!(GetFlags() & k_system_3d) || !buffers_.empty()) return false;
  const float gain = Clamp(_gain, 0.0f, 1.0f);
  // Only NaN differs from itself; it is refused before the stored gain changes.
  if (gain != gain) return false;
  cutoff_gain_ = gain;
  return true;
}

bool dsound_sound_system_c::SetRolloffFactor(float _factor) {
  if (!listener_ || !buffers_.empty()) return false;
  const float factor = Clamp(_factor, 0.0f, 10.0f);
  if (factor != factor) return false;
  rolloff_factor_ = factor;
  return SUCCEEDED(listener_->SetRolloffFactor(factor, DS3D_DEFERRED));
}

bool dsound_sound_system_c::SetDopplerFactor(float _factor) {
  if (!listener_) return false;
  const float factor = Clamp(_factor, 0.0f, 10.0f);
  return factor == factor && SUCCEEDED(listener_->SetDopplerFactor(factor, DS3D_DEFERRED));
}

bool dsound_sound_system_c::SetListenerPosition(const vector3_c& _p) {
  return listener_ && SUCCEEDED(listener_->SetPosition(_p.x, _p.y, _p.z, DS3D_DEFERRED));
}

bool dsound_sound_system_c::SetListenerVelocity(const vector3_c& _v) {
  return listener_ && SUCCEEDED(listener_->SetVelocity(_v.x, _v.y, _v.z, DS3D_DEFERRED));
}

bool dsound_sound_system_c::SetListenerRotation(const matrix3x3_c& _m) {
  // The forward vector comes from row 2 and the up vector from row 1.
  return listener_ && SUCCEEDED(listener_->SetOrientation(_m[2][0], _m[2][1], _m[2][2], _m[1][0], _m[1][1], _m[1][2],
                                                          DS3D_DEFERRED));
}

bool dsound_sound_system_c::Idle() {
  // Without a listener there are no deferred settings to commit.
  if (!listener_) return true;
  const double now = timer_.GetTime();
  if (now - last_commit_ >= commit_interval_) {
    listener_->CommitDeferredSettings();
    last_commit_ = now;
  }
  return true;
}

IDirectSoundBuffer* dsound_sound_system_c::CreateBuffer(const char* _name, const WAVEFORMATEX& _format,
                                                        const DSBUFFERDESC& _description) {
  if ((_description.dwFlags & DSBCAPS_CTRL3D) && !(GetFlags() & k_system_3d)) return nullptr;
  IDirectSoundBuffer* buffer = nullptr;
  const dsound_buffer_record_t* shared = nullptr;
  // Duplicates share sample memory. That suits static sounds, but streams write their own data
  // into the buffer and would overwrite each other.
  if (_description.dwFlags & DSBCAPS_STATIC) {
    for (const dsound_buffer_record_t& r : buffers_)
      if (strcasecmp(r.name.GetData(), _name) == 0 && SameWaveFormat(r.format, _format) &&
          SameDescription(r.description, _description)) {
        shared = &r;
        break;
      }
  }
  if (shared) {
    if (FAILED(direct_sound_->DuplicateSoundBuffer(shared->buffer, &buffer))) return nullptr;
    // A duplicate takes over the current settings of its original, so the rate, the volume (0
    // means no attenuation) and the position are put back to their starting values.
    const bool reset =
        (!(_description.dwFlags & DSBCAPS_CTRLFREQUENCY) || SUCCEEDED(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL))) &&
        (!(_description.dwFlags & DSBCAPS_CTRLVOLUME) || SUCCEEDED(buffer->SetVolume(0))) &&
        SUCCEEDED(buffer->SetCurrentPosition(0));
    if (!reset) {
      // The duplicate is not in the list yet, so it is released directly.
      buffer->Release();
      return nullptr;
    }
  } else {
    // The format pointer is set in a local copy only. The record below keeps the caller's
    // description, so later comparisons never see the address of this local.
    WAVEFORMATEX format = _format;
    DSBUFFERDESC description = _description;
    description.lpwfxFormat = &format;
    if (FAILED(direct_sound_->CreateSoundBuffer(&description, &buffer, nullptr))) return nullptr;
  }
  // Duplicates are recorded as well, so one of them can serve as the model after the first buffer
  // has been released.
  buffers_.push_back({string_c(_name), _format, _description, buffer});
  return buffer;
}

void dsound_sound_system_c::ReleaseBuffer(IDirectSoundBuffer* _buffer) {
  if (!_buffer) return;
  _buffer->Release();
  // The buffer may already be destroyed here; the pointer is only compared, not followed.
  auto found = std::find_if(buffers_.begin(), buffers_.end(),
                            [_buffer](const dsound_buffer_record_t& r) { return r.buffer == _buffer; });
  if (found != buffers_.end()) buffers_.erase(found);
}

float dsound_sound_system_c::GetMaxDistanceRatio() const { return MaxDistanceRatio(cutoff_gain_, rolloff_factor_); }
