// The ASCII export importer on small hand-made files: the token reader and block rule, geometry, materials and maps,
// scene settings, cameras and lights, and the limits on counts, nesting and the end of input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "captured_logs.h"
#include "import_3ds_test.h"
#include "support.h"
#include "core/file_path.h"
#include "z3k/camera.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_ase.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/texture_def.h"

namespace importer_ase_test {

// The tab is part of the signature; a space in its place is refused, as the probe test shows. The
// line end keeps the next keyword a word of its own.
const std::string k_head = "*3DSMAX_ASCIIEXPORT\t200\n";

// The path is kept in its full form because it serves twice: Warnings strips it from the log
// lines, and MapFile takes the import folder from it.
struct ase_import_t {
  std::unique_ptr<scene_c> scene;
  captured_logs_t logs;
  std::string path;  // as the warnings name it

  // The engine log with the "[path] " of each line taken away.
  std::string Warnings() const {
    std::string text = logs.engine;
    const std::string tag = "[" + path + "] ";
    // The search resumes at the place of the erased tag, since the following text has moved there.
    // "[p] a" and "[p] b" on two lines become "a" and "b", with the line ends kept.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) text.erase(at, tag.size());
    return text;
  }
};

// Each file gets its own name, so that no geometry is shared between imports.
ase_import_t ImportText(const std::string& _text) {
  // Both statics last for the whole run, so the counter goes on from test to test and no file name
  // repeats within the folder.
  static const std::string dir = test_support::ScratchDir();
  static int n = 0;
  ase_import_t in;
  const std::string path = dir + "/case" + std::to_string(n++) + ".ase";
  test_support::WriteText(path, _text);
  in.path = full_path_c(path.c_str()).GetData();
  in.logs = Logged([&] {
    ifs_file_c file(path.c_str());
    in.scene.reset(scene_c::Load(file, nullptr));
    // The scene reader goes on after what it read.
    EXPECT_EQ(file.GetPosition(), file.GetSize());
  });
  return in;
}

// A unit square of two faces in the file's x-y plane, with the face lines given.
std::string Mesh(const std::string& _faces, const std::string& _extra = "") {
  // Both arguments must be empty or end with a line end, so that the closing brace after them
  // stands as a separate word. The extra text comes after the face list but still inside the mesh,
  // which is where texture, colour and normal lists belong. No count lines are written, so the
  // reader has to manage without them.
  return "*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 1 1 0\n"
         "*MESH_VERTEX 3 0 1 0\n}\n*MESH_FACE_LIST {\n" +
         _faces + "}\n" + _extra + "}\n";
}

// The two triangles share the diagonal from vertex 0 to vertex 2. With one smoothing group and one
// material id their corners agree there, so the six corners weld to four points.
const char k_two_faces[] =
    "*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0\n"
    "*MESH_FACE 1: A: 0 B: 2 C: 3 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 1 *MESH_MTLID 0\n";

// The text must begin with the 11 characters of "*GEOMOBJECT": the block rule test cuts off
// exactly that many to put another beginning in their place.
std::string GeomObject(const std::string& _body, const char* _name = "Square") {
  return std::string("*GEOMOBJECT {\n*NODE_NAME \"") + _name + "\"\n" + _body + "}\n";
}

// The count comes before the materials because it decides which numbers the importer accepts; a
// material whose number is not below it is ignored with a warning.
std::string MaterialList(const std::string& _materials, int _count = 1) {
  return "*MATERIAL_LIST {\n*MATERIAL_COUNT " + std::to_string(_count) + "\n" + _materials + "}\n";
}

// Null when there is no scene, no object, or a first object of another class. Callers that
// dereference the result directly depend on the input giving a mesh with at least one face.
geom_object_c* FirstObject(const ase_import_t& _in) {
  return _in.scene && _in.scene->GetObjectCount() ? dynamic_cast<geom_object_c*>(_in.scene->GetObject(0)) : nullptr;
}

// Null when the surface is not a material_c.
const material_c* Surface(const geom_object_c& _object, uint32_t _index) {
  return dynamic_cast<const material_c*>(_object.GetSurfaceByIndex(_index));
}

// The surface of the first object of a file with one material and a square that uses it.
struct material_case_t {
  // The surface points into the scene held by the member above it, so it stays valid as long as
  // the case does. Returning the case moves the owning pointer and leaves the material where it
  // is.
  ase_import_t in;
  const material_c* surface = nullptr;
};

// Builds material 0 named "M" from the block, and one square that refers to it. The default faces
// have id 0; a test that needs the outer material despite sub-materials passes faces with an id
// that picks none of them. The surface stays null if the import gave no object.
material_case_t WithMaterial(const std::string& _block, const std::string& _faces = k_two_faces) {
  material_case_t c;
  c.in = ImportText(k_head + MaterialList("*MATERIAL 0 {\n*MATERIAL_NAME \"M\"\n" + _block + "}\n") +
                    GeomObject(Mesh(_faces) + "*MATERIAL_REF 0\n"));
  if (geom_object_c* object = FirstObject(c.in)) c.surface = Surface(*object, 0);
  return c;
}

// The body has to end with a line end, and may itself hold further maps, which is how nested maps
// are built.
std::string Map(const char* _kind, const std::string& _body) {
  return std::string("*") + _kind + " {\n" + _body + "}\n";
}

// The class line is needed besides the file name: a map with a bitmap but no class gives no
// environment map in the scene settings test.
std::string BitmapBody(const char* _file) { return std::string("*MAP_CLASS \"Bitmap\"\n*BITMAP \"") + _file + "\"\n"; }

// The image name of a map as resolved beside the imported file.
std::string MapFile(const map_c* _map, const ase_import_t& _in) {
  const std::string name = _map->GetTextureDef(0)->name.GetData();
  // Keeps the last backslash in the folder. With no backslash, npos + 1 wraps to 0, the folder is
  // empty and the name comes back whole.
  const std::string folder = _in.path.substr(0, _in.path.rfind('\\') + 1);
  // A name outside the import folder is returned unshortened, so a map resolved to the wrong place
  // shows up in the comparison.
  return name.rfind(folder, 0) == 0 ? name.substr(folder.size()) : name;
}

TEST(ImporterAse, ProbeNeedsTheExactSignature) {
  // The first case ends right after the signature, so no line end is required. The refused ones
  // have a space for the tab, a byte order mark in front, and a last digit missing.
  const struct {
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"*3DSMAX_ASCIIEXPORT\t200", true},
      {"*3DSMAX_ASCIIEXPORT 200\n", false},
      {"\xEF\xBB\xBF*3DSMAX_ASCIIEXPORT\t200\n", false},
      {"*3DSMAX_ASCIIEXPORT\t20", false},
  };
  for (const auto& c : cases) {
    ifs_file_c file(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(IsAseFile(file), c.accepted) << c.bytes;
  }
  // A file with nothing but the signature is a valid empty scene. With no *SCENE_FILENAME to read,
  // the scene takes its name from the imported file.
  ase_import_t in = ImportText("*3DSMAX_ASCIIEXPORT\t200");
  ASSERT_TRUE(in.scene);
  EXPECT_EQ(in.scene->GetObjectCount(), 0u);
  EXPECT_EQ(in.scene->GetName(), GetBaseName(in.path.c_str()));
  EXPECT_EQ(in.logs.errors + in.logs.engine, "");
}

// Numbers read as atoi and atof read them, whether the quick parse or the C library takes them.
TEST(ImporterAse, NumbersReadAsTheCLibraryReadsThem) {
  // Each word is read as the red part of the ambient colour. Reading stops at the first character
  // that can't belong to the number, so "0.5,7" is 0.5 and a keyword is 0. "1e999" overflows to
  // infinity, and "1e-40" must survive as a denormal float instead of turning into 0.
  const struct {
    const char* word;
    float value;
  } floats[] = {{"0.5", 0.5f},   {"+0.5", 0.5f}, {"0x1p-1", 0.5f},    {"5e-1", 0.5f}, {".5", 0.5f},
                {"0.5,7", 0.5f}, {"-2", -2.0f},  {"1e999", INFINITY}, {"*KEY", 0.0f}, {"1e-40", 1e-40f}};
  for (const auto& f : floats) {
    ase_import_t in = ImportText(k_head + "*SCENE {\n*SCENE_AMBIENT_STATIC " + f.word + " 0 0\n}\n");
    EXPECT_EQ(in.scene->GetAmbientColor().x, f.value) << f.word;
  }
  // The same for whole numbers: "2:" and "2,1" stop after the 2, and "two" is 0. 4294967298 is 2
  // to the power 32 plus 2, so its low 32 bits give 2.
  const struct {
    const char* word;
    uint32_t materials;
  } counts[] = {{"+2", 2}, {"2:", 2}, {"2,1", 2}, {"4294967298", 2}, {"-1", 0}, {"two", 0}};
  for (const auto& c : counts) {
    // The count is observed through its effect: the object refers to material 1, which is accepted
    // when the count is 2 and otherwise missing.
    ase_import_t in =
        ImportText(k_head + "*MATERIAL_LIST {\n*MATERIAL_COUNT " + c.word +
                   "\n*MATERIAL 0 {\n}\n*MATERIAL 1 {\n}\n}\n" + GeomObject(Mesh(k_two_faces) + "*MATERIAL_REF 1\n"));
    // The materials in the file have no name, so the name "Default" can come only from the
    // fallback.
    const bool found = Surface(*FirstObject(in), 0)->GetName() != "Default";
    EXPECT_EQ(found, c.materials == 2) << c.word;
  }
}

TEST(ImporterAse, TopLevelAndBlockRule) {
  const std::string square = GeomObject(Mesh(k_two_faces));
  // Blocks are recognised at brace depth zero only. A stray closing brace takes the depth below
  // zero and hides the object that follows, and an opening brace after it brings the depth back.
  // The zero byte is dropped and the keyword joined up again; its string needs the explicit length
  // 12, because the zero would otherwise end it. Keywords must match in case, and another keyword
  // in the place of the opening brace means no object is read.
  const struct {
    const char* label;
    std::string text;
    uint32_t objects;
  } cases[] = {
      {"plain", k_head + square, 1},
      {"carriage returns",
       "*3DSMAX_ASCIIEXPORT\t200\r\n*GEOMOBJECT {\r\n*NODE_NAME \"Square\"\r\n" + std::string(Mesh(k_two_faces)) +
           "}\r\n",
       1},
      {"zero byte inside a keyword", k_head + std::string("*GEOM\0OBJECT", 12) + square.substr(11), 1},
      {"keyword in lower case", k_head + std::string("*geomobject") + square.substr(11), 0},
      {"keyword inside an unread block", k_head + "*GROUP \"g\" {\n" + square + "}\n", 0},
      {"extra closing brace", k_head + "}\n" + square, 0},
      {"extra brace made good", k_head + "}\n{\n" + square, 1},
      {"another keyword instead of the block", k_head + "*GEOMOBJECT *SCENE\n" + square.substr(11), 0},
  };
  for (const auto& c : cases) {
    ase_import_t in = ImportText(c.text);
    ASSERT_TRUE(in.scene) << c.label;
    EXPECT_EQ(in.scene->GetObjectCount(), c.objects) << c.label;
    // Accepted variants must give the same mesh and name as the plain file, not merely an object.
    if (c.objects) {
      const mesh_data_c& part = Part(*FirstObject(in), 0);
      // Six face corners on four vertices, welded where the two faces meet.
      EXPECT_EQ(part.points.size(), 4u) << c.label;
      EXPECT_EQ(FirstObject(in)->GetName(), "Square") << c.label;
    }
  }
}

TEST(ImporterAse, NamesAndLongTokens) {
  // Both lengths are beyond 255, so a reader with a small fixed token buffer would cut the name or
  // split the long word.
  const std::string long_name(300, 'n');
  const std::string long_word = "*" + std::string(400, 'W');
  // A whole *NODE_TM block stands between the name keyword and its string, and the unknown long
  // word comes before both.
  ase_import_t in = ImportText(k_head + "*GEOMOBJECT {\n" + long_word + " *NODE_NAME\n*NODE_TM {\n}\n\"" +
                                    long_name + "\"\n" + Mesh(k_two_faces) + "}\n");
  ASSERT_EQ(in.scene->GetObjectCount(), 1u);
  // The name is the first quoted string after the keyword, however far, read whole.
  EXPECT_EQ(FirstObject(in)->GetName(), long_name.c_str());

  // The first function drops the folder and the last extension, the second the folder alone. A dot
  // in a folder name is not taken for an extension, as in "scenes.v2", and "tank.final.ase" loses
  // just ".ase". The backslash separates folders and the forward slash does not, so
  // "maps/wood.png" keeps its "maps/".
  const struct {
    const char* path;
    const char* base;
    const char* stripped;
  } names[] = {
      {"C:\\scenes.v2\\tank", "tank", "tank"},
      {"tank.final.ase", "tank.final", "tank.final.ase"},
      {"maps/wood.png", "maps/wood", "maps/wood.png"},
      {"D:\\maps\\wood.png", "wood", "wood.png"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(GetBaseName(n.path), n.base);
    EXPECT_STREQ(StripDirectory(n.path), n.stripped);
  }
}

TEST(ImporterAse, FaceListsAndTheirWarnings) {
  // Vertices 0, 1, 3: the third is lost, and the face on vertex 2 with it.
  ase_import_t lost = ImportText(
      k_head + GeomObject("*MESH {\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n"
                          "*MESH_VERTEX 3 1 1 0\n}\n*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n}\n"));
  // The one face was refused, and a mesh without faces gives no object.
  EXPECT_EQ(lost.scene->GetObjectCount(), 0u);
  EXPECT_EQ(lost.Warnings(), "Invalid vertex number - vertex ignored\nVertex number out of range - face ignored\n");

  // Texture face 5 named before face 4: both refused, the counter having moved on.
  ase_import_t order = ImportText(
      k_head + GeomObject(Mesh(k_two_faces,
                               "*MESH_NUMTVFACES 2\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n*MESH_TVERT 1 1 1 0\n}\n"
                               "*MESH_TFACELIST {\n*MESH_TFACE 0 1 0 0\n*MESH_TFACE 5 0 0 0\n*MESH_TFACE 4 0 0 0\n}\n"
                               "*MESH_NUMCVFACES 3\n")));
  EXPECT_EQ(order.Warnings(),
            "Invalid texture face number - texture face ignored\nInvalid texture face number - texture face ignored\n"
            "Invalid number of color faces\n");
  // Only face 0 was given texture vertices: (1, 0, 0) for its file corners, so (1, 0) on vertex 0 alone; the other
  // corners use texture vertex 0, which is (0, 1).
  const mesh_data_c& part = Part(*FirstObject(order), 0);
  // The texture set must run parallel to the points, since the loop below reads both with the same
  // index.
  ASSERT_EQ(part.uv_sets[0].size(), part.points.size());
  int from_second = 0;
  for (uint32_t i = 0; i < part.points.size(); ++i) {
    // The v coordinate is turned over on import, so texture vertex 1, written as (1, 1), arrives
    // as (1, 0), and texture vertex 0 at (0, 0) as (0, 1).
    if (part.uv_sets[0][i] != vector2_c(1, 0)) continue;
    ++from_second;
    EXPECT_EQ(part.points[i], vector3_c(0, 0, 0));
  }
  // Vertex 0 belongs to both faces, but only face 0 has (1, 0) there. The weld has to keep two
  // points at that position, and one of them carries the value.
  EXPECT_EQ(from_second, 1);
}

// Colours through ColorToBgra, and normals from the file brought through the node matrix, whose second and third
// rows change places as its axes do.
TEST(ImporterAse, VertexColoursAndFileNormals) {
  // The node's middle row holds the 2, which is a scale along the file's y axis and so along the
  // engine's z axis. The normals are given for face 0 alone, so that face 1 shows what computed
  // normals do beside them.
  ase_import_t in =
      ImportText(k_head + GeomObject("*NODE_TM {\n*TM_ROW0 1 0 0\n*TM_ROW1 0 2 0\n*TM_ROW2 0 0 1\n*TM_ROW3 0 0 0\n}\n" +
                                     Mesh(k_two_faces,
                                          "*MESH_CVERTLIST {\n*MESH_VERTCOL 0 1 0.5 0\n}\n"
                                          "*MESH_CFACELIST {\n*MESH_CFACE 0 0 0 0\n*MESH_CFACE 1 0 0 0\n}\n"
                                          "*MESH_NORMALS {\n*MESH_FACENORMAL 0 0 0 1\n*MESH_VERTEXNORMAL 0 0 1 2\n"
                                          "*MESH_VERTEXNORMAL 1 0 1 2\n*MESH_VERTEXNORMAL 2 0 1 2\n}\n")));
  const mesh_data_c& part = Part(*FirstObject(in), 0);
  ASSERT_EQ(part.colors[0].size(), part.points.size());
  // The file's green of 0.5 becomes 127, because 127.5 is cut off and not rounded up. The
  // arguments run blue, green, red, alpha, so the file's (1, 0.5, 0) appears reversed.
  for (uint32_t color : part.colors[0]) EXPECT_EQ(color, bgra_c(0, 127, 255, 0).Value());
  // The file's (0, 1, 2) is (0, 2, 1) in engine axes; the inverse transpose of diag(1, 1, 2) makes it (0, 2, 0.5).
  const vector3_c expected = vector3_c(0.0f, 2.0f, 0.5f).Normalized();
  int from_file = 0;
  for (const vector3_c& normal : part.normals) from_file += !(normal != expected);
  // These are the three corners of face 0. Face 1 shares vertices 0 and 2 with it but has computed
  // normals there, so those positions are split and do not take the file's normal.
  EXPECT_EQ(from_file, 3);
  EXPECT_EQ(in.logs.engine, "");
}

TEST(ImporterAse, SubMaterialsSplitTheMesh) {
  // Ids 0, 1 and 7 under a material with two sub-materials; the last face has no group, so its id keyword is
  // taken as the group and the face keeps id 0.
  const std::string materials = MaterialList(
      "*MATERIAL 0 {\n*MATERIAL_NAME \"Multi\"\n*NUMSUBMTLS 2\n"
      "*SUBMATERIAL 0 {\n*MATERIAL_NAME \"Red\"\n}\n*SUBMATERIAL 1 {\n*MATERIAL_NAME \"Blue\"\n}\n}\n");
  // Id 1 picks "Blue". Id 7 is beyond the two sub-materials and falls back on the outer "Multi".
  // The last face, left with id 0, picks "Red" although its line says 1.
  const std::string faces =
      "*MESH_FACE 0: A: 0 B: 1 C: 2 *MESH_SMOOTHING 1 *MESH_MTLID 1\n"
      "*MESH_FACE 1: A: 0 B: 2 C: 3 *MESH_SMOOTHING 1 *MESH_MTLID 7\n"
      "*MESH_FACE 2: A: 1 B: 2 C: 3 *MESH_SMOOTHING *MESH_MTLID 1\n";
  ase_import_t in = ImportText(k_head + materials + GeomObject(Mesh(faces) + "*MATERIAL_REF 0\n"));
  geom_object_c* object = FirstObject(in);
  ASSERT_TRUE(object);
  ASSERT_EQ(object->GetSurfaceCount(), 3u);
  // The outer material comes first and the sub-materials follow in their own order, whatever order
  // the faces use them in. Mesh parts and surfaces share the index, so each part must hold the one
  // triangle of its material.
  const char* const names[] = {"Multi", "Red", "Blue"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Surface(*object, i)->GetName(), names[i]);
    EXPECT_EQ(Triangles(Part(*object, i)).size(), 1u);
  }
  EXPECT_EQ(in.logs.engine, "");
}

TEST(ImporterAse, MaterialNumbersAndReferences) {
  // Numbers must arrive in sequence: after material 0 the reader expects 1, so 2 is refused, and 1
  // is then still accepted.
  const std::string materials = MaterialList(
      "*MATERIAL 0 {\n*MATERIAL_NAME \"A\"\n}\n*MATERIAL 2 {\n*MATERIAL_NAME \"C\"\n}\n"
      "*MATERIAL 1 {\n*MATERIAL_NAME \"B\"\n}\n",
      3);
  // The first list has no count, which admits no material at all, so its material 0 gives the
  // first warning. The second list's material 2 gives the next one, and the object that refers to
  // 2 gives the third.
  ase_import_t in = ImportText(k_head + "*MATERIAL_LIST {\n*MATERIAL 0 {\n}\n}\n" + materials +
                                    GeomObject(Mesh(k_two_faces) + "*MATERIAL_REF 1\n", "B") +
                                    GeomObject(Mesh(k_two_faces) + "*MATERIAL_REF 2\n", "C") +
                                    GeomObject(Mesh(k_two_faces) + "*WIREFRAME_COLOR 0.5 0.25 1\n", "None"));
  EXPECT_EQ(in.Warnings(),
            "Invalid material number - material definition ignored\n"
            "Invalid material number - material definition ignored\nMaterial not found - assuming default\n");
  ASSERT_EQ(in.scene->GetObjectCount(), 3u);
  // Object "C" falls back because its material was refused. "None" has no reference at all, which
  // leads to the same default without a warning.
  const char* const names[] = {"B", "Default", "Default"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Surface(*dynamic_cast<geom_object_c*>(in.scene->GetObject(i)), 0)->GetName(), names[i]);
  }
  // The wireframe colour serves as both ambient and diffuse colour of the fallback, which is
  // smoothed although no shading was named.
  const material_c* fallback = Surface(*dynamic_cast<geom_object_c*>(in.scene->GetObject(2)), 0);
  EXPECT_EQ(fallback->ambient, vector3_c(0.5f, 0.25f, 1.0f));
  EXPECT_EQ(fallback->diffusion, vector3_c(0.5f, 0.25f, 1.0f));
  EXPECT_NE(fallback->GetFlags() & k_material_smoothing, 0u);
}

