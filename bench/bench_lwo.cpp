// The LightWave object reader against assimp's (ReadFileFromMemory, no post-processing) on the same bytes of the 37
// corpus objects: the raw reading of every layer (the chunk walk, points, polygons, vertex maps and surfaces).
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/import/lwo_file.h"
#include "z3k/z3k_startup.h"

namespace {

const std::string k_models = "/usr/share/assimp/models/";

std::vector<std::vector<uint8_t>> CorpusFiles() {
  std::vector<std::string> paths = {k_models + "LWO/LWO2/formatDetection", k_models + "LWS/simple_cube.lwo"};
  for (const char* folder : {"LWO/LWO2", "LWO/LWO2/MappingModes", "LWO/LWO2/shader_test"}) {
    for (const auto& entry : std::filesystem::directory_iterator(k_models + folder)) {
      if (entry.path().extension() == ".lwo") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<uint8_t>> files;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

const std::vector<std::vector<uint8_t>>& Corpus() {
  static const std::vector<std::vector<uint8_t>> files = CorpusFiles();
  return files;
}

void BM_LwoRawReading(benchmark::State& _state) {
  std::vector<string_c> names;
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) {
      ifs_file_c file(bytes.data(), static_cast<uint32_t>(bytes.size()));
      lwo_file_c lwo(file);
      if (!lwo.IsLwo2()) continue;
      lwo.GetLayers(names);
      for (uint32_t layer = 0; layer < names.size(); ++layer) {
        if (names[layer].IsEmpty()) continue;
        lwo_layer_t records;
        lwo.ReadLayerRecords(records, layer, nullptr);
        benchmark::DoNotOptimize(records.polygon_lists[0].polygons.data());
      }
    }
  }
  _state.counters["files"] = double(Corpus().size());
}
BENCHMARK(BM_LwoRawReading)->Unit(benchmark::kMillisecond);

void BM_AssimpLwo(benchmark::State& _state) {
  Assimp::Importer importer;
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) {
      benchmark::DoNotOptimize(importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "lwo"));
      importer.FreeScene();
    }
  }
}
BENCHMARK(BM_AssimpLwo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
