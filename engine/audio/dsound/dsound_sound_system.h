// The sound system on DirectSound: one device, a primary buffer in the game's output format and, for a 3-D
// system, its listener. Secondary buffers of one sample share their memory through duplicates.
#pragma once

#include <list>

#include "audio/dsound.h"
#include "audio/sound_system.h"
#include "core/string.h"
#include "core/timer.h"

// One live secondary buffer with what it was made from.
struct dsound_buffer_record_t {
  string_c name;  // compared without regard to letter case
  WAVEFORMATEX format;
  DSBUFFERDESC description;
  IDirectSoundBuffer* buffer;
};

class dsound_sound_system_c : public sound_system_c {
 public:
  // A null window is accepted. Throws dsound_error_c when DirectSound refuses; nothing is left behind then.
  dsound_sound_system_c(HWND _window, uint32_t _channels, uint32_t _frequency, uint32_t _bits, bool _software_mixing,
                        int32_t _refresh_frequency, uint32_t _flags);
  ~dsound_sound_system_c() override;

  sound_source_c* CreateStaticSource(const char* _name, uint32_t _flags) override;
  sound_source_c* CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) override;
  sound_source_c* CreateOggStream(const char* _name, float _seconds, uint32_t _flags) override;
  // Refused while any buffer is alive, so every maximum distance agrees with them.
  bool SetCutoffGain(float _gain) override;
  bool SetRolloffFactor(float _factor) override;
  bool SetDopplerFactor(float _factor) override;
  bool SetListenerPosition(const vector3_c& _position) override;
  bool SetListenerVelocity(const vector3_c& _velocity) override;
  bool SetListenerRotation(const matrix3x3_c& _rotation) override;
  // Commits the deferred 3-D settings at most refresh-frequency times a second.
  bool Idle() override;

  // A buffer for the sample _name: a duplicate of a live static one made from the same name, format and
  // description, else a new one; null when DirectSound refuses or a 3-D buffer is asked of a system without 3-D.
  IDirectSoundBuffer* CreateBuffer(const char* _name, const WAVEFORMATEX& _format, const DSBUFFERDESC& _description);
  void ReleaseBuffer(IDirectSoundBuffer* _buffer);
  // Maximum over minimum distance that makes the distance gain reach the cutoff gain at the maximum distance;
  // at most 1e6, also when the cutoff gain or the roll-off factor is 0.
  float GetMaxDistanceRatio() const;
  bool GetSoftwareMixing() const { return software_mixing_; }

 private:
  // Releases what exists and throws.
  [[noreturn]] void Fail();
  void ReleaseInterfaces();

  IDirectSound* direct_sound_ = nullptr;
  IDirectSoundBuffer* primary_buffer_ = nullptr;
  IDirectSound3DListener* listener_ = nullptr;
  std::list<dsound_buffer_record_t> buffers_;
  float cutoff_gain_;
  float rolloff_factor_ = 1.0f;
  bool software_mixing_;
  timer_c timer_;
  double commit_interval_;
  double last_commit_;
};
