// The profiler's per-block cost and its end of frame, and saving the settings into a store of 200 values
// (the whole store written to a temporary file and renamed over the old one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "core/registry_key.h"
#include "shell/game_settings.h"
#include "shell/profiler.h"
#include "win32/registry_api.h"

namespace {

// The profiler writes its report into the current folder when it goes.
void ReportIntoTemp() { std::filesystem::current_path(bench_scratch::Folder()); }

void BM_ProfilerBlock(benchmark::State& _state) {
  ReportIntoTemp();
  profiler_c profiler;
  const std::string label = "Z3K rendering";
  std::vector<profile_block_t> frame;
  int blocks = 0;
  for (auto _ : _state) {
    profiler.BeginBlock(label);
    profiler.EndBlock();
    // Frames of 50 blocks, so the frame list stays as small as in the game.
    if (++blocks == 50) {
      _state.PauseTiming();
      profiler.EndFrame(frame);
      blocks = 0;
      _state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ProfilerBlock);

void BM_ProfilerEndFrame(benchmark::State& _state) {
  ReportIntoTemp();
  profiler_c profiler;
  std::vector<std::string> labels;
  for (int i = 0; i < 50; ++i) labels.push_back("block " + std::to_string(i));
  std::vector<profile_block_t> frame;
  for (auto _ : _state) {
    _state.PauseTiming();
    // Ten outer blocks of four inner ones each.
    for (int outer = 0; outer < 10; ++outer) {
      profiler.BeginBlock(labels[outer * 5]);
      for (int inner = 1; inner < 5; ++inner) {
        profiler.BeginBlock(labels[outer * 5 + inner]);
        profiler.EndBlock();
      }
      profiler.EndBlock();
    }
    _state.ResumeTiming();
    profiler.EndFrame(frame);
  }
}
BENCHMARK(BM_ProfilerEndFrame);

void BM_SettingsSave(benchmark::State& _state) {
  const std::string folder = "/tmp/bench_shell_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  win32_registry_seam::UseStoreFile(folder + "/registry.txt");
  game_settings_c settings;
  settings.Save();
  // Other values of the game's key, up to 200 in the store.
  const registry_writer_c key(HKEY_CURRENT_USER, GameRegistryKey().c_str());
  for (int i = 0; i < 200 - 25; ++i) key.WriteDword(("other " + std::to_string(i)).c_str(), i);
  for (auto _ : _state) settings.Save();
  win32_registry_seam::UseStoreFile(folder + "/unused.txt");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
