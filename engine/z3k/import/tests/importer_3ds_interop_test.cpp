// The 3D Studio importer on Debian's assimp test models and on files assimp writes, with "assimp info -r" as the
// independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assimp_info.h"
#include "import_3ds_test.h"
#include "support.h"
#include "core/byte_order.h"
#include "core/file_error.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/texture_def.h"

namespace importer_3ds_interop_test {

const std::string k_models = "/usr/share/assimp/models/";

// The ten 3D Studio files of the corpus.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(k_models + "3DS")) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    // Lowering the extension lets .3ds and .3DS pass alike. The second test picks a file by its
    // whole name, whatever its extension.
    if (ext == ".3ds" || entry.path().filename() == "testFormatDetection") files.push_back(entry.path().string());
  }
  // A directory iterator has no defined order; sorting gives each run the same sequence of files.
  std::sort(files.begin(), files.end());
  return files;
}

// Totals over the objects of a scene. Surface names form a set, so one used by several objects
// appears once, just as in the material set read from assimp.
struct counts_t {
  int objects = 0;
  int parts = 0;
  int triangles = 0;
  std::set<std::string> surfaces;
};

counts_t Count(const scene_c& _scene) {
  counts_t counts;
  for (null_object_c* object : _scene.GetObjects()) {
    const geom_object_c* geom = dynamic_cast<const geom_object_c*>(object);
    // The cast gives null for a scene object that is not geometry, and such objects have no
    // counterpart among the nodes that carry meshes.
    if (!geom) continue;
    ++counts.objects;
    counts.parts += static_cast<int>(geom->GetMeshByIndex(0)->GetGeometryDef().parts.size());
    // TriangleCount turns strips back into faces and drops the joining triangles, so the sum can
    // be compared with assimp's faces.
    counts.triangles += static_cast<int>(TriangleCount(*geom));
    for (uint32_t s = 0; s < geom->GetSurfaceCount(); ++s)
      counts.surfaces.insert(geom->GetSurfaceByIndex(s)->GetName().GetData());
  }
  return counts;
}

// Lists the texture file of both colour map slots of each surface. A file comes up once per use,
// so callers that want distinct names must drop the repeats themselves.
std::vector<std::string> ColorMapFiles(const scene_c& _scene) {
  std::vector<std::string> files;
  for (null_object_c* object : _scene.GetObjects()) {
    const geom_object_c* geom = dynamic_cast<const geom_object_c*>(object);
    // The test of geom stands in the loop condition, so an object of another kind runs no pass.
    // The test of m below does the same for a surface that is not a material_c.
    for (uint32_t s = 0; geom && s < geom->GetSurfaceCount(); ++s) {
      const material_c* m = dynamic_cast<const material_c*>(geom->GetSurfaceByIndex(s));
      for (int slot = 0; m && slot < 2; ++slot) {
        if (m->GetColorMap(slot)) files.push_back(m->GetColorMap(slot)->GetTextureDef(0)->name.GetData());
      }
    }
  }
  return files;
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::string FileName(const std::string& _path) { return _path.substr(_path.find_last_of("\\/") + 1); }

// The chunks that hold the cut (main, editor, named object, mesh) end at it, so the readers inside are reached.
void PatchToCut(std::vector<uint8_t>& _bytes, size_t _offset, size_t _end) {
  // A chunk head is a 2-byte id and a 4-byte length, both little-endian, and the length counts the
  // head too. Fewer than 6 bytes before the end hold no further head.
  while (_offset + 6 <= _end) {
    const uint16_t id = GetLe16(&_bytes[_offset]);
    uint32_t length = GetLe32(&_bytes[_offset + 2]);
    // A length below 6 would not even step over its own head, and 0 would repeat this loop for
    // ever.
    if (length < 6) return;
    // A chunk at offset 100 with length 500 in a range ending at 300 gets length 200. Chunks that
    // end before the cut keep their bytes.
    if (_offset + length > _end) {
      length = static_cast<uint32_t>(_end - _offset);
      PutLe32(&_bytes[_offset + 2], length);
    }
    size_t inner = _offset + 6;
    // A named object has a zero-ended name between its head and its sub-chunks. When the cut falls
    // inside the name, inner ends up one past the chunk and the nested call returns at once.
    if (id == 0x4000) {
      while (inner < _offset + length && _bytes[inner]) ++inner;
      ++inner;
    }
    // Only these ids are entered. The nested call gets the shortened end, so a child cannot reach
    // past its parent.
    if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100) PatchToCut(_bytes, inner, _offset + length);
    _offset += length;
  }
}

