// The output side of an A3D source: one A3D source of the server. 3-D setters need the 3-D source flag.
#pragma once

#include "audio/a3d.h"
#include "audio/sound_system.h"
#include "core/file_path.h"

class a3d_sound_system_c;

class a3d_sound_source_c : public virtual sound_source_c {
 public:
  a3d_sound_source_c(a3d_sound_system_c* _system, const char* _name, bool _streamed, uint32_t _flags);
  // System, path, type and flags; no A3D source.
  a3d_sound_source_c(const a3d_sound_source_c& _other);
  ~a3d_sound_source_c() override;

  // Throws a3d_error_c when A3D gives no source; fills the whole source.
  void CreateSource(const WAVEFORMATEX& _format, uint32_t _bytes);
  void ReleaseSource();
  // Bytes of sound written at _offset (the rest of the region is silence); 0 on failure.
  uint32_t FillBuffer(uint32_t _offset, uint32_t _bytes);
  void CopyParameters(const a3d_sound_source_c& _other);
  bool SetSegmentEvent(uint32_t _offset, HANDLE _event);
  void ClearSegmentEvents();
  // Only for sources that are not streamed.
  void SetLoopingFlag(bool _looping);
  bool GetLoopingFlag() const { return looping_; }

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
  // Commits the system when it plays.
  bool Play() override;
  bool Stop() override;

  IA3dSource* GetSource() const { return source_; }

 private:
  bool Is3d() const { return source_ && (GetFlags() & k_source_3d); }

  a3d_sound_system_c* a3d_system_;
  file_path_c path_;
  IA3dSource* source_ = nullptr;
  uint32_t type_;
  bool looping_;
  bool streamed_;
};
