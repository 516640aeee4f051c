// Fixtures shared by the audio tests: WAV bytes built by hand and a loader that serves them from memory (the
// capture of the mixed output is shared with the libraries above).
#pragma once

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/testing/wav_capture.h"
#include "core/file_error.h"
#include "core/file_loader.h"
#include "support.h"
#include "win32/clock.h"

namespace audio_test {

using bytes_t = std::vector<uint8_t>;

inline void Put32(bytes_t& _b, uint32_t _v) {
  for (int i = 0; i < 4; ++i) _b.push_back(uint8_t(_v >> (8 * i)));
}
inline void Put16(bytes_t& _b, uint32_t _v) {
  _b.push_back(uint8_t(_v));
  _b.push_back(uint8_t(_v >> 8));
}

// A chunk with its pad byte when the size is odd.
inline bytes_t Chunk(const char* _id, const bytes_t& _data) {
  bytes_t b(_id, _id + 4);
  Put32(b, uint32_t(_data.size()));
  b.insert(b.end(), _data.begin(), _data.end());
  if (_data.size() & 1) b.push_back(0);
  return b;
}

inline bytes_t Fmt(uint32_t _channels, uint32_t _rate, uint32_t _bits, uint32_t _size = 16) {
  bytes_t f;
  Put16(f, 1);
  Put16(f, _channels);
  Put32(f, _rate);
  Put32(f, _rate * _channels * _bits / 8);
  Put16(f, _channels * _bits / 8);
  Put16(f, _bits);
  Put16(f, 0);
  f.resize(_size, 0);
  return f;
}

// "RIFF", the size (the chunks' bytes + 4 unless given), "WAVE" and the chunks.
inline bytes_t Riff(const std::vector<bytes_t>& _chunks, int64_t _riff_size = -1) {
  bytes_t body;
  for (const bytes_t& c : _chunks) body.insert(body.end(), c.begin(), c.end());
  bytes_t b = {'R', 'I', 'F', 'F'};
  Put32(b, _riff_size < 0 ? uint32_t(body.size() + 4) : uint32_t(_riff_size));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline bytes_t Wave(uint32_t _channels, uint32_t _rate, uint32_t _bits, const bytes_t& _data) {
  return Riff({Chunk("fmt ", Fmt(_channels, _rate, _bits)), Chunk("data", _data)});
}

// 16-bit samples as bytes.
inline bytes_t Samples16(const std::vector<int16_t>& _samples) {
  bytes_t b;
  for (int16_t s : _samples) Put16(b, uint16_t(s));
  return b;
}

// Files by name, letter case ignored, as the game's file names are.
class memory_loader_c : public file_loader_c {
 public:
  void Add(const std::string& _name, bytes_t _bytes) { files_[_name] = std::move(_bytes); }
  uint32_t GetSize(const char* _path) override { return uint32_t(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const bytes_t& b = Find(_path);
    const size_t n = std::min<size_t>(b.size(), _buffer_size);
    if (n) std::memcpy(_buffer, b.data(), n);
    return uint32_t(n);
  }

 private:
  struct less_nocase_t {
    bool operator()(const std::string& _a, const std::string& _b) const {
      return strcasecmp(_a.c_str(), _b.c_str()) < 0;
    }
  };
  const bytes_t& Find(const char* _path) {
    auto found = files_.find(_path);
    if (found == files_.end()) throw file_error_c(_path, file_error_c::does_not_exist);
    return found->second;
  }
  std::map<std::string, bytes_t, less_nocase_t> files_;
};

}  // namespace audio_test