TEST(ImporterAse, MaterialFieldsAndMaps) {
  const vector3_c white(1, 1, 1);
  {
    // The derived values follow from two factors. Self-illumination 0.5 scales the ambient colour,
    // not the diffuse one: (0.1, 0.2, 0.3) gives (0.05, 0.1, 0.15). Shine strength 0.5 scales the
    // specular colour (1, 0.5, 0) to (0.5, 0.25, 0), and shine 0.25 becomes 25.
    material_case_t c = WithMaterial(
        "*MATERIAL_AMBIENT 0.1 0.2 0.3\n*MATERIAL_DIFFUSE 0.4 0.5 0.6\n*MATERIAL_SPECULAR 1 0.5 0\n"
        "*MATERIAL_SHINE 0.25\n*MATERIAL_SHINESTRENGTH 0.5\n*MATERIAL_SELFILLUM 0.5\n*MATERIAL_TWOSIDED\n"
        "*MATERIAL_SHADING Blinn\n*MATERIAL_SHADING Constant\n*MATERIAL_TRANSPARENCY 0.5\n*MATERIAL_XP_TYPE Filter\n");
    ASSERT_TRUE(c.surface);
    EXPECT_EQ(c.surface->ambient, vector3_c(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(c.surface->diffusion, vector3_c(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(c.surface->luminosity, vector3_c(0.05f, 0.1f, 0.15f));
    EXPECT_EQ(c.surface->specularity, vector3_c(0.5f, 0.25f, 0.0f));
    EXPECT_FLOAT_EQ(c.surface->shininess, 25.0f);
    EXPECT_FLOAT_EQ(c.surface->transparency, 0.5f);
    // The comparison covers the low four flag bits. Blinn turns smoothing on, and the later
    // Constant neither clears it nor adds a flag among these bits.
    EXPECT_EQ(c.surface->GetFlags() & 0x0F, uint32_t(k_material_double_sided | k_material_smoothing));
  }
  {
    // The additive type replaces transparency by a flag: the 0.5 from the file is dropped to 0.
    // With no shading line, smoothing stays off.
    material_case_t c = WithMaterial("*MATERIAL_TRANSPARENCY 0.5\n*MATERIAL_XP_TYPE Additive\n");
    EXPECT_EQ(c.surface->transparency, 0.0f);
    EXPECT_EQ(c.surface->GetFlags() & 0x0F, uint32_t(k_material_additive));
  }

  // Class names match in any case. A bitmap path loses its folder up to the last backslash and is
  // looked for beside the imported file; forward slashes don't separate there, so "maps/wood.png"
  // keeps its folder and just has its slash turned. "RGB Multiply" spreads its two sub-maps over
  // the colour maps, and warns when one is missing but keeps the other. A vertex colour takes no
  // map and sets a flag instead.
  const struct {
    const char* label;
    std::string block;
    std::vector<std::string> color_maps;  // files of colour maps 0 and 1
    bool vertex_diffusion;
    const char* warnings;
  } maps[] = {
      {"bitmap in lower case",
       "*MATERIAL_AMBIENT 0 1 0\n" + Map("MAP_DIFFUSE",
                                         "*MAP_CLASS \"bitmap\"\n"
                                         "*BITMAP \"C:\\maps\\wood.png\"\n"),
       {"wood.png"},
       false,
       ""},
      {"unknown class", Map("MAP_DIFFUSE", "*MAP_CLASS \"Noise\"\n"), {}, false, "Unsupported map type\n"},
      {"reflect class as diffuse",
       Map("MAP_DIFFUSE", "*MAP_CLASS \"Reflect/Refract\"\n"),
       {},
       false,
       "Unsupported map type\n"},
      {"two bitmaps multiplied",
       Map("MAP_DIFFUSE", "*MAP_CLASS \"RGB Multiply\"\n" + Map("MAP_GENERIC", BitmapBody("a.png")) +
                              Map("MAP_GENERIC", BitmapBody("b.png"))),
       {"a.png", "b.png"},
       false,
       ""},
      {"vertex colour and bitmap multiplied",
       Map("MAP_DIFFUSE", "*MAP_CLASS \"RGB Multiply\"\n" + Map("MAP_GENERIC", "*MAP_CLASS \"Vertex Color\"\n") +
                              Map("MAP_GENERIC", BitmapBody("b.png"))),
       {"b.png"},
       true,
       ""},
      {"one sub-map multiplied",
       Map("MAP_DIFFUSE", "*MAP_CLASS \"RGB Multiply\"\n" + Map("MAP_GENERIC", BitmapBody("a.png"))),
       {"a.png"},
       false,
       "Map not defined\n"},
      {"forward slashes", Map("MAP_DIFFUSE", BitmapBody("maps/wood.png")), {"maps\\wood.png"}, false, ""},
  };
  for (const auto& m : maps) {
    material_case_t c = WithMaterial(m.block);
    ASSERT_TRUE(c.surface) << m.label;
    EXPECT_EQ(c.in.Warnings(), m.warnings) << m.label;
    std::vector<std::string> files;
    // Maps are gathered in slot order, so for two bitmaps the expected list also fixes which of
    // them comes first.
    for (int slot = 0; slot < 2; ++slot) {
      if (const map_c* map = c.surface->GetColorMap(slot)) files.push_back(MapFile(map, c.in));
    }
    EXPECT_EQ(files, m.color_maps) << m.label;
    // A colour map displaces the file's ambient and diffuse colours with white. The first case
    // sets a green ambient colour to show that it does not tint the texture.
    if (!m.color_maps.empty()) {
      EXPECT_EQ(c.surface->ambient, white) << m.label;
      EXPECT_EQ(c.surface->diffusion, white) << m.label;
    }
    if (m.color_maps.size() == 2) {
      EXPECT_EQ(c.surface->GetColorMap(1)->GetBlendMode(), 1u) << m.label;
    }
    EXPECT_EQ((c.surface->GetFlags() & k_material_vertex_diffusion) != 0, m.vertex_diffusion) << m.label;
  }

  // Without a *MAP_AMOUNT line a bump map counts 0.3. An amount of 0 leaves the map out
  // altogether, and silently.
  const struct {
    const char* label;
    std::string block;
    float bumpiness;
    bool bump_map;
  } bumps[] = {
      {"default amount", Map("MAP_BUMP", BitmapBody("b.png")), 0.3f, true},
      {"amount 0", Map("MAP_BUMP", BitmapBody("b.png") + "*MAP_AMOUNT 0.0\n"), 0.0f, false},
  };
  for (const auto& b : bumps) {
    material_case_t c = WithMaterial(b.block);
    EXPECT_FLOAT_EQ(c.surface->bumpiness, b.bumpiness) << b.label;
    EXPECT_EQ(c.surface->GetBumpMap() != nullptr, b.bump_map) << b.label;
    EXPECT_EQ(c.in.Warnings(), "") << b.label;
  }

  // Tiling alone scales about the texture's centre; the filter flag follows the file.
  material_case_t tiled =
      WithMaterial(Map("MAP_DIFFUSE", BitmapBody("a.png") + "*UVW_U_TILING 2\n*UVW_V_TILING 2\n*BITMAP_FILTER none\n"));
  const map_c* map = tiled.surface->GetColorMap(0);
  ASSERT_TRUE(map && map->GetTransform());
  EXPECT_FALSE(map->GetFiltered());
  const matrix4x3_c& m = *map->GetTransform();
  // The centre (0.5, 0.5) must stay where it is. The other point moves twice as far from it:
  // (0.75, 0.25) goes to (1, 0).
  for (const auto& [u, v] : {std::make_pair(0.5f, 0.5f), std::make_pair(0.75f, 0.25f)}) {
    // The coordinates multiply the matrix from the left as a row, so rows 0 and 1 scale them and
    // row 2 adds the offset.
    const float tu = u * m.m[0][0] + v * m.m[1][0] + m.m[2][0];
    const float tv = u * m.m[0][1] + v * m.m[1][1] + m.m[2][1];
    EXPECT_FLOAT_EQ(tu, 0.5f + 2.0f * (u - 0.5f));
    EXPECT_FLOAT_EQ(tv, 0.5f + 2.0f * (v - 0.5f));
  }
}

// The same limit has to hold for sub-materials and for maps, which nest through different blocks.
TEST(ImporterAse, DeepNestingEndsWithOneError) {
  for (const char* kind : {"material", "map"}) {
    std::string nested;
    // Built from the inside out: each pass wraps the text so far, so the block added last is the
    // outermost of 300.
    for (int i = 0; i < 300; ++i) {
      // Every material level needs its own *NUMSUBMTLS 1, or sub-material 0 would be refused by
      // number and the reader would never get deep enough.
      nested = std::string(kind) == "material" ? "*NUMSUBMTLS 1\n*SUBMATERIAL 0 {\n" + nested + "}\n"
                                               : Map("MAP_GENERIC", nested);
    }
    // A generic map counts only inside another map, so the chain needs a map that the material
    // itself reads around it.
    if (std::string(kind) == "map") nested = Map("MAP_DIFFUSE", nested);
    // Faces of an id that picks no sub-material show the outer material.
    material_case_t c = WithMaterial(nested + "*MATERIAL_AMBIENT 0 0 1\n",
                                     "*MESH_FACE 0: A: 0 B: 1 C: 2 "
                                     "*MESH_SMOOTHING 0 *MESH_MTLID 9\n");
    ASSERT_TRUE(c.surface) << kind;
    // One error for the whole chain, not one for each level beyond the limit; the next line rules
    // out file errors of other causes.
    EXPECT_EQ(CountCause(c.in.logs.errors, 12), 1) << kind;
    EXPECT_EQ(Count(c.in.logs.errors, "file_error_c"), 1) << kind;
    // The outer material read on past the skipped depth.
    EXPECT_EQ(c.surface->ambient, vector3_c(0, 0, 1)) << kind;
  }
}

TEST(ImporterAse, CountsReserveOnlyWhatTheFileHolds) {
  // Memory for 2000000000 vertices of three floats would be 24 GB, so taking the count at its word
  // would fail. The count stands after the lists already read, and the square must still come out
  // as an object.
  for (const char* count : {"*MESH_NUMVERTEX", "*MESH_NUMFACES", "*MESH_NUMTVERTEX", "*MESH_NUMCVERTEX"}) {
    ase_import_t in = ImportText(k_head + GeomObject(Mesh(k_two_faces, std::string(count) + " 2000000000\n")));
    EXPECT_EQ(in.scene->GetObjectCount(), 1u) << count;
  }
  // A negative count is not logged and passed over like a bad face number. It leaves Load as a
  // std::length_error.
  const std::string text = k_head + GeomObject("*MESH {\n*MESH_NUMVERTEX -5\n}\n");
  std::string message;
  // ImportText can't be used, as the exception has to be caught inside the logged call. The
  // message is declared outside so that it can be checked after the capture ends.
  captured_logs_t logs = Logged([&] {
    const std::string path = test_support::ScratchDir() + "/negative.ase";
    test_support::WriteText(path, text);
    ifs_file_c file(path.c_str());
    try {
      std::unique_ptr<scene_c> scene(scene_c::Load(file, nullptr));
    } catch (const std::length_error& _error) {
      message = _error.what();
    }
  });
  // The message must name the file, the keyword and the value as written. The match starts at the
  // file name, so the folder in front of it doesn't matter.
  EXPECT_NE(message.find("negative.ase] *MESH_NUMVERTEX -5"), std::string::npos) << message;
}

TEST(ImporterAse, SceneSettings) {
  // Three of the cases give no map, but only a named class that isn't supported is worth a
  // warning. An amount of 0 and a missing class are passed over in silence.
  const struct {
    const char* label;
    std::string envmap;
    bool map;
    const char* warnings;
  } cases[] = {
      {"bitmap", Map("SCENE_ENVMAP", BitmapBody("sky.png")), true, ""},
      {"bitmap of amount 0", Map("SCENE_ENVMAP", BitmapBody("sky.png") + "*MAP_AMOUNT 0\n"), false, ""},
      {"other class", Map("SCENE_ENVMAP", "*MAP_CLASS \"Gradient\"\n"), false,
       "Unsupported map type - environment map ignored\n"},
      {"no class", Map("SCENE_ENVMAP", "*BITMAP \"sky.png\"\n"), false, ""},
  };
  for (const auto& c : cases) {
    ase_import_t in = ImportText(k_head + "*SCENE {\n" + c.envmap + "}\n");
    EXPECT_EQ(in.scene->GetGlobalReflectionMap() != nullptr, c.map) << c.label;
    EXPECT_EQ(in.Warnings(), c.warnings) << c.label;
  }

  // With two *SCENE blocks the later values win. The ambient colour stands in the second block
  // alone.
  ase_import_t two =
      ImportText(k_head +
                 "*SCENE {\n*SCENE_FILENAME \"C:\\max\\first.max\"\n*SCENE_BACKGROUND_STATIC 1 0 0\n}\n"
                 "*SCENE {\n*SCENE_FILENAME \"second.v2.max\"\n*SCENE_BACKGROUND_STATIC 0 1 0\n"
                 "*SCENE_AMBIENT_STATIC 0.1 0.2 0.3\n}\n");
  // The name is the base name of the file's scene name, so only the last extension goes:
  // "second.v2.max" keeps its ".v2".
  EXPECT_EQ(two.scene->GetName(), "second.v2");
  EXPECT_EQ(two.scene->GetBackgroundColor(), vector3_c(0, 1, 0));
  EXPECT_EQ(two.scene->GetAmbientColor(), vector3_c(0.1f, 0.2f, 0.3f));
}

TEST(ImporterAse, Cameras) {
  // The file's angle is multiplied by 0.75 on import, so 1.0 gives 0.75, and 0.7854 is taken when
  // the file states none. A node block counts only if it has the camera's own name: "Cam.Target"
  // comes later but must not move the camera to (9, 9, 9). The position (1, 2, 3) becomes (1, 3,
  // 2), as y and z change places. Type names match in any case, and a missing type warns but still
  // gives a camera.
  const struct {
    const char* label;
    std::string block;
    float field_of_view;
    vector3_c position;
    const char* warnings;
  } cases[] = {
      {"defaults", "*CAMERA_TYPE Target\n", 0.7854f * 0.75f, vector3_c(), ""},
      {"field of view", "*CAMERA_TYPE Target\n*CAMERA_SETTINGS {\n*CAMERA_FOV 1.0\n}\n", 0.75f, vector3_c(), ""},
      {"target node",
       "*CAMERA_TYPE Target\n*NODE_TM {\n*NODE_NAME \"Cam\"\n*TM_POS 1 2 3\n}\n"
       "*NODE_TM {\n*NODE_NAME \"Cam.Target\"\n*TM_POS 9 9 9\n}\n",
       0.7854f * 0.75f, vector3_c(1, 3, 2), ""},
      {"free in lower case", "*CAMERA_TYPE free\n", 0.7854f * 0.75f, vector3_c(), ""},
      {"no type", "", 0.7854f * 0.75f, vector3_c(), "Unsupported camera type\n"},
  };
  for (const auto& c : cases) {
    ase_import_t in = ImportText(k_head + "*CAMERAOBJECT {\n*NODE_NAME \"Cam\"\n" + c.block + "}\n");
    ASSERT_EQ(in.scene->GetCameraCount(), 1u) << c.label;
    const camera_c* camera = in.scene->GetCamera(0);
    EXPECT_EQ(camera->GetName(), "Cam");
    EXPECT_NEAR(camera->GetFieldOfView(), c.field_of_view, 1e-5f) << c.label;
    EXPECT_EQ(camera->GetPosition(), c.position) << c.label;
    EXPECT_EQ(in.Warnings(), c.warnings) << c.label;
  }
  // A camera block that ends at once still gives a camera.
  ase_import_t cut = ImportText(k_head + "*CAMERAOBJECT *LIGHTOBJECT {\n}\n");
  EXPECT_EQ(cut.scene->GetCameraCount(), 1u);
}

TEST(ImporterAse, Lights) {
  // The expected cone angles come from a second light set through the same call, so the test does
  // not depend on how SetConeAngles stores or adjusts them. Here the hotspot of 60 degrees is
  // wider than the falloff of 30.
  light_c cone("reference");
  // The factor is pi / 180. The product is formed in double and rounded to float once, since the
  // angles are compared for exact equality below.
  cone.SetConeAngles(float(60 * 0.017453292519943295), float(30 * 0.017453292519943295));
  // A light that is switched off stays in the scene with intensity 0. "Target" is a spot light,
  // while "Free" is not supported and becomes a distant light with a warning. Shadows need a
  // *LIGHT_SHADOWS line with something other than "off"; leaving the line out means none.
  const struct {
    const char* label;
    std::string block;
    uint32_t type;
    float intensity;
    bool shadows;
    const char* warnings;
  } cases[] = {
      {"omni switched off", "*LIGHT_TYPE Omni\n*LIGHT_USELIGHT 0\n", k_light_point, 0.0f, false, ""},
      {"target spot", "*LIGHT_TYPE Target\n*LIGHT_SETTINGS {\n*LIGHT_INTENS 0.5\n}\n", k_light_spot, 0.5f, false, ""},
      {"free spot", "*LIGHT_TYPE Free\n", k_light_distant, 1.0f, false, "Unsupported light type\n"},
      {"directional", "*LIGHT_TYPE directional\n*LIGHT_SHADOWS Mapped\n", k_light_distant, 1.0f, true, ""},
      {"shadows off", "*LIGHT_TYPE Omni\n*LIGHT_SHADOWS off\n", k_light_point, 1.0f, false, ""},
  };
  for (const auto& c : cases) {
    ase_import_t in = ImportText(k_head + "*LIGHTOBJECT {\n*NODE_NAME \"Lamp\"\n" + c.block + "}\n");
    ASSERT_EQ(in.scene->GetLightCount(), 1u) << c.label;
    const light_c* light = in.scene->GetLight(0);
    EXPECT_EQ(light->GetType(), c.type) << c.label;
    EXPECT_FLOAT_EQ(light->GetIntensity(), c.intensity) << c.label;
    EXPECT_EQ(light->GetFlags(k_light_shadows) != 0, c.shadows) << c.label;
    EXPECT_EQ(in.Warnings(), c.warnings) << c.label;
  }

  // The position is in the light's node block and the rest in its settings block, so both have to
  // reach the same light. As with cameras, y and z change places.
  ase_import_t spot =
      ImportText(k_head +
                 "*LIGHTOBJECT {\n*LIGHT_TYPE Target\n*NODE_TM {\n*TM_POS 1 2 3\n}\n"
                 "*LIGHT_SETTINGS {\n*LIGHT_COLOR 1 0.5 0\n*LIGHT_HOTSPOT 60\n*LIGHT_FALLOFF 30\n}\n}\n");
  const light_c* light = spot.scene->GetLight(0);
  EXPECT_EQ(light->GetBaseColor(), vector3_c(1, 0.5f, 0));
  EXPECT_EQ(light->GetPosition(), vector3_c(1, 3, 2));
  EXPECT_EQ(light->GetInnerConeAngle(), cone.GetInnerConeAngle());
  EXPECT_EQ(light->GetOuterConeAngle(), cone.GetOuterConeAngle());
}

// Normals as the faces are scanned for every corner, against the vertex-to-faces table, on a mesh with shared
// vertices, several groups, a flat sub-material and normals from the file under a node matrix.
TEST(ImporterAse, CornerNormalsMatchTheScan) {
  // A fixed seed, so that a failure comes back with the same mesh on the next run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<vector3_c> vertices(40);
  for (vector3_c& v : vertices) v = vector3_c(coordinate(random), coordinate(random), coordinate(random));
  // The outer material smooths, and its one sub-material, at index 0, has no flag set and is
  // therefore flat.
  material_ase_c material(nullptr);
  material.SetFlags(k_material_smoothing);
  material.sub_materials.push_back(std::make_shared<material_ase_c>(nullptr));
  // 300 faces have 900 corners on 40 vertices, about 22 to a vertex, so most sums run over several
  // faces.
  std::vector<face_ase_t> faces(300);
  for (face_ase_t& face : faces) {
    // The three indices are drawn independently and may repeat within a face. Such a face has no
    // area, and both computations have to treat it alike.
    for (uint32_t& index : face.vertices) index = random() % vertices.size();
    // Groups run from 0 to 3, where 0 means no smoothing. Ids run from 0 to 2, of which only 0
    // finds a sub-material.
    face.smoothing_group = int32_t(random() % 4);
    face.material_id = int32_t(random() % 3);
    // About one face in ten brings a file normal for its middle corner. Its length of 2 shows
    // whether the result is normalised; corners left at zero count as not given.
    if (random() % 10 == 0) face.corner_normals[1] = vector3_c(0, 0, 2);
  }
  matrix4x3_c node;
  node.SetIdentity();
  // A stretch along x and a shear from y into z. With such a matrix the inverse transpose differs
  // from the matrix itself, so using the wrong one shows.
  node.m[0][0] = 2.0f;
  node.m[1][2] = 0.5f;

  // Copied before the call, because ComputeNormalsAse writes its normals into the faces it is
  // given.
  std::vector<face_ase_t> scanned = faces;
  ComputeNormalsAse(vertices, faces, &material, &node);

  // Only the upper three rows take part: normals are directions and must not pick up the node's
  // translation.
  matrix3x3_c n;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) n.m[r][c] = node.m[r][c];
  }
  n.Invert();
  n.Transpose();
  // All face normals have to be there before the next loop, since a corner may add up faces that
  // come later in the list.
  for (face_ase_t& face : scanned) {
    const vector3_c& p0 = vertices[face.vertices[0]];
    face.normal.Cross(vertices[face.vertices[1]] - p0, vertices[face.vertices[2]] - p0);
    // Normalised before the summing, so that a large face weighs no more than a small one.
    face.normal.Normalize();
  }
  for (face_ase_t& face : scanned) {
    // Id 0 picks the flat sub-material; the other ids fall back on the smoothing material.
    const bool smooth = face.material_id != 0 && face.smoothing_group != 0;
    for (int k = 0; k < 3; ++k) {
      vector3_c& normal = face.corner_normals[k];
      // A normal from the file takes precedence over smoothing, even in a flat sub-material, and
      // is the only kind brought through the node matrix.
      if (normal != vector3_c(0, 0, 0)) {
        normal = (normal * n).Normalized();
      } else if (smooth) {
        vector3_c sum(0, 0, 0);
        for (const face_ase_t& other : scanned) {
          // Only the group decides. A face with the flat sub-material still adds to the corners of
          // smooth faces in its group.
          if (other.smoothing_group != face.smoothing_group) continue;
          // There is no early exit, so a face that names the vertex twice is added twice. The
          // vertex-to-faces table must repeat it in the same way.
          for (uint32_t index : other.vertices) {
            if (index == face.vertices[k]) sum += other.normal;
          }
        }
        normal = sum.Normalized();
      } else {
        normal = face.normal;
      }
    }
  }
  for (size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const vector3_c& a = faces[f].corner_normals[k];
      const vector3_c& b = scanned[f].corner_normals[k];
      // Compared without a tolerance. Float sums depend on their order, so the table has to
      // deliver the faces of a vertex in face order, as the scan does.
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << f << "," << k;
    }
  }
}

}  // namespace importer_ase_test
