// The one interface to sound: a sound system makes sound sources and carries the listener and the global 3-D
// settings. The base classes do nothing audible: their setters answer false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

class matrix3x3_c;
class vector3_c;
class sound_source_c;

// Source flags.
constexpr uint32_t k_source_3d = 0x1;
constexpr uint32_t k_source_own_thread = 0x10000;
// System flags.
constexpr uint32_t k_system_3d = 0x1;

class sound_system_c {
 public:
  explicit sound_system_c(uint32_t _flags);
  // Deletes the sources still alive, oldest first.
  virtual ~sound_system_c();
  sound_system_c(const sound_system_c&) = delete;
  sound_system_c& operator=(const sound_system_c&) = delete;

  // The base makes sources without output; the caller owns what a factory returns.
  virtual sound_source_c* CreateStaticSource(const char* _name, uint32_t _flags);
  // Streams without output; the seconds of ring are not used.
  virtual sound_source_c* CreateMp3Stream(const char* _name, float _seconds, uint32_t _flags);
  virtual sound_source_c* CreateOggStream(const char* _name, float _seconds, uint32_t _flags);
  virtual bool SetCutoffGain(float _gain);
  virtual bool SetRolloffFactor(float _factor);
  virtual bool SetDopplerFactor(float _factor);
  virtual bool SetListenerPosition(const vector3_c& _position);
  virtual bool SetListenerVelocity(const vector3_c& _velocity);
  virtual bool SetListenerRotation(const matrix3x3_c& _rotation);
  virtual bool Idle();

  // Through the source's virtual destructor; null is ignored.
  void DeleteSource(sound_source_c* _source);
  // Oldest first; each source leaves the list in constant time, so this is one pass however many there are.
  void DeleteAllSources();
  // Whether _source is alive in this system's list.
  bool Lists(const sound_source_c* _source) const;
  size_t GetSourceCount() const { return sources_.size(); }
  uint32_t GetFlags() const { return flags_; }

 private:
  friend class sound_source_c;
  std::list<sound_source_c*> sources_;  // creation order
  uint32_t flags_;
};

class sound_source_c {
 public:
  // Appends the source to the system's list.
  sound_source_c(sound_system_c* _system, uint32_t _flags);
  sound_source_c(const sound_source_c& _other);
  sound_source_c& operator=(const sound_source_c&) = delete;
  virtual ~sound_source_c();

  // A new, independent source of the same sound from the same system.
  virtual sound_source_c* Clone() = 0;
  // The next PCM bytes of the sound.
  virtual uint32_t Read(void* _buffer, uint32_t _bytes) = 0;
  virtual bool SetPitch(float _factor);
  virtual bool SetGain(float _gain);
  virtual bool SetDistance(float _distance);
  virtual bool SetPosition(const vector3_c& _position);
  virtual bool SetVelocity(const vector3_c& _velocity);
  virtual bool SetRotation(const matrix3x3_c& _rotation);
  virtual bool SetCone(float _inside, float _outside, float _outside_gain);
  virtual bool SetPriority(float _priority);
  virtual bool SetLoopStart(float _seconds);
  virtual bool SetLooping(bool _looping);
  virtual bool Seek(float _seconds);
  virtual bool IsPlaying();
  virtual bool Play();
  virtual bool Stop();
  virtual bool Idle();
  virtual uint32_t GetChannels() = 0;
  virtual int32_t GetFrequency() = 0;
  virtual uint32_t GetBits() = 0;
  virtual float GetTotalTime() = 0;

  // SetGain of the gain of _decibels.
  bool SetVolume(float _decibels);
  sound_system_c* GetSystem() const { return system_; }
  uint32_t GetFlags() const { return flags_; }

 private:
  sound_system_c* system_;
  uint32_t flags_;
  std::list<sound_source_c*>::iterator entry_;  // in the system's list
};
