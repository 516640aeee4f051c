// The ASCII export importer's token reader, its top level and its geometry objects.
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_ase_local.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "image/color.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/import/import_path.h"
#include "z3k/import/smoothing_sums.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

// Reads an ASCII scene export word by word and builds scene objects from it. Load walks the
// top-level words and hands known blocks to their readers; ReadGeomObject gathers vertices, faces
// and normals in local lists, and BuildMeshes turns them into one mesh with a part per used
// material. The readers share cursor_, stream_good_ and at_end_, so calls must follow the order of
// the words in the file. Lists must precede what refers to them: materials before objects,
// vertices before faces, faces before texture faces and normals.
constexpr char k_signature[] = "*3DSMAX_ASCIIEXPORT\t200";
constexpr uint32_t k_signature_length = sizeof(k_signature) - 1;
// The shortest line of a list entry: its keyword ("*MESH_FACE" and longer), a blank and a number.
constexpr size_t k_min_entry_bytes = 12;

// The blanks of the stream's word extraction in the classic locale.
bool IsBlank(int _c) { return _c == ' ' || (_c >= '\t' && _c <= '\r'); }

// Unsigned, so that a negative number is out of range too.
bool Below(int32_t _index, size_t _count) { return uint32_t(_index) < _count; }

// The list must not be empty; with three entries, index 7 gives entry 0.
template <class T>
const T& EntryOrFirst(const std::vector<T>& _list, uint32_t _index) {
  return _list[_index < _list.size() ? _index : 0];
}

}  // namespace

bool IsAseFile(const ifs_file_c& _file) {
  const uint8_t* head = _file.Peek(k_signature_length);
  return head && std::memcmp(head, k_signature, k_signature_length) == 0;
}

// cursor_ and end_ point into the text that stream hands out, so that text must stay in place
// while words are read.
importer_ase_c::importer_ase_c(const ifs_file_c& _file)
    : stream(_file), file_name(_file.GetName()), directory(_file.GetName()) {
  const std::string_view text = stream.Unread();
  cursor_ = text.data();
  end_ = cursor_ + text.size();
}

importer_ase_c::~importer_ase_c() = default;

void importer_ase_c::Warn(const char* _text) const { std::printf("[%s] %s\n", file_name.GetData(), _text); }

void importer_ase_c::LogError(int _cause) { std::cerr << file_error_c(file_name.GetData(), _cause); }

// The stream's word extraction: blanks skipped, then characters up to the next blank, which stays unread. As for
// the stream, a word that ends the input leaves it no longer good, and the word counts as not read.
bool importer_ase_c::NextWord(std::string_view* _word) {
  *_word = std::string_view();
  if (!stream_good_) return false;
  const char* p = cursor_;
  while (p != end_ && IsBlank(*p)) ++p;
  const char* start = p;
  while (p != end_ && !IsBlank(*p)) ++p;
  cursor_ = p;
  if (p == end_) {
    stream_good_ = false;
    return false;
  }
  *_word = std::string_view(start, size_t(p - start));
  return true;
}

// Past the end it returns empty words, which ReadInt and ReadFloat convert to 0, so callers need
// no check after each number. at_end_ also records that the error has been logged, which keeps it
// to one message.
std::string_view importer_ase_c::ReadToken() {
  std::string_view word;
  if (!at_end_ && NextWord(&word)) return word;
  if (!at_end_) LogError(file_error_c::unexpected_end);
  at_end_ = true;
  return std::string_view();
}

// atoi's conversion; what the quick parse does not take whole (a sign "+", an out-of-range number, which wraps as
// the C library's atoi does) goes to the C library.
int32_t importer_ase_c::ReadInt() {
  const std::string_view token = ReadToken();
  int32_t value = 0;
  // Characters after the number are ignored, as by atoi: "3,5" gives 3.
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc()) return value;
  return static_cast<int32_t>(std::strtol(std::string(token).c_str(), nullptr, 10));
}

