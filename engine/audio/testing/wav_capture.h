// The capture of the mixed output through the WAV sink on the manual clock, and WAV files made by sox, for the
// tests of the audio library and of the libraries above it. Test programs only: it needs the test support.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "support.h"
#include "win32/clock.h"

namespace audio_test {

// A file made by sox under the scratch folder; empty when sox fails.
inline std::vector<uint8_t> SoxWave(const std::string& _dir, const std::string& _name, const std::string& _format_args,
                                    const std::string& _effect_args) {
  const std::string path = _dir + "/" + _name;
  if (test_support::RunCommand("sox -n " + _format_args + " " + test_support::ShellQuote(path) + " " + _effect_args +
                               " 2>&1") != 0)
    return {};
  return test_support::ReadBytes(path);
}

// Devices made while it lives mix on the manual clock into a WAV file; Samples reads what was mixed so far.
class capture_c {
 public:
  explicit capture_c(const std::string& _dir) : path_(_dir + "/mixed.wav") { SetAudioSink(audio_sink_wav, path_); }
  ~capture_c() { SetAudioSink(audio_sink_null); }
  manual_clock_c& Clock() { return clock_; }
  const std::string& Path() const { return path_; }
  // The 16-bit samples after the 44-byte header the sink writes.
  std::vector<int16_t> Samples() const {
    const std::vector<uint8_t> b = test_support::ReadBytes(path_);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(int16_t(uint16_t(b[i] | b[i + 1] << 8)));
    return s;
  }

 private:
  manual_clock_c clock_;
  std::string path_;
};

// The root mean square of the samples in [_from, _to); 0 for none.
inline double Rms(const std::vector<int16_t>& _s, size_t _from, size_t _to) {
  double sum = 0.0;
  for (size_t i = _from; i < _to; ++i) sum += double(_s[i]) * _s[i];
  return _to > _from ? std::sqrt(sum / double(_to - _from)) : 0.0;
}

}  // namespace audio_test
