// LightWave objects of Debian's assimp test models, read raw (before any building), against "assimp info -r"; and
// copies of them cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "import_3ds_test.h"
#include "support.h"
#include "core/byte_order.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/import/lwo_file.h"
#include "z3k/map.h"
#include "z3k/texture_def.h"

namespace lwo_interop_test {

// Ends in a slash because folder and file names are appended directly, and its length is what gets
// stripped to make a path relative again.
const std::string k_models = "/usr/share/assimp/models/";

// Lists regular files only, by full path. Directory iterators give entries in no fixed order, so
// the list is sorted to keep runs and failure messages comparable. A folder that does not exist
// throws.
std::vector<std::string> FilesIn(const std::string& _folder, bool _recursive = false) {
  std::vector<std::string> files;
  const auto add = [&](const std::filesystem::directory_entry& _entry) {
    if (_entry.is_regular_file()) files.push_back(_entry.path().string());
  };
  if (_recursive) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(k_models + _folder)) add(entry);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(k_models + _folder)) add(entry);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The comparison is exact, dot and case included, so ".LWO" or a file without an extension is
// dropped. The order of _files is kept.
std::vector<std::string> WithExtension(const std::vector<std::string>& _files, const std::string& _extension) {
  std::vector<std::string> kept;
  for (const std::string& f : _files) {
    if (std::filesystem::path(f).extension() == _extension) kept.push_back(f);
  }
  return kept;
}

// The 37 LightWave objects of the corpus.
const std::vector<std::string>& Accepted() {
  // Built on the first call and shared afterwards, so the folders are walked once per program.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all = WithExtension(FilesIn("LWO/LWO2"), ".lwo");
    // Has no extension, so the filter would drop it; it is added by hand.
    all.push_back(k_models + "LWO/LWO2/formatDetection");
    for (const char* folder : {"LWO/LWO2/MappingModes", "LWO/LWO2/shader_test"}) {
      const auto more = WithExtension(FilesIn(folder), ".lwo");
      all.insert(all.end(), more.begin(), more.end());
    }
    all.push_back(k_models + "LWS/simple_cube.lwo");
    return all;
  }();
  return files;
}

std::string Name(const std::string& _path) { return std::filesystem::path(_path).filename().string(); }

// What assimp reports of a file without post-processing: its named materials, and per node (pivots left out) the
// faces of its meshes.
struct assimp_info_t {
  std::set<std::string> materials;
  std::vector<std::pair<std::string, int>> nodes;
};

// Walks the tool's text line by line, keeping track of the section. Mesh lines fill mesh_faces in
// index order, and the node lines that follow add up those faces by index. Material lines are
// recognised by their shape alone, in whatever section they stand.
assimp_info_t AssimpInfo(const std::string& _path, bool _raw = true) {
  std::string out;
  // With -r the faces are counted as the file has them; without it assimp processes the scene
  // first and the counts are of triangles. Error output is discarded so that only the report is
  // parsed.
  const std::string command = "assimp info " + test_support::ShellQuote(_path) + (_raw ? " -r" : "") + " 2>/dev/null";
  EXPECT_EQ(test_support::RunCommand(command, &out), 0);
  assimp_info_t info;
  std::vector<int> mesh_faces;
  enum { other, meshes, nodes } section = other;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Meshes:  (name)", 0) == 0) section = meshes;
    if (line == "Node hierarchy:") section = nodes;
    // A blank line ends the mesh list. The node tree runs to the end of the output, where blank
    // lines drop out as empty names.
    if (line.empty() && section == meshes) section = other;
    const size_t prop = line.find("' (prop)");
    // Four spaces and the opening quote make 5 characters: for "    'Default' (prop)" prop is 12,
    // and substr(5, 7) gives "Default".
    if (line.rfind("    '", 0) == 0 && prop != std::string::npos) info.materials.insert(line.substr(5, prop - 5));
    if (section == meshes && line.find("): [") != std::string::npos) {
      // "    0 (): [24 / 0 / 6 | polygon]"
      const size_t bar = line.find(" | ");
      // The face count is the last number before the bar. In the example bar is 21 and slash is
      // 17, so substr(20, 1) gives "6".
      const size_t slash = line.rfind(" / ", bar);
      mesh_faces.push_back(std::stoi(line.substr(slash + 3, bar - slash - 3)));
    }
    if (section == nodes && line != "Node hierarchy:") {
      // Tree lines: drawing characters, the name, then " (mesh a, b)" when it has meshes.
      size_t start = 0;
      while (start < line.size() && (line[start] == ' ' || (line[start] & 0x80))) ++start;
      // The drawing characters are multi-byte UTF-8, whose bytes all have the top bit set, so the
      // loop above passes them one byte at a time along with the spaces.
      std::string name = line.substr(start);
      int faces = 0;
      const size_t mesh = name.find(" (mesh ");
      if (mesh != std::string::npos) {
        std::istringstream list(name.substr(mesh + 7));
        // From "0, 2)" the pieces are "0" and " 2)"; stoi skips the leading space and stops at the
        // bracket. An index that no mesh line supplied makes at() throw.
        for (std::string index; std::getline(list, index, ',');) faces += mesh_faces.at(std::stoi(index));
        name = name.substr(0, mesh);
      }
      if (!name.empty() && name.rfind("Pivot-", 0) != 0) info.nodes.emplace_back(name, faces);
    }
  }
  return info;
}

