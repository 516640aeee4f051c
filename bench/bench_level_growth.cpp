// How level files grow: measuring a walk path of 250 to 2,000 keys, and loading levels of 1,000 to 8,000 placed
// objects (walk paths of 40 keys and control points, half each). Each doubling should cost about twice the time.
// A load is timed from the open to the last object read; the teardown is not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench_level_file.h"
#include "bench_scratch.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"

namespace {

// A winding path of _keys keys with the editing times 1 to n.
void FillPath(walk_path_c& _path, int _keys, int _seed) {
  for (int k = 0; k < _keys; ++k)
    _path.AddKey(vector3_c(float(k * 10), 5.0f * std::sin(float(k + _seed)), float((k * k + _seed) % 13)), false);
}

void BM_ComputeLength(benchmark::State& _state) {
  walk_path_c path;
  FillPath(path, int(_state.range(0)), 0);
  for (auto _ : _state) {
    path.ComputeLength();
    benchmark::DoNotOptimize(path.path_length);
    _state.PauseTiming();
    path.OnSaved();
    _state.ResumeTiming();
  }
}

// The level file of _objects placed objects, written once per size.
std::string LevelFile(int _objects) {
  return bench_level::WriteLevel(bench_scratch::Path("level_" + std::to_string(_objects) + ".sce"), "growth",
                                 _objects / 2, [](walk_path_c& _walk, int _i) { FillPath(_walk, 40, _i); });
}

void BM_LoadLevel(benchmark::State& _state) {
  const std::string path = LevelFile(int(_state.range(0)));
  for (auto _ : _state) {
    auto scene = std::make_unique<parameter_scene_c>();
    scene->Load(path.c_str(), nullptr);
    benchmark::DoNotOptimize(scene->objects.data());
    // Freeing the level is not part of loading it: neither its objects nor the container, whose list is large
    // enough that freeing it makes the allocator merge every small block the objects left.
    _state.PauseTiming();
    scene.reset();
    _state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_ComputeLength)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLevel)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

int main(int _argc, char** _argv) { return bench_level::RunLevelBenchmarks(_argc, _argv); }
