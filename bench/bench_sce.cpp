// Loading level scene files: a generated level of 4,000 walk paths of 40 keys and 4,000 control points, and one
// of twice as many objects, against a plain read of the same bytes through the same loader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_level_file.h"
#include "bench_scratch.h"
#include "core/ifs_file.h"
#include "level/parameter_scene.h"

namespace {

// The level file of _scale times 4,000 walk paths and 4,000 control points, written once per scale and run into
// the run's own folder.
std::string LevelFile(int _scale) {
  const std::string path = bench_scratch::Path("level_" + std::to_string(_scale) + ".sce");
  if (std::filesystem::exists(path)) return path;
  return bench_level::WriteLevel(path, "bench", 4000 * _scale, [](walk_path_c& _walk, int _i) {
    for (int k = 0; k < 40; ++k) _walk.AddKey(vector3_c(float(k * 10), float(_i % 7), float((k * k) % 13)), false);
  });
}

void BM_PlainRead(benchmark::State& _state) {
  const std::string path = LevelFile(int(_state.range(0)));
  for (auto _ : _state) {
    ifs_file_c file(path.c_str());
    benchmark::DoNotOptimize(file.GetData());
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * ifs_file_c::GetFileSize(path.c_str()));
}

void BM_LoadLevel(benchmark::State& _state) {
  const std::string path = LevelFile(int(_state.range(0)));
  for (auto _ : _state) {
    parameter_scene_c scene;
    scene.Load(path.c_str(), nullptr);
    benchmark::DoNotOptimize(scene.objects.data());
    // Freeing the level is not part of loading it.
    _state.PauseTiming();
    scene.Clear();
    _state.ResumeTiming();
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * ifs_file_c::GetFileSize(path.c_str()));
}

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLevel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int _argc, char** _argv) { return bench_level::RunLevelBenchmarks(_argc, _argv); }