TEST(LwoInteropTest, OnlyLwo2FormsAreAccepted) {
  // Pins the size of the corpus, so that a changed set of models shows up here and not as a silent
  // change in what the other tests cover.
  ASSERT_EQ(Accepted().size(), 37u);
  for (const std::string& path : Accepted()) {
    ifs_file_c file(path.c_str());
    EXPECT_TRUE(lwo_file_c(file).IsLwo2()) << path;
  }
  std::vector<std::string> refused = FilesIn("LWO/LWOB", true);
  const auto modo = FilesIn("LWO/LXOB_Modo");
  refused.insert(refused.end(), modo.begin(), modo.end());
  refused.push_back(k_models + "invalid/empty.lwo");
  // Guards the loop below, which would pass with next to nothing checked if the folders were
  // empty.
  EXPECT_GE(refused.size(), 8u);
  for (const std::string& path : refused) {
    ifs_file_c file(path.c_str());
    EXPECT_FALSE(lwo_file_c(file).IsLwo2()) << path;
  }
}

TEST(LwoInteropTest, LayersPolygonsAndSurfacesMatchAssimp) {
  // In these files layers are matched to assimp's nodes by name; in the others the k-th layer goes
  // with the k-th node.
  const std::set<std::string> named = {"concave_polygon.lwo", "hierarchy.lwo", "hierarchy_smoothed.lwo"};
  for (const std::string& path : Accepted()) {
    SCOPED_TRACE(path);
    const assimp_info_t assimp = AssimpInfo(path);
    ifs_file_c file(path.c_str());
    lwo_file_c lwo(file);
    std::vector<string_c> names;
    const uint32_t layers = lwo.GetLayers(names);
    ASSERT_EQ(layers, assimp.nodes.size());

    // The layers in number order; assimp lists them as a tree, so match by name where the names agree.
    std::vector<uint32_t> numbers;
    // names is indexed by layer number and has an empty entry where no layer has that number. In
    // hierarchy.lwo entry 0 is empty and the layers are 1 to 4, so a position in numbers is not a
    // layer number.
    for (uint32_t i = 0; i < names.size(); ++i) {
      if (!names[i].IsEmpty()) numbers.push_back(i);
    }
    ASSERT_EQ(numbers.size(), assimp.nodes.size());
    if (Name(path) == "hierarchy.lwo") {
      EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
    }
    std::map<std::string, int> faces_by_name;
    for (const auto& node : assimp.nodes) faces_by_name[node.first] = node.second;

    std::set<std::string> surfaces;
    for (size_t k = 0; k < numbers.size(); ++k) {
      lwo_layer_t layer;
      Logged([&] { lwo.ReadLayerRecords(layer, numbers[k], nullptr); });
      const std::string name = names[numbers[k]].GetData();
      int faces = assimp.nodes[k].second;
      if (named.count(Name(path))) {
        // Checked before the lookup, because operator[] would add an unknown name with 0 faces and
        // blur the cause of the failure.
        ASSERT_EQ(faces_by_name.count(name), 1u) << name;
        faces = faces_by_name[name];
      }
      if (Name(path) == "Subdivision.lwo") {
        EXPECT_EQ(layer.GetFilePolygonCount(), 0u);  // patches only
        continue;
      }
      EXPECT_EQ(int(layer.GetFilePolygonCount()), faces) << name;
      // Every triangle of every fan has its polygon's surface.
      uint32_t tagged = 0;
      // A surface counts its polygons by kind, so the three counts over all surfaces must add up
      // to the length of the list. A polygon left out makes the sum too small, one counted twice
      // too large.
      for (const auto& surface : layer.surfaces) {
        surfaces.insert(surface->material.GetName().GetData());
        tagged += surface->point_count + surface->line_count + surface->triangle_count;
      }
      EXPECT_EQ(tagged, layer.polygon_lists[0].polygons.size()) << name;
      for (const lwo_polygon_t& polygon : layer.polygon_lists[0].polygons) ASSERT_NE(polygon.surface, nullptr);
      if (Name(path) == "simple_cube.lwo") {
        // Six four-sided faces become two triangles each: GetFilePolygonCount keeps the file's 6
        // while the list holds the 12 pieces.
        EXPECT_EQ(layer.GetFilePolygonCount(), 6u);
        EXPECT_EQ(layer.polygon_lists[0].polygons.size(), 12u);
      }
    }
    // The loop leaves Subdivision.lwo before collecting surfaces, so there is nothing to compare
    // for it.
    if (Name(path) != "Subdivision.lwo") {
      EXPECT_EQ(surfaces, assimp.materials);
    }
  }
}

