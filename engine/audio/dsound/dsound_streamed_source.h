// The output side of a DirectSound stream: a looping buffer holding the ring, one auto-reset event per segment
// signalled as the play cursor leaves it, and the refill of the segments that have played.
#pragma once

#include <vector>

#include "audio/dsound/dsound_sound_source.h"
#include "audio/stream_ring.h"
#include "audio/streamed_source.h"

class dsound_streamed_source_c : public dsound_sound_source_c, public virtual streamed_source_c {
 public:
  dsound_streamed_source_c(dsound_sound_system_c* _system, const char* _name, bool _software_mixing, uint32_t _flags);
  // The settings of the other source, without buffer or ring.
  dsound_streamed_source_c(const dsound_streamed_source_c& _other);
  ~dsound_streamed_source_c() override;

  // Makes and fills the ring from the start of the sound, with its events and, for flag 0x10000, the running
  // worker; dsound_error_c (after undoing everything) when DirectSound refuses.
  void StartStreaming(float _seconds);
  void StopStreaming();
  // Writes the segments that have played; false once the segment that holds the end has played.
  bool Refill();

  bool SetPitch(float _factor) override;
  bool SetGain(float _gain) override;
  bool SetDistance(float _distance) override;
  bool SetPosition(const vector3_c& _position) override;
  bool SetVelocity(const vector3_c& _velocity) override;
  bool SetRotation(const matrix3x3_c& _rotation) override;
  bool SetCone(float _inside, float _outside, float _outside_gain) override;
  bool SetPriority(float _priority) override;
  bool SetLoopStart(float _seconds) override;
  bool SetLooping(bool _looping) override;
  bool IsPlaying() override { return ring_.playing; }
  bool Play() override;
  bool Stop() override;
  bool Idle() override;

  const stream_ring_c& Ring() const { return ring_; }

 protected:
  stream_ring_c ring_;

 private:
  std::vector<HANDLE> events_;
};
