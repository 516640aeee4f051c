// The 3DS-Max ASCII export importer: a tree of "*KEYWORD" tokens and brace blocks becomes geometry objects,
// materials, cameras, lights and scene settings. Bad content never throws (but for a count that cannot be
// reserved): each problem is one "[file] ..." warning on the engine log or one file_error_c line on the error log,
// the bad item is dropped and what was read stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/directory_cache.h"
#include "core/matrix.h"
#include "core/string.h"
#include "core/text_istream.h"
#include "core/vector.h"
#include "z3k/material.h"

class geom_object_c;
class ifs_file_c;
class map_c;
class renderer_c;
class scene_c;

// At least 23 bytes left and "*3DSMAX_ASCIIEXPORT\t200" at the read position; nothing is consumed.
bool IsAseFile(const ifs_file_c& _file);

// One texture map block while its material is read.
struct map_ase_t {
  string_c map_class;
  float amount = 1.0f;
  string_c bitmap;
  float u_offset = 0.0f;
  float v_offset = 0.0f;
  float u_tiling = 1.0f;
  float v_tiling = 1.0f;
  float angle = 0.0f;  // radians
  uint32_t filter = 1;
  std::vector<std::shared_ptr<map_ase_t>> sub_maps;
};

// A material of the file with its sub-materials, which may nest.
class material_ase_c : public material_c {
 public:
  explicit material_ase_c(renderer_c* _renderer) : material_c("(Unnamed)", _renderer) {}

  std::vector<std::shared_ptr<material_ase_c>> sub_materials;
};

// One "*NODE_TM" block, in engine axes (the file's second and third components and matrix rows exchanged).
struct node_ase_t {
  node_ase_t() { matrix.SetIdentity(); }

  string_c name;
  matrix4x3_c matrix;
  vector3_c position;
  float rotation_angle = 0.0f;
  vector3_c rotation_axis;
  vector3_c scale;
  float scale_axis_angle = 0.0f;
  vector3_c scale_axis;
};

// One triangle; the corners are the file's third, second and first.
struct face_ase_t {
  uint32_t vertices[3] = {0, 0, 0};
  uint32_t tex_vertices[3] = {0, 0, 0};
  uint32_t color_vertices[3] = {0, 0, 0};
  vector3_c normal;
  vector3_c corner_normals[3];  // zero: the file gave none
  int32_t material_id = 0;
  int32_t smoothing_group = 0;
};

// Sets a map's texture transform from a record's offsets, tilings and angle; no transform for an identity mapping.
// Nothing for a null map or record.
void SetUvwTransform(map_c* _map, const map_ase_t* _record);

// Face normals, then corner normals: a normal the file gave, brought through the inverse transpose of the node
// matrix; else, under a smoothing (sub-)material and a group other than 0, the normalised sum over the faces of the
// same group of their normals, once per corner on the same vertex, in face order; else the face normal. Every
// vertex index must lie below the vertex count.
void ComputeNormalsAse(const std::vector<vector3_c>& _vertices, std::vector<face_ase_t>& _faces,
                       const material_ase_c* _material, const matrix4x3_c* _node_matrix);

class importer_ase_c {
 public:
  // Nested sub-material and sub-map blocks deeper than this are skipped with one file error.
  static constexpr int k_max_nesting = 256;

  // The file must outlive the importer. While it lives, relative names resolve in the file's folder.
  explicit importer_ase_c(const ifs_file_c& _file);
  importer_ase_c(const importer_ase_c&) = delete;
  importer_ase_c& operator=(const importer_ase_c&) = delete;
  ~importer_ase_c();

  // Empties the scene and fills it from the file. Throws std::length_error for a negative list count.
  int32_t Load(scene_c* _scene, renderer_c* _renderer);

