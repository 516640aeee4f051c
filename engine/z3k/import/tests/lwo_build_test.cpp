// Layer geometry of hand-made LightWave objects: smoothing, weights, shaders, morph targets, layers and broken
// indices; and the linear smoothing against the plain scan over every polygon on the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "import_3ds_test.h"
#include "lwo_test.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/crc32.h"
#include "z3k/geom_object.h"
#include "z3k/import/lwo_file.h"
#include "z3k/mesh.h"
#include "z3k/shader.h"

namespace lwo_build_test {

// Result of one import. The references returned by Object point into the aggregate, so the result
// has to be kept in a variable for as long as they are used.
struct imported_lwo_t {
  std::unique_ptr<aggregate_c> aggregate;
  captured_logs_t logs;

  // The object at this index must exist and be a geom_object_c, because the cast result is
  // dereferenced directly. Tests that are unsure check the object count first.
  const geom_object_c& Object(uint32_t _index) const {
    return *dynamic_cast<const geom_object_c*>(aggregate->GetObject(_index));
  }
};

imported_lwo_t Import(const std::string& _name) {
  imported_lwo_t result;
  result.aggregate = std::make_unique<aggregate_c>("(Unnamed)", nullptr);
  ifs_file_c file(Case(_name).c_str());
  // The reader lives inside the captured call, so it is gone before the file it reads from, and
  // what it logs while opening and importing lands in the same logs.
  result.logs = Logged([&] {
    lwo_file_c lwo(file);
    lwo.Import(result.aggregate.get(), nullptr);
  });
  return result;
}

// A missing part makes at() throw, which fails the test with a message. The mesh index is not
// checked, so the mesh must be there.
const mesh_data_c& MeshPart(const geom_object_c& _object, uint32_t _mesh = 0, uint32_t _part = 0) {
  return *_object.GetMeshByIndex(_mesh)->GetGeometryDef().parts.at(_part);
}

TEST(LwoBuildTest, CubeSmoothing) {
  // Neighbouring faces of a cube meet at 90 degrees. A limit of 89.5 therefore keeps each edge
  // sharp, while a limit of exactly 90 smooths it, so the limit itself counts as inside.
  for (const char* angle : {"89.5", "90"}) {
    SCOPED_TRACE(angle);
    const imported_lwo_t imported = Import(std::string("cube_") + angle + ".lwo");
    const geom_object_c& cube = imported.Object(0);
    ASSERT_EQ(cube.GetMeshByIndex(0)->GetGeometryDef().parts.size(), 1u);
    const mesh_data_c& part = MeshPart(cube);
    EXPECT_EQ(Triangles(part).size(), 12u);
    const bool smoothed = std::string(angle) == "90";
    // Sharp: each corner keeps its face's axis. Smoothed: the sum over the point's triangles leans on all three.
    for (const vector3_c& n : part.normals) {
      // A face normal of the cube lies along one axis, so two components are exactly zero. A sum
      // over three faces has none. Comparing with 0.0f works because the sharp normals are
      // expected without rounding.
      const int zeros = (n.x == 0.0f) + (n.y == 0.0f) + (n.z == 0.0f);
      EXPECT_EQ(zeros, smoothed ? 0 : 2) << n.x << " " << n.y << " " << n.z;
      EXPECT_NEAR(n.Dot(n), 1.0f, 1e-5f);
    }
    // Sharp corners split into one vertex per face and point (24); smoothed ones weld to the 8 points.
    EXPECT_EQ(part.points.size(), smoothed ? 8u : 24u);
  }
}

TEST(LwoBuildTest, WeightsKeepTheHeaviestMaps) {
  const imported_lwo_t imported = Import("weights.lwo");
  // Expected vertex format, blend values and map names for each layer. In these rows the format
  // has one weight fewer than indices: three maps give 2 and 3, with the third weight, 0.2, being
  // what is left of 1. A single map still gets two indices, the second of them pointing to slot 0.
  struct {
    uint32_t weights, indices;
    float weight[3];
    uint8_t bones[4];
    std::vector<const char*> maps;
  } const layers[] = {{1, 2, {1.0f, 0, 0}, {1, 0, 0, 0}, {"all"}},
                      {2, 3, {0.5f, 0.3f, 0.2f}, {1, 2, 3, 0}, {"a", "b", "c"}},
                      {1, 2, {0.5f, 0.5f, 0}, {1, 2, 0, 0}, {"first", "second"}}};
  ASSERT_EQ(imported.aggregate->GetObjectCount(), 3u);
  for (uint32_t l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    const mesh_c& mesh = *imported.Object(l).GetMeshByIndex(0);
    EXPECT_EQ(mesh.GetGeometryDef().vertex_format.blend_weights, layers[l].weights);
    EXPECT_EQ(mesh.GetGeometryDef().vertex_format.blend_indices, layers[l].indices);
    const mesh_data_c& part = MeshPart(imported.Object(l));
    ASSERT_FALSE(part.weights.empty());
    for (const blend_weight_t& blend : part.weights) {
      for (int s = 0; s < 3; ++s) EXPECT_FLOAT_EQ(blend.weights[s], layers[l].weight[s]) << s;
      for (int s = 0; s < 4; ++s) EXPECT_EQ(blend.bones[s], layers[l].bones[s]) << s;
    }
    // There is one id more than there are maps, because slot 0 is reserved with id 0. Real maps
    // start at 1, so a bone number of 0 in the table above is an unused slot.
    ASSERT_EQ(mesh.GetBlendIdCount(), layers[l].maps.size() + 1);
    EXPECT_EQ(mesh.GetBlendId(0), 0u);
    for (size_t m = 0; m < layers[l].maps.size(); ++m) {
      const char* name = layers[l].maps[m];
      // A blend id is the CRC-32 of the map name without its terminating zero, so ids follow from
      // the names and not from the order in the file.
      EXPECT_EQ(mesh.GetBlendId(int(m + 1)), Crc32(uint32_t(std::strlen(name)), name));
    }
  }
}

TEST(LwoBuildTest, AngleBracketsMakeAShader) {
  const imported_lwo_t imported = Import("shader.lwo");
  const geom_object_c& object = imported.Object(0);
  ASSERT_EQ(object.GetSurfaceCount(), 1u);
  // The cast is the real check: a plain material as surface would give null and stop the test
  // here.
  const auto* shader = dynamic_cast<const shader_c*>(object.GetSurfaceByIndex(0));
  ASSERT_NE(shader, nullptr);
  EXPECT_STREQ(shader->GetName().GetData(), "glow");
  // The effect name is expected with its folder in front and with backslashes.
  EXPECT_EQ(std::string(shader->GetEffect().name.GetData()), Folder() + "fx\\glow.fx");
  EXPECT_TRUE(object.GetMeshByIndex(0)->NeedsVertexShader());
}

TEST(LwoBuildTest, MorphMapsBecomeMeshes) {
  const imported_lwo_t imported = Import("morph.lwo");
  const geom_object_c& face = imported.Object(0);
  ASSERT_EQ(face.GetMeshCount(), 2u);
  const mesh_c& smile = *face.GetMeshByIndex(1);
  EXPECT_STREQ(smile.GetName().GetData(), "smile");
  const std::string key = smile.GetGeometryDef().name.GetData();
  // ":Face:smile" is 11 characters long, so this compares the end of the key. The layer and map
  // names in it keep this geometry apart from that of other layers and maps.
  EXPECT_EQ(key.substr(key.size() - 11), ":Face:smile");
  EXPECT_FALSE(smile.NeedsVertexShader());
  EXPECT_EQ(smile.GetBlendIdCount(), 0u);
  // Points are compared exactly, without a tolerance. This is fine for coordinates such as 0.5 and
  // 2.5, which a float holds exactly.
  const auto holds = [](const mesh_data_c& _part, const vector3_c& _point) {
    for (const vector3_c& p : _part.points) {
      if (p == _point) return true;
    }
    return false;
  };
  const mesh_data_c& moved = MeshPart(face, 1);
  // The morph mesh stores finished positions, not offsets. The corner at y -0.5 has moved to -1.5
  // here, and the checks below make sure that the old corner is gone from this mesh but still
  // present in the base.
  EXPECT_TRUE(holds(moved, vector3_c(-0.5f, -1.5f, -0.5f)));
  EXPECT_TRUE(holds(moved, vector3_c(0.5f, 2.5f, 0.5f)));
  EXPECT_FALSE(holds(moved, vector3_c(-0.5f, -0.5f, -0.5f)));
  EXPECT_TRUE(holds(MeshPart(face, 0), vector3_c(-0.5f, -0.5f, -0.5f)));
  EXPECT_TRUE(moved.uv_sets[0].empty());
  EXPECT_EQ(moved.normals.size(), moved.points.size());
}

TEST(LwoBuildTest, LayersWithoutNumbersBetweenAreSkipped) {
  const imported_lwo_t imported = Import("two_layers.lwo");
  // Objects are numbered without gaps. The layer named "Two" is object 1, with no empty object in
  // between for a missing number.
  ASSERT_EQ(imported.aggregate->GetObjectCount(), 2u);
  EXPECT_STREQ(imported.Object(0).GetName().GetData(), "Zero");
  EXPECT_STREQ(imported.Object(1).GetName().GetData(), "Two");
  EXPECT_EQ(TriangleCount(imported.Object(1)), 4u);
}

TEST(LwoBuildTest, BrokenIndicesAreLoggedAndTheRestIsBuilt) {
  const imported_lwo_t imported = Import("broken.lwo");
  const std::string mixed_points = "1 and 3 vertex polygons share the same surface - 1 vertex polygons passed over";
  const std::string mixed_lines = "2 and 3 vertex polygons share the same surface - 2 vertex polygons passed over";
  const std::string f = "broken.lwo";
  // The whole log is compared as one string, so an additional, missing or reordered line fails the
  // test. The pair of mixed polygon messages is expected twice.
  EXPECT_EQ(imported.logs.engine, Line(f, "Point not found") + Line(f, "Point not found") +
                                      Line(f, "Polygon not found") + Line(f, "Point not found") +
                                      Line(f, mixed_points) + Line(f, mixed_lines) + Line(f, mixed_points) +
                                      Line(f, mixed_lines));
  const geom_object_c& object = imported.Object(0);
  ASSERT_EQ(object.GetMeshCount(), 2u);  // the base and the morph map
  ASSERT_EQ(object.GetMeshByIndex(0)->GetGeometryDef().parts.size(), 3u);
  EXPECT_EQ(Triangles(MeshPart(object, 0, 0)).size(), 1u);
  EXPECT_EQ(Triangles(MeshPart(object, 0, 1)).size(), 0u);  // its one triangle names a point that is not there
  const mesh_data_c& paint = MeshPart(object, 0, 2);
  ASSERT_EQ(paint.colors[0].size(), paint.points.size());
  for (size_t i = 0; i < paint.points.size(); ++i) {
    // Just one point has a colour. The others get 0 and are not left out, which keeps the colour
    // list as long as the point list.
    EXPECT_EQ(paint.colors[0][i], paint.points[i] == vector3_c(0.5f, -0.5f, -0.5f) ? 0x00FF0000u : 0u);
  }
}

TEST(LwoBuildTest, MissingMapsAreLoggedAndTheLayerBuilt) {
  const imported_lwo_t imported = Import("missing_maps.lwo");
  const std::string f = "missing_maps.lwo";
  EXPECT_EQ(imported.logs.engine,
            Line(f, "UV mapping coordinates not found") + Line(f, "Color mapping coordinates not found"));
  const mesh_data_c& part = MeshPart(imported.Object(0));
  EXPECT_EQ(Triangles(part).size(), 1u);
  // Even without its map the uv list has one entry per point, so a vertex index remains valid in
  // both lists.
  EXPECT_EQ(part.uv_sets[0].size(), part.points.size());
}

// The smoothing as a plain scan: every corner of a smoothed triangle sums, over all triangles, the face normal of
// each one of its corners on the same point.
void ScanNormals(const lwo_point_list_t& _points, lwo_polygon_list_t& _list) {
  const auto& polygons = _list.polygons;
  // This call fills the corner normals as well. Those of triangles are overwritten below; polygons
  // with another count keep them, so they compare as equal later on.
  ComputePolygonNormals(_points, _list);  // face normals
  const auto& faces = _list.face_normals;
  for (size_t p = 0; p < polygons.size(); ++p) {
    if (polygons[p].count != 3) continue;
    const lwo_surface_t* surface = polygons[p].surface;
    // A polygon without a surface counts as flat. This also guards the use of
    // surface->smoothing_cosine further down, which is reached only when smooth is true.
    const bool smooth = surface && (surface->material.GetFlags() & k_material_smoothing);
    for (uint32_t k = 0; k < 3; ++k) {
      vector3_c& normal = _list.corner_normals[p * 3 + k];
      if (!smooth) {
        normal = faces[p];
        continue;
      }
      vector3_c sum(0, 0, 0);
      // The scan includes the triangle itself and goes in ascending order. The order matters,
      // since float sums depend on it and the result is compared exactly with the linear version.
      for (size_t q = 0; q < polygons.size(); ++q) {
        // Two faces are joined when they share a smoothing group and the cosine of their angle is
        // not below the limit. A larger angle has a smaller cosine, hence the "less than" for
        // leaving a face out.
        if (polygons[q].count != 3 || polygons[q].smoothing_group != polygons[p].smoothing_group ||
            faces[p].Dot(faces[q]) < surface->smoothing_cosine)
          continue;
        // The loop does not stop at the first match: a triangle with the same point at two corners
        // adds its normal twice.
        for (uint32_t j = 0; j < 3; ++j) {
          if (polygons[q].vertex[j] == polygons[p].vertex[k]) sum += faces[q];
        }
      }
      sum.Normalize();
      normal = sum;
    }
  }
}

// FNV-1a over bytes.
struct fnv_t {
  // The start value and the multiplier are the standard 64-bit FNV constants. The product wraps
  // around modulo 2^64, which is defined for unsigned types and part of the method.
  uint64_t hash = 14695981039346656037ull;
  void Add(const void* _data, size_t _size) {
    for (size_t i = 0; i < _size; ++i) hash = (hash ^ static_cast<const uint8_t*>(_data)[i]) * 1099511628211ull;
  }
  template <class T>
  void Add(const std::vector<T>& _values) {
    // The length goes in before the data. Otherwise the lists {1}, {2, 3} and {1, 2}, {3} would
    // give the same hash. Elements are hashed as raw memory, so their types must not have padding
    // bytes.
    const uint64_t n = _values.size();
    Add(&n, sizeof(n));
    if (n) Add(_values.data(), n * sizeof(T));
  }
};

// Every list of every part the import makes of the corpus and of the hand-made files, as bytes, against the hash
// the import gave when each polygon record still held its normals and vertex data: not a bit may change.
TEST(LwoBuildInteropTest, ImportedBytesStayTheSame) {
  // Directory iteration gives no fixed order, while the hash depends on it, so both groups are
  // sorted. The LightWave models must be installed at this path, since the iterator throws when
  // the folder is missing.
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/assimp/models/LWO/LWO2/"))
    if (entry.path().extension() == ".lwo") paths.push_back(entry.path().string());
  // Corpus first, then the hand-made files: the order must not hang on where the checkout lies.
  std::sort(paths.begin(), paths.end());
  const size_t corpus = paths.size();
  const std::string folder = Case("x").substr(0, Case("x").rfind('/'));
  // The slow-script files only time their comment scripts out; their geometry came after the hash was taken.
  const std::set<std::string> slow = {"script_copier.lwo", "scripts_copier.lwo", "scripts_comparer.lwo"};
  for (const std::string& name : test_support::FolderEntries(folder))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".lwo" && !slow.count(name))
      paths.push_back(folder + "/" + name);
  // The sort starts behind the corpus, so the two groups never mix.
  std::sort(paths.begin() + static_cast<std::ptrdiff_t>(corpus), paths.end());
  fnv_t fnv;
  size_t parts = 0;
  for (const std::string& path : paths) {
    aggregate_c aggregate("(Unnamed)", nullptr);
    ifs_file_c file(path.c_str());
    // The log lines are captured and dropped, because just the geometry counts here.
    Logged([&] {
      lwo_file_c lwo(file);
      lwo.Import(&aggregate, nullptr);
    });
    for (uint32_t o = 0; o < aggregate.GetObjectCount(); ++o) {
      const auto* object = dynamic_cast<const geom_object_c*>(aggregate.GetObject(o));
      if (!object) continue;
      for (uint32_t m = 0; m < object->GetMeshCount(); ++m) {
        for (const auto& part : object->GetMeshByIndex(m)->GetGeometryDef().parts) {
          ++parts;
          fnv.Add(&part->primitive_type, sizeof(part->primitive_type));
          fnv.Add(part->points);
          fnv.Add(part->weights);
          fnv.Add(part->normals);
          for (const auto& colors : part->colors) fnv.Add(colors);
          for (const auto& uvs : part->uv_sets) fnv.Add(uvs);
          fnv.Add(part->indices);
        }
      }
    }
  }
  // The two counts help to read a failure: if they differ, files or parts were added or lost; if
  // the hash alone differs, the data itself changed.
  EXPECT_EQ(paths.size(), 76u);
  EXPECT_EQ(parts, 107u);
  EXPECT_EQ(fnv.hash, 0x4895afedf385c70aull) << std::hex << fnv.hash;
}