// Makes the same check on objects whose images are on disk and on objects whose images are not.
// Both must name an image in the object's own folder; only whether it opens differs.
TEST(LwoInteropTest, ColourClipsNameTheObjectsImages) {
  std::vector<std::string> existing = {"LWO/LWO2/boxuv.lwo", "LWO/LWO2/uvtest.lwo"};
  for (const std::string& f : WithExtension(FilesIn("LWO/LWO2/MappingModes"), ".lwo")) {
    existing.push_back(f.substr(k_models.size()));
  }
  const std::vector<std::string> missing = {"LWO/LWO2/UglyVertexColors.lwo", "LWO/LWO2/box_2uv_1unused.lwo"};
  for (const auto& group : {std::make_pair(existing, true), std::make_pair(missing, false)}) {
    for (const std::string& relative : group.first) {
      SCOPED_TRACE(relative);
      const std::string path = k_models + relative;
      ifs_file_c file(path.c_str());
      lwo_file_c lwo(file);
      lwo_layer_t layer;
      Logged([&] { lwo.ReadLayerRecords(layer, 0, nullptr); });
      int maps = 0;
      for (const auto& surface : layer.surfaces) {
        const map_c* map = surface->material.GetColorMap(0);
        // Surfaces without a colour map are passed over; the count of maps at the end makes sure
        // that at least one was checked.
        if (!map) continue;
        ++maps;
        const std::string image = map->GetTextureDef(0)->name.GetData();
        // Named in the object's folder and read through the file layer.
        const std::string folder = full_path_c(path.c_str()).GetData();
        // Compares what stands before the last backslash, the separator that full_path_c writes.
        EXPECT_EQ(image.substr(0, image.rfind('\\')), folder.substr(0, folder.rfind('\\')));
        // A file that cannot be opened makes the constructor throw file_error_c, so the exception
        // is the answer.
        bool opens = true;
        try {
          ifs_file_c in(image.c_str());
        } catch (const file_error_c&) {
          opens = false;
        }
        EXPECT_EQ(opens, group.second) << image;
      }
      EXPECT_GT(maps, 0);
    }
  }
}

