// The LightWave scene reader against assimp's (ReadFile, no post-processing) on the same files: the corpus scene
// with its object beside it, and a generated scene of 1,000 null objects with motion envelopes.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench_scratch.h"
#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

// Read from the installed assimp model folder; the scene's object file is found beside it.
const std::string k_corpus = "/usr/share/assimp/models/LWS/move_x_oldformat_6.lws";

// Each null object moves along x through three keys; the other eight channels are constants.
std::string GeneratedScene() {
  // The static is initialised by the first call, so the file is written once per process and both
  // readers load the same bytes.
  static const std::string path = [] {
    std::string text = "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 30\n\n";
    char line[160];
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(line, sizeof line, "AddNullObject Null%d\nObjectMotion\nNumChannels 9\n", i);
      text += line;
      for (int channel = 0; channel < 9; ++channel) {
        // The number after Envelope is the count of Key lines that follow, so it must agree with
        // the keys loop below: 3 for channel 0, 1 for the others.
        std::snprintf(line, sizeof line, "Channel %d\n{ Envelope\n  %d\n", channel, channel == 0 ? 3 : 1);
        text += line;
        const int keys = channel == 0 ? 3 : 1;
        for (int key = 0; key < keys; ++key) {
          // Value, then time. Null 4 gets 2, 3 and 4 at times 0, 1 and 2 in channel 0, and a
          // single 2 in channels 1 to 5. Channels 6 to 8 are the scale and stay at 1, since a
          // scale of i * 0.5 would flatten null 0. The factor 1.0 makes the int key the double
          // that %g needs.
          std::snprintf(line, sizeof line, "  Key %g %g 0 0 0 0 0 0 0\n", channel >= 6 ? 1.0 : i * 0.5 + key,
                        key * 1.0);
          text += line;
        }
        text += "  Behaviors 1 1\n}\n";
      }
      text += "ParentItem 10000000\n\n";
    }
    const std::string file = bench_scratch::Path("nulls.lws");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed out.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }();
  return path;
}

// The file and the scene live inside the loop, so opening, reading and freeing are all timed.
void LoadOurs(benchmark::State& _state, const std::string& _path) {
  for (auto _ : _state) {
    ifs_file_c file(_path.c_str());
    std::unique_ptr<scene_c> scene(scene_c::Load(file, nullptr));
    benchmark::DoNotOptimize(scene.get());
  }
}

// The importer is built once outside the loop, as its setup is not part of a load. FreeScene stays
// inside, to match the scene that LoadOurs frees in each iteration.
void LoadAssimp(benchmark::State& _state, const std::string& _path) {
  Assimp::Importer importer;
  for (auto _ : _state) {
    benchmark::DoNotOptimize(importer.ReadFile(_path, 0));
    importer.FreeScene();
  }
}

void BM_LwsCorpus(benchmark::State& _state) { LoadOurs(_state, k_corpus); }
void BM_AssimpLwsCorpus(benchmark::State& _state) { LoadAssimp(_state, k_corpus); }
// The argument is evaluated before LoadOurs starts its loop, so writing the generated file is
// never timed.
void BM_LwsNulls(benchmark::State& _state) { LoadOurs(_state, GeneratedScene()); }
void BM_AssimpLwsNulls(benchmark::State& _state) { LoadAssimp(_state, GeneratedScene()); }
BENCHMARK(BM_LwsCorpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssimpLwsCorpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwsNulls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpLwsNulls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