TEST(LwoBuildInteropTest, SmoothingEqualsThePlainScan) {
  const std::string models = "/usr/share/assimp/models/LWO/LWO2/";
  int smoothed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(models)) {
    if (entry.path().extension() != ".lwo") continue;
    ifs_file_c file(entry.path().c_str());
    lwo_file_c lwo(file);
    std::vector<string_c> names;
    lwo.GetLayers(names);
    for (uint32_t layer = 0; layer < names.size(); ++layer) {
      // The list is indexed by layer number, and an empty name marks a number that is passed over.
      if (names[layer].IsEmpty()) continue;
      lwo_layer_t records;
      Logged([&] { lwo.ReadLayerRecords(records, layer, nullptr); });
      // Both versions start from their own copy of the same records, so neither can see normals
      // computed by the other.
      lwo_polygon_list_t linear = records.polygon_lists[0];
      lwo_polygon_list_t scanned = records.polygon_lists[0];
      ComputePolygonNormals(records.point_lists[0], linear);
      ScanNormals(records.point_lists[0], scanned);
      for (size_t i = 0; i < linear.polygons.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
          const vector3_c& a = linear.corner_normals[i * 3 + k];
          const vector3_c& b = scanned.corner_normals[i * 3 + k];
          // The components must be equal without a tolerance. A NaN on either side fails as well,
          // since it is not equal to itself.
          ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << entry.path() << " polygon " << i;
        }
        const lwo_surface_t* surface = linear.polygons[i].surface;
        smoothed += surface && (surface->material.GetFlags() & k_material_smoothing);
      }
    }
  }
  // Guards against a comparison that proves nothing: with few smoothed polygons, both versions
  // would mostly just copy face normals.
  EXPECT_GT(smoothed, 1000);
}

}  // namespace lwo_build_test
