/*
 * Drives one A3D source on behalf of a sound source: obtains it from the sound system, fills it
 * with sample data, then passes on parameters and playback commands. CreateSource has to succeed
 * before the methods that return bool can; until then source_ is null and they return false.
 * Scalar parameters are brought into range first, and a NaN among them is refused before A3D sees
 * it.
 */
#include "audio/a3d/a3d_sound_source.h"

#include <cmath>
#include <cstring>

#include "audio/a3d/a3d_error.h"
#include "audio/a3d/a3d_sound_system.h"
#include "core/matrix.h"

namespace {

// NaN gives false, so the caller can refuse it.
bool Limit(float _value, float _low, float _high, float* _out) {
  if (_value != _value) return false;
  *_out = _value <= _low ? _low : (_value >= _high ? _high : _value);
  return true;
}

// As Limit but with no upper bound. _out is written only on true, so callers test the result
// before they use the value.
bool AtLeastZero(float _value, float* _out) {
  if (_value != _value) return false;
  *_out = _value <= 0.0f ? 0.0f : _value;
  return true;
}

}  // namespace

// sound_source_c is a virtual base, so its initialiser here runs only when this class is the most
// derived one; a class derived from it has to initialise sound_source_c itself. A streamed source
// starts out looping.
a3d_sound_source_c::a3d_sound_source_c(a3d_sound_system_c* _system, const char* _name, bool _streamed, uint32_t _flags)
    : sound_source_c(_system, _flags),
      a3d_system_(_system),
      path_(GetFullPath(_name)),
      type_((_flags & k_source_3d) ? A3DSOURCE_TYPE_3D : A3DSOURCE_TYPE_NATIVE),
      looping_(_streamed),
      streamed_(_streamed) {}

a3d_sound_source_c::a3d_sound_source_c(const a3d_sound_source_c& _other)
    : sound_source_c(_other),
      a3d_system_(_other.a3d_system_),
      path_(_other.path_),
      type_(_other.type_),
      looping_(_other.looping_),
      streamed_(_other.streamed_) {}

a3d_sound_source_c::~a3d_sound_source_c() { ReleaseSource(); }

// The old source goes first, so when A3D refuses the new one source_ is null and the object can
// still be destroyed or tried again.
void a3d_sound_source_c::CreateSource(const WAVEFORMATEX& _format, uint32_t _bytes) {
  ReleaseSource();
  source_ = a3d_system_->CreateSource(path_.GetData(), _format, _bytes, type_, streamed_);
  if (!source_) throw a3d_error_c();
  FillBuffer(0, _bytes);
}

void a3d_sound_source_c::ReleaseSource() {
  if (source_) a3d_system_->ReleaseSource(source_);
  source_ = nullptr;
}

uint32_t a3d_sound_source_c::FillBuffer(uint32_t _offset, uint32_t _bytes) {
  if (!source_) return 0;
  void *part1 = nullptr, *part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (FAILED(source_->Lock(_offset, _bytes, &part1, &bytes1, &part2, &bytes2, 0))) return 0;
  uint32_t n = 0;
  // Only a region that the lock returns in one piece is filled; if it comes back split, n stays 0.
  if (bytes1 >= _bytes) {
    n = Read(part1, _bytes);
    // A short read is padded with silence, which is 0x80 in unsigned 8-bit samples and 0
    // otherwise. With 4096 bytes asked for and 1000 read, the last 3096 are padded and 1000 is
    // returned.
    if (n < _bytes) std::memset(static_cast<uint8_t*>(part1) + n, GetBits() == 8 ? 0x80 : 0, _bytes - n);
  }
  source_->Unlock(part1, bytes1, part2, bytes2);
  return n;
}

// Each value is set only if it could be read from the other source, so a failed read leaves the
// present setting alone. Without a source on both sides nothing happens, and whether the other one
// is playing is not carried over.
void a3d_sound_source_c::CopyParameters(const a3d_sound_source_c& _other) {
  if (source_ && _other.source_) {
    IA3dSource* from = _other.source_;
    DWORD position;
    float value;
    if (SUCCEEDED(from->GetWavePosition(&position))) source_->SetWavePosition(position);
    if (SUCCEEDED(from->GetPitch(&value))) source_->SetPitch(value);
    if (SUCCEEDED(from->GetGain(&value))) source_->SetGain(value);
    if (Is3d() && _other.Is3d()) {
      float a, b, c, d, e, f;
      DWORD mode;
      if (SUCCEEDED(from->GetMinMaxDistance(&a, &b, &mode))) source_->SetMinMaxDistance(a, b, mode);
      float v[3];
      if (SUCCEEDED(from->GetPosition3fv(v))) source_->SetPosition3fv(v);
      if (SUCCEEDED(from->GetVelocity3fv(v))) source_->SetVelocity3fv(v);
      if (SUCCEEDED(from->GetOrientation6f(&a, &b, &c, &d, &e, &f))) source_->SetOrientation6f(a, b, c, d, e, f);
      if (SUCCEEDED(from->GetCone(&a, &b, &c))) source_->SetCone(a, b, c);
    }
    if (SUCCEEDED(from->GetPriority(&value))) source_->SetPriority(value);
  }
}