// atof's conversion in the classic locale, read as a double first so that the rounding is the same.
float importer_ase_c::ReadFloat() {
  const std::string_view token = ReadToken();
  double value = 0.0;
  const char* first = token.data();
  const char* last = first + token.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // Hexadecimal numbers and a leading "+" are atof's alone.
  const bool whole = error == std::errc() && end != first && (end == last || (*end != 'x' && *end != 'X'));
  return static_cast<float>(whole ? value : std::atof(std::string(token).c_str()));
}

vector3_c importer_ase_c::ReadVector() {
  // Three statements, because C++ leaves the order in which arguments are evaluated open, and each
  // call takes the next word.
  const float a = ReadFloat();
  const float b = ReadFloat();
  const float c = ReadFloat();
  return vector3_c(a, b, c);
}

// Exchanges y and z: (1, 2, 3) becomes (1, 3, 2). This mirrors space, which is why the face
// readers also reverse the corner order.
vector3_c importer_ase_c::ReadSwappedVector() {
  const vector3_c v = ReadVector();
  return vector3_c(v.x, v.z, v.y);
}

// Flips v, so 0.25 becomes 0.75. The third number is read and dropped, leaving the cursor after
// the whole entry.
vector2_c importer_ase_c::ReadTexCoord() {
  const vector3_c v = ReadVector();
  return vector2_c(v.x, 1.0f - v.y);
}

// Takes blanks too, unlike NextWord, which lets quoted names contain them. At the end it returns
// 0, so callers tell by at_end_, and it clears stream_good_ to stop the word reader as well.
char importer_ase_c::ReadChar() {
  if (!at_end_ && cursor_ != end_) return *cursor_++;
  if (!at_end_) LogError(file_error_c::unexpected_end);
  at_end_ = true;
  stream_good_ = false;
  return 0;
}

// Returns a reference to quoted_, which the next call overwrites, so callers copy the text first.
// Anything before the opening quote is skipped.
const std::string& importer_ase_c::ReadQuotedString() {
  quoted_.clear();
  for (char c = ReadChar(); c != '"'; c = ReadChar()) {
    if (at_end_) return quoted_;
  }
  const char* start = cursor_;
  for (char c = ReadChar(); c != '"'; c = ReadChar()) {
    if (at_end_) break;
  }
  // The closing quote is not stored; when the input ended before it, what came is kept.
  quoted_.assign(start, size_t(cursor_ - start) - (at_end_ ? 0 : 1));
  return quoted_;
}

// Reserves for the count that the file states, but for no more entries than the remaining text can
// hold: with 1200 bytes left at most 101, so a huge count cannot claim memory by itself. The count
// adds no entries; those come from the list blocks.
template <class T>
void importer_ase_c::Reserve(std::vector<T>& _list, const char* _keyword) {
  const int32_t count = ReadInt();
  if (count < 0) {
    throw std::length_error(std::string("[") + file_name.GetData() + "] " + _keyword + " " + std::to_string(count) +
                            ": the count cannot be reserved");
  }
  const size_t left = static_cast<size_t>(end_ - cursor_);
  _list.reserve(std::min<size_t>(size_t(count), left / k_min_entry_bytes + 1));
}

int32_t importer_ase_c::Load(scene_c* _scene, renderer_c* _renderer) {
  _scene->SetName(GetBaseName(file_name.GetData()));
  while (_scene->GetCameraCount()) delete _scene->GetCamera(0);
  while (_scene->GetLightCount()) delete _scene->GetLight(0);
  while (_scene->GetObjectCount()) delete _scene->GetObject(0);

  // Counts the braces of blocks that no reader takes, so that keywords nested in them are not
  // mistaken for top-level ones.
  int depth = 0;
  // NextWord rather than ReadToken: running out of words is the normal end here and must not be
  // logged.
  for (std::string_view word; NextWord(&word);) {
    if (word == "{") {
      ++depth;
    } else if (word == "}") {
      --depth;
    } else if (depth == 0) {
      if (word == "*SCENE") {
        ReadScene(_scene);
      } else if (word == "*MATERIAL_LIST") {
        ReadMaterialList(_renderer);
      } else if (word == "*GEOMOBJECT") {
        ReadGeomObject(_scene, _renderer);
      } else if (word == "*CAMERAOBJECT") {
        ReadCamera(_scene);
      } else if (word == "*LIGHTOBJECT") {
        ReadLight(_scene);
      }
    }
  }
  return 0;
}

