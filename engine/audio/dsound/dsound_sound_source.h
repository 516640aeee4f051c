// The output side of a DirectSound source: one secondary buffer, with a 3-D interface for 3-D sources and a
// notification interface for streams.
#pragma once

#include "audio/dsound.h"
#include "audio/sound_system.h"
#include "core/file_path.h"

class dsound_sound_system_c;

class dsound_sound_source_c : public virtual sound_source_c {
 public:
  dsound_sound_source_c(dsound_sound_system_c* _system, const char* _name, bool _streamed, bool _software_mixing,
                        uint32_t _flags);
  // System, name, creation flags, priority and play flags; no buffer.
  dsound_sound_source_c(const dsound_sound_source_c& _other);
  ~dsound_sound_source_c() override;

  // Throws dsound_error_c when the buffer or an interface it needs cannot be had; fills the whole buffer.
  void CreateBuffer(const WAVEFORMATEX& _format, uint32_t _bytes);
  void ReleaseBuffer();
  // Bytes of sound written at _offset (the rest of the region is silence); 0 on failure.
  uint32_t FillBuffer(uint32_t _offset, uint32_t _bytes);
  bool RestoreBuffer();
  bool PlayBuffer();
  bool StopBuffer();
  void CopyParameters(const dsound_sound_source_c& _other);
  bool SetNotifications(uint32_t _count, const DSBPOSITIONNOTIFY* _positions);

  bool SetPitch(float _factor) override;
  bool SetGain(float _gain) override;
  bool SetDistance(float _distance) override;
  bool SetPosition(const vector3_c& _position) override;
  bool SetVelocity(const vector3_c& _velocity) override;
  bool SetRotation(const matrix3x3_c& _rotation) override;
  bool SetCone(float _inside, float _outside, float _outside_gain) override;
  bool SetPriority(float _priority) override;
  bool Seek(float _seconds) override;
  bool IsPlaying() override;
  bool Play() override;
  bool Stop() override;

  IDirectSoundBuffer* GetBuffer() const { return buffer_; }
  uint32_t GetCreationFlags() const { return creation_flags_; }
  uint32_t GetPlayPriority() const { return priority_; }
  uint32_t GetPlayFlags() const { return play_flags_; }

 protected:
  uint32_t buffer_size_ = 0;
  uint32_t play_flags_;

 private:
  dsound_sound_system_c* dsound_system_;
  file_path_c path_;
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSound3DBuffer* buffer_3d_ = nullptr;
  IDirectSoundNotify* notify_ = nullptr;
  uint32_t creation_flags_;
  uint32_t priority_;
};
