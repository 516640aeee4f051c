// A looping, positioned sound that follows a game object: it takes a voice from the pool when the listener comes
// within the record's cut distance and keeps its position, velocity, gain and pitch current. A sound layer also
// follows a volume and pitch curve over a control value the owner gives each frame.
#pragma once

#include <vector>

#include "core/vector.h"
#include "world/sound_params.h"

class sound_source_c;

class sound_emitter_c {
 public:
  explicit sound_emitter_c(const sound_desc_t& _record);
  ~sound_emitter_c();
  sound_emitter_c(const sound_emitter_c&) = delete;
  sound_emitter_c& operator=(const sound_emitter_c&) = delete;

  // A curve key; dropped when _x is outside 0..1 or after the first Update.
  void AddInterval(float _x, float _volume_offset, float _pitch_factor);
  void SetPosition(const vector3_c& _position);
  // Heading, pitch and bank in radians; the voice follows at the next SetPosition.
  void SetRotation(const vector3_c& _rotation);
  void SetVelocity(const vector3_c& _velocity);
  const vector3_c& GetWorldPosition();

  // The per-frame step, after position, rotation, velocity and the gain offset are set.
  void Update(float _control);
  // Stops the voice, which stays with the emitter, and clears the gain offset.
  void Stop();

  sound_source_c* GetVoice() const { return voice_; }
  const sound_desc_t& GetRecord() const { return record_; }

  // Extra decibels the owner writes before each Update.
  float gain_offset = 0.0f;

 private:
  struct key_t {
    float x;
    float volume;
    float pitch;
  };
  void FinaliseKeys();
  void Evaluate(float _x, float& _volume, float& _pitch) const;
  float Gain(float _volume) const;
  // Distance from the level's camera; false without a level or camera.
  bool ListenerDistance(float& _distance);
  void Start();

  vector3_c position_{0.0f, 0.0f, 0.0f};
  vector3_c velocity_{0.0f, 0.0f, 0.0f};
  vector3_c rotation_{0.0f, 0.0f, 0.0f};
  vector3_c world_position_;
  bool stale_ = false;
  sound_source_c* voice_ = nullptr;
  sound_desc_t record_;
  std::vector<key_t> keys_;
  bool keys_final_ = false;
};

// The offset turned by bank about Z, pitch about X, then heading about Y; offsets below FLT_EPSILON stay unturned.
vector3_c RotateOffset(const vector3_c& _offset, const vector3_c& _heading_pitch_bank);