// Looks at finished objects where the test above looks at raw records, so the counts are of
// triangles and are held against assimp's processed report.
TEST(LwoInteropTest, ImportMakesOneObjectPerLayer) {
  // assimp drops faces of these when it triangulates; our fans keep every triangle.
  const std::map<std::string, int> fans = {
      {"concave_self_intersecting.lwo", 12}, {"nonplanar_polygon.lwo", 16}, {"UglyVertexColors.lwo", 3202}};
  for (const std::string& path : Accepted()) {
    SCOPED_TRACE(path);
    ifs_file_c file(path.c_str());
    lwo_file_c lwo(file);
    aggregate_c aggregate("(Unnamed)", nullptr);
    const captured_logs_t logs = Logged([&] { lwo.Import(&aggregate, nullptr); });
    const assimp_info_t assimp = AssimpInfo(path, false);
    ASSERT_EQ(aggregate.GetObjectCount(), assimp.nodes.size());
    if (Name(path) == "Subdivision.lwo") {
      // With patches only, the import logs that there is no polygon list and still makes the
      // layer's object, but without a mesh.
      EXPECT_NE(logs.engine.find("] List of polygons not found\n"), std::string::npos);
      EXPECT_EQ(dynamic_cast<geom_object_c*>(aggregate.GetObject(0))->GetMeshCount(), 0u);
      continue;
    }
    std::set<std::string> surfaces;
    for (uint32_t i = 0; i < aggregate.GetObjectCount(); ++i) {
      const auto* object = dynamic_cast<const geom_object_c*>(aggregate.GetObject(i));
      ASSERT_NE(object, nullptr);
      ASSERT_EQ(object->GetMeshCount(), 1u);
      EXPECT_STREQ(object->GetMeshByIndex(0)->GetName().GetData(), "(Base)");
      for (uint32_t s = 0; s < object->GetSurfaceCount(); ++s)
        surfaces.insert(object->GetSurfaceByIndex(s)->GetName().GetData());
      // Nodes of unnamed layers are "Layer_0" to assimp and "Layer1" to us; single layers match by position.
      int faces = assimp.nodes[i].second;
      // A node of the same name replaces the count taken by position, so the two programs may list
      // their layers in different orders.
      for (const auto& node : assimp.nodes) {
        if (object->GetName() == node.first.c_str()) faces = node.second;
      }
      // A fan over n corners has n - 2 triangles whatever the polygon's shape, so 5 corners give
      // 3. For these files the fixed totals replace assimp's smaller ones.
      if (fans.count(Name(path))) faces = fans.at(Name(path));
      EXPECT_EQ(int(TriangleCount(*object)), faces) << object->GetName().GetData();
    }
    // Runs the raw report as well, so that assimp's processing has no influence on the set of
    // materials.
    EXPECT_EQ(surfaces, AssimpInfo(path).materials);
    if (Name(path) == "hierarchy.lwo") {
      // Face counts are matched by name, so this is the check that pins the order of the objects
      // in the aggregate.
      const char* order[] = {"ChildOfRoot1", "GrandChildOfRoot0", "ChildOfRoot0", "RootOfHierarchy"};
      for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(aggregate.GetObject(i)->GetName().GetData(), order[i]);
    }
  }
}

TEST(LwoInteropTest, ColourAndWeightStreams) {
  const auto import = [](const std::string& _relative, aggregate_c& _aggregate) {
    // The reader and its file end with the lambda, so what the test looks at afterwards has to
    // live on in the aggregate.
    ifs_file_c file((k_models + _relative).c_str());
    lwo_file_c lwo(file);
    Logged([&] { lwo.Import(&_aggregate, nullptr); });
  };
  for (const char* relative : {"LWO/LWO2/box_2vc_1unused.lwo", "LWO/LWO2/UglyVertexColors.lwo"}) {
    SCOPED_TRACE(relative);
    aggregate_c aggregate("(Unnamed)", nullptr);
    import(relative, aggregate);
    const auto* object = dynamic_cast<const geom_object_c*>(aggregate.GetObject(0));
    ASSERT_NE(object, nullptr);
    const mesh_c& mesh = *object->GetMeshByIndex(0);
    EXPECT_EQ(mesh.GetGeometryDef().vertex_format.colors, 1u);
    bool coloured = false;
    for (const auto& part : mesh.GetGeometryDef().parts) {
      // The mask drops the top byte: 0xFF000000 gives 0 and does not count as coloured, so a
      // stream of plain black fails.
      for (uint32_t colour : part->colors[0]) coloured = coloured || (colour & 0xFFFFFF) != 0;
    }
    EXPECT_TRUE(coloured);
  }

  aggregate_c hierarchy("(Unnamed)", nullptr);
  import("LWO/LWO2/hierarchy.lwo", hierarchy);
  const geom_object_c* root = nullptr;
  // Searched by name because the root is not the first object; the import puts it last.
  for (null_object_c* o : hierarchy.GetObjects()) {
    if (o->GetName() == "RootOfHierarchy") root = dynamic_cast<const geom_object_c*>(o);
  }
  ASSERT_NE(root, nullptr);
  const mesh_c& mesh = *root->GetMeshByIndex(0);
  EXPECT_EQ(mesh.GetBlendIds(), (std::vector<uint32_t>{0, 0x440B2653, 0x3ABA5AEE}));
  size_t corners = 0;
  for (const auto& part : mesh.GetGeometryDef().parts) {
    for (const blend_weight_t& blend : part->weights) {
      EXPECT_FLOAT_EQ(blend.weights[0], 0.5f);
      // The smaller must be 1 and the larger 2, so the bones may come as (1, 2) or (2, 1). At a
      // weight of one half the order makes no difference.
      EXPECT_EQ(std::min(blend.bones[0], blend.bones[1]), 1);
      EXPECT_EQ(std::max(blend.bones[0], blend.bones[1]), 2);
      ++corners;
    }
  }
  // Without this, parts that have no weights at all would pass the loop unchecked.
  EXPECT_GT(corners, 0u);
}

