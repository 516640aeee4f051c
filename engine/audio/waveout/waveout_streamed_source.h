// The output side of a waveOut stream: one header per ring segment over the source's block; the refill queues
// again each header that the device has played.
#pragma once

#include <vector>

#include "audio/stream_ring.h"
#include "audio/streamed_source.h"
#include "audio/waveout/waveout_sound_source.h"

class waveout_streamed_source_c : public waveout_sound_source_c, public virtual streamed_source_c {
 public:
  waveout_streamed_source_c(waveout_sound_system_c* _system, const char* _name, uint32_t _flags);
  ~waveout_streamed_source_c() override;

  // Queues the whole ring while the device is paused; a worker waits suspended for the first Play.
  void StartStreaming(float _seconds);
  void StopStreaming();
  bool Refill();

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
  std::vector<WAVEHDR> headers_;
};
