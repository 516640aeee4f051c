// The ASCII export importer on Debian's assimp test models, with "assimp info -r" as the independent reader and a
// Python model of the texture transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "assimp_info.h"
#include "import_3ds_test.h"
#include "support.h"
#include "core/ifs_file.h"
#include "z3k/import/importer_ase.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/material.h"

namespace importer_ase_interop_test {

// Ends with a slash, since the tests append the relative names to it directly.
const std::string k_models = "/usr/share/assimp/models/";

// The names double as selectors: the texture transform test picks entries containing
// "TestUVTransform", and the corpus test compares with "ASE/anim2.ASE" for its one expected
// warning. Renaming or moving an entry changes what those tests check.
const char* const k_corpus[] = {
    "ASE/CameraRollAnim.ase",
    "ASE/CameraRollAnimWithChildObject.ase",
    "ASE/MotionCaptureROM.ase",
    "ASE/RotatingCube.ASE",
    "ASE/TargetCameraAnim.ase",
    "ASE/TestFormatDetection",
    "ASE/ThreeCubesGreen.ASE",
    "ASE/anim.ASE",
    "ASE/anim2.ASE",
    "ASE/TestUVTransform/UVTransform_Normal.ASE",
    "ASE/TestUVTransform/UVTransform_ScaleUV1-2_OffsetUV0-0.9_Rotate-72_mirrorU.ase",
    "ASE/TestUVTransform/UVTransform_ScaleUV2x.ASE",
    "ASE/TestUVTransform/UVTransform_ScaleUV2x_Rotate45.ASE",
};

// Owns the loaded scene, so object, light and material pointers taken from it hold only while this
// struct lives.
struct ase_import_t {
  std::unique_ptr<scene_c> scene;
  captured_logs_t logs;
};

// Loads inside Logged so that whatever the importer reports lands in the result instead of being
// lost. The file reader is gone once the lambda returns, while the scene lives on in the struct.
// The scene may be null, so callers assert it first.
ase_import_t Import(const std::string& _path) {
  ase_import_t in;
  in.logs = Logged([&] {
    ifs_file_c file(_path.c_str());
    in.scene.reset(scene_c::Load(file, nullptr));
  });
  return in;
}

// Searches the raw bytes by length, so a zero byte in the file doesn't end the search. The text
// must match exactly, including case and the single space in "*MATERIAL_COUNT 0".
bool HasText(const std::string& _path, const char* _text) {
  const std::vector<uint8_t> bytes = test_support::ReadBytes(_path);
  return std::search(bytes.begin(), bytes.end(), _text, _text + std::strlen(_text)) != bytes.end();
}

// Null when the surface is of some other class than material_c, which the callers assert or rely
// on not happening.
const material_c* Surface(const geom_object_c& _object, uint32_t _index) {
  return dynamic_cast<const material_c*>(_object.GetSurfaceByIndex(_index));
}

TEST(ImporterAseInterop, ProbeAcceptsTheAsciiFilesOnly) {
  for (const char* name : k_corpus) {
    ifs_file_c file((k_models + name).c_str());
    EXPECT_TRUE(IsAseFile(file)) << name;
    // The probe must hand the reader back at the start, because the loader reads the same
    // signature again.
    EXPECT_EQ(file.GetPosition(), 0u);
  }
  // UTF-16 stores two bytes for a character, so the same text no longer matches the ASCII
  // signature; the last file has no signature to match.
  for (const char* name : {"ASE/ThreeCubesGreen_UTF16LE.ASE", "ASE/ThreeCubesGreen_UTF16BE.ASE", "invalid/empty.ase"}) {
    ifs_file_c file((k_models + name).c_str());
    EXPECT_FALSE(IsAseFile(file)) << name;
  }
}

TEST(ImporterAseInterop, CorpusAgreesWithAssimp) {
  for (const char* name : k_corpus) {
    SCOPED_TRACE(name);
    const std::string path = k_models + name;
    const assimp_info_t expected = AssimpInfo(path);
    ase_import_t in = Import(path);
    ASSERT_TRUE(in.scene);
    EXPECT_EQ(in.logs.errors, "");

    int objects = 0, triangles = 0;
    std::set<std::string> surfaces;
    for (null_object_c* object : in.scene->GetObjects()) {
      const geom_object_c* geom = dynamic_cast<const geom_object_c*>(object);
      ASSERT_TRUE(geom);
      ++objects;
      EXPECT_EQ(geom->GetMeshByIndex(0)->GetGeometryDef().parts.size(), 1u);
      // The reference gives one face total for the whole file, so the triangles are summed over
      // the objects before comparing.
      triangles += static_cast<int>(TriangleCount(*geom));
      const material_c* surface = Surface(*geom, 0);
      ASSERT_TRUE(surface);
      // A set, because several objects may share one material, and the reference names are
      // compared as a set too.
      surfaces.insert(surface->GetName().GetData());
      if (HasText(path, "*MATERIAL_COUNT 0")) {
        // No material: the object's wireframe colour, smoothed.
        EXPECT_EQ(surface->GetName(), "Default");
        EXPECT_NE(surface->GetFlags() & k_material_smoothing, 0u);
        EXPECT_NE(surface->diffusion, vector3_c(178.0f / 255.0f, 178.0f / 255.0f, 178.0f / 255.0f));
      }
    }
    EXPECT_EQ(objects, expected.meshes);
    EXPECT_EQ(triangles, expected.faces);
    EXPECT_EQ(int(in.scene->GetCameraCount()), expected.cameras);
    EXPECT_EQ(int(in.scene->GetLightCount()), expected.lights);
    if (HasText(path, "*MATERIAL_COUNT 0")) {
      EXPECT_EQ(expected.materials, std::set<std::string>{"DefaultMaterial"});
      EXPECT_EQ(Count(in.logs.engine, "Material not found"), 0);
    } else {
      EXPECT_EQ(surfaces, expected.materials);
    }
    // The cameras are all of type "Target"; the one unknown light type is anim2's third light.
    EXPECT_EQ(Count(in.logs.engine, "Unsupported camera type"), 0);
    EXPECT_EQ(Count(in.logs.engine, "Unsupported light type"), std::string(name) == "ASE/anim2.ASE" ? 1 : 0);
  }
}

TEST(ImporterAseInterop, CamerasAndLightsOfTheAnimations) {
  for (const char* name : {"ASE/CameraRollAnim.ase", "ASE/CameraRollAnimWithChildObject.ase",
                           "ASE/TargetCameraAnim.ase", "ASE/anim2.ASE"}) {
    ase_import_t in = Import(k_models + name);
    ASSERT_TRUE(in.scene);
    EXPECT_EQ(in.scene->GetCameraCount(), 1u) << name;
  }
  ase_import_t in = Import(k_models + "ASE/anim2.ASE");
  ASSERT_EQ(in.scene->GetLightCount(), 3u);
  // An unknown light type still yields a light, of the distant type, so the count stays equal to
  // the file's.
  EXPECT_EQ(in.scene->GetLight(2)->GetType(), uint32_t(k_light_distant));
  // The whole engine log is compared, so any further message fails the test. The tag in brackets
  // is the full path, not the path as given to Import.
  EXPECT_EQ(in.logs.engine, "[" + std::string(full_path_c((k_models + "ASE/anim2.ASE").c_str()).GetData()) +
                                "] Unsupported light type\n");
}

TEST(ImporterAseInterop, ThreeCubesKeepTheFileOrderAndWeldTheirSides) {
  ase_import_t in = Import(k_models + "ASE/ThreeCubesGreen.ASE");
  ASSERT_TRUE(in.scene);
  ASSERT_EQ(in.scene->GetObjectCount(), 3u);
  // The order is that of the objects in the file and not that of the numbers, so sorting by name
  // or material would fail here.
  const char* const names[] = {"02 - Default", "03 - Default", "01 - Default"};
  for (uint32_t i = 0; i < 3; ++i) {
    const geom_object_c* cube = dynamic_cast<const geom_object_c*>(in.scene->GetObject(i));
    ASSERT_TRUE(cube);
    EXPECT_EQ(Surface(*cube, 0)->GetName(), names[i]);
    EXPECT_EQ(TriangleCount(*cube), 12u);
    // Twelve triangles have 36 corners. The two triangles of a side share two of theirs, which
    // leaves 4 points for each of 6 sides, or 24; sharing across the sides as well would leave 8.
    EXPECT_EQ(Part(*cube, 0).points.size(), 24u);
  }
}

TEST(ImporterAseInterop, TextureTransformsMatchTheModel) {
  for (const char* name : k_corpus) {
    if (!std::strstr(name, "TestUVTransform")) continue;
    SCOPED_TRACE(name);
    const std::string path = k_models + name;
    std::string model;
    // The script prints either "none" or the nine numbers of the upper three rows, row by row; a
    // nonzero exit code stops the test before the text is used.
    ASSERT_EQ(test_support::RunPython(std::string(Z3K_IMPORT_TEST_DIR) + "/uvw_transform_model.py", {path}, &model), 0);
    ase_import_t in = Import(path);
    ASSERT_TRUE(in.scene);
    const geom_object_c* object = dynamic_cast<const geom_object_c*>(in.scene->GetObject(0));
    ASSERT_TRUE(object);
    const map_c* map = Surface(*object, 0)->GetColorMap(0);
    ASSERT_TRUE(map);
    const matrix4x3_c* transform = map->GetTransform();
    // Tests for a leading "none", so the line end after it doesn't matter. No transform at all is
    // expected then, not an identity matrix.
    if (model.rfind("none", 0) == 0) {
      EXPECT_FALSE(transform);
      continue;
    }
    ASSERT_TRUE(transform);
    std::istringstream numbers(model);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        double expected = 0.0;
        numbers >> expected;
        EXPECT_NEAR(transform->m[r][c], expected, 1e-5) << r << "," << c;
      }
    }
    // The texture offset sits in row 2, so the fourth row has nothing to carry and must stay zero.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(transform->m[3][c], 0.0f);
  }
}