// The base mesh of a single-layer corpus file.
const mesh_c& BaseMesh(const std::string& _path, aggregate_c& _aggregate) {
  ifs_file_c file(_path.c_str());
  lwo_file_c lwo(file);
  Logged([&] { lwo.Import(&_aggregate, nullptr); });
  const auto* object = dynamic_cast<const geom_object_c*>(_aggregate.GetObject(0));
  EXPECT_NE(object, nullptr);
  // The mesh belongs to an object in _aggregate, so the caller's aggregate must outlive the
  // returned reference.
  return *object->GetMeshByIndex(0);
}

TEST(LwoInteropTest, ProjectedUvStreamsAgreeWithTheModel) {
  std::vector<std::string> projected;
  for (const std::string& f : WithExtension(FilesIn("LWO/LWO2/MappingModes"), ".lwo")) {
    // Files with "_uv_" in the name use stored coordinates; the others have them computed by
    // projection, which is what the model script recalculates.
    if (Name(f).rfind("earth_", 0) == 0 && Name(f).find("_uv_") == std::string::npos) projected.push_back(f);
  }
  ASSERT_EQ(projected.size(), 15u);
  const std::string dir = test_support::ScratchDir();
  for (const std::string& path : projected) {
    SCOPED_TRACE(path);
    aggregate_c aggregate("(Unnamed)", nullptr);
    const mesh_c& mesh = BaseMesh(path, aggregate);
    ASSERT_EQ(mesh.GetGeometryDef().vertex_format.uv_sets, 1u);
    // The two lists run in parallel: each triangle corner adds three floats here and one pair to
    // uvs, so triangle t owns uvs[3t] to uvs[3t + 2].
    std::vector<float> corners;
    std::vector<vector2_c> uvs;
    for (const auto& part : mesh.GetGeometryDef().parts) {
      for (const auto& triangle : Triangles(*part)) {
        for (uint32_t i : triangle) {
          corners.insert(corners.end(), {part->points[i].x, part->points[i].y, part->points[i].z});
          uvs.push_back(part->uv_sets[0][i]);
        }
      }
    }
    ASSERT_GT(uvs.size(), 0u);
    // The data passes to and from the script as raw 4-byte floats, so no digits are lost in text.
    std::vector<uint8_t> bytes(corners.size() * 4);
    std::memcpy(bytes.data(), corners.data(), bytes.size());
    test_support::WriteBytes(dir + "/corners.bin", bytes);
    ASSERT_EQ(test_support::RunPython(std::string(Z3K_IMPORT_TEST_DIR) + "/lwo_projection_model.py",
                                      {path, dir + "/corners.bin", dir + "/uv.bin"}),
              0);
    bytes = test_support::ReadBytes(dir + "/uv.bin");
    const size_t triangles = uvs.size() / 3;
    // A triangle takes 18 floats: 3 rotations of 3 corners with u and v. For 12 triangles that is
    // 12 * 18 * 4 = 864 bytes. The copy and the indexing below rely on this size.
    ASSERT_EQ(bytes.size(), triangles * 18 * 4);
    std::vector<float> model(triangles * 18);
    std::memcpy(model.data(), bytes.data(), bytes.size());

    // The mesh keeps each face's winding but not its first corner: one of the three rotations must match.
    int failures = 0;
    // Stops after five mismatches, since one wrong projection would otherwise report nearly the
    // whole model.
    for (size_t t = 0; t < triangles && failures < 5; ++t) {
      bool matched = false;
      for (int r = 0; r < 3 && !matched; ++r) {
        matched = true;
        for (int k = 0; k < 3; ++k) {
          // For t = 2, r = 1 and k = 2 the index is 36 + 6 + 4 = 46, with u at 46 and v at 47.
          const float* want = &model[t * 18 + r * 6 + k * 2];
          const vector2_c& got = uvs[t * 3 + k];
          // The tolerance is absolute up to 1 and relative above it: 2e-5 for a wanted 0.25, 8e-5
          // for a wanted 4. Tiled coordinates can be large, and a float's precision shrinks with
          // size.
          matched = matched && std::fabs(got.x - want[0]) <= 2e-5f * std::max(1.0f, std::fabs(want[0])) &&
                    std::fabs(got.y - want[1]) <= 2e-5f * std::max(1.0f, std::fabs(want[1]));
        }
      }
      if (!matched) {
        ++failures;
        ADD_FAILURE() << "triangle " << t << ": (" << uvs[t * 3].x << ", " << uvs[t * 3].y << ") (" << uvs[t * 3 + 1].x
                      << ", " << uvs[t * 3 + 1].y << ") (" << uvs[t * 3 + 2].x << ", " << uvs[t * 3 + 2].y << ")";
      }
    }
  }
}

