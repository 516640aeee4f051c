// Decoding 5-minute files to 16-bit PCM, a 48 kHz 192 kbit/s stereo Layer II file and a 44.1 kHz 128 kbit/s
// joint-stereo Layer III file: our decoder over a memory stream against libmpg123 (its generic and its default
// decoder) on the same bytes in the same run.
#include <benchmark/benchmark.h>

#include "audio/memory_stream.h"
#include "audio/mpeg/mpeg_audio_decoder.h"

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const std::string& _path) {
  std::ifstream in(_path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A sox signal encoded by a shell command (in and out stand for the files) in a scratch folder.
std::vector<uint8_t> Encode(const std::string& _signal, const std::string& _encode) {
  char folder[] = "/tmp/bench_mpeg_audio_XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  const std::string wav = std::string(folder) + "/in.wav", out = std::string(folder) + "/out.mp";
  const std::string make = "sox -n " + _signal + " -b 16 " + wav +
                           " synth 300 sine 220-880 sine 3000 tremolo 3 vol 0.5 && " + _encode + " " + wav + " " + out +
                           " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) std::abort();
  std::vector<uint8_t> bytes = ReadFile(out);
  std::remove(wav.c_str());
  std::remove(out.c_str());
  std::remove(folder);
  return bytes;
}

// Made once per run.
const std::vector<uint8_t>& File(int _layer) {
  static const std::vector<uint8_t> layer2 = Encode("-r 48000 -c 2", "twolame --quiet -b 192");
  // -t: no Info frame, which libmpg123 would skip.
  static const std::vector<uint8_t> layer3 = Encode("-r 44100 -c 2", "lame --quiet -t -b 128 -m j");
  return _layer == 2 ? layer2 : layer3;
}

void BM_Ours(benchmark::State& _state) {
  const std::vector<uint8_t>& file = File(int(_state.range(0)));
  std::vector<uint8_t> pcm(1 << 20);
  for (auto _ : _state) {
    memory_stream_c input;
    input.Open(const_cast<uint8_t*>(file.data()), int32_t(file.size()), 0);
    mpeg_audio_decoder_c decoder;
    if (decoder.Open(&input, nullptr, nullptr, true, 0, 0) != 0) std::abort();
    int64_t total = 0;
    for (;;) {
      const int32_t n = decoder.Read(pcm.data(), int32_t(pcm.size()));
      total += n;
      if (n < int32_t(pcm.size())) break;
    }
    benchmark::DoNotOptimize(total);
    _state.counters["pcm_bytes"] = double(total);
  }
}

void Mpg123(benchmark::State& _state, const char* _decoder) {
  const std::vector<uint8_t>& file = File(int(_state.range(0)));
  mpg123_init();
  std::vector<uint8_t> pcm(1 << 20);
  for (auto _ : _state) {
    int error = 0;
    mpg123_handle* handle = mpg123_new(_decoder, &error);
    mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_GAPLESS, 0);
    mpg123_open_feed(handle);
    size_t done = 0;
    int64_t total = 0;
    int result = mpg123_decode(handle, file.data(), file.size(), pcm.data(), pcm.size(), &done);
    total += int64_t(done);
    while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
      result = mpg123_decode(handle, nullptr, 0, pcm.data(), pcm.size(), &done);
      total += int64_t(done);
    }
    mpg123_delete(handle);
    benchmark::DoNotOptimize(total);
    _state.counters["pcm_bytes"] = double(total);
  }
}

void BM_Mpg123Generic(benchmark::State& _state) { Mpg123(_state, "generic"); }
void BM_Mpg123Default(benchmark::State& _state) { Mpg123(_state, nullptr); }

}  // namespace

// The argument is the layer.
BENCHMARK(BM_Ours)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Generic)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Default)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
