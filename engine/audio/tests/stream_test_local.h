// Compressed files made at test time by sox, oggenc and twolame, with the PCM that the outside decoders (oggdec)
// or our decoder read directly make of them, and a source's whole output.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "audio_test_local.h"
#include "mpeg_test_support.h"

namespace audio_test {

// A folder of this process for the files a whole suite shares: test programs run side by side under ctest.
inline std::string SuiteDir() {
  const std::filesystem::path dir =
      std::filesystem::path(test_support::ScratchRoot()) / ("suite-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

struct encoded_t {
  bytes_t file;
  bytes_t pcm;  // 16-bit little-endian
};

inline std::string Tone(const std::string& _dir, const std::string& _name, int _rate, int _channels, double _seconds) {
  const std::string wav = _dir + "/" + _name + ".wav";
  const std::string effect = "synth " + std::to_string(_seconds) + " sine 300-3000 sine 440 vol 0.5";
  EXPECT_EQ(test_support::RunCommand("sox -n -r " + std::to_string(_rate) + " -c " + std::to_string(_channels) +
                                     " -b 16 " + test_support::ShellQuote(wav) + " " + effect + " 2>&1"),
            0);
  return wav;
}

// oggenc -q 3 of a tone, and oggdec -R of the result.
inline encoded_t OggTone(const std::string& _dir, const std::string& _name, int _rate, int _channels, double _seconds) {
  const std::string wav = Tone(_dir, _name, _rate, _channels, _seconds);
  const std::string ogg = _dir + "/" + _name + ".ogg";
  EXPECT_EQ(test_support::RunCommand("oggenc -Q -q 3 " + test_support::ShellQuote(wav) + " -o " +
                                     test_support::ShellQuote(ogg) + " 2>&1"),
            0);
  return {test_support::ReadBytes(ogg), {}};
}

// oggdec -R's bytes of a file.
inline bytes_t Oggdec(const std::string& _path) {
  const std::string raw = _path + ".raw";
  EXPECT_EQ(test_support::RunCommand("oggdec -Q -R " + test_support::ShellQuote(_path) + " -o " +
                                     test_support::ShellQuote(raw) + " 2>&1"),
            0);
  return test_support::ReadBytes(raw);
}

inline encoded_t OggToneDecoded(const std::string& _dir, const std::string& _name, int _rate, int _channels,
                                double _seconds) {
  encoded_t e = OggTone(_dir, _name, _rate, _channels, _seconds);
  e.pcm = Oggdec(_dir + "/" + _name + ".ogg");
  return e;
}

// twolame's Layer II of a tone, with what our decoder makes of it read directly.
inline encoded_t Layer2Tone(const std::string& _dir, const std::string& _name, int _rate, int _channels,
                            double _seconds) {
  const std::string wav = Tone(_dir, _name, _rate, _channels, _seconds);
  const std::string mp2 = _dir + "/" + _name + ".mp2";
  EXPECT_EQ(test_support::RunCommand("twolame --quiet -b 192 " + test_support::ShellQuote(wav) + " " +
                                     test_support::ShellQuote(mp2) + " 2>&1"),
            0);
  encoded_t e{test_support::ReadBytes(mp2), {}};
  e.pcm = mpeg_test::Decode(e.file).bytes;
  return e;
}

// Reads a source in pieces until it gives less than asked (at most _limit bytes).
inline bytes_t ReadAll(sound_source_c& _source, uint32_t _piece = 10000, size_t _limit = 64u << 20) {
  bytes_t out;
  bytes_t piece(_piece);
  while (out.size() < _limit) {
    const uint32_t n = _source.Read(piece.data(), _piece);
    out.insert(out.end(), piece.begin(), piece.begin() + n);
    if (n < _piece) break;
  }
  return out;
}

inline bytes_t Slice(const bytes_t& _b, size_t _from, size_t _count) {
  _from = std::min(_from, _b.size());
  _count = std::min(_count, _b.size() - _from);
  return bytes_t(_b.begin() + long(_from), _b.begin() + long(_from + _count));
}

}  // namespace audio_test