TEST(Importer3dsInterop, CorpusAgreesWithAssimp) {
  const std::vector<std::string> files = CorpusFiles();
  // Without this check a missing or changed corpus would let the loop below pass with little or
  // nothing compared.
  ASSERT_EQ(files.size(), 10u);
  // Files without face-material chunks: assimp's stand-in material against ours.
  const std::set<std::string> unassigned = {"CameraRollAnim.3ds", "CameraRollAnimWithChildObject.3ds",
                                            "TargetCameraAnim.3ds", "RotatingCube.3DS"};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const assimp_info_t expected = AssimpInfo(path);
    imported_t in = ImportFile(path);
    ASSERT_TRUE(in.scene);
    EXPECT_EQ(in.log, "");
    const counts_t counts = Count(*in.scene);
    // An imported object stands against a node with meshes, and a part against one assimp mesh.
    EXPECT_EQ(counts.objects, expected.mesh_nodes);
    EXPECT_EQ(counts.parts, expected.meshes);
    EXPECT_EQ(counts.triangles, expected.faces);
    EXPECT_EQ(int(in.scene->GetCameraCount()), expected.cameras);
    if (unassigned.count(FileName(path))) {
      // Each reader invents its own name for a missing material, so the two sets are checked
      // against constants here and not against each other.
      EXPECT_EQ(expected.materials, std::set<std::string>{"%%%DEFAULT"});
      EXPECT_EQ(counts.surfaces, std::set<std::string>{"Default"});
    } else {
      EXPECT_EQ(counts.surfaces, expected.materials);
    }
  }
}

TEST(Importer3dsInterop, MapsResolveInTheFileFolder) {
  const struct {
    const char* file;
    std::vector<std::string> maps;
    bool present;
  } cases[] = {
      {"3DS/cube_with_diffuse_texture.3DS", {"TEST.PNG"}, true},
      {"3DS/test1.3ds", {"CWALL02.JPG", "IMAGE1.JPG", "IMAGE2.JPG"}, true},
      {"3DS/cubes_with_alpha.3DS", {"BERETTA_.JPG"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    imported_t in = ImportFile(k_models + c.file);
    ASSERT_TRUE(in.scene);
    std::vector<std::string> maps = ColorMapFiles(*in.scene);
    std::set<std::string> names;
    for (const std::string& map : maps) {
      names.insert(FileName(map));
      // Cutting after the last backslash keeps the separator, which the full path of the folder
      // ends with as well.
      EXPECT_EQ(map.substr(0, map.rfind('\\') + 1), full_path_c((k_models + "3DS/").c_str()).GetData());
      // The loader finds the file whatever the letter case of the name.
      int cause = -1;
      // Opening a file that is not there throws, so cause keeps its -1 exactly when the image
      // could be opened.
      try {
        ifs_file_c image(map.c_str());
      } catch (const file_error_c& _error) {
        cause = _error.GetCause();
      }
      EXPECT_EQ(cause, c.present ? -1 : int(file_error_c::does_not_exist)) << map;
    }
    // Comparing sets allows a texture to be used by several materials or objects.
    EXPECT_EQ(names, std::set<std::string>(c.maps.begin(), c.maps.end()));
  }
}

TEST(Importer3dsInterop, FilesAssimpWritesImport) {
  const std::string dir = test_support::ScratchDir();
  const struct {
    const char* source;
    int objects, faces;
  } cases[] = {
      {"ASE/ThreeCubesGreen.ASE", 3, 36},
      {"3DS/test1.3ds", 9, 108},
      {"LWO/LWO2/hierarchy.lwo", 4, 564},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The running number gives each export a file of its own in the shared scratch folder.
    const std::string out = dir + "/export" + std::to_string(n++) + ".3ds";
    ASSERT_EQ(test_support::RunCommand("assimp export " + test_support::ShellQuote(k_models + c.source) + " " +
                                       test_support::ShellQuote(out) + " >/dev/null 2>&1"),
              0);
    const assimp_info_t expected = AssimpInfo(out);
    // The table is first held against assimp's own reading of the export, so a change in what
    // assimp writes shows up apart from an importer error.
    EXPECT_EQ(expected.mesh_nodes, c.objects);
    EXPECT_EQ(expected.faces, c.faces);
    imported_t in = ImportFile(out);
    ASSERT_TRUE(in.scene);
    EXPECT_EQ(in.log, "");
    const counts_t counts = Count(*in.scene);
    EXPECT_EQ(counts.objects, c.objects);
    EXPECT_EQ(counts.triangles, c.faces);
  }
}

TEST(Importer3dsInterop, EmptyFileIsNoScene) {
  imported_t in = ImportFile(k_models + "invalid/empty.3ds");
  EXPECT_FALSE(in.scene);
}

// Every corpus file cut at many places, with the enclosing lengths patched to the cut: never a crash or a hang,
// and a scene whenever the main chunk's head is left.
TEST(Importer3dsInterop, TruncatedCopiesAreSurvived) {
  for (const std::string& path : CorpusFiles()) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> whole = test_support::ReadBytes(path);
    // About 150 cuts per file: 3000 bytes give a step of 20. A file shorter than 300 bytes gets
    // step 1 and is cut at every length.
    const size_t step = std::max<size_t>(1, whole.size() / 150);
    for (size_t cut = 0; cut < whole.size(); cut += step) {
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
      PatchToCut(bytes, 0, bytes.size());
      ifs_file_c file(bytes.data(), static_cast<uint32_t>(bytes.size()));
      imported_t in = ImportBytes(file);
      // Six bytes are the head of the main chunk. From there on the patched length equals the cut,
      // so even a main chunk without content must give a scene.
      EXPECT_EQ(bool(in.scene), cut >= 6) << cut;
    }
  }
}

}  // namespace importer_3ds_interop_test
