// The data side of a source that plays a whole sample held by the output device.
#pragma once

#include <memory>

#include "audio/sound_system.h"
#include "audio/wave.h"

class static_source_c : public virtual sound_source_c {
 public:
  // The wave's exceptions pass to the caller.
  static_source_c(sound_system_c* _system, const char* _name, uint32_t _flags);
  // Clones the wave description, not the samples.
  static_source_c(const static_source_c& _other);

  sound_source_c* Clone() override;
  uint32_t Read(void* _buffer, uint32_t _bytes) override { return wave_->Read(_buffer, _bytes); }
  uint32_t GetChannels() override { return wave_->GetFormat()->nChannels; }
  int32_t GetFrequency() override { return int32_t(wave_->GetFormat()->nSamplesPerSec); }
  uint32_t GetBits() override { return wave_->GetFormat()->wBitsPerSample; }
  // Data size / ((bits x channels x rate) / 8).
  float GetTotalTime() override;

  const WAVEFORMATEX* GetFormat() const { return wave_->GetFormat(); }
  uint32_t GetSize() const { return wave_->GetSize(); }

 private:
  std::unique_ptr<wave_c> wave_;
};
