/*
 * Checks the 3D Studio importer on small files that a Python script writes into a scratch folder,
 * and on byte arrays in memory. Most tests import one file, look up its objects, lights or
 * surfaces, and compare them with values worked out in the test, where y and z of the file are
 * swapped and face corners reversed. Triangles are found by the positions of their corners, so
 * neither vertex order nor strips matter. The last test calls the normal computation directly and
 * holds it against a slow scan of all faces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "import_3ds_test.h"
#include "support.h"
#include "core/file_error.h"
#include "core/file_path.h"
#include "vector_check.h"
#include "z3k/camera.h"
#include "z3k/import/importer_3ds.h"
#include "z3k/import/importer_3ds_local.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/texture_def.h"

namespace importer_3ds_test {

using test_support::VectorNear;

// The files of writer_3ds.py, written once per test program.
std::string Case(const char* _name) {
  // The initialiser of the static runs on the first call only; later calls just append the name to
  // the same folder.
  static const std::string dir = [] {
    const std::string d = test_support::ScratchDir();
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string. After a failed script the tests go on and fail on their own
    // files.
    EXPECT_EQ(test_support::RunPython(std::string(Z3K_IMPORT_TEST_DIR) + "/writer_3ds.py", {d}), 0);
    return d;
  }();
  return dir + "/" + _name;
}

// The folder the importer resolves names in, as the file layer writes it.
std::string FolderOf(const std::string& _path) {
  const std::string full = full_path_c(_path.c_str()).GetData();
  // The trailing backslash stays, so a file name can be appended directly.
  return full.substr(0, full.rfind('\\') + 1);
}

// One corner with its attributes by value, free of the index it had in the part.
struct corner_t {
  vector3_c point;
  vector3_c normal;
  vector2_c uv;
};
using triangle_t = std::array<corner_t, 3>;

// Resolves the indices of a part into corner values, so that triangles can be compared however the
// importer ordered or merged the vertices. A part without texture coordinates leaves uv as
// constructed.
std::vector<triangle_t> Corners(const mesh_data_c& _part) {
  std::vector<triangle_t> result;
  for (const auto& t : Triangles(_part)) {
    triangle_t corners;
    for (int k = 0; k < 3; ++k) {
      corners[k].point = _part.points[t[k]];
      corners[k].normal = _part.normals[t[k]];
      if (!_part.uv_sets[0].empty()) corners[k].uv = _part.uv_sets[0][t[k]];
    }
    result.push_back(corners);
  }
  return result;
}

// The triangle whose corners are the given points in this cyclic order, started at the first of them.
const triangle_t* FindTriangle(std::vector<triangle_t>& _triangles, const vector3_c& _a, const vector3_c& _b,
                               const vector3_c& _c) {
  for (triangle_t& t : _triangles) {
    for (int r = 0; r < 3; ++r) {
      // Tries the three rotations but not the mirrored order, so a face with the wrong winding is
      // not found. Points are compared exactly.
      if (t[r].point == _a && t[(r + 1) % 3].point == _b && t[(r + 2) % 3].point == _c) {
        // For a triangle stored as (c, a, b) the match is at r = 1, and the rotation leaves (a, b,
        // c), so callers can address corners in the order they asked for. The triangle changes in
        // place, and the returned pointer holds only as long as the vector keeps its elements.
        std::rotate(t.begin(), t.begin() + r, t.end());
        return &t;
      }
    }
  }
  return nullptr;
}

// Gives the first light of that name, or null; callers assert the result before using it.
light_c* LightNamed(const scene_c& _scene, const char* _name) {
  for (light_c* light : _scene.GetLights()) {
    if (light->GetName() == _name) return light;
  }
  return nullptr;
}

// A missing map reads as the empty string, which lets the material table write "" for no map.
std::string MapFile(const map_c* _map) { return _map ? _map->GetTextureDef(0)->name.GetData() : ""; }

TEST(Importer3ds, SwapsAxesReversesCornersAndGivesDefault) {
  const std::string path = Case("axes.3ds");
  imported_t in = ImportFile(path);
  ASSERT_TRUE(in.scene);
  EXPECT_EQ(in.log, "");
  // The importer must have consumed the file up to its last byte, not merely found the mesh.
  EXPECT_TRUE(in.at_end);
  // The scene takes its name from the file name without folder and extension.
  EXPECT_STREQ(in.scene->GetName().GetData(), "axes");
  ASSERT_EQ(in.scene->GetObjectCount(), 1u);
  const geom_object_c* tri = ObjectNamed(*in.scene, "Tri");
  ASSERT_TRUE(tri);
  const mesh_c& mesh = *tri->GetMeshByIndex(0);
  EXPECT_STREQ(mesh.GetName().GetData(), "Tri");
  EXPECT_EQ(std::string(mesh.GetGeometryDef().name.GetData()),
            std::string(full_path_c(path.c_str()).GetData()) + ":Tri");
  EXPECT_EQ(mesh.GetGeometryDef().vertex_format, vertex_format_t(1, 0, 0, 1, 0, 0));

  // The file's face (0, 1, 2) of (1, 2, 3), (4, 5, 6), (7, 9, 8).
  std::vector<triangle_t> triangles = Corners(Part(*tri, 0));
  ASSERT_EQ(triangles.size(), 1u);
  // The file's point (x, y, z) becomes (x, z, y): (7, 9, 8) turns into (7, 8, 9). Swapping two
  // axes mirrors space, so the corners run from the file's last to its first to keep the same side
  // in front.
  const vector3_c a(7, 8, 9), b(4, 6, 5), c(1, 3, 2);
  const triangle_t* t = FindTriangle(triangles, a, b, c);
  ASSERT_TRUE(t);
  vector3_c normal;
  // Taken over the reversed corner order, so a normal that pointed to the other side would fail
  // here. With no neighbouring face, all three corners carry this face normal.
  normal.Cross(b - a, c - a);
  for (const corner_t& corner : *t) EXPECT_TRUE(VectorNear(corner.normal, normal.Normalized(), 1e-5f));

  ASSERT_EQ(tri->GetSurfaceCount(), 1u);
  const material_c* fallback = dynamic_cast<const material_c*>(tri->GetSurfaceByIndex(0));
  ASSERT_TRUE(fallback);
  EXPECT_STREQ(fallback->GetName().GetData(), "Default");
  // A grey byte value of 178 scaled to 0..1, about 0.698.
  const float grey = 178.0f / 255.0f;
  EXPECT_EQ(fallback->ambient, vector3_c(grey, grey, grey));
  EXPECT_EQ(fallback->diffusion, vector3_c(grey, grey, grey));
  EXPECT_EQ(fallback->GetFlags(), uint32_t(k_material_lighting | k_material_smoothing));
  // The mesh and the object must refer to the very same material, not to two equal ones.
  EXPECT_EQ(mesh.GetSurface(0), fallback);
}

TEST(Importer3ds, SmoothingGroupsAreComparedAsValues) {
  for (const char* name : {"smooth11.3ds", "smooth13.3ds"}) {
    SCOPED_TRACE(name);
    imported_t in = ImportFile(Case(name));
    ASSERT_TRUE(in.scene);
    const geom_object_c* fold = ObjectNamed(*in.scene, "Fold");
    ASSERT_TRUE(fold);
    std::vector<triangle_t> triangles = Corners(Part(*fold, 0));
    // Files (0, 1, 2) and (0, 2, 3) share the points 0 and 2: engine (0, 0, 0) and (0, 1, 0).
    const vector3_c p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), p3(-1, 0, 1);
    const triangle_t* first = FindTriangle(triangles, p2, p1, p0);
    const triangle_t* second = FindTriangle(triangles, p3, p2, p0);
    ASSERT_TRUE(first && second);
    vector3_c n1, n2;
    // The edges start at the first corner of each face as found above. This gives n1 = (0, 0, -1)
    // and n2 = (-1, 0, -1), which is scaled to about (-0.707, 0, -0.707), so the faces meet at 45
    // degrees.
    n1.Cross(p1 - p2, p0 - p2);
    n2.Cross(p2 - p3, p0 - p3);
    n1.Normalize();
    n2.Normalize();
    // Both files go through the same checks, but only this one is expected to blend the faces. In
    // the other one corners at the same point keep different normals.
    const bool smooth = std::string(name) == "smooth11.3ds";
    // Both normals have unit length before they are added, so each face weighs the same whatever
    // its area. The result is about (-0.383, 0, -0.924), halfway between them.
    const vector3_c shared = (n1 + n2).Normalized();
    // Corner 0 of the first face and corner 1 of the second are the shared point 2, corner 2 of each point 0.
    EXPECT_TRUE(VectorNear((*first)[0].normal, smooth ? shared : n1, 1e-5f));
    EXPECT_TRUE(VectorNear((*second)[1].normal, smooth ? shared : n2, 1e-5f));
    EXPECT_TRUE(VectorNear((*first)[2].normal, smooth ? shared : n1, 1e-5f));
    EXPECT_TRUE(VectorNear((*second)[2].normal, smooth ? shared : n2, 1e-5f));
    // The points p1 and p3 belong to one face each, so these corners carry the plain face normal
    // with or without smoothing.
    EXPECT_TRUE(VectorNear((*first)[1].normal, n1, 1e-5f));
    EXPECT_TRUE(VectorNear((*second)[0].normal, n2, 1e-5f));
  }
}

TEST(Importer3ds, SurfacesFollowTheOrderOfTheMaterials) {
  imported_t in = ImportFile(Case("wood_metal.3ds"));
  ASSERT_TRUE(in.scene);
  EXPECT_EQ(in.log, "");
  const geom_object_c* box = ObjectNamed(*in.scene, "Box");
  ASSERT_TRUE(box);
  ASSERT_EQ(box->GetSurfaceCount(), 2u);
  EXPECT_STREQ(box->GetSurfaceByIndex(0)->GetName().GetData(), "Wood");
  EXPECT_STREQ(box->GetSurfaceByIndex(1)->GetName().GetData(), "Metal");
  const mesh_c& mesh = *box->GetMeshByIndex(0);
  // Surface i of the mesh must be the same object as surface i of the geometry, in the same order.
  EXPECT_EQ(mesh.GetSurface(0), box->GetSurfaceByIndex(0));
  EXPECT_EQ(mesh.GetSurface(1), box->GetSurfaceByIndex(1));
  // The different triangle counts show which part is which: one triangle in the first, two in the
  // second.
  EXPECT_EQ(Triangles(Part(*box, 0)).size(), 1u);
  EXPECT_EQ(Triangles(Part(*box, 1)).size(), 2u);
}

TEST(Importer3ds, MissingTextureCoordinatesAndTheSeam) {
  imported_t in = ImportFile(Case("uv.3ds"));
  ASSERT_TRUE(in.scene);
  EXPECT_EQ(in.log, "");
  const geom_object_c* strip = ObjectNamed(*in.scene, "Strip");
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->GetMeshByIndex(0)->GetGeometryDef().vertex_format.uv_sets, 1u);
  std::vector<triangle_t> triangles = Corners(Part(*strip, 0));
  ASSERT_EQ(triangles.size(), 3u);
  // File point i is (i, i % 3, i % 5); coordinates exist for points 0 to 7 only.
  const auto p = [](int _i) { return vector3_c(float(_i), float(_i % 5), float(_i % 3)); };
  const triangle_t* past = FindTriangle(triangles, p(9), p(8), p(7));
  ASSERT_TRUE(past);
  // Points 8 and 9 lie past the end of the coordinate list and read as (0, 0), while point 7, the
  // last one listed, keeps its own.
  EXPECT_EQ((*past)[0].uv, vector2_c(0, 0));
  EXPECT_EQ((*past)[1].uv, vector2_c(0, 0));
  EXPECT_EQ((*past)[2].uv, vector2_c(0.95f, 0.5f));

  // The same corners with and without the wrap flag: only the wrapped face moves 0.95 next to 0.1.
  int wrapped = 0, plain = 0;
  for (triangle_t& t : triangles) {
    // Skips the face of points 7, 8 and 9 checked above, which leaves the two faces that share
    // their corners.
    if (!(t[0].point == p(1) || t[1].point == p(1) || t[2].point == p(1))) continue;
    // The search runs on a copy of this one triangle. In the whole list it would return the first
    // of the two equal faces both times, and one case would be counted twice.
    std::vector<triangle_t> one = {t};
    const triangle_t* face = FindTriangle(one, p(1), p(7), p(0));
    ASSERT_TRUE(face);
    EXPECT_EQ((*face)[0].uv, vector2_c(0.1f, 0.75f));
    EXPECT_EQ((*face)[2].uv, vector2_c(0.0f, 0.75f));
    // Moving 0.95 to -0.05 makes the span to 0.1 only 0.15 instead of 0.85. The value is written
    // as a subtraction because the comparison is exact and the float nearest to -0.05 is a
    // different number.
    if ((*face)[1].uv == vector2_c(0.95f - 1.0f, 0.5f)) ++wrapped;
    if ((*face)[1].uv == vector2_c(0.95f, 0.5f)) ++plain;
  }
  // One of each proves that the shift is made per face: the neighbour keeps its coordinate
  // although it uses the same points.
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(plain, 1);
}

TEST(Importer3ds, LightsCamerasAndSceneColours) {
  imported_t in = ImportFile(Case("lights.3ds"));
  ASSERT_TRUE(in.scene);
  EXPECT_EQ(in.log, "");
  const scene_c& scene = *in.scene;
  // "Both" holds a light and then a mesh: only the light.
  EXPECT_EQ(scene.GetObjectCount(), 0u);
  ASSERT_EQ(scene.GetLightCount(), 3u);
  ASSERT_EQ(scene.GetCameraCount(), 1u);

  const light_c* lamp = LightNamed(scene, "Lamp");
  ASSERT_TRUE(lamp);
  EXPECT_EQ(lamp->GetType(), uint32_t(k_light_point));
  EXPECT_EQ(lamp->GetPosition(), vector3_c(1, 3, 2));
  // This colour has a component of 128 / 255, which floats cannot hold exactly, hence the
  // tolerance. The components of the spot's colour below are exact.
  EXPECT_TRUE(VectorNear(lamp->GetBaseColor(), vector3_c(1.0f, 128.0f / 255.0f, 0.0f), 1e-5f));
  // An intensity of 0 does not drop the light; its position and colour are still read.
  EXPECT_EQ(lamp->GetIntensity(), 0.0f);

  const light_c* spot = LightNamed(scene, "Spot");
  ASSERT_TRUE(spot);
  EXPECT_EQ(spot->GetType(), uint32_t(k_light_spot));
  EXPECT_EQ(spot->GetBaseColor(), vector3_c(0.5f, 0.25f, 1.0f));
  EXPECT_EQ(spot->GetIntensity(), 1.0f);
  // The cone angles are in radians, 30 degrees inside and 45 outside.
  EXPECT_NEAR(spot->GetInnerConeAngle(), 0.5236f, 1e-4f);
  EXPECT_NEAR(spot->GetOuterConeAngle(), 0.7854f, 1e-4f);
  EXPECT_NEAR(spot->GetRotation().heading, M_PI / 2, 1e-5);
  EXPECT_NEAR(spot->GetRotation().pitch, 0.0f, 1e-6f);
  // Heading is a quarter turn and bank is -10 degrees, about -0.1745.
  EXPECT_NEAR(spot->GetRotation().bank, -10 * M_PI / 180, 1e-6);

  const light_c* both = LightNamed(scene, "Both");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->GetPosition(), vector3_c(5, 7, 6));

  const camera_c* camera = scene.GetCamera(0);
  EXPECT_STREQ(camera->GetName().GetData(), "Cam");
  // The only camera of the file also becomes the scene's current one.
  EXPECT_EQ(scene.GetCurrentCamera(), camera);
  EXPECT_NEAR(camera->GetFieldOfView(), 50 * M_PI / 180, 1e-5);
  EXPECT_NEAR(camera->GetRotation().heading, M_PI / 4, 1e-5);
  EXPECT_NEAR(camera->GetRotation().pitch, 0.0f, 1e-6f);
  EXPECT_NEAR(camera->GetRotation().bank, -15 * M_PI / 180, 1e-6);

  EXPECT_TRUE(VectorNear(scene.GetAmbientColor(), vector3_c(0.1f, 0.2f, 0.3f), 1e-5f));
  // The use chunk comes before the colour it uses.
  EXPECT_TRUE(VectorNear(scene.GetBackgroundColor(), vector3_c(0, 0, 1), 1e-5f));
}

TEST(Importer3ds, DamagedFilesLogOneLineAndKeepWhatWasRead) {
  const struct {
    const char* file;
    int cause;
    uint32_t objects;
    uint32_t triangles;
  } cases[] = {
      {"version2.3ds", 11, 0, 0},
      {"long_main.3ds", 10, 0, 0},
      {"bad_index.3ds", 12, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Case(c.file);
    imported_t in = ImportFile(path);
    ASSERT_TRUE(in.scene);
    // The whole log is compared, so a second message for the same damage would fail as well.
    EXPECT_EQ(in.log, "file_error_c: path=\"" + std::string(full_path_c(path.c_str()).GetData()) + "\" cause=" +
                          std::to_string(c.cause) + " message=\"" + file_error_c::CauseText(c.cause) + "\"\n");
    // Dropping the 4 characters of ".3ds" turns "version2.3ds" into the scene name "version2".
    EXPECT_EQ(in.scene->GetName(), std::string(c.file).substr(0, std::strlen(c.file) - 4).c_str());
    ASSERT_EQ(in.scene->GetObjectCount(), c.objects);
    // Rows without objects have no "Tri" to look up, and the lookup would give null.
    if (c.objects) {
      EXPECT_EQ(TriangleCount(*ObjectNamed(*in.scene, "Tri")), c.triangles);
    }
  }
}

TEST(Importer3ds, ShortOrForeignInputIsNoScene) {
  // The first input is one byte short of a 6-byte chunk head, the second has a complete head with
  // another id, and the third is empty.
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x4D, 0x4D, 6, 0, 0},
      {0x4C, 0x4D, 6, 0, 0, 0},
      {},
  };
  for (const auto& bytes : inputs) {
    ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
    EXPECT_FALSE(Is3dsFile(file));
    imported_t in = ImportBytes(file);
    EXPECT_FALSE(in.scene);
    // A refusal by both calls leaves the file at its start.
    EXPECT_EQ(file.GetPosition(), 0u);
  }
  // The smallest input accepted: the main id and a length of 6, which is the head alone.
  const uint8_t empty_main[] = {0x4D, 0x4D, 6, 0, 0, 0};
  ifs_file_c file(empty_main, sizeof empty_main);
  EXPECT_TRUE(Is3dsFile(file));
}

TEST(Importer3ds, MaterialChunks) {
  const std::string path = Case("materials.3ds");
  imported_t in = ImportFile(path);
  ASSERT_TRUE(in.scene);
  // The name without its zero and the face list of the material it would have named.
  EXPECT_EQ(CountCause(in.log, 10), 1);
  EXPECT_EQ(CountCause(in.log, 12), 1);
  const geom_object_c* swatches = ObjectNamed(*in.scene, "Swatches");
  ASSERT_TRUE(swatches);

  const std::string folder = FolderOf(path);
  const vector3_c o(0, 0, 0), w(1, 1, 1);
  const struct {
    const char* name;
    vector3_c ambient, diffusion, specularity, luminosity;
    float shininess, transparency, reflectivity, bumpiness;
    uint32_t flags;  // bits 0 to 2
    const char *map0, *map1, *reflection, *bump;
  } cases[] = {
      {"Plain", o, o, o, o, 0, 0, 0, 0, 0, "", "", "", ""},
      {"Textured", w, w, o, o, 0, 0, 0, 0, 0, "TEX.PNG", "", "", ""},
      {"Shiny", o, o, {0.5f, 0.5f, 0.5f}, o, 30, 0, 0, 0, 0, "", "", "", ""},
      {"Glass", o, o, o, o, 0, 0, 0, 0, k_material_additive, "", "", "", ""},
      {"Veil", o, o, o, o, 0, 0.4f, 0, 0, 0, "", "", "", ""},
      {"AddOnly", o, o, o, o, 0, 0, 0, 0, 0, "", "", "", ""},
      {"Flat", o, o, o, o, 0, 0, 0, 0, 0, "", "", "", ""},
      {"Phong", o, o, o, o, 0, 0, 0, 0, k_material_smoothing | k_material_double_sided, "", "", "", ""},
      {"Bumpy", o, o, o, o, 0, 0, 0, 0.3f, 0, "", "", "", "bump.png"},
      {"Zero", o, o, o, o, 0, 0, 0, 0, 0, "", "", "", ""},
      {"Mirror", o, o, o, o, 0, 0, 1, 0, 0, "", "", "", ""},
      {"Chrome", o, o, o, o, 0, 0, 1, 0, 0, "", "", "env.png", ""},
      {"Tiled", w, w, o, o, 0, 0, 0, 0, 0, "tile.png", "", "", ""},
      {"Identity", w, w, o, o, 0, 0, 0, 0, 0, "same.png", "", "", ""},
      {"Second", w, w, o, o, 0, 0, 0, 0, 0, "", "detail.png", "", ""},
      {"Lit", {0.5f, 0.5f, 0.5f}, o, o, {0.25f, 0.25f, 0.25f}, 0, 0, 0, 0, 0, "", "", "", ""},
      {"Again", o, {0.25f, 0.5f, 0.75f}, o, o, 0, 0, 0, 0, 0, "", "", "", ""},
  };
  // Surfaces are matched to rows by index, so the count must agree before the loop starts.
  ASSERT_EQ(swatches->GetSurfaceCount(), std::size(cases));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const material_c* m = dynamic_cast<const material_c*>(swatches->GetSurfaceByIndex(i));
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->GetName().GetData(), c.name);
    EXPECT_TRUE(VectorNear(m->ambient, c.ambient, 1e-5f));
    EXPECT_TRUE(VectorNear(m->diffusion, c.diffusion, 1e-5f));
    EXPECT_TRUE(VectorNear(m->specularity, c.specularity, 1e-5f));
    EXPECT_TRUE(VectorNear(m->luminosity, c.luminosity, 1e-5f));
    EXPECT_FLOAT_EQ(m->shininess, c.shininess);
    EXPECT_FLOAT_EQ(m->transparency, c.transparency);
    EXPECT_FLOAT_EQ(m->reflectivity, c.reflectivity);
    EXPECT_FLOAT_EQ(m->bumpiness, c.bumpiness);
    // The table leaves out the lighting flag because each material here is expected to have it.
    EXPECT_EQ(m->GetFlags(), c.flags | k_material_lighting);
    // Names in the table are bare, while the importer gives them the folder of the scene file. An
    // empty entry stays empty to match what MapFile returns for no map.
    const auto in_folder = [&](const char* _file) { return *_file ? folder + _file : std::string(); };
    EXPECT_EQ(MapFile(m->GetColorMap(0)), in_folder(c.map0));
    EXPECT_EQ(MapFile(m->GetColorMap(1)), in_folder(c.map1));
    EXPECT_EQ(MapFile(m->GetReflectionMap()), in_folder(c.reflection));
    EXPECT_EQ(MapFile(m->GetBumpMap()), in_folder(c.bump));
    // Of the surfaces with a map in slot 0, only Tiled may have a transform; a map that is not
    // tiled or shifted must come without a matrix.
    EXPECT_EQ(m->GetColorMap(0) && m->GetColorMap(0)->GetTransform(), std::string(c.name) == "Tiled");
  }

  // u scale 2 maps (u, v) to (u / 2 + 0.25, v).
  const material_c* tiled = dynamic_cast<const material_c*>(swatches->GetSurfaceByIndex(12));
  const matrix4x3_c& m = *tiled->GetColorMap(0)->GetTransform();
  for (const vector2_c& uv : {vector2_c(0, 0), vector2_c(1, 1), vector2_c(0.5f, 0.3f)}) {
    // The coordinates multiply the matrix as the row (u, v, 1), so row 2 holds the offset. The
    // corner (1, 1) goes to (0.75, 1) and (0, 0) to (0.25, 0).
    EXPECT_NEAR(uv.x * m.m[0][0] + uv.y * m.m[1][0] + m.m[2][0], uv.x / 2 + 0.25f, 1e-6f);
    EXPECT_NEAR(uv.x * m.m[0][1] + uv.y * m.m[1][1] + m.m[2][1], uv.y, 1e-6f);
  }
  EXPECT_EQ(m.m[3][0], 0.0f);
}

// The corner normals against the plain scan of every face for every corner, on a random mesh with repeated
// corners, shared groups and materials with and without smoothing: the same sums in the same order.
TEST(Importer3ds, CornerNormalsEqualTheFaceScan) {
  material_c smooth("smooth", nullptr), flat("flat", nullptr);
  smooth.SetFlags(k_material_smoothing);
  // The fixed seed repeats the same mesh on each run of the program, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::vector<vector3_c> points(40);
  for (vector3_c& p : points) {
    p = vector3_c(float(random() % 1000) / 100, float(random() % 1000) / 100, float(random() % 1000) / 100);
  }
  // 600 faces have 1800 corners on 40 points, about 45 per point, so nearly all sums have many
  // terms.
  std::vector<face_3ds_t> faces(600);
  // The values 1, 3 and 5 have a bit in common, and so do 2 and 3. Matching groups by shared bits
  // instead of equal values would therefore change the sums.
  const uint32_t groups[] = {0, 1, 2, 3, 5};
  for (face_3ds_t& f : faces) {
    // The three indices may coincide, so a face can touch a point with two corners and then counts
    // twice in its sum.
    for (uint32_t& index : f.indices) index = random() % points.size();
    f.smoothing_group = groups[random() % 5];
    f.material = random() % 4 ? &smooth : &flat;
  }
  // Copied before the call, so the scan starts from the same input and sees none of the computed
  // normals.
  std::vector<face_3ds_t> expected = faces;
  ComputeNormals3ds(points, faces);

  // Every face normal has to be finished before the next loop, because a sum also reads faces that
  // come later in the list.
  for (face_3ds_t& f : expected) {
    const vector3_c& a = points[f.indices[0]];
    f.normal.Cross(points[f.indices[1]] - a, points[f.indices[2]] - a);
    f.normal.Normalize();
  }
  for (face_3ds_t& f : expected) {
    for (int k = 0; k < 3; ++k) {
      f.corner_normals[k] = f.normal;
      // Ungrouped faces and those whose material does not smooth keep the face normal in all
      // corners.
      if (f.smoothing_group == 0 || f.material != &smooth) continue;
      vector3_c sum(0, 0, 0);
      for (const face_3ds_t& g : expected) {
        // Only the group of the other face counts, not its material: a face with the flat material
        // still adds its normal to the corners of smooth ones.
        if (g.smoothing_group != f.smoothing_group) continue;
        for (uint32_t index : g.indices) {
          if (index == f.indices[k]) sum += g.normal;
        }
      }
      sum.Normalize();
      f.corner_normals[k] = sum;
    }
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    // The bytes are compared without tolerance. Float addition rounds at each step, so the result
    // depends on the order of the terms, and an importer that added the same normals in another
    // order could fail.
    EXPECT_EQ(std::memcmp(faces[i].corner_normals, expected[i].corner_normals, sizeof faces[i].corner_normals), 0)
        << "face " << i;
  }
}

}  // namespace importer_3ds_test
