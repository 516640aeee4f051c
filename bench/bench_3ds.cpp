// The 3D Studio importer against assimp's reader (ReadFileFromMemory, no post-processing) on the same bytes of the
// ten corpus files, and the importer on generated smoothed grids, whose time must grow linearly with the faces.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/import/importer_3ds_local.h"
#include "z3k/material.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

// Times the 3D Studio import three ways: whole files from a directory, assimp on the same bytes,
// and generated grids that go through the full import or straight into ComputeNormals3ds. Corpus
// reads the files once and hands both file benchmarks the same buffers. For the grids,
// SmoothedGrid uses writer_t to build nested chunks in memory, which Import then loads like a
// file. main makes its startup calls before the benchmarks run, since registering a benchmark does
// not execute it.
std::vector<std::vector<uint8_t>> CorpusFiles() {
  std::vector<std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/assimp/models/3DS")) {
    std::string ext = entry.path().extension().string();
    // The comparison is exact, so .3ds and .3DS pass but .3Ds does not. The file
    // testFormatDetection is let in by its name, whatever its extension.
    if (ext != ".3ds" && ext != ".3DS" && entry.path().filename() != "testFormatDetection") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

const std::vector<std::vector<uint8_t>>& Corpus() {
  static const std::vector<std::vector<uint8_t>> files = CorpusFiles();
  return files;
}

// The scene is destroyed when this returns, so each timed import pays for teardown as well as
// parsing.
void Import(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), static_cast<uint32_t>(_bytes.size()));
  std::unique_ptr<scene_c> scene(scene_c::Load(file, nullptr));
  benchmark::DoNotOptimize(scene.get());
}

void BM_Importer3ds(benchmark::State& _state) {
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) Import(bytes);
  }
}
BENCHMARK(BM_Importer3ds)->Unit(benchmark::kMillisecond);

void BM_Assimp3ds(benchmark::State& _state) {
  Assimp::Importer importer;
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) {
      // Bytes in memory carry no file name, so the "3ds" hint tells assimp which reader to pick.
      // FreeScene then keeps the cost of freeing inside the loop, as Import does.
      benchmark::DoNotOptimize(importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds"));
      importer.FreeScene();
    }
  }
}
BENCHMARK(BM_Assimp3ds)->Unit(benchmark::kMillisecond);

// A little-endian chunk writer, enough for one smoothed mesh.
struct writer_t {
  std::vector<uint8_t> bytes;
  void U16(uint32_t _v) { bytes.insert(bytes.end(), {uint8_t(_v), uint8_t(_v >> 8)}); }
  void U32(uint32_t _v) {
    U16(_v & 0xFFFF);
    U16(_v >> 16);
  }
  void F32(float _v) {
    uint32_t bits;
    std::memcpy(&bits, &_v, 4);
    U32(bits);
  }
  // Writes the id and four zero bytes for the length, then returns the index of the id, six bytes
  // back. Close needs that index to fill in the length.
  size_t Open(uint32_t _id) {
    U16(_id);
    U32(0);
    return bytes.size() - 6;
  }
  // The length covers the six header bytes and everything written since Open, so a chunk must be
  // closed after its children and before its next sibling. A chunk with one U16 inside gets length
  // 8, stored as 08 00 00 00 from _at + 2.
  void Close(size_t _at) {
    const uint32_t length = static_cast<uint32_t>(bytes.size() - _at);
    for (int i = 0; i < 4; ++i) bytes[_at + 2 + i] = uint8_t(length >> (8 * i));
  }
  void Text(const char* _text) { bytes.insert(bytes.end(), _text, _text + std::strlen(_text) + 1); }
};