// Holds the imported coordinates against assimp's OBJ export as sets of pairs, so neither the
// numbering nor the repetition of vertices matters.
TEST(LwoInteropTest, UvMapStreamsMatchAssimpsExport) {
  const std::string dir = test_support::ScratchDir();
  for (const char* relative : {"LWO/LWO2/boxuv.lwo", "LWO/LWO2/uvtest.lwo",
                               "LWO/LWO2/MappingModes/earth_uv_cylindrical_y.lwo", "LWO/LWO2/box_2uv_1unused.lwo"}) {
    SCOPED_TRACE(relative);
    const std::string path = k_models + relative;
    const std::string obj = dir + "/out.obj";
    ASSERT_EQ(test_support::RunCommand("assimp export " + test_support::ShellQuote(path) + " " +
                                       test_support::ShellQuote(obj) + " >/dev/null 2>&1"),
              0);
    // OBJ counts v from the bottom of the image.
    std::vector<vector2_c> theirs;
    const std::vector<uint8_t> text = test_support::ReadBytes(obj);
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);) {
      // The space after "vt" is part of the match, and lines of positions or normals ("v ", "vn ")
      // are skipped.
      if (line.rfind("vt ", 0) != 0) continue;
      std::istringstream values(line.substr(3));
      float u = 0.0f, v = 0.0f;
      values >> u >> v;
      theirs.emplace_back(u, 1.0f - v);
    }
    aggregate_c aggregate("(Unnamed)", nullptr);
    const mesh_c& mesh = BaseMesh(path, aggregate);
    std::vector<vector2_c> ours;
    for (const auto& part : mesh.GetGeometryDef().parts) {
      // Only the first set is compared, also for an object with more than one UV map.
      ours.insert(ours.end(), part->uv_sets[0].begin(), part->uv_sets[0].end());
    }
    // An empty list would count as covered by anything, so both must hold something first.
    ASSERT_FALSE(theirs.empty());
    ASSERT_FALSE(ours.empty());
    // The two sets of pairs, each pair of one within a written digit of a pair of the other.
    const auto covered = [](const std::vector<vector2_c>& _a, const std::vector<vector2_c>& _b) {
      for (const vector2_c& p : _a) {
        const bool near = std::any_of(_b.begin(), _b.end(), [&](const vector2_c& _q) {
          return std::fabs(p.x - _q.x) <= 1e-6f && std::fabs(p.y - _q.y) <= 1e-6f;
        });
        if (!near) return testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") has no match";
      }
      return testing::AssertionSuccess();
    };
    // Both directions are needed: the first finds a pair of ours that assimp lacks, the second a
    // pair of assimp's that we lost.
    EXPECT_TRUE(covered(ours, theirs));
    EXPECT_TRUE(covered(theirs, ours));
  }
}

