// The ASCII export importer against assimp's reader (ReadFileFromMemory, no post-processing) on the same bytes of
// the thirteen ASCII corpus files, the largest of them alone, and the importer and its corner normals on generated
// smoothed grids, whose time must grow linearly with the faces.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/import/import_startup.h"
#include "z3k/import/importer_ase.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

// Times the import of ASE text, assimp on the same bytes, and the corner normals alone. Corpus and
// MotionCapture each read their files once and return references to buffers that last for the
// whole run, so both importers see identical input. SmoothedGrid writes a mesh as text for the
// full import, while BM_CornerNormalsAse builds a matching grid directly as vectors and skips the
// parser. main makes the startup calls before any benchmark runs.
const std::string k_models = "/usr/share/assimp/models/ASE/";

// Stream buffer iterators copy raw bytes without skipping white space. A file that cannot be
// opened gives an empty vector rather than an error.
std::vector<uint8_t> ReadFile(const std::string& _path) {
  std::ifstream in(_path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<std::vector<uint8_t>>& Corpus() {
  static const std::vector<std::vector<uint8_t>> files = [] {
    std::vector<std::vector<uint8_t>> list;
    // The set is spelled out, so its contents and order do not depend on a directory listing. The
    // mixed case of the extensions has to match the files on a case-sensitive file system.
    for (const char* name :
         {"CameraRollAnim.ase", "CameraRollAnimWithChildObject.ase", "MotionCaptureROM.ase", "RotatingCube.ASE",
          "TargetCameraAnim.ase", "TestFormatDetection", "ThreeCubesGreen.ASE", "anim.ASE", "anim2.ASE",
          "TestUVTransform/UVTransform_Normal.ASE",
          "TestUVTransform/UVTransform_ScaleUV1-2_OffsetUV0-0.9_Rotate-72_mirrorU.ase",
          "TestUVTransform/UVTransform_ScaleUV2x.ASE", "TestUVTransform/UVTransform_ScaleUV2x_Rotate45.ASE"}) {
      list.push_back(ReadFile(k_models + name));
    }
    return list;
  }();
  return files;
}

const std::vector<uint8_t>& MotionCapture() {
  static const std::vector<uint8_t> bytes = ReadFile(k_models + "MotionCaptureROM.ase");
  return bytes;
}

// The scene is freed on return, so destruction is part of each measured import.
void Import(const std::vector<uint8_t>& _bytes) {
  ifs_file_c file(_bytes.data(), static_cast<uint32_t>(_bytes.size()));
  std::unique_ptr<scene_c> scene(scene_c::Load(file, nullptr));
  benchmark::DoNotOptimize(scene.get());
}

// The caller keeps one importer for its whole loop, so creating it is not timed. The "ase" hint
// stands in for the file extension that a memory buffer lacks, and FreeScene puts teardown in the
// measurement, as in Import.
void AssimpImport(Assimp::Importer& _importer, const std::vector<uint8_t>& _bytes) {
  benchmark::DoNotOptimize(_importer.ReadFileFromMemory(_bytes.data(), _bytes.size(), 0, "ase"));
  _importer.FreeScene();
}

void BM_ImporterAse(benchmark::State& _state) {
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) Import(bytes);
  }
}
BENCHMARK(BM_ImporterAse)->Unit(benchmark::kMillisecond);

void BM_AssimpAse(benchmark::State& _state) {
  Assimp::Importer importer;
  for (auto _ : _state) {
    for (const auto& bytes : Corpus()) AssimpImport(importer, bytes);
  }
}
BENCHMARK(BM_AssimpAse)->Unit(benchmark::kMillisecond);

void BM_ImporterAseMotionCapture(benchmark::State& _state) {
  for (auto _ : _state) Import(MotionCapture());
}
BENCHMARK(BM_ImporterAseMotionCapture)->Unit(benchmark::kMillisecond);

void BM_AssimpAseMotionCapture(benchmark::State& _state) {
  Assimp::Importer importer;
  for (auto _ : _state) AssimpImport(importer, MotionCapture());
}
BENCHMARK(BM_AssimpAseMotionCapture)->Unit(benchmark::kMillisecond);