bool a3d_sound_source_c::SetSegmentEvent(uint32_t _offset, HANDLE _event) {
  return source_ && SUCCEEDED(source_->SetWaveEvent(_offset, _event));
}

void a3d_sound_source_c::ClearSegmentEvents() {
  if (source_) source_->ClearWaveEvents();
}

// Streamed sources ignore this and so keep looping from construction on. The flag is read by Play,
// so a change counts from the next Play.
void a3d_sound_source_c::SetLoopingFlag(bool _looping) {
  if (!streamed_) looping_ = _looping;
}

bool a3d_sound_source_c::SetPitch(float _factor) {
  float pitch;
  return source_ && AtLeastZero(_factor, &pitch) && SUCCEEDED(source_->SetPitch(pitch));
}

bool a3d_sound_source_c::SetGain(float _gain) {
  float gain;
  return source_ && Limit(_gain, 0.0f, 1.0f, &gain) && SUCCEEDED(source_->SetGain(gain));
}

bool a3d_sound_source_c::SetDistance(float _distance) {
  float d;
  if (!Is3d() || !AtLeastZero(_distance, &d)) return false;
  // The maximum distance is the minimum times the system's ratio: with a ratio of 10, a distance
  // of 5 gives 5 and 50.
  return SUCCEEDED(source_->SetMinMaxDistance(d, d * a3d_system_->GetMaxDistanceRatio(), A3D_MUTE));
}

bool a3d_sound_source_c::SetPosition(const vector3_c& _p) {
  const float v[3] = {_p.x, _p.y, _p.z};
  return Is3d() && SUCCEEDED(source_->SetPosition3fv(v));
}

bool a3d_sound_source_c::SetVelocity(const vector3_c& _v) {
  const float v[3] = {_v.x, _v.y, _v.z};
  return Is3d() && SUCCEEDED(source_->SetVelocity3fv(v));
}

bool a3d_sound_source_c::SetRotation(const matrix3x3_c& _m) {
  // Row 2 of the matrix is passed as the front vector and row 1 as the up vector.
  return Is3d() && SUCCEEDED(source_->SetOrientation6f(_m[2][0], _m[2][1], _m[2][2], _m[1][0], _m[1][1], _m[1][2]));
}

bool a3d_sound_source_c::SetCone(float _inside, float _outside, float _outside_gain) {
  float inside, outside, gain;
  // Angles arrive in radians and A3D takes degrees: pi / 2 becomes 90, while 7 radians, about 401
  // degrees, is limited to 360.
  if (!Is3d() || !Limit(float(double(_inside) * 57.29577951308232), 0.0f, 360.0f, &inside) ||
      !Limit(float(double(_outside) * 57.29577951308232), 0.0f, 360.0f, &outside) ||
      !Limit(_outside_gain, 0.0f, 1.0f, &gain))
    return false;
  return SUCCEEDED(source_->SetCone(inside, outside, gain));
}

bool a3d_sound_source_c::SetPriority(float _priority) {
  float priority;
  return source_ && Limit(_priority, 0.0f, 1.0f, &priority) && SUCCEEDED(source_->SetPriority(priority));
}

bool a3d_sound_source_c::Seek(float _seconds) {
  float seconds;
  return source_ && AtLeastZero(_seconds, &seconds) && SUCCEEDED(source_->SetWaveTime(seconds));
}

bool a3d_sound_source_c::IsPlaying() {
  DWORD status = 0;
  return source_ && SUCCEEDED(source_->GetStatus(&status)) && (status & A3DSTATUS_PLAYING);
}

bool a3d_sound_source_c::Play() {
  if (!source_ || FAILED(source_->Play(looping_ ? A3D_LOOPED : A3D_SINGLE))) return false;
  // Committing here starts the sound without waiting for the next Idle.
  a3d_system_->Commit();
  return true;
}

bool a3d_sound_source_c::Stop() { return source_ && SUCCEEDED(source_->Stop()); }