// Builds only after the whole block has been read, so the material reference and the transform may
// come after the mesh. An object left without vertices or faces is not added to the scene.
void importer_ase_c::ReadGeomObject(scene_c* _scene, renderer_c* _renderer) {
  string_c name;
  node_ase_t node;
  const float grey = 178.0f / 255.0f;
  vector3_c wireframe(grey, grey, grey);
  // -1 means no reference: the fallback is then used without a warning, whereas a number beyond
  // the list warns first.
  int32_t material_ref = -1;
  std::vector<vector3_c> vertices, color_vertices;
  std::vector<vector2_c> tex_vertices;
  std::vector<face_ase_t> faces;

  ReadBlock([&](std::string_view _token) {
    if (_token == "*NODE_NAME") {
      name = ReadQuotedString().c_str();
    } else if (_token == "*NODE_TM") {
      ReadNodeTransform(node);
    } else if (_token == "*MESH") {
      ReadMesh(vertices, tex_vertices, color_vertices, faces);
    } else if (_token == "*WIREFRAME_COLOR") {
      wireframe = ReadVector();
    } else if (_token == "*MATERIAL_REF") {
      material_ref = ReadInt();
    }
  });

  // A later vertex list may be shorter than the one its faces were checked against.
  const size_t vertex_count = vertices.size();
  // The texture and colour indices need no such check, as BuildMeshes falls back to the first
  // entry for them.
  const auto missing = std::remove_if(faces.begin(), faces.end(), [&](const face_ase_t& _face) {
    return _face.vertices[0] >= vertex_count || _face.vertices[1] >= vertex_count || _face.vertices[2] >= vertex_count;
  });
  if (missing != faces.end()) {
    Warn("Vertex number out of range - face ignored");
    faces.erase(missing, faces.end());
  }
  if (vertices.empty() || faces.empty()) return;

  std::unique_ptr<geom_object_c> object(new geom_object_c(name, _renderer));
  material_ase_c* material = nullptr;
  // Lives only for this call, which suffices because BuildMeshes copies the material for each
  // surface.
  std::unique_ptr<material_ase_c> fallback;
  if (material_ref >= 0 && Below(material_ref, materials.size())) {
    material = materials[material_ref].get();
  } else {
    if (material_ref >= 0) Warn("Material not found - assuming default");
    fallback.reset(new material_ase_c(_renderer));
    fallback->SetName("Default");
    fallback->ambient = fallback->diffusion = wireframe;
    fallback->SetFlags(fallback->GetFlags() | k_material_smoothing);
    material = fallback.get();
  }
  BuildMeshes(object.get(), vertices, tex_vertices, color_vertices, faces, material, &node.matrix, _renderer);
  _scene->AddObject(object.release());
}