// An n x n grid of quads, two faces each, all in smoothing group 1 of a smoothing material.
std::vector<uint8_t> SmoothedGrid(uint32_t _n) {
  std::string text =
      "*3DSMAX_ASCIIEXPORT\t200\n*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n"
      "*MATERIAL_SHADING Blinn\n}\n}\n*GEOMOBJECT {\n*NODE_NAME \"Grid\"\n*MESH {\n";
  const uint32_t points = (_n + 1) * (_n + 1);
  text += "*MESH_NUMVERTEX " + std::to_string(points) + "\n*MESH_NUMFACES " + std::to_string(2 * _n * _n) +
          "\n*MESH_VERTEX_LIST {\n";
  // The index i is not reset for each row, so it equals y * (n + 1) + x, the number the faces use.
  // With n = 2, the point at x = 1, y = 2 is number 7.
  for (uint32_t y = 0, i = 0; y <= _n; ++y) {
    for (uint32_t x = 0; x <= _n; ++x, ++i) {
      // Heights repeat through 0, 0.1, 0.2, 0.3 and 0.4, so the grid is not flat. std::to_string
      // writes six decimals, for example 0.200000.
      text += "*MESH_VERTEX " + std::to_string(i) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
              std::to_string(((x * 7 + y * 3) % 5) * 0.1) + "\n";
    }
  }
  text += "}\n*MESH_FACE_LIST {\n";
  uint32_t face = 0;
  for (uint32_t y = 0; y < _n; ++y) {
    for (uint32_t x = 0; x < _n; ++x) {
      const uint32_t a = y * (_n + 1) + x, b = a + 1, c = a + _n + 1, d = c + 1;
      // Both triangles share the diagonal from a to d and run the same way round. For n = 112 the
      // first quad has a = 0, b = 1, c = 113, d = 114.
      const uint32_t triangles[2][3] = {{a, b, d}, {a, d, c}};
      for (const auto& t : triangles) {
        text += "*MESH_FACE " + std::to_string(face++) + ": A: " + std::to_string(t[0]) +
                " B: " + std::to_string(t[1]) + " C: " + std::to_string(t[2]) +
                " AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0\n";
      }
    }
  }
  // The first two braces close the face list and the mesh. The material reference belongs to the
  // object, so it comes before the brace that closes that, and its 0 selects the material numbered
  // 0 above.
  text += "}\n}\n*MATERIAL_REF 0\n}\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The whole import of one smoothed mesh: 112 gives 25,088 faces, 224 gives 100,352.
void BM_ImporterAseSmoothedGrid(benchmark::State& _state) {
  // The text is built before the loop, so the timing covers the import and not the generation.
  const std::vector<uint8_t> bytes = SmoothedGrid(static_cast<uint32_t>(_state.range(0)));
  for (auto _ : _state) Import(bytes);
  _state.counters["faces"] = double(2 * _state.range(0) * _state.range(0));
}
BENCHMARK(BM_ImporterAseSmoothedGrid)->Arg(112)->Arg(224)->Unit(benchmark::kMillisecond);

// The corner normals alone, on the same grids.
void BM_CornerNormalsAse(benchmark::State& _state) {
  const uint32_t n = static_cast<uint32_t>(_state.range(0));
  // The smoothing flag is set directly here, where the generated text has a shading line instead.
  material_ase_c smooth(nullptr);
  smooth.SetFlags(k_material_smoothing);
  std::vector<vector3_c> vertices;
  for (uint32_t y = 0; y <= n; ++y) {
    // Height goes into the second coordinate, unlike in the text. That mirrors the grid, and the
    // reversed corner order below makes up for it, so the faces still point towards greater
    // height.
    for (uint32_t x = 0; x <= n; ++x) vertices.emplace_back(float(x), float((x * 7 + y * 3) % 5) * 0.1f, float(y));
  }
  std::vector<face_ase_t> faces;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      for (const auto& corners : {std::array<uint32_t, 3>{d, b, a}, std::array<uint32_t, 3>{c, d, a}}) {
        face_ase_t face;
        std::copy(corners.begin(), corners.end(), face.vertices);
        face.smoothing_group = 1;
        faces.push_back(face);
      }
    }
  }
  // An identity matrix leaves the points as they are, so the normals are worked out for the grid
  // exactly as built.
  matrix4x3_c identity;
  identity.SetIdentity();
  for (auto _ : _state) {
    // Each iteration works on the same two vectors, with no copy or reset in the timed loop.
    ComputeNormalsAse(vertices, faces, &smooth, &identity);
    benchmark::DoNotOptimize(faces.data());
  }
  _state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_CornerNormalsAse)->Arg(112)->Arg(224)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
