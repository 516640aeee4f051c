// Loading level scene files: a generated level of 4,000 walk paths of 40 keys and 4,000 control points, and one
// of twice as many objects, against a plain read of the same bytes through the same loader.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_scratch.h"
#include "core/chunk_saver.h"
#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "level/control_point_object.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"
#include "z3k/z3k_startup.h"

namespace {

// The level file of _scale times 4,000 walk paths and 4,000 control points, written once per scale and run into
// the run's own folder.
std::string LevelFile(int _scale) {
  const std::string path = bench_scratch::Path("level_" + std::to_string(_scale) + ".sce");
  if (std::filesystem::exists(path)) return path;
  parameter_scene_c scene;
  scene.name = "bench";
  for (int i = 0; i < 4000 * _scale; ++i) {
    walk_path_c* walk = new walk_path_c();
    walk->name = string_c("path_%d", i);
    walk->key_interpolation = 3;
    for (int k = 0; k < 40; ++k) walk->AddKey(vector3_c(float(k * 10), float(i % 7), float((k * k) % 13)), false);
    scene.objects.push_back(walk);
    control_point_object_c* point = new control_point_object_c();
    point->name = string_c("point_%d", i);
    point->position = vector3_c(float(i), 0.0f, float(-i));
    point->shape_type = uint32_t(i % 3);
    point->CreateParameters(point->parameters, false);
    scene.objects.push_back(point);
  }
  CChunkSaver file;
  file.Open(CChunkSaver::k_write, path.c_str());
  scene.Serialize(file, nullptr);
  file.Close();
  return path;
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

int main(int _argc, char** _argv) {
  // Blocks of the whole file come from the heap at both sizes: otherwise glibc maps those above 32 MiB afresh on
  // every read, and page faults (slow in a virtual machine) would decide the comparison.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CoreStartup();
  Z3kStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
