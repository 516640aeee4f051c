// An MP3 file decoded by our MPEG audio decoder from the audio data between its ID3 tags.
#pragma once

#include "audio/memory_stream.h"
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "audio/range_stream.h"
#include "audio/streamed_source.h"

class mp3_stream_c : public virtual streamed_source_c {
 public:
  // file_error_c (cause 11) when no MPEG audio frame can be decoded.
  mp3_stream_c(sound_system_c* _system, const char* _name, uint32_t _flags);
  // Decodes its own copy of the file from the beginning.
  mp3_stream_c(const mp3_stream_c& _other);
  ~mp3_stream_c() override;

  sound_source_c* Clone() override;
  // To the byte (rate x t truncated) x channels x 2; always true.
  bool Seek(float _seconds) override;
  uint32_t GetChannels() override { return channels_; }
  int32_t GetFrequency() override { return rate_; }
  uint32_t GetBits() override { return 16; }
  float GetTotalTime() override;

 protected:
  uint32_t ReadData(void* _buffer, uint32_t _bytes) override;

 private:
  void Open();

  memory_stream_c memory_;
  range_stream_c range_;
  mpeg_audio_decoder_c decoder_;
  uint32_t channels_ = 0;
  int32_t rate_ = 0;
};

// The PCM byte position of _seconds, limited to what a 32-bit position holds; NaN and t <= 0 give 0.
int64_t PcmBytePosition(float _seconds, int32_t _rate, uint32_t _channels, int64_t _limit);