// Rows 1 and 2 trade places, as do y and z within each row, which keeps the matrix in step with
// the swapped vertices. For an identity, file row 1 (0, 1, 0) becomes (0, 0, 1) and lands in row
// 2, so the result is again an identity.
void importer_ase_c::ReadNodeTransform(node_ase_t& _node) {
  const auto row = [&](int _row) {
    const vector3_c v = ReadSwappedVector();
    _node.matrix.m[_row][0] = v.x;
    _node.matrix.m[_row][1] = v.y;
    _node.matrix.m[_row][2] = v.z;
  };
  ReadBlock([&](std::string_view _token) {
    if (_token == "*NODE_NAME") {
      _node.name = ReadQuotedString().c_str();
    } else if (_token == "*TM_ROW0") {
      row(0);
    } else if (_token == "*TM_ROW1") {
      row(2);
    } else if (_token == "*TM_ROW2") {
      row(1);
    } else if (_token == "*TM_ROW3") {
      row(3);
    } else if (_token == "*TM_POS") {
      _node.position = ReadSwappedVector();
    } else if (_token == "*TM_ROTAXIS") {
      _node.rotation_axis = ReadSwappedVector();
    } else if (_token == "*TM_ROTANGLE") {
      _node.rotation_angle = ReadFloat();
    } else if (_token == "*TM_SCALE") {
      _node.scale = ReadSwappedVector();
    } else if (_token == "*TM_SCALEAXIS") {
      _node.scale_axis = ReadSwappedVector();
    } else if (_token == "*TM_SCALEAXISANG") {
      _node.scale_axis_angle = ReadFloat();
    }
  });
}

void importer_ase_c::ReadMesh(std::vector<vector3_c>& _vertices, std::vector<vector2_c>& _tex_vertices,
                              std::vector<vector3_c>& _color_vertices, std::vector<face_ase_t>& _faces) {
  ReadBlock([&](std::string_view _token) {
    if (_token == "*MESH_NUMVERTEX") {
      Reserve(_vertices, "*MESH_NUMVERTEX");
    } else if (_token == "*MESH_NUMFACES") {
      Reserve(_faces, "*MESH_NUMFACES");
    } else if (_token == "*MESH_VERTEX_LIST") {
      ReadVertexList(_vertices);
    } else if (_token == "*MESH_FACE_LIST") {
      // The vertices read so far set the limit, so a face list that comes before its vertex list
      // loses every face.
      ReadFaceList(_faces, static_cast<uint32_t>(_vertices.size()));
    } else if (_token == "*MESH_NUMTVERTEX") {
      Reserve(_tex_vertices, "*MESH_NUMTVERTEX");
    } else if (_token == "*MESH_TVERTLIST") {
      ReadTexVertexList(_tex_vertices);
    } else if (_token == "*MESH_NUMTVFACES") {
      if (ReadInt() != int32_t(_faces.size())) Warn("Invalid number of texture faces");
    } else if (_token == "*MESH_TFACELIST") {
      ReadTexFaceList(_faces, static_cast<uint32_t>(_tex_vertices.size()));
    } else if (_token == "*MESH_NUMCVERTEX") {
      Reserve(_color_vertices, "*MESH_NUMCVERTEX");
    } else if (_token == "*MESH_CVERTLIST") {
      ReadColorVertexList(_color_vertices);
    } else if (_token == "*MESH_NUMCVFACES") {
      if (ReadInt() != int32_t(_faces.size())) Warn("Invalid number of color faces");
    } else if (_token == "*MESH_CFACELIST") {
      ReadColorFaceList(_faces, static_cast<uint32_t>(_color_vertices.size()));
    } else if (_token == "*MESH_NORMALS") {
      ReadNormals(_faces);
    }
  });
}

// The lists start empty but keep the storage that their count reserved. Entry i is taken when i is the list's size.
template <class T, class R>
void importer_ase_c::ReadNumberedList(std::vector<T>& _list, const char* _keyword, R _read, const char* _warning) {
  _list.clear();
  ReadBlock([&](std::string_view _token) {
    if (_token != _keyword) return;
    // Numbers 0, 1, 3, 4 leave two entries, as neither 3 nor 4 equals the size 2. The values of a
    // refused entry are not read here and go by as words that match no keyword.
    if (ReadInt() == int32_t(_list.size())) {
      _list.push_back(_read());
    } else {
      Warn(_warning);
    }
  });
}

void importer_ase_c::ReadVertexList(std::vector<vector3_c>& _vertices) {
  ReadNumberedList(
      _vertices, "*MESH_VERTEX", [&] { return ReadSwappedVector(); }, "Invalid vertex number - vertex ignored");
}

