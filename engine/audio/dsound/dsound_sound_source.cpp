/*
 * Drives one DirectSound secondary buffer on behalf of static sounds and streams. The constructors
 * only settle the flags; CreateBuffer must follow, and it obtains the buffer from the sound
 * system, queries the extra interfaces the flags call for and fills the memory through the
 * inherited Read. Setters convert to DirectSound units and return false without a suitable buffer.
 * The 3-D values are written as deferred, so they take effect only when the system commits them in
 * Idle. Filling and playing restore a lost buffer and try again.
 */
#include "audio/dsound/dsound_sound_source.h"

#include <cmath>
#include <cstring>

#include "audio/decibel.h"
#include "audio/dsound/dsound_error.h"
#include "audio/dsound/dsound_sound_system.h"
#include "core/matrix.h"
#include "win32/time_api.h"

namespace {

// A lost buffer is tried again this often, 10 ms apart, before the operation gives up.
constexpr int k_lost_retries = 50;
constexpr DWORD k_lost_retry_ms = 10;

// In double, before any conversion; NaN gives false.
bool Limit(double _value, double _low, double _high, double* _out) {
  // NaN fails both comparisons below and would come out unchanged, and converting it to an integer
  // afterwards is undefined. The output is left unset in this case.
  if (std::isnan(_value)) return false;
  *_out = _value <= _low ? _low : (_value >= _high ? _high : _value);
  return true;
}

// Hundredths of a decibel of a gain, limited to -10000..0.
bool Hundredths(float _gain, LONG* _out) {
  double gain, volume = 0.0;
  // Gains above 1 become full volume, since DirectSound volumes only attenuate.
  if (!Limit(_gain, 0.0, 1.0, &gain)) return false;
  // A gain of 0.5 is about -6.02 dB and gives -602; a gain of 0 is taken as -100 dB and gives
  // -10000. The result needs no check because a clamped gain cannot yield NaN.
  Limit(std::trunc(GainToDecibel(float(gain)) * 100.0), DSBVOLUME_MIN, DSBVOLUME_MAX, &volume);
  *_out = LONG(volume);
  return true;
}

bool Degrees(float _radians, DWORD* _out) {
  double degrees;
  // One radian is 57.29 degrees and gives 57; negative angles become 0.
  if (!Limit(std::trunc(double(_radians) * 57.29577951308232), 0.0, 360.0, &degrees)) return false;
  *_out = DWORD(degrees);
  return true;
}

}  // namespace

// sound_source_c is a virtual base, so its initializer here is used only when this class is the
// most derived one; a class further down has to initialize it itself.
dsound_sound_source_c::dsound_sound_source_c(dsound_sound_system_c* _system, const char* _name, bool _streamed,
                                             bool _software_mixing, uint32_t _flags)
    : sound_source_c(_system, _flags), dsound_system_(_system), path_(GetFullPath(_name)) {
  uint32_t flags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  // The static flag also decides later whether CreateBuffer asks for the notification interface
  // and whether the system may share the sample memory.
  flags |= _streamed ? DSBCAPS_CTRLPOSITIONNOTIFY : DSBCAPS_STATIC;
  if (_flags & k_source_3d) flags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
  if (_software_mixing) flags |= DSBCAPS_LOCSOFTWARE;
  // Leaves the choice of a hardware or software voice to the moment of playing. SetPriority and
  // the termination flags below depend on this flag.
  if (!_streamed && !_software_mixing) flags |= DSBCAPS_LOCDEFER;
  creation_flags_ = flags;
  // A stream keeps circling its buffer while new data is written into it; a static sound starts as
  // one-shot.
  play_flags_ = _streamed ? DSBPLAY_LOOPING : 0;
  priority_ = 0;
  if (flags & DSBCAPS_LOCDEFER) {
    // DirectSound accepts termination flags and a nonzero priority only for buffers created with
    // deferred location.
    play_flags_ |= DSBPLAY_TERMINATEBY_PRIORITY |
                   ((_flags & k_source_3d) ? DSBPLAY_TERMINATEBY_DISTANCE : DSBPLAY_TERMINATEBY_TIME);
    // About the middle of the range SetPriority can produce.
    priority_ = 0x80000000u;
  }
}

// The buffer and interface pointers keep their null defaults, because a copied pointer would be
// released by both objects.
dsound_sound_source_c::dsound_sound_source_c(const dsound_sound_source_c& _other)
    : sound_source_c(_other),
      play_flags_(_other.play_flags_),
      dsound_system_(_other.dsound_system_),
      path_(_other.path_),
      creation_flags_(_other.creation_flags_),
      priority_(_other.priority_) {}

dsound_sound_source_c::~dsound_sound_source_c() { ReleaseBuffer(); }

