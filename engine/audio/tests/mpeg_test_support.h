// Shared by the MPEG audio tests: decoding bytes to PCM, a sequential input stream, outside encoders and
// mpg123 as the reference decoder.
#pragma once

#include "audio/memory_stream.h"
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "sequential_stream.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mpeg_test {

using test_support::RunCommand;
using test_support::ShellQuote;

struct decode_options_t {
  bool sixteen_bit = true;
  int down_sampling = 0;
  int channels = 0;
  bool sequential = false;
};

struct decoded_t {
  int32_t result = -1;
  int32_t rate = 0;
  bool stereo = false;
  int32_t size = 0;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> Samples() const {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
  }
};

// Every byte the decoder gives, read in pieces of _chunk bytes.
inline decoded_t Decode(const std::vector<uint8_t>& _file, const decode_options_t& _options = {},
                        int32_t _chunk = 40000) {
  decoded_t out;
  memory_stream_c memory;
  memory.Open(const_cast<uint8_t*>(_file.data()), int32_t(_file.size()), 0);
  sequential_stream_c pipe(_file.data(), _file.size());
  buffered_stream_c* input = _options.sequential ? static_cast<buffered_stream_c*>(&pipe) : &memory;
  mpeg_audio_decoder_c decoder;
  out.result =
      decoder.Open(input, &out.rate, &out.stereo, _options.sixteen_bit, _options.down_sampling, _options.channels);
  if (out.result != 0) return out;
  out.size = decoder.Control(4, nullptr, 0);
  std::vector<uint8_t> chunk(static_cast<size_t>(_chunk));
  for (;;) {
    const int32_t n = decoder.Read(chunk.data(), _chunk);
    out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + n);
    if (n < _chunk) break;
  }
  return out;
}

inline std::vector<int16_t> ReadPcm(const std::string& _path) {
  const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// mpg123's 16-bit output of a file with extra options.
inline std::vector<int16_t> Mpg123(const std::string& _file, const std::string& _options = "") {
  const std::string raw = _file + ".mpg123" + std::to_string(std::hash<std::string>()(_options)) + ".raw";
  EXPECT_EQ(RunCommand("mpg123 -q --no-gapless " + _options + " -s " + ShellQuote(_file) + " > " + ShellQuote(raw) +
                       " 2>/dev/null"),
            0);
  return ReadPcm(raw);
}

// The largest difference over the reference's samples, starting at sample _from of both.
inline int MaxDifference(const std::vector<int16_t>& _ours, const std::vector<int16_t>& _reference, size_t _from = 0,
                         size_t _ours_from = 0) {
  int worst = 0;
  for (size_t i = _from; i < _reference.size(); ++i) {
    const size_t j = i - _from + _ours_from;
    if (j >= _ours.size()) return 1 << 20;
    worst = std::max(worst, std::abs(int(_ours[j]) - int(_reference[i])));
  }
  return worst;
}

// The decoder's window comes from a closed formula that departs from the standard's table by up to a few
// 1/65536 steps at its ends; against a decoder with the table, loud signals differ by about a thousandth of
// their peak on top of the rounding.
inline int ReferenceTolerance(int _peak) { return 2 + _peak / 500; }

inline int Peak(const std::vector<int16_t>& _s, size_t _from = 0, size_t _to = SIZE_MAX) {
  int peak = 0;
  for (size_t i = _from; i < std::min(_to, _s.size()); ++i) peak = std::max(peak, std::abs(int(_s[i])));
  return peak;
}

// Whether units _first .. _first + _count of two decodes are equal (_unit samples each).
inline bool SameUnits(const std::vector<int16_t>& _a, const std::vector<int16_t>& _b, size_t _first, size_t _count,
                      size_t _unit = 2304) {
  for (size_t i = _first * _unit; i < (_first + _count) * _unit; ++i)
    if (i >= _a.size() || i >= _b.size() || _a[i] != _b[i]) return false;
  return true;
}

// Layer III frames of a named fixture of the Python writer, written into a folder; returns the path.
inline std::string WriteLayer3Frames(const std::string& _folder, const std::string& _case) {
  const std::string path = _folder + "/" + _case + ".mp3";
  EXPECT_EQ(test_support::RunPython(std::string(AUDIO_TEST_DIR) + "/layer3_writer.py", {path, _case}), 0);
  return path;
}

// The mode field of every frame header found by walking frame lengths (Layer II).
inline std::vector<int> Layer2Modes(const std::vector<uint8_t>& _file) {
  std::vector<int> modes;
  size_t at = 0;
  while (at + 4 <= _file.size() && _file[at] == 0xFF && (_file[at + 1] & 0xE0) == 0xE0) {
    const int version = (_file[at + 1] >> 3) & 3;
    const int bitrate = MpegBitrateKbps(version == 3 ? 0 : 1, 1, _file[at + 2] >> 4);
    const int rate = MpegSamplingRate(version == 3 ? 0 : 1, (_file[at + 2] >> 2) & 3);
    if (!bitrate || !rate) break;
    modes.push_back(_file[at + 3] >> 6);
    at += size_t(144000 * bitrate / rate + ((_file[at + 2] >> 1) & 1));
  }
  return modes;
}

// A frame of zeros behind a header: layer 1 to 3, version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
struct frame_spec_t {
  int layer = 2;
  int version = 0;
  int bitrate_index = 9;
  int sampling_index = 0;
  int padding = 0;
  int mode = 0;
  int mode_extension = 0;
  bool crc = false;
};

inline int FrameBytes(const frame_spec_t& _f) {
  const int kbps = MpegBitrateKbps(_f.version, _f.layer - 1, _f.bitrate_index);
  const int rate = MpegSamplingRate(_f.version, _f.sampling_index);
  if (rate == 0 || kbps == 0) return 417;
  if (_f.layer == 1) return (12 * kbps * 1000 / rate + _f.padding) * 4;
  const int per = _f.layer == 3 && _f.version != 0 ? 72 : 144;
  return per * kbps * 1000 / rate + _f.padding;
}

inline std::vector<uint8_t> Frame(const frame_spec_t& _f) {
  std::vector<uint8_t> bytes(size_t(std::max(4, FrameBytes(_f))), 0);
  const int version_bits[3] = {3, 2, 0};
  bytes[0] = 0xFF;
  bytes[1] = uint8_t(0xE0 | version_bits[_f.version] << 3 | (4 - _f.layer) << 1 | (_f.crc ? 0 : 1));
  bytes[2] = uint8_t(_f.bitrate_index << 4 | _f.sampling_index << 2 | _f.padding << 1);
  bytes[3] = uint8_t(_f.mode << 6 | _f.mode_extension << 4);
  return bytes;
}

inline std::vector<uint8_t> Frames(const frame_spec_t& _f, int _count) {
  std::vector<uint8_t> all;
  for (int i = 0; i < _count; ++i) {
    const std::vector<uint8_t> one = Frame(_f);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

}  // namespace mpeg_test
