// Sample data: the description of a RIFF WAVE file (name, format, data size) whose samples are read from the
// file when a back end fills its buffer.
#pragma once

#include <cstdint>

#include "audio/wave_format.h"
#include "core/file_path.h"

class ifs_file_c;

// PCM: block align = bits / 8 x channels, bytes per second = block align x rate, extra size 0.
WAVEFORMATEX MakeWaveFormat(uint32_t _channels, uint32_t _samples_per_second, uint32_t _bits);

// At least 12 bytes from the read position, "RIFF" at its start and "WAVE" at offset 8.
bool IsRiffWave(const ifs_file_c& _file);

// Walks the chunks of the RIFF WAVE at the read position for the first "fmt " chunk (at least 14 bytes) and the
// first non-empty "data" chunk (or an empty one after the format). The data is cut to the bytes the RIFF chunk
// holds. Outputs are cleared first; the format size is the chunk's bytes present.
bool FindWaveChunks(const ifs_file_c& _file, const uint8_t** _format, uint32_t* _format_size, const uint8_t** _data,
                    uint32_t* _data_size);

class wave_c {
 public:
  virtual ~wave_c() = default;
  virtual wave_c* Clone() const = 0;
  virtual const WAVEFORMATEX* GetFormat() const = 0;
  virtual uint32_t GetSize() const = 0;
  // Copies the first bytes of the samples; never throws, 0 on any failure.
  virtual uint32_t Read(void* _buffer, uint32_t _bytes) = 0;
};

class wave_on_disk_c : public wave_c {
 public:
  // Reads the file's description; file_error_c with cause 11 when it is no RIFF WAVE, 12 when its chunks are
  // missing or malformed, or the file layer's own error.
  explicit wave_on_disk_c(const char* _name);

  wave_c* Clone() const override { return new wave_on_disk_c(*this); }
  const WAVEFORMATEX* GetFormat() const override { return &format_; }
  uint32_t GetSize() const override { return size_; }
  // Opens and checks the file again and copies min(data size, _bytes) from the start of the data.
  uint32_t Read(void* _buffer, uint32_t _bytes) override;
  const file_path_c& GetPath() const { return path_; }

 private:
  wave_on_disk_c(const wave_on_disk_c&) = default;

  file_path_c path_;
  uint32_t size_ = 0;
  WAVEFORMATEX format_{};
};