 private:
  // The token reader. Tokens are read whole, however long. At the end of input every reader ends; the first read
  // that finds nothing writes the import's one file error.
  // The next word, or none at the end of input; it stays valid while the importer lives.
  bool NextWord(std::string_view* _word);
  std::string_view ReadToken();
  int32_t ReadInt();
  float ReadFloat();
  vector3_c ReadVector();
  vector3_c ReadSwappedVector();
  vector2_c ReadTexCoord();
  char ReadChar();
  const std::string& ReadQuotedString();
  bool AtEnd() const { return at_end_; }

  // Walks one block: its "{" first, then calls _keyword(token) for each token at depth 1 and passes over deeper
  // ones, until its own "}". A token other than "{" first ends it at once.
  template <class F>
  void ReadBlock(F _keyword);

  void Warn(const char* _text) const;
  void LogError(int _cause);
  // Storage for a list from a file count, limited by what the rest of the input can hold.
  template <class T>
  void Reserve(std::vector<T>& _list, const char* _keyword);

  void ReadGeomObject(scene_c* _scene, renderer_c* _renderer);
  void ReadNodeTransform(node_ase_t& _node);
  void ReadMesh(std::vector<vector3_c>& _vertices, std::vector<vector2_c>& _tex_vertices,
                std::vector<vector3_c>& _color_vertices, std::vector<face_ase_t>& _faces);
  template <class T, class R>
  void ReadNumberedList(std::vector<T>& _list, const char* _keyword, R _read, const char* _warning);
  void ReadVertexList(std::vector<vector3_c>& _vertices);
  void ReadTexVertexList(std::vector<vector2_c>& _tex_vertices);
  void ReadColorVertexList(std::vector<vector3_c>& _color_vertices);
  void ReadFaceList(std::vector<face_ase_t>& _faces, uint32_t _vertex_count);
  void ReadTexFaceList(std::vector<face_ase_t>& _faces, uint32_t _tex_vertex_count);
  void ReadColorFaceList(std::vector<face_ase_t>& _faces, uint32_t _color_vertex_count);
  // The texture and colour face lists: line i gives face i three indices below _count.
  void ReadCornerIndexList(std::vector<face_ase_t>& _faces, uint32_t _count, const char* _keyword,
                           uint32_t (face_ase_t::*_indices)[3], const char* _bad_face, const char* _bad_index);
  void ReadNormals(std::vector<face_ase_t>& _faces);
  void BuildMeshes(geom_object_c* _object, const std::vector<vector3_c>& _vertices,
                   const std::vector<vector2_c>& _tex_vertices, const std::vector<vector3_c>& _color_vertices,
                   std::vector<face_ase_t>& _faces, material_ase_c* _material, const matrix4x3_c* _node_matrix,
                   renderer_c* _renderer);

  void ReadMaterialList(renderer_c* _renderer);
  void ReadMaterial(material_ase_c* _material, renderer_c* _renderer, int _depth);
  void ReadMap(map_ase_t& _map, int _depth);
  void AssignMap(const map_ase_t** _bitmap, const map_ase_t** _reflect, const map_ase_t** _vertex_color,
                 const map_ase_t** _multiply, const map_ase_t* _map) const;

  void ReadScene(scene_c* _scene);
  void ReadCamera(scene_c* _scene);
  void ReadCameraSettings(float& _field_of_view);
  void ReadLight(scene_c* _scene);
  void ReadLightSettings(vector3_c& _color, float& _intensity, float& _hotspot, float& _falloff);

  text_istream_c stream;
  string_c file_name;
  directory_cache_c directory;
  std::vector<std::shared_ptr<material_ase_c>> materials;
  // The stream's characters, scanned in place: the next one and the end.
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  bool stream_good_ = true;
  std::string quoted_;
  bool at_end_ = false;
};

template <class F>
void importer_ase_c::ReadBlock(F _keyword) {
  int depth = 0;
  for (;;) {
    const std::string_view token = ReadToken();
    if (at_end_) return;
    if (token.size() == 1 && token[0] == '{') {
      ++depth;
    } else if (token.size() == 1 && token[0] == '}') {
      if (--depth < 1) return;
    } else if (depth == 1) {
      _keyword(token);
    } else if (depth == 0) {
      return;
    }
  }
}