void dsound_sound_source_c::CreateBuffer(const WAVEFORMATEX& _format, uint32_t _bytes) {
  ReleaseBuffer();
  DSBUFFERDESC description{};
  description.dwSize = k_dsbufferdesc_size;
  description.dwFlags = creation_flags_;
  description.dwBufferBytes = _bytes;
  buffer_ = dsound_system_->CreateBuffer(path_.GetData(), _format, description);
  if (!buffer_) throw dsound_error_c();
  void* object = nullptr;
  if (creation_flags_ & DSBCAPS_CTRL3D) {
    if (FAILED(buffer_->QueryInterface(IID_IDirectSound3DBuffer, &object))) {
      // Gives back what was already acquired, so the object is empty again when the exception
      // leaves.
      ReleaseBuffer();
      throw dsound_error_c();
    }
    buffer_3d_ = static_cast<IDirectSound3DBuffer*>(object);
  }
  if (!(creation_flags_ & DSBCAPS_STATIC)) {
    if (FAILED(buffer_->QueryInterface(IID_IDirectSoundNotify, &object))) {
      ReleaseBuffer();
      throw dsound_error_c();
    }
    notify_ = static_cast<IDirectSoundNotify*>(object);
  }
  buffer_size_ = _bytes;
  FillBuffer(0, _bytes);
}

// The buffer goes back through the system, which also drops its record. Clearing the pointers
// makes repeated calls harmless, which matters because a derived destructor and this class's own
// both call it.
void dsound_sound_source_c::ReleaseBuffer() {
  if (notify_) notify_->Release();
  if (buffer_3d_) buffer_3d_->Release();
  if (buffer_) dsound_system_->ReleaseBuffer(buffer_);
  notify_ = nullptr;
  buffer_3d_ = nullptr;
  buffer_ = nullptr;
  buffer_size_ = 0;
}

uint32_t dsound_sound_source_c::FillBuffer(uint32_t _offset, uint32_t _bytes) {
  if (!buffer_) return 0;
  void *part1 = nullptr, *part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT result;
  for (int attempt = 0;; ++attempt) {
    result = buffer_->Lock(_offset, _bytes, &part1, &bytes1, &part2, &bytes2, 0);
    if (result != DSERR_BUFFERLOST) break;
    if (attempt >= k_lost_retries || !RestoreBuffer()) return 0;
  }
  if (FAILED(result)) return 0;
  uint32_t n = 0;
  // The region must not wrap past the end of the buffer. Locking 4000 bytes at offset 6000 of an
  // 8000-byte buffer returns two parts of 2000, and then nothing is read and the result is 0.
  if (bytes1 >= _bytes) {
    n = Read(part1, _bytes);
    // 8-bit samples are unsigned with silence at 0x80; wider samples are signed with silence at 0.
    if (n < _bytes) std::memset(static_cast<uint8_t*>(part1) + n, GetBits() == 8 ? 0x80 : 0, _bytes - n);
  }
  // Needed even when nothing was written, since each successful Lock has to be matched.
  buffer_->Unlock(part1, bytes1, part2, bytes2);
  return n;
}

bool dsound_sound_source_c::RestoreBuffer() {
  if (!buffer_) return false;
  // Sleeps on the calling thread between tries, up to 50 x 10 ms or half a second in one call.
  for (int attempt = 0; attempt < k_lost_retries; ++attempt) {
    const HRESULT result = buffer_->Restore();
    // Any result other than still being lost ends the wait, whether success or another error.
    if (result != DSERR_BUFFERLOST) return SUCCEEDED(result);
    Sleep(k_lost_retry_ms);
  }
  return false;
}

bool dsound_sound_source_c::PlayBuffer() {
  if (!buffer_) return false;
  for (int attempt = 0;; ++attempt) {
    const HRESULT result = buffer_->Play(0, priority_, play_flags_);
    if (result != DSERR_BUFFERLOST) return SUCCEEDED(result);
    if (attempt >= k_lost_retries || !RestoreBuffer()) return false;
    // Restoring brings back the memory but not its contents, so the sound is written again before
    // the next attempt to play.
    FillBuffer(0, buffer_size_);
  }
}

bool dsound_sound_source_c::StopBuffer() { return buffer_ && SUCCEEDED(buffer_->Stop()); }

void dsound_sound_source_c::CopyParameters(const dsound_sound_source_c& _other) {
  if (buffer_ && _other.buffer_) {
    DWORD frequency, play, write;
    LONG volume;
    if (SUCCEEDED(_other.buffer_->GetFrequency(&frequency))) buffer_->SetFrequency(frequency);
    if (SUCCEEDED(_other.buffer_->GetVolume(&volume))) buffer_->SetVolume(volume);
    // Only the play cursor is carried over, so the copy starts from the same point in the sound.
    if (SUCCEEDED(_other.buffer_->GetCurrentPosition(&play, &write))) buffer_->SetCurrentPosition(play);
  }
  // These are deferred too, so a copy takes on its 3-D placement at the system's next commit.
  if (buffer_3d_ && _other.buffer_3d_) {
    IDirectSound3DBuffer* from = _other.buffer_3d_;
    float distance;
    D3DVECTOR v;
    DWORD inside, outside;
    LONG volume;
    if (SUCCEEDED(from->GetMinDistance(&distance))) buffer_3d_->SetMinDistance(distance, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetMaxDistance(&distance))) buffer_3d_->SetMaxDistance(distance, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetPosition(&v))) buffer_3d_->SetPosition(v.x, v.y, v.z, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetVelocity(&v))) buffer_3d_->SetVelocity(v.x, v.y, v.z, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetConeOrientation(&v))) buffer_3d_->SetConeOrientation(v.x, v.y, v.z, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetConeAngles(&inside, &outside))) buffer_3d_->SetConeAngles(inside, outside, DS3D_DEFERRED);
    if (SUCCEEDED(from->GetConeOutsideVolume(&volume))) buffer_3d_->SetConeOutsideVolume(volume, DS3D_DEFERRED);
  }
}

