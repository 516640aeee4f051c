// Shared by the stream fuzz targets: the input served as the one file there is, and a script of reads, seeks
// and loop settings driven by the first bytes. Nothing may crash, hang or leak.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/sound_system.h"
#include "core/file_error.h"
#include "core/file_loader.h"

class one_file_c : public file_loader_c {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t GetSize(const char*) override { return uint32_t(size); }
  uint32_t Load(const char*, void* _buffer, uint32_t _buffer_size) override {
    const size_t n = size < _buffer_size ? size : _buffer_size;
    if (n) std::memcpy(_buffer, data, n);
    return uint32_t(n);
  }
};

template <class stream_c>
int FuzzStream(const uint8_t* _data, size_t _size) {
  if (_size < 4) return 0;
  static one_file_c* files = new one_file_c();
  files->data = _data + 4;
  files->size = _size - 4;
  const uint8_t script = _data[0], loop = _data[1];
  const uint16_t seed = uint16_t(_data[2] | _data[3] << 8);
  sound_system_c system(0);
  std::unique_ptr<sound_source_c> stream;
  try {
    stream.reset(new stream_c(&system, "fuzz", 0));
  } catch (const file_error_c&) {
    return 0;
  }
  stream->GetTotalTime();
  stream->SetLooping(script & 1);
  stream->SetLoopStart(float(loop) / 64.0f);
  // Kept across runs: zeroing it again would be a tenth of a short run.
  static std::vector<uint8_t> pcm(30000);
  // Decoding is nearly all the time of a run: some ten frames of output reach every path that more would.
  constexpr uint32_t k_output_budget = 48u << 10;
  uint32_t decoded = 0;
  for (int step = 0; step < 12 && decoded < k_output_budget; ++step) {
    const uint32_t count = 1 + (uint32_t(seed) * uint32_t(step + 1)) % 29999;
    const uint32_t got = stream->Read(pcm.data(), count);
    decoded += got;
    if ((script & 2) && step % 3 == 2) stream->Seek(float((seed >> step) & 0xFF) / 50.0f);
    if (got < count && !(script & 2)) break;
  }
  if (script & 4) {
    std::unique_ptr<sound_source_c> copy(stream->Clone());
    copy->Read(pcm.data(), 1 + seed % uint32_t(pcm.size()));
  }
  return 0;
}