void importer_ase_c::ReadTexVertexList(std::vector<vector2_c>& _tex_vertices) {
  ReadNumberedList(
      _tex_vertices, "*MESH_TVERT", [&] { return ReadTexCoord(); },
      "Invalid texture vertex number - texture vertex ignored");
}

void importer_ase_c::ReadColorVertexList(std::vector<vector3_c>& _color_vertices) {
  ReadNumberedList(
      _color_vertices, "*MESH_VERTCOL", [&] { return ReadVector(); },
      "Invalid color vertex number - color vertex ignored");
}

void importer_ase_c::ReadFaceList(std::vector<face_ase_t>& _faces, uint32_t _vertex_count) {
  _faces.clear();
  // Index of the face to which a following smoothing group or material id belongs; -1 after a
  // refused face, so that its values are read but not given to the face before it.
  int64_t last = -1;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*MESH_FACE") {
      // Skips the face number and the label before the first corner. The number is not checked: a
      // face's index is its order of arrival in _faces.
      ReadToken();
      ReadToken();
      const int32_t a = ReadInt();
      ReadToken();
      const int32_t b = ReadInt();
      ReadToken();
      const int32_t c = ReadInt();
      if (Below(a, _vertex_count) && Below(b, _vertex_count) && Below(c, _vertex_count)) {
        face_ase_t face;
        // The corners go in back to front because swapping y and z mirrors the mesh. The file's
        // (0,0,0), (1,0,0), (0,1,0), facing +z, become (0,0,0), (1,0,0), (0,0,1), and taken in
        // reverse these face +y, which is the swapped +z.
        face.vertices[0] = uint32_t(c);
        face.vertices[1] = uint32_t(b);
        face.vertices[2] = uint32_t(a);
        last = int64_t(_faces.size());
        _faces.push_back(face);
      } else {
        last = -1;
        Warn("Vertex number out of range - face ignored");
      }
    } else if (_token == "*MESH_SMOOTHING") {
      // Without a group the next keyword is consumed as one and reads as 0.
      const int32_t group = ReadInt();
      if (last >= 0) _faces[last].smoothing_group = group;
    } else if (_token == "*MESH_MTLID") {
      const int32_t id = ReadInt();
      if (last >= 0) _faces[last].material_id = id;
    }
  });
}

void importer_ase_c::ReadTexFaceList(std::vector<face_ase_t>& _faces, uint32_t _tex_vertex_count) {
  ReadCornerIndexList(_faces, _tex_vertex_count, "*MESH_TFACE", &face_ase_t::tex_vertices,
                      "Invalid texture face number - texture face ignored",
                      "Texture vertex number out of range - texture face ignored");
}

void importer_ase_c::ReadColorFaceList(std::vector<face_ase_t>& _faces, uint32_t _color_vertex_count) {
  ReadCornerIndexList(_faces, _color_vertex_count, "*MESH_CFACE", &face_ase_t::color_vertices,
                      "Invalid color face number - color face ignored",
                      "Color vertex number out of range - color face ignored");
}

void importer_ase_c::ReadCornerIndexList(std::vector<face_ase_t>& _faces, uint32_t _count, const char* _keyword,
                                         uint32_t (face_ase_t::*_indices)[3], const char* _bad_face,
                                         const char* _bad_index) {
  // The counter moves on every line, so that one bad line does not shift the ones after it.
  int64_t counter = -1;
  ReadBlock([&](std::string_view _token) {
    if (_token != _keyword) return;
    ++counter;
    const int32_t i = ReadInt();
    // With numbers 0, 5, 2 only the second line is refused, since counter is 2 when the third
    // arrives. The range test catches lines beyond the last face.
    if (i != counter || !Below(i, _faces.size())) {
      Warn(_bad_face);
      return;
    }
    const int32_t a = ReadInt();
    const int32_t b = ReadInt();
    const int32_t c = ReadInt();
    if (Below(a, _count) && Below(b, _count) && Below(c, _count)) {
      // _indices selects the texture or the colour array. The reversal matches ReadFaceList, so
      // slot k means the same corner in each array.
      uint32_t* corners = _faces[i].*_indices;
      corners[0] = uint32_t(c);
      corners[1] = uint32_t(b);
      corners[2] = uint32_t(a);
    } else {
      Warn(_bad_index);
    }
  });
}

