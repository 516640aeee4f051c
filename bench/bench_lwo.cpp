// The LightWave object reader against assimp's (ReadFileFromMemory, no post-processing) on the same bytes of the 37
// corpus objects: the raw reading of every layer (the chunk walk, points, polygons, vertex maps and surfaces) and the
// whole import (with welding, smoothing and strips); and the import of generated smoothed layers, whose time must
// grow linearly with the polygons.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/iff_writer.h"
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

void BM_LwoImport(benchmark::State& _state) {
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) {
      ifs_file_c file(bytes.data(), static_cast<uint32_t>(bytes.size()));
      lwo_file_c lwo(file);
      if (!lwo.IsLwo2()) continue;
      aggregate_c aggregate("(Unnamed)", nullptr);
      lwo.Import(&aggregate, nullptr);
      benchmark::DoNotOptimize(aggregate.GetObjectCount());
    }
  }
}
BENCHMARK(BM_LwoImport)->Unit(benchmark::kMillisecond);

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

// An n x n grid of quads as two triangles each, on one surface smoothed at 60 degrees.
std::vector<uint8_t> SmoothedGrid(uint32_t _n) {
  iff_writer_c w;
  const size_t form = w.Open("FORM");
  w.Id("LWO2");
  size_t at = w.Open("TAGS");
  w.Id("Grid");
  w.U4(0);
  w.Close(at);
  at = w.Open("LAYR");
  w.U2(0);
  w.U2(0);
  for (int i = 0; i < 3; ++i) w.F4(0.0f);
  w.Id("Grid");
  w.U4(0);
  w.Close(at);
  at = w.Open("PNTS");
  for (uint32_t y = 0; y <= _n; ++y) {
    for (uint32_t x = 0; x <= _n; ++x) {
      w.F4(float(x));
      w.F4(float((x * 7 + y * 3) % 5) * 0.1f);
      w.F4(float(y));
    }
  }
  w.Close(at);
  at = w.Open("POLS");
  w.Id("FACE");
  for (uint32_t y = 0; y < _n; ++y) {
    for (uint32_t x = 0; x < _n; ++x) {
      const uint32_t a = y * (_n + 1) + x, b = a + 1, c = a + _n + 1, d = c + 1;
      for (uint32_t v : {3u, a, b, d, 3u, a, d, c}) w.U2(v);
    }
  }
  w.Close(at);
  at = w.Open("PTAG");
  w.Id("SURF");
  for (uint32_t f = 0; f < 2 * _n * _n; ++f) {
    if (f < 0xFF00) {
      w.U2(f);
    } else {
      w.U4(0xFF000000u | f);
    }
    w.U2(0);
  }
  w.Close(at);
  at = w.Open("SURF");
  w.Id("Grid");
  w.U4(0);  // the name's 0 and pad, then an empty source
  w.Id("SMAN");
  w.U2(4);
  w.F4(1.0471976f);
  w.Close(at);
  w.Close(form);
  return w.Bytes();
}

// The whole import of one layer: 112 gives 25,088 triangles, 158 gives 49,928, 224 gives 100,352.
void BM_LwoSmoothedGrid(benchmark::State& _state) {
  const std::vector<uint8_t> bytes = SmoothedGrid(static_cast<uint32_t>(_state.range(0)));
  for (auto _ : _state) {
    ifs_file_c file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    lwo_file_c lwo(file);
    geom_object_c object("(Unnamed)", nullptr);
    lwo.LoadLayer(&object, 0, nullptr);
    benchmark::DoNotOptimize(object.GetMeshCount());
  }
  _state.counters["polygons"] = double(2 * _state.range(0) * _state.range(0));
}
BENCHMARK(BM_LwoSmoothedGrid)->Arg(112)->Arg(158)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  // Repetitions of an import free tens of megabytes that the next one takes again. glibc gives the top of its heap
  // back to the system whenever more than twice its largest recent block lies free there, so whether a repetition
  // pays page faults for all of it depends on the size of one block, not on the work; keep the memory instead.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