bool dsound_sound_source_c::SetNotifications(uint32_t _count, const DSBPOSITIONNOTIFY* _positions) {
  return notify_ && SUCCEEDED(notify_->SetNotificationPositions(_count, _positions));
}

// Scales the source's own frequency, not the buffer's current one, so repeated calls do not
// multiply up: 44100 with factor 1.5 gives 66150 each time.
bool dsound_sound_source_c::SetPitch(float _factor) {
  double frequency;
  if (!buffer_ ||
      !Limit(std::trunc(double(GetFrequency()) * double(_factor)), DSBFREQUENCY_MIN, DSBFREQUENCY_MAX, &frequency))
    return false;
  return SUCCEEDED(buffer_->SetFrequency(DWORD(frequency)));
}

bool dsound_sound_source_c::SetGain(float _gain) {
  LONG volume;
  return buffer_ && Hundredths(_gain, &volume) && SUCCEEDED(buffer_->SetVolume(volume));
}

bool dsound_sound_source_c::SetDistance(float _distance) {
  if (!buffer_3d_ || std::isnan(_distance)) return false;
  const float distance = _distance <= 0.0f ? 0.0f : _distance;
  if (FAILED(buffer_3d_->SetMinDistance(distance, DS3D_DEFERRED))) return false;
  // A minimum of 2 with a ratio of 10 puts the maximum at 20. The system refuses to change the
  // ratio's inputs while buffers exist, so distances set earlier stay consistent.
  return SUCCEEDED(buffer_3d_->SetMaxDistance(distance * dsound_system_->GetMaxDistanceRatio(), DS3D_DEFERRED));
}

bool dsound_sound_source_c::SetPosition(const vector3_c& _p) {
  return buffer_3d_ && SUCCEEDED(buffer_3d_->SetPosition(_p.x, _p.y, _p.z, DS3D_DEFERRED));
}

bool dsound_sound_source_c::SetVelocity(const vector3_c& _v) {
  return buffer_3d_ && SUCCEEDED(buffer_3d_->SetVelocity(_v.x, _v.y, _v.z, DS3D_DEFERRED));
}

bool dsound_sound_source_c::SetRotation(const matrix3x3_c& _m) {
  // Row 2 of the matrix supplies the cone axis.
  return buffer_3d_ && SUCCEEDED(buffer_3d_->SetConeOrientation(_m[2][0], _m[2][1], _m[2][2], DS3D_DEFERRED));
}

bool dsound_sound_source_c::SetCone(float _inside, float _outside, float _outside_gain) {
  DWORD inside, outside;
  LONG volume;
  // All three values are converted before the first DirectSound call, so a NaN in one leaves the
  // cone as it was.
  if (!buffer_3d_ || !Degrees(_inside, &inside) || !Degrees(_outside, &outside) || !Hundredths(_outside_gain, &volume))
    return false;
  if (FAILED(buffer_3d_->SetConeAngles(inside, outside, DS3D_DEFERRED))) return false;
  return SUCCEEDED(buffer_3d_->SetConeOutsideVolume(volume, DS3D_DEFERRED));
}

bool dsound_sound_source_c::SetPriority(float _priority) {
  double priority;
  if (!(creation_flags_ & DSBCAPS_LOCDEFER) || !Limit(_priority, 0.0, 1.0, &priority)) return false;
  // Maps 1 to the largest 32-bit value. The new priority is passed on at the next PlayBuffer and
  // does not affect a sound already playing.
  priority_ = uint32_t(priority * 4294967295.0);
  return true;
}

bool dsound_sound_source_c::Seek(float _seconds) {
  if (!buffer_ || std::isnan(_seconds)) return false;
  const double seconds = _seconds <= 0.0f ? 0.0 : double(_seconds);
  // Truncating to whole frames first keeps the byte position on a frame boundary: 0.5 s at 44100
  // Hz, 16-bit stereo, is 22050 frames and 88200 bytes.
  const double frames = std::trunc(double(GetFrequency()) * seconds);
  const double position = frames * double(GetBits() / 8) * double(GetChannels());
  // A larger value would not fit the DWORD, and the conversion would be undefined.
  if (position > 4294967295.0) return false;
  return SUCCEEDED(buffer_->SetCurrentPosition(DWORD(position)));
}

bool dsound_sound_source_c::IsPlaying() {
  DWORD status = 0;
  return buffer_ && SUCCEEDED(buffer_->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

bool dsound_sound_source_c::Play() { return PlayBuffer(); }
bool dsound_sound_source_c::Stop() { return StopBuffer(); }