// The top-level chunk that holds _offset, and the FORM, made to end at _offset.
std::vector<uint8_t> CutAt(const std::vector<uint8_t>& _bytes, uint32_t _offset) {
  std::vector<uint8_t> cut(_bytes.begin(), _bytes.begin() + _offset);
  const auto put = [&](uint32_t _at, uint32_t _value) {
    // Lengths in the file are big-endian, so the highest byte goes first.
    for (int i = 0; i < 4; ++i) cut[_at + i] = uint8_t(_value >> (24 - 8 * i));
  };
  // The FORM length leaves out the 8 bytes of its own tag and length: a cut at 100 stores 92.
  put(4, _offset - 8);
  // Chunks start at 12, after the FORM tag, its length and the form type. A chunk whose 8-byte
  // header does not fit before _offset is left as it is, which also keeps put within the copy.
  for (uint32_t at = 12; at + 8 <= _offset;) {
    const uint32_t length =
        uint32_t(_bytes[at + 4]) << 24 | _bytes[at + 5] << 16 | _bytes[at + 6] << 8 | _bytes[at + 7];
    // The sum is taken in 64 bits so that a huge length cannot wrap around. With a chunk at 12 of
    // length 50 and a cut at 40, 70 >= 40 holds and the length becomes 40 - 12 - 8 = 20.
    if (uint64_t(at) + 8 + length >= _offset) {
      put(at + 4, _offset - at - 8);
      break;
    }
    // Chunks are padded to even size and the length leaves the pad byte out: a length of 5 moves
    // on by 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return cut;
}

// Because CutAt mends the outer lengths, the damage lies inside the last chunk, and the reader has
// to notice it there. An exception that escaped the import would fail the test.
TEST(LwoInteropTest, CutCopiesLogTheirDamageAndKeepTheRest) {
  int short_reads = 0;
  for (const std::string& path : Accepted()) {
    const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
    for (uint32_t part = 1; part < 12; ++part) {
      // At least 16 keeps the whole 12-byte FORM header, which the check of IsLwo2 below needs.
      // Clearing the lowest bit keeps the cut even, as chunks are: 1001 bytes with part 5 give
      // 417, then 416.
      const uint32_t offset = std::max<uint32_t>(16, uint32_t(bytes.size() * part / 12) & ~1u);
      const std::vector<uint8_t> cut = CutAt(bytes, offset);
      ifs_file_c file(cut.data(), static_cast<uint32_t>(cut.size()));
      ASSERT_TRUE(lwo_file_c(file).IsLwo2()) << path << " cut at " << offset;
      const captured_logs_t logs = Logged([&] {
        lwo_file_c lwo(file);
        aggregate_c aggregate("(Unnamed)", nullptr);
        lwo.Import(&aggregate, nullptr);
        std::vector<string_c> names;
        // Goes one past the count because numbering may start at 1: the four layers of
        // hierarchy.lwo are 1 to 4, so the loop has to reach 4. It also asks for numbers that no
        // layer has.
        for (uint32_t layer = 0; layer < lwo.GetLayers(names) + 1u; ++layer) {
          lwo_layer_t records;
          lwo.ReadLayerRecords(records, layer, nullptr);
        }
      });
      std::istringstream errors(logs.errors);
      for (std::string line; std::getline(errors, line);) {
        // Running out of data is the one error a cut may log; any other line means the reader took
        // damaged data for something else.
        EXPECT_NE(line.find(" cause=10 message=\"Unexpected end of file\""), std::string::npos) << line;
        ++short_reads;
      }
      std::istringstream engine(logs.engine);
      // Engine messages must begin with the file's path in brackets.
      for (std::string line; std::getline(engine, line);) EXPECT_EQ(line.rfind("[", 0), 0u) << line;
    }
  }
  // Shows that the cuts did cause short reads; with an empty error log the check of its lines
  // would never run.
  EXPECT_GT(short_reads, 0);
}

}  // namespace lwo_interop_test