// Copies cut at sampled points: the readers end at the cut with one file error when it falls inside a block that
// a reader walks, and none when it falls between the top-level blocks.
TEST(ImporterAseInterop, TruncatedCopiesEndWithOneError) {
  const std::string dir = test_support::ScratchDir();
  for (const char* name : {"ASE/ThreeCubesGreen.ASE", "ASE/anim2.ASE", "ASE/TestUVTransform/UVTransform_Normal.ASE"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> whole = test_support::ReadBytes(k_models + name);
    // The top-level blocks whose contents the importer walks. If it learns to read another one,
    // that keyword belongs here, or the expected error counts go wrong.
    const std::set<std::string> read = {"*SCENE", "*MATERIAL_LIST", "*GEOMOBJECT", "*CAMERAOBJECT", "*LIGHTOBJECT"};
    // Gives about 40 cuts for a file. A model under 40 bytes would make the step 0 and the loop
    // below endless.
    const size_t step = whole.size() / 40;
    // The signature with its tab is 23 bytes long, so the shortest copy still passes the probe and
    // loads as a scene.
    for (size_t cut = 23; cut < whole.size(); cut += step) {
      // Where the cut falls, from the complete words before it (a word that the cut ends does not count).
      int top = 0, inner = -1;
      size_t at = 0;
      const auto blank = [&](size_t _i) { return std::isspace(whole[_i]) != 0; };
      for (;;) {
        while (at < cut && blank(at)) ++at;
        size_t end = at;
        while (end < cut && !blank(end)) ++end;
        if (end >= cut) break;
        const std::string word(whole.begin() + at, whole.begin() + end);
        at = end;
        // For "*SCENE { a { b } }" inner runs 0, 1, 2, 1 and then 0, which is below 1 and so
        // returns to -1.
        if (inner >= 0) {
          if (word == "{") ++inner;
          if (word == "}" && --inner < 1) inner = -1;
        } else if (word == "{") {
          ++top;
        } else if (word == "}") {
          --top;
        } else if (top == 0 && read.count(word)) {
          inner = 0;
        }
      }
      const std::string path = dir + "/cut" + std::to_string(cut) + ".ase";
      test_support::WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
      ase_import_t in = Import(path);
      ASSERT_TRUE(in.scene) << cut;
      // An inner of 0 also expects the error: the keyword was read, but its opening brace was cut
      // off.
      EXPECT_EQ(CountCause(in.logs.errors, 10), inner >= 0 ? 1 : 0) << cut;
      // The two counts agree only if no file error with another cause was logged.
      EXPECT_EQ(Count(in.logs.errors, "file_error_c"), CountCause(in.logs.errors, 10)) << cut;
    }
  }
}

}  // namespace importer_ase_interop_test