void importer_ase_c::ReadNormals(std::vector<face_ase_t>& _faces) {
  int64_t counter = -1;
  int cursor = -1;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*MESH_FACENORMAL") {
      ++counter;
      const int32_t i = ReadInt();
      if (i == counter && Below(i, _faces.size())) {
        _faces[i].normal = ReadSwappedVector();
        // The file's first corner was stored in slot 2, so the corner normals fill slots 2, 1, 0.
        // After the third, cursor is -1 and further lines are passed over until the next face
        // normal.
        cursor = 2;
      } else {
        Warn("Invalid face number - face normal ignored");
        cursor = -1;
      }
    } else if (_token == "*MESH_VERTEXNORMAL" && cursor >= 0) {
      face_ase_t& face = _faces[counter];
      // The vertex number must match the corner expected next. On a mismatch cursor stays, so the
      // next line is tried against the same corner.
      if (uint32_t(ReadInt()) == face.vertices[cursor]) {
        face.corner_normals[cursor] = ReadSwappedVector();
        --cursor;
      } else {
        Warn("Invalid vertex number - vertex normal ignored");
      }
    }
  });
}

// Gives every corner a normal: the file's own if there is one, else the smoothing sum, else the
// face normal. The vertex indices must be in range, which ReadGeomObject ensures by removing
// faces, and _material must not be null.
void ComputeNormalsAse(const std::vector<vector3_c>& _vertices, std::vector<face_ase_t>& _faces,
                       const material_ase_c* _material, const matrix4x3_c* _node_matrix) {
  for (face_ase_t& face : _faces) {
    const vector3_c& p0 = _vertices[face.vertices[0]];
    // Computed from the corners in place of the file's face normals; SumSmoothingGroups below
    // reads the result, so this loop comes first.
    face.normal.Cross(_vertices[face.vertices[1]] - p0, _vertices[face.vertices[2]] - p0);
    face.normal.Normalize();
  }

  matrix3x3_c normal_matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) normal_matrix.m[r][c] = _node_matrix->m[r][c];
  }
  // The inverse transpose keeps normals perpendicular under uneven scaling: with x scaled by 2,
  // (1, 1, 0) becomes (0.5, 1, 0), about (0.447, 0.894, 0) once normalized.
  normal_matrix.Invert();
  normal_matrix.Transpose();

  const uint32_t face_count = static_cast<uint32_t>(_faces.size());
  std::vector<uint32_t> sum_of;
  std::vector<vector3_c> sums;
  SumSmoothingGroups(
      _vertices.size(), face_count, [&](uint32_t _f, uint32_t _k) { return _faces[_f].vertices[_k]; },
      [&](uint32_t _f) { return _faces[_f].smoothing_group; }, [&](uint32_t _f) { return _faces[_f].normal; }, sum_of,
      sums);

  const auto& subs = _material->sub_materials;
  for (uint32_t f = 0; f < face_count; ++f) {
    face_ase_t& face = _faces[f];
    // The same choice as the grouping in BuildMeshes: an id that names no sub-material, negative
    // ones included, falls to the object's material itself.
    const material_ase_c* deciding = Below(face.material_id, subs.size()) ? subs[face.material_id].get() : _material;
    const bool smooth = (deciding->GetFlags() & k_material_smoothing) && face.smoothing_group != 0;
    for (uint32_t k = 0; k < 3; ++k) {
      vector3_c& normal = face.corner_normals[k];
      if (std::fabs(normal.x) >= FLT_EPSILON || std::fabs(normal.y) >= FLT_EPSILON ||
          std::fabs(normal.z) >= FLT_EPSILON) {
        normal = normal * normal_matrix;
        normal.Normalize();
      } else {
        // sum_of has one entry per corner, three to a face, giving the position of its sum in
        // sums: corner 1 of face 2 looks at entry 7.
        normal = smooth ? sums[sum_of[3 * f + k]] : face.normal;
      }
    }
  }
}

