// The sound system on A3D: the A3D object of the COM server, its listener for a 3-D system, and one A3D source
// per sound source. Sources of one sample share their data through duplicates.
#pragma once

#include <list>

#include "audio/a3d.h"
#include "audio/sound_system.h"
#include "core/string.h"
#include "core/timer.h"

// One live A3D source with what it was made from.
struct a3d_source_record_t {
  string_c name;  // compared without regard to letter case
  WAVEFORMATEX format;
  uint32_t size;
  uint32_t type;
  bool streamed;
  IA3dSource* source;
};

// Loads and registers an A3D server library; no library is ever loaded here, so false.
bool RegisterA3dServer(const char* _library);

class a3d_sound_system_c : public sound_system_c {
 public:
  // a3d_error_c, with nothing left behind, when COM, the A3D object or its set-up fails. Negative settings are
  // not given to the object.
  a3d_sound_system_c(HWND _window, int32_t _first_setting, int32_t _second_setting, int32_t _refresh_frequency,
                     uint32_t _flags, bool _initialization_flag);
  ~a3d_sound_system_c() override;

  sound_source_c* CreateStaticSource(const char* _name, uint32_t _flags) override;
  sound_source_c* CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags) override;
  sound_source_c* CreateOggStream(const char* _name, float _seconds, uint32_t _flags) override;
  // Refused while any A3D source is alive, so every maximum distance agrees with them.
  bool SetCutoffGain(float _gain) override;
  bool SetRolloffFactor(float _factor) override;
  bool SetDopplerFactor(float _factor) override;
  bool SetListenerPosition(const vector3_c& _position) override;
  bool SetListenerVelocity(const vector3_c& _velocity) override;
  bool SetListenerRotation(const matrix3x3_c& _rotation) override;
  // Commits at most refresh-frequency times a second, with or without a listener; always true.
  bool Idle() override;

  // The A3D object's two frame calls.
  void Commit();
  // A source for _name: a duplicate of a live static one made alike, else a new one; null when A3D refuses.
  IA3dSource* CreateSource(const char* _name, const WAVEFORMATEX& _format, uint32_t _bytes, uint32_t _type,
                           bool _streamed);
  void ReleaseSource(IA3dSource* _source);
  float GetMaxDistanceRatio() const;

 private:
  [[noreturn]] void Fail();

  IA3d5* a3d_ = nullptr;
  IA3dListener* listener_ = nullptr;
  std::list<a3d_source_record_t> sources_;
  float cutoff_gain_;
  float rolloff_factor_ = 1.0f;
  timer_c timer_;
  double commit_interval_;
  double last_commit_;
};
