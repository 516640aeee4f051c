// Taking down a sound system that still holds many sources: it should grow with the count, not with its square.
#include <benchmark/benchmark.h>

#include "audio/sound_system.h"

namespace {

class bench_source_c : public sound_source_c {
 public:
  explicit bench_source_c(sound_system_c* _system) : sound_source_c(_system, 0) {}
  sound_source_c* Clone() override { return new bench_source_c(GetSystem()); }
  uint32_t Read(void*, uint32_t) override { return 0; }
  uint32_t GetChannels() override { return 1; }
  int32_t GetFrequency() override { return 22050; }
  uint32_t GetBits() override { return 16; }
  float GetTotalTime() override { return 0.0f; }
};

void BM_DeleteAllSources(benchmark::State& _state) {
  for (auto _ : _state) {
    sound_system_c system(0);
    for (int64_t i = 0; i < _state.range(0); ++i) new bench_source_c(&system);
    system.DeleteAllSources();
    benchmark::DoNotOptimize(system.GetSourceCount());
  }
  _state.SetComplexityN(_state.range(0));
}
BENCHMARK(BM_DeleteAllSources)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
