// The 3D Studio importer: the chunk tree under a 0x4D4D main chunk becomes geometry objects, lights, cameras and
// materials of a scene. Bad content never throws: each problem is one file_error_c line on the error log, the
// damaged item is skipped and what was read stays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/directory_cache.h"
#include "core/string.h"
#include "core/vector.h"

class camera_c;
class geom_object_c;
class ifs_file_c;
class light_c;
class map_c;
class material_c;
class renderer_c;
class scene_c;
struct face_3ds_t;

// At least 6 bytes left and a little-endian 0x4D4D at the read position; nothing is consumed.
bool Is3dsFile(const ifs_file_c& _file);

// Sets a map's texture transform from 3D Studio's scale, offset and angle (radians); an identity mapping leaves
// the map without one. Nothing for no map.
void SetMapTransform(map_c* _map, const vector2_c& _scale, const vector2_c& _offset, float _angle);

class importer_3ds_c {
 public:
  // The file must outlive the importer. While it lives, relative names resolve in the file's folder.
  explicit importer_3ds_c(const ifs_file_c& _file);
  importer_3ds_c(const importer_3ds_c&) = delete;
  importer_3ds_c& operator=(const importer_3ds_c&) = delete;
  ~importer_3ds_c();

  // Empties the scene and fills it from the first main chunk; the walk consumes the importer's data.
  void Load(scene_c& _scene, renderer_c* _renderer);

 private:
  struct mesh_3ds_t;

  // The next chunk of a walk: its id, payload and payload length, with the cursor moved past it. No payload
  // (null) at the end of the walk, silently when fewer than 6 bytes remain, logged when the length does not fit.
  uint16_t ReadChunk(const uint8_t** _data, uint32_t* _size, const uint8_t** _cursor, uint32_t* _remaining) const;
  // Calls _visit(id, payload, length) for each chunk of a payload until it returns false or the chunks end.
  template <class F>
  void ForEachChunk(const uint8_t* _data, uint32_t _size, F _visit) const {
    const uint8_t* payload;
    uint32_t length;
    for (;;) {
      const uint16_t id = ReadChunk(&payload, &length, &_data, &_size);
      if (!payload || !_visit(id, payload, length)) return;
    }
  }
  // True when the payload holds _needed bytes; otherwise logged.
  bool Holds(uint32_t _size, uint64_t _needed) const;
  uint16_t ReadU16(const uint8_t* _data, uint32_t _size) const;
  int16_t ReadS16(const uint8_t* _data, uint32_t _size) const;
  float ReadFloat(const uint8_t* _data, uint32_t _size) const;
  uint32_t ReadRgb24(const uint8_t* _data, uint32_t _size) const;
  vector3_c ReadVector(const uint8_t* _data, uint32_t _size) const;
  vector3_c ReadColorChunk(const uint8_t* _data, uint32_t _size) const;
  int16_t ReadPercentChunk(const uint8_t* _data, uint32_t _size) const;
  // The zero-terminated text at the start of the payload and its length with the zero; null (logged) when the
  // zero is not inside the payload.
  const char* ReadName(const uint8_t* _data, uint32_t _size, uint32_t* _length) const;

  void ReadMain(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size);
  void ReadEditor(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size);
  void ReadNamedObject(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size);
  // True when the mesh had points and faces and was built into the object.
  bool ReadMesh(geom_object_c& _object, renderer_c* _renderer, const uint8_t* _data, uint32_t _size);
  void ReadPoints(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const;
  void ReadFaces(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const;
  void ReadFaceMaterial(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const;
  void ReadTexCoords(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const;
  void BuildMesh(geom_object_c& _object, renderer_c* _renderer, mesh_3ds_t& _mesh) const;
  void ReadLight(light_c& _light, const uint8_t* _data, uint32_t _size) const;
  void ReadSpot(light_c& _light, const uint8_t* _data, uint32_t _size) const;
  void ReadCamera(camera_c& _camera, const uint8_t* _data, uint32_t _size) const;

  void ReadMaterial(renderer_c* _renderer, const uint8_t* _data, uint32_t _size);
  // One map chunk; each output may be null. The file name points into the file's bytes; none at 0 percent.
  const char* ReadMap(float* _amount, vector2_c* _scale, vector2_c* _offset, float* _angle, bool _is_bump,
                      const uint8_t* _data, uint32_t _size) const;
  void AssignDefaultMaterial(renderer_c* _renderer, std::vector<face_3ds_t>& _faces);
  material_c* FindMaterial(const char* _name) const;

  void LogError(int _cause) const;

  const uint8_t* data;
  uint32_t size;
  string_c file_name;
  directory_cache_c directory;
  std::vector<std::unique_ptr<material_c>> materials;
  // The materials by name in lower case, as names are matched without regard to case.
  std::unordered_map<std::string, material_c*> materials_by_name_;
};
