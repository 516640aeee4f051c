/*
 * Keeps one looping voice in step with a moving object and the listener's distance. The owner sets
 * position, rotation, velocity and gain_offset, then calls Update, which refreshes a playing voice
 * or tries to start a silent one. The voice is fetched on the first start within range and kept
 * until the destructor gives it back. Curve keys are collected before the first Update, which
 * completes and freezes them.
 */
#include "world/sound_emitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/random.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/camera.h"

// The vector holds heading in x, pitch in y and bank in z, while Rotate takes an axis index, hence
// the crossed pairing. Turns about different axes do not commute, so the order must stay.
vector3_c RotateOffset(const vector3_c& _offset, const vector3_c& _heading_pitch_bank) {
  vector3_c offset = _offset;
  if (std::fabs(offset.x) < FLT_EPSILON && std::fabs(offset.y) < FLT_EPSILON && std::fabs(offset.z) < FLT_EPSILON)
    return offset;
  offset.Rotate(2, _heading_pitch_bank.z);
  offset.Rotate(0, _heading_pitch_bank.y);
  offset.Rotate(1, _heading_pitch_bank.x);
  return offset;
}

// With position and rotation at zero the world position is just the offset, which is why stale_
// may start out false.
sound_emitter_c::sound_emitter_c(const sound_desc_t& _record)
    : world_position_(_record.position_offset), record_(_record) {}

sound_emitter_c::~sound_emitter_c() {
  if (!voice_) return;
  if (voice_->IsPlaying()) voice_->Stop();
  // The voice goes back through the world systems rather than being deleted; when those no longer
  // exist, it is left alone.
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResourceInstance(voice_);
}

void sound_emitter_c::AddInterval(float _x, float _volume_offset, float _pitch_factor) {
  // Written as a negated range test so that a NaN is dropped too.
  if (keys_final_ || !(_x >= 0.0f && _x <= 1.0f)) return;
  keys_.push_back({_x, _volume_offset, _pitch_factor});
  std::stable_sort(keys_.begin(), keys_.end(), [](const key_t& _a, const key_t& _b) { return _a.x < _b.x; });
}

void sound_emitter_c::SetPosition(const vector3_c& _position) {
  position_ = _position;
  stale_ = true;
  if (voice_) voice_->SetPosition(GetWorldPosition());
}

void sound_emitter_c::SetRotation(const vector3_c& _rotation) {
  rotation_ = _rotation;
  stale_ = true;
}

void sound_emitter_c::SetVelocity(const vector3_c& _velocity) {
  velocity_ = _velocity;
  if (voice_) voice_->SetVelocity(velocity_ * record_.doppler_coef);
}

const vector3_c& sound_emitter_c::GetWorldPosition() {
  if (stale_) {
    world_position_ = position_ + RotateOffset(record_.position_offset, rotation_);
    stale_ = false;
  }
  return world_position_;
}

// Extends the curve flat to both ends: keys at 0.25 and 0.75 become 0, 0.25, 0.75 and 1, the outer
// two repeating their neighbours' values. An empty curve stays empty.
void sound_emitter_c::FinaliseKeys() {
  if (!keys_.empty()) {
    if (keys_.front().x != 0.0f) {
      key_t first = keys_.front();
      first.x = 0.0f;
      keys_.insert(keys_.begin(), first);
    }
    if (keys_.back().x != 1.0f) {
      key_t last = keys_.back();
      last.x = 1.0f;
      keys_.push_back(last);
    }
  }
  keys_final_ = true;
}

// Key volumes are added to the record's decibels, key pitches multiply its pitch. With record
// volume -6 and pitch 1, and keys (0, -10, 1) and (1, 0, 2), an _x of 0.5 gives volume -11 and
// pitch 1.5.
void sound_emitter_c::Evaluate(float _x, float& _volume, float& _pitch) const {
  if (keys_.empty()) {
    _volume = record_.volume;
    _pitch = record_.pitch;
    return;
  }
  const float xc = std::min(std::max(_x, 0.0f), 1.0f);
  // Finds the first key strictly above xc, so the two keys around it differ in x and the division
  // below cannot be by zero, even when several keys share one x.
  const auto hi =
      std::upper_bound(keys_.begin(), keys_.end(), xc, [](float _value, const key_t& _key) { return _value < _key.x; });
  if (hi == keys_.end()) {
    _volume = record_.volume + keys_.back().volume;
    _pitch = keys_.back().pitch * record_.pitch;
    return;
  }
  // Finalised keys start at 0, so a key greater than xc always has one before it.
  const key_t& lo = *(hi - 1);
  const float t = (_x - lo.x) / (hi->x - lo.x);
  _volume = record_.volume + lo.volume + (hi->volume - lo.volume) * t;
  _pitch = (lo.pitch + (hi->pitch - lo.pitch) * t) * record_.pitch;
}

// With gain_offset -6, _volume -14 and a sound volume of 0.5, the sum of -20 dB gives 0.1 and the
// result is 0.05.
float sound_emitter_c::Gain(float _volume) const {
  world_systems_c* systems = GetWorldSystems();
  const float volume = systems ? systems->GetSoundVolume() : 1.0f;
  // 10^(a/20) * 10^(b/20) in one power.
  return float(DecibelToGain(gain_offset + _volume)) * volume;
}

bool sound_emitter_c::ListenerDistance(float& _distance) {
  world_level_c* level = GetWorldLevel();
  camera_c* camera = level ? level->GetCamera() : nullptr;
  if (!camera) return false;
  _distance = (camera->GetPosition() - GetWorldPosition()).Length();
  return true;
}

void sound_emitter_c::Update(float _control) {
  if (!keys_final_) FinaliseKeys();
  if (voice_) {
    if (voice_->IsPlaying()) {
      float volume, pitch;
      Evaluate(_control, volume, pitch);
      voice_->SetGain(Gain(volume));
      voice_->SetPitch(pitch);
    }
    voice_->Idle();
  }
  if (voice_ && voice_->IsPlaying()) {
    float distance;
    // Without symmetrical_cut the cut distance only limits starting, and a playing voice carries
    // on beyond it. With it and a cut_dist of 50, the voice starts below 50 and stops at 50 or
    // more.
    if (record_.symmetrical_cut && ListenerDistance(distance) && distance >= record_.cut_dist) voice_->Stop();
    return;
  }
  world_systems_c* systems = GetWorldSystems();
  // Start uses GetWorldSystems() without a check of its own and relies on this one.
  if (systems && systems->GetSoundSystem()) Start();
}

void sound_emitter_c::Start() {
  if (record_.files.empty()) return;
  float distance;
  if (!ListenerDistance(distance) || !(distance < record_.cut_dist)) return;
  // The random file is chosen once per emitter; later starts replay the same voice with the
  // settings it already has.
  if (!voice_) {
    const int file = RandomInt(0, int(record_.files.size()) - 1);
    voice_ = GetWorldSystems()->GetStaticSound(record_.files[size_t(file)].GetData(), record_.priority,
                                               record_.is_3d ? k_source_3d : 0u, true);
    if (!voice_) return;
    voice_->SetDistance(record_.nominal_dist);
    voice_->SetPitch(record_.pitch);
    voice_->SetGain(Gain(record_.volume));
    voice_->SetPosition(GetWorldPosition());
    voice_->SetVelocity(velocity_ * record_.doppler_coef);
    voice_->SetLooping(true);
  }
  voice_->Play();
}

// This does not keep the emitter silent: the next Update starts the voice again if the listener is
// in range.
void sound_emitter_c::Stop() {
  if (voice_) voice_->Stop();
  gain_offset = 0.0f;
}
