// The output side of a waveOut source: the borrowed device and the block of memory that the ring's headers
// point into. Pitch, gain, priority and 3-D keep the do-nothing defaults.
#pragma once

#include <memory>

#include "audio/sound_system.h"
#include "audio/waveout.h"

class waveout_sound_system_c;

class waveout_sound_source_c : public virtual sound_source_c {
 public:
  waveout_sound_source_c(waveout_sound_system_c* _system, uint32_t _flags);
  // The system of the other source; no device, no block.
  waveout_sound_source_c(const waveout_sound_source_c& _other);
  ~waveout_sound_source_c() override;

  // Borrows the device (waveout_error_c without a message while another source holds it), allocates the
  // block and pauses the device so that queued headers wait for Play.
  void CreateBuffer(uint32_t _bytes);
  // Returns every queued header, frees the block and gives the device back.
  void ReleaseBuffer();
  // Queues the next sound (at most _bytes) at _offset of the block; the bytes queued, 0 when nothing is.
  uint32_t WriteSegment(WAVEHDR* _header, uint32_t _offset, uint32_t _bytes);
  bool IsSegmentDone(WAVEHDR* _header);

  bool Play() override;
  bool Stop() override;

 protected:
  HWAVEOUT Device() const { return device_; }

 private:
  waveout_sound_system_c* waveout_system_;
  HWAVEOUT device_ = nullptr;
  std::unique_ptr<uint8_t[]> block_;
  uint32_t block_size_ = 0;
};