void importer_ase_c::BuildMeshes(geom_object_c* _object, const std::vector<vector3_c>& _vertices,
                                 const std::vector<vector2_c>& _tex_vertices,
                                 const std::vector<vector3_c>& _color_vertices, std::vector<face_ase_t>& _faces,
                                 material_ase_c* _material, const matrix4x3_c* _node_matrix, renderer_c* _renderer) {
  const bool has_colors = !_color_vertices.empty();
  const bool has_uvs = !_tex_vertices.empty();
  string_c key = file_name;
  key += ':';
  key += _object->GetName();
  geometry_def_c geometry(key.GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, has_colors ? 1 : 0, has_uvs ? 1 : 0);

  // Runs over all faces before they are split, so smoothing carries across material borders and
  // the corner normals copied below are final.
  ComputeNormalsAse(_vertices, _faces, _material, _node_matrix);

  // Group 0 holds the faces whose id names no sub-material, group j + 1 those of sub-material j; each in face order.
  const auto& subs = _material->sub_materials;
  std::vector<std::vector<uint32_t>> groups(subs.size() + 1);
  for (uint32_t f = 0; f < _faces.size(); ++f) {
    const int32_t id = _faces[f].material_id;
    // With three sub-materials, id 2 goes to group 3, while 3 and -1 go to group 0.
    groups[Below(id, subs.size()) ? uint32_t(id) + 1 : 0].push_back(f);
  }

  std::vector<surface_c*> surfaces;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<uint32_t>& group = groups[g];
    // An empty group gets neither surface nor part, so the two stay in step: when only groups 1
    // and 3 have faces, they become surfaces and parts 0 and 1.
    if (group.empty()) continue;
    const material_c& source = g == 0 ? *_material : *subs[g - 1];
    // Each surface gets its own copy, since the fallback material ends with ReadGeomObject. The
    // reference type limits the copy to material_c, without the sub-materials.
    surfaces.push_back(_object->AddSurface(new material_c(source)));

    mesh_data_c* part = new mesh_data_c(k_triangle_list);
    // Faces share no corners here: each brings its own point, normal, colour and uv, and the same
    // position in all the arrays describes one corner.
    const size_t corner_count = 3 * group.size();
    part->points.reserve(corner_count);
    part->normals.reserve(corner_count);
    if (has_colors) part->colors[0].reserve(corner_count);
    if (has_uvs) part->uv_sets[0].reserve(corner_count);
    for (uint32_t f : group) {
      const face_ase_t& face = _faces[f];
      for (int k = 0; k < 3; ++k) {
        part->points.push_back(_vertices[face.vertices[k]]);
        part->normals.push_back(face.corner_normals[k]);
        // A shorter list that came later leaves an index beyond it; the first entry stands in.
        if (has_colors) {
          part->colors[0].push_back(ColorToBgra(EntryOrFirst(_color_vertices, face.color_vertices[k])).Value());
        }
        if (has_uvs) part->uv_sets[0].push_back(EntryOrFirst(_tex_vertices, face.tex_vertices[k]));
      }
    }
    part->BuildIndices();
    part->Stripify();
    geometry.parts.emplace_back(part);
  }

  mesh_c* mesh = _object->AddMesh(new mesh_c(_object->GetName().GetData(), geometry, _renderer, false, false));
  // Surface i belongs to part i, because both were appended in the same pass over the groups.
  for (size_t i = 0; i < surfaces.size(); ++i) mesh->SetSurface(static_cast<int>(i), surfaces[i]);
}
