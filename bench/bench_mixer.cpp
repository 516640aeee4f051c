// 32 3-D voices of 22050 Hz mono mixed to 44.1 kHz stereo into the null output, against the same voices
// resampled by SDL_AudioStream and summed by SDL_MixAudioFormat. Frames per second of output are reported; over
// 44100 they are the multiple of real time on one core.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <list>
#include <memory>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/software_mixer.h"

namespace {

// Compares two ways of turning 32 looping mono tones into 44.1 kHz stereo, one chunk of 1,024
// frames per iteration. OurMixer registers positioned voices with the software mixer and calls
// Render itself. SdlPeer keeps one resampling stream per voice, tops each up from the same tones
// and adds the results into one buffer at a fixed volume. Both report output frames as items, so
// their rates can be set side by side.
constexpr int k_voices = 32;
constexpr uint32_t k_chunk = 1024;  // output frames per mix
constexpr uint32_t k_source_frames = 22050;

std::vector<int16_t> Tone(int _voice) {
  std::vector<int16_t> s(k_source_frames);
  // The step per sample grows with the voice, from about 35 Hz for voice 0 to about 361 Hz for
  // voice 31. The peak of 8000 fits 16 bits.
  for (uint32_t i = 0; i < k_source_frames; ++i) s[i] = int16_t(8000.0 * std::sin(double(i) * (0.01 + 0.003 * _voice)));
  return s;
}

// One over the z coordinate that OurMixer gives the same voice: 1 for voice 0, 0.5 for voice 4.
// The sideways offset is left out.
float Gain(int _voice) { return 1.0f / (1.0f + 0.25f * float(_voice)); }

void OurMixer(benchmark::State& _state) {
  manual_clock_c clock;  // no pacing thread: the benchmark renders by itself
  software_mixer_c mixer(MakeNullSink());
  const WAVEFORMATEX output = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  mixer.SetOutputFormat(output);
  // A list, because the mixer is given each voice's address and adding further voices must not
  // move the earlier ones.
  std::list<mixer_voice_t> voices;
  for (int v = 0; v < k_voices; ++v) {
    voices.emplace_back();
    mixer_voice_t& voice = voices.back();
    const std::vector<int16_t> tone = Tone(v);
    // The samples are copied as bytes, since tone ends with this pass of the loop.
    voice.memory = std::make_shared<std::vector<uint8_t>>(reinterpret_cast<const uint8_t*>(tone.data()),
                                                          reinterpret_cast<const uint8_t*>(tone.data() + tone.size()));
    voice.format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    voice.flags = DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    voice.playing = voice.looping = true;
    voice.current.min_distance = 1.0f;
    voice.current.max_distance = 100.0f;
    // Voice 9 sits at x 2, z 3.25: x cycles through -2 to 2 while z moves steadily away.
    voice.current.position = {float(v % 5) - 2.0f, 0.0f, 1.0f + 0.25f * float(v)};
    std::lock_guard<std::mutex> lock(mixer.Mutex());
    mixer.AddVoice(&voice);
  }
  std::vector<uint8_t> out(k_chunk * 4);
  for (auto _ : _state) {
    mixer.Render(out.data(), k_chunk);
    benchmark::DoNotOptimize(out.data());
  }
  std::lock_guard<std::mutex> lock(mixer.Mutex());
  // The list is destroyed before the mixer, so the voices are taken out first, under the mixer's
  // lock.
  for (mixer_voice_t& voice : voices) mixer.RemoveVoice(&voice);
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_chunk);
}

void SdlPeer(benchmark::State& _state) {
  std::vector<SDL_AudioStream*> streams;
  std::vector<std::vector<int16_t>> tones;
  for (int v = 0; v < k_voices; ++v) {
    streams.push_back(SDL_NewAudioStream(AUDIO_S16LSB, 1, 22050, AUDIO_S16LSB, 2, 44100));
    tones.push_back(Tone(v));
  }
  std::vector<uint8_t> out(k_chunk * 4), converted(k_chunk * 4);
  uint32_t at = 0;
  for (auto _ : _state) {
    // SDL_MixAudioFormat adds to what the buffer holds, so it has to start silent.
    std::fill(out.begin(), out.end(), uint8_t(0));
    for (int v = 0; v < k_voices; ++v) {
      // 512 source frames make 1,024 output frames, or 4,096 bytes. The loop feeds the same piece
      // again if the resampler has held some of it back.
      while (SDL_AudioStreamAvailable(streams[v]) < int(converted.size())) {
        SDL_AudioStreamPut(streams[v], tones[v].data() + at, int(k_chunk / 2 * sizeof(int16_t)));
      }
      const int got = SDL_AudioStreamGet(streams[v], converted.data(), int(converted.size()));
      SDL_MixAudioFormat(out.data(), converted.data(), AUDIO_S16LSB, uint32_t(got), int(SDL_MIX_MAXVOLUME * Gain(v)));
    }
    // Wraps at 21,026, so the 512 frames read from this position always end within the 22,050 of
    // the tone.
    at = (at + k_chunk / 2) % (k_source_frames - k_chunk);
    benchmark::DoNotOptimize(out.data());
  }
  for (SDL_AudioStream* s : streams) SDL_FreeAudioStream(s);
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_chunk);
}

}  // namespace

BENCHMARK(OurMixer);
BENCHMARK(SdlPeer);
BENCHMARK_MAIN();