// An n x n grid of quads, two faces each, all in smoothing group 1 of a smoothing material.
std::vector<uint8_t> SmoothedGrid(uint32_t _n) {
  writer_t w;
  const size_t main = w.Open(0x4D4D);
  const size_t editor = w.Open(0x3D3D);
  const size_t material = w.Open(0xAFFF);
  size_t at = w.Open(0xA000);
  w.Text("Smooth");
  w.Close(at);
  at = w.Open(0xA100);
  w.U16(3);
  w.Close(at);
  w.Close(material);
  const size_t object = w.Open(0x4000);
  w.Text("Grid");
  const size_t mesh = w.Open(0x4100);
  at = w.Open(0x4110);
  w.U16((_n + 1) * (_n + 1));
  for (uint32_t y = 0; y <= _n; ++y) {
    for (uint32_t x = 0; x <= _n; ++x) {
      w.F32(float(x));
      w.F32(float(y));
      // Heights run from 0 to 0.4, which keeps the surface from being flat: x = 1, y = 0 gives 7 %
      // 5 = 2, so 0.2.
      w.F32(float((x * 7 + y * 3) % 5) * 0.1f);
    }
  }
  w.Close(at);
  const size_t faces = w.Open(0x4120);
  w.U16(2 * _n * _n);
  for (uint32_t y = 0; y < _n; ++y) {
    for (uint32_t x = 0; x < _n; ++x) {
      // Points are numbered row by row, n + 1 to a row. With n = 2, the quad at x = 1, y = 0 has a
      // = 1, b = 2, c = 4, d = 5.
      const uint32_t a = y * (_n + 1) + x, b = a + 1, c = a + _n + 1, d = c + 1;
      for (uint32_t v : {a, b, d, 0u, a, d, c, 0u}) w.U16(v);
    }
  }
  // The face chunk is still open here, so this chunk and the next become its children and count
  // towards its length.
  at = w.Open(0x4130);
  w.Text("Smooth");
  w.U16(2 * _n * _n);
  for (uint32_t f = 0; f < 2 * _n * _n; ++f) w.U16(f);
  w.Close(at);
  at = w.Open(0x4150);
  for (uint32_t f = 0; f < 2 * _n * _n; ++f) w.U32(1);
  w.Close(at);
  w.Close(faces);
  w.Close(mesh);
  w.Close(object);
  w.Close(editor);
  w.Close(main);
  return w.bytes;
}

// The whole import of one mesh; a mesh holds at most 65,535 faces: 2 * n * n (90 gives 16,200, 180 gives 64,800).
void BM_Importer3dsSmoothedGrid(benchmark::State& _state) {
  const std::vector<uint8_t> bytes = SmoothedGrid(static_cast<uint32_t>(_state.range(0)));
  for (auto _ : _state) Import(bytes);
  _state.counters["faces"] = double(2 * _state.range(0) * _state.range(0));
}
BENCHMARK(BM_Importer3dsSmoothedGrid)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

// The corner normals alone, past the file's face limit: 112 gives 25,088 faces, 224 gives 100,352.
void BM_CornerNormals3ds(benchmark::State& _state) {
  const uint32_t n = static_cast<uint32_t>(_state.range(0));
  material_c smooth("smooth", nullptr);
  smooth.SetFlags(k_material_smoothing);
  std::vector<vector3_c> points;
  for (uint32_t y = 0; y <= n; ++y) {
    // Height is the second coordinate here, while SmoothedGrid writes it third. Swapping two axes
    // mirrors the grid, so the corners below are listed in reverse to keep the faces pointing
    // towards greater height.
    for (uint32_t x = 0; x <= n; ++x) points.emplace_back(float(x), float((x * 7 + y * 3) % 5) * 0.1f, float(y));
  }
  std::vector<face_3ds_t> faces;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      for (const auto& corners : {std::array<uint32_t, 3>{d, b, a}, std::array<uint32_t, 3>{c, d, a}}) {
        face_3ds_t face;
        std::copy(corners.begin(), corners.end(), face.indices);
        face.material = &smooth;
        face.smoothing_group = 1;
        faces.push_back(face);
      }
    }
  }
  for (auto _ : _state) {
    ComputeNormals3ds(points, faces);
    benchmark::DoNotOptimize(faces.data());
  }
  _state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_CornerNormals3ds)->Arg(112)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
