/*
 * Walks a 3D Studio chunk tree in memory and turns it into scene items. Load() empties the scene
 * and passes the first main chunk down through ReadMain() and ReadEditor() to a reader for each
 * kind of item, which gets only its own payload and length. Materials collect in the importer and
 * are looked up by name while faces are read, so a material has to precede the meshes that use it.
 * A mesh is first gathered into plain lists, then checked, given default materials, given normals
 * and split by material, in that order.
 */
#include "z3k/import/importer_3ds.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "core/byte_order.h"
#include "core/euler.h"
#include "core/file_error.h"
#include "core/ifs_file.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_3ds_local.h"
#include "z3k/import/smoothing_sums.h"
#include "z3k/light.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

// A double, so that angle products are rounded to float once, at the cast.
constexpr double k_degrees_to_radians = 0.017453292519943295;

float FloatAt(const uint8_t* _p) {
  // Assembled from bytes and copied into the float, because values in a payload need not be
  // aligned.
  const uint32_t bits = GetLe32(_p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

vector3_c VectorAt(const uint8_t* _p) { return vector3_c(FloatAt(_p), FloatAt(_p + 4), FloatAt(_p + 8)); }

// File axes to engine axes: y and z change places.
vector3_c Swapped(const vector3_c& _v) { return vector3_c(_v.x, _v.z, _v.y); }

// Red is in the high byte and the factor is about 1/255: 0xFF8000 becomes roughly (1, 0.502, 0).
vector3_c ColorFromRgb24(uint32_t _rgb) {
  const float k = 0.003921569f;
  return vector3_c(float((_rgb >> 16) & 0xFF) * k, float((_rgb >> 8) & 0xFF) * k, float(_rgb & 0xFF) * k);
}

}  // namespace

// The raw lists of one mesh while its chunks are read. Faces refer to points by index, and uvs run
// parallel to points; an empty uvs means the mesh has no texture coordinates.
struct importer_3ds_c::mesh_3ds_t {
  std::vector<vector3_c> points;
  std::vector<face_3ds_t> faces;
  std::vector<vector2_c> uvs;
};

bool Is3dsFile(const ifs_file_c& _file) {
  if (_file.GetSize() - _file.GetPosition() < 6) return false;
  return GetLe16(_file.GetPointer()) == 0x4D4D;
}

importer_3ds_c::importer_3ds_c(const ifs_file_c& _file)
    : data(_file.GetPointer()),
      size(_file.GetSize() - _file.GetPosition()),
      file_name(_file.GetName()),
      directory(_file.GetName()) {}

// Defined here, where material_c is complete: the header only declares it, and the unique_ptrs in
// materials need the full type to delete it.
importer_3ds_c::~importer_3ds_c() = default;

void importer_3ds_c::LogError(int _cause) const { std::cerr << file_error_c(file_name.GetData(), _cause); }

uint16_t importer_3ds_c::ReadChunk(const uint8_t** _data, uint32_t* _size, const uint8_t** _cursor,
                                   uint32_t* _remaining) const {
  *_data = nullptr;
  *_size = 0;
  // Six bytes are a chunk's header: a 16-bit id and a 32-bit length that counts the header too. A
  // chunk of length 6 is therefore valid, with an empty but non-null payload.
  if (*_remaining < 6) return 0;
  const uint16_t id = GetLe16(*_cursor);
  const uint32_t length = GetLe32(*_cursor + 2);
  // The cursor stays where it is on a bad length. Without a trusted length there is no way to find
  // the next chunk, so the null payload ends the walk.
  if (length < 6 || length > *_remaining) {
    LogError(file_error_c::unexpected_end);
    return 0;
  }
  *_data = *_cursor + 6;
  *_size = length - 6;
  *_cursor += length;
  *_remaining -= length;
  // The id alone does not tell success from the end, as a chunk may carry id 0; callers test the
  // payload pointer.
  return id;
}

// The need is 64 bits wide, so that a count times a record size reaches the comparison without
// wrapping.
bool importer_3ds_c::Holds(uint32_t _size, uint64_t _needed) const {
  if (uint64_t(_size) >= _needed) return true;
  LogError(file_error_c::unexpected_end);
  return false;
}

uint16_t importer_3ds_c::ReadU16(const uint8_t* _data, uint32_t _size) const {
  return Holds(_size, 2) ? GetLe16(_data) : 0;
}

int16_t importer_3ds_c::ReadS16(const uint8_t* _data, uint32_t _size) const {
  return static_cast<int16_t>(ReadU16(_data, _size));
}

float importer_3ds_c::ReadFloat(const uint8_t* _data, uint32_t _size) const {
  return Holds(_size, 4) ? FloatAt(_data) : 0.0f;
}

uint32_t importer_3ds_c::ReadRgb24(const uint8_t* _data, uint32_t _size) const {
  return Holds(_size, 3) ? uint32_t(_data[0]) << 16 | uint32_t(_data[1]) << 8 | uint32_t(_data[2]) : 0;
}

vector3_c importer_3ds_c::ReadVector(const uint8_t* _data, uint32_t _size) const {
  return Holds(_size, 12) ? VectorAt(_data) : vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c importer_3ds_c::ReadColorChunk(const uint8_t* _data, uint32_t _size) const {
  vector3_c color(0.0f, 0.0f, 0.0f);
  // The 24-bit and float forms end the walk; their gamma-corrected variants may still be overridden.
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id == 0x10 || _id == 0x13) color = ReadVector(_payload, _length);
    if (_id == 0x11 || _id == 0x12) color = ColorFromRgb24(ReadRgb24(_payload, _length));
    // With 0x12 before 0x11, the 0x11 colour replaces the first one; with 0x11 first, the 0x12 is
    // not reached. A payload with no colour chunk gives black.
    return _id != 0x10 && _id != 0x11;
  });
  return color;
}

// The first 0x30 chunk decides; without one the result is 0.
int16_t importer_3ds_c::ReadPercentChunk(const uint8_t* _data, uint32_t _size) const {
  int16_t percent = 0;
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id != 0x30) return true;
    percent = ReadS16(_payload, _length);
    return false;
  });
  return percent;
}

const char* importer_3ds_c::ReadName(const uint8_t* _data, uint32_t _size, uint32_t* _length) const {
  // The search is bounded by the payload, so an unterminated name cannot run on into the next
  // chunk. The length counts the zero, which lets callers find the data after the name by adding
  // it.
  const void* zero = _size ? std::memchr(_data, 0, _size) : nullptr;
  if (!zero) {
    LogError(file_error_c::unexpected_end);
    return nullptr;
  }
  *_length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - _data) + 1;
  return reinterpret_cast<const char*>(_data);
}

// The scene is renamed and emptied before the first chunk is looked at, so a damaged file still
// leaves it empty. The loops take item 0 until the count is 0, which relies on a deleted item
// leaving the scene's list.
void importer_3ds_c::Load(scene_c& _scene, renderer_c* _renderer) {
  _scene.SetName(GetBaseName(file_name.GetData()));
  while (_scene.GetCameraCount()) delete _scene.GetCamera(0);
  while (_scene.GetLightCount()) delete _scene.GetLight(0);
  while (_scene.GetObjectCount()) delete _scene.GetObject(0);

  const uint8_t* payload;
  uint32_t length;
  for (;;) {
    // The members themselves serve as the cursor, so a second Load() would go on after the chunk
    // read here. Chunks ahead of the main one are skipped.
    const uint16_t id = ReadChunk(&payload, &length, &data, &size);
    if (!payload) return;
    if (id == 0x4D4D) {
      ReadMain(_scene, _renderer, payload, length);
      return;
    }
  }
}

void importer_3ds_c::ReadMain(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size) {
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    // A version other than 3 stops the walk, but editor data that came before it has already been
    // added. A file without this chunk is read as it is.
    if (_id == 0x0002 && ReadS16(_payload, _length) != 3) {
      LogError(file_error_c::unknown_format);
      return false;
    }
    if (_id == 0x3D3D) ReadEditor(_scene, _renderer, _payload, _length);
    return true;
  });
}

void importer_3ds_c::ReadEditor(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size) {
  vector3_c background(0.0f, 0.0f, 0.0f);
  bool use_background = false;
  bool version_known = true;
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    switch (_id) {
      case 0x3D3E:
        // Returning false here also keeps the background colour from being set after the walk.
        version_known = ReadS16(_payload, _length) == 3;
        if (!version_known) LogError(file_error_c::unknown_format);
        return version_known;
      case 0x2100:
        _scene.SetAmbientColor(ReadColorChunk(_payload, _length));
        break;
      case 0x1200:
        background = ReadColorChunk(_payload, _length);
        break;
      case 0x1201:
        use_background = true;
        break;
      case 0xAFFF:
        ReadMaterial(_renderer, _payload, _length);
        break;
      case 0x4000:
        ReadNamedObject(_scene, _renderer, _payload, _length);
        break;
      default:
        break;
    }
    return true;
  });
  // Set after the walk because the colour (0x1200) and the switch that turns it on (0x1201) may
  // come in either order.
  if (version_known && use_background) _scene.SetBackgroundColor(background);
}

void importer_3ds_c::ReadNamedObject(scene_c& _scene, renderer_c* _renderer, const uint8_t* _data, uint32_t _size) {
  uint32_t name_length = 0;
  const char* name = ReadName(_data, _size, &name_length);
  if (!name) return;
  // The first mesh with points and faces, light or camera is the object.
  ForEachChunk(_data + name_length, _size - name_length, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id == 0x4100) {
      // Held by a unique_ptr because ReadMesh() may turn the mesh down; the object is then deleted
      // and the walk goes on to the next chunk.
      std::unique_ptr<geom_object_c> object(new geom_object_c(name, _renderer));
      if (!ReadMesh(*object, _renderer, _payload, _length)) return true;
      _scene.AddObject(object.release());
    } else if (_id == 0x4600) {
      light_c* light = new light_c(name);
      ReadLight(*light, _payload, _length);
      _scene.AddLight(light);
    } else if (_id == 0x4700) {
      camera_c* camera = new camera_c(name);
      ReadCamera(*camera, _payload, _length);
      _scene.AddCamera(camera);
    } else {
      return true;
    }
    return false;
  });
}

bool importer_3ds_c::ReadMesh(geom_object_c& _object, renderer_c* _renderer, const uint8_t* _data, uint32_t _size) {
  mesh_3ds_t mesh;
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id == 0x4110) ReadPoints(mesh, _payload, _length);
    if (_id == 0x4120) ReadFaces(mesh, _payload, _length);
    if (_id == 0x4140) ReadTexCoords(mesh, _payload, _length);
    return true;
  });
  // Tested after the walk, as the chunks may come in any order and a later one of the same kind
  // replaces the earlier list.
  if (mesh.points.empty() || mesh.faces.empty()) return false;

  // A face that names a missing point is dropped whole: no point is read for it.
  const size_t point_count = mesh.points.size();
  // Done only now because the material and smoothing chunks address faces by their place in the
  // file. Those values are stored in the faces by this point and move with them.
  const auto invalid = std::remove_if(mesh.faces.begin(), mesh.faces.end(), [&](const face_3ds_t& _face) {
    return _face.indices[0] >= point_count || _face.indices[1] >= point_count || _face.indices[2] >= point_count;
  });
  if (invalid != mesh.faces.end()) {
    LogError(file_error_c::invalid_data);
    mesh.faces.erase(invalid, mesh.faces.end());
    if (mesh.faces.empty()) return false;
  }

  // Has to come before BuildMesh(), which leaves out faces whose material is not in the importer's
  // list.
  AssignDefaultMaterial(_renderer, mesh.faces);
  BuildMesh(_object, _renderer, mesh);
  return true;
}

void importer_3ds_c::ReadPoints(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const {
  _mesh.points.clear();
  const uint32_t n = ReadU16(_data, _size);
  if (n == 0) return;
  // All or nothing: a count of 8 needs 2 + 96 = 98 bytes, and with fewer the list stays empty.
  if (!Holds(_size, 2 + 12ull * n)) return;
  _mesh.points.resize(n);
  for (uint32_t i = 0; i < n; ++i) _mesh.points[i] = Swapped(VectorAt(_data + 2 + 12 * i));
}

void importer_3ds_c::ReadFaces(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const {
  _mesh.faces.clear();
  const uint32_t n = ReadU16(_data, _size);
  if (n == 0) return;
  // Each record is three 16-bit corners and 16 bits of flags. The count is at most 65535, so the
  // sum fits in 32 bits; for 12 faces the nested chunks start at byte 98.
  const uint32_t records = 2 + 8 * n;
  if (!Holds(_size, records)) return;
  _mesh.faces.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = _data + 2 + 8 * i;
    face_3ds_t& face = _mesh.faces[i];
    // The axis swap mirrors the mesh, so the corner order is reversed to keep the faces' fronts.
    face.indices[0] = GetLe16(record + 4);
    face.indices[1] = GetLe16(record + 2);
    face.indices[2] = GetLe16(record);
    // Bit 3 of the flags: 0x0008 gives 1. BuildMesh() applies the seam rule only to faces that
    // have it.
    face.u_wrap = (GetLe16(record + 6) >> 3) & 1;
  }

  ForEachChunk(_data + records, _size - records, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id == 0x4130) ReadFaceMaterial(_mesh, _payload, _length);
    if (_id == 0x4150) {
      // A list too short for all faces is logged once and puts every face in group 0, which means
      // flat shading.
      const bool whole = Holds(_length, 4ull * n);
      for (uint32_t i = 0; i < n; ++i) _mesh.faces[i].smoothing_group = whole ? GetLe32(_payload + 4 * i) : 0;
    }
    return true;
  });
}

void importer_3ds_c::ReadFaceMaterial(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const {
  uint32_t name_length = 0;
  const char* name = ReadName(_data, _size, &name_length);
  if (!name) return;
  // An unknown name leaves the faces with the material they had.
  material_c* material = FindMaterial(name);
  if (!material) {
    LogError(file_error_c::invalid_data);
    return;
  }
  const uint8_t* list = _data + name_length;
  const uint32_t left = _size - name_length;
  if (!Holds(left, 2)) return;
  const uint32_t n = GetLe16(list);
  if (!Holds(left, 2 + 2ull * n)) return;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t face = GetLe16(list + 2 + 2 * i);
    // The first bad index ends the list; faces assigned before it keep the material.
    if (face >= _mesh.faces.size()) {
      LogError(file_error_c::invalid_data);
      return;
    }
    _mesh.faces[face].material = material;
  }
}

void importer_3ds_c::ReadTexCoords(mesh_3ds_t& _mesh, const uint8_t* _data, uint32_t _size) const {
  _mesh.uvs.clear();
  const uint32_t n = ReadU16(_data, _size);
  if (n == 0) return;
  if (!Holds(_size, 2 + 8ull * n)) return;
  _mesh.uvs.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* pair = _data + 2 + 8 * i;
    // The v axis is turned over: 0.25 becomes 0.75.
    _mesh.uvs[i] = vector2_c(FloatAt(pair), 1.0f - FloatAt(pair + 4));
  }
}

void importer_3ds_c::BuildMesh(geom_object_c& _object, renderer_c* _renderer, mesh_3ds_t& _mesh) const {
  const bool has_uvs = !_mesh.uvs.empty();
  // The geometry's name joins file and object name, so that objects of the same name from
  // different files stay apart.
  string_c key = file_name;
  key += ':';
  key += _object.GetName();
  geometry_def_c geometry(key.GetData());
  geometry.vertex_format = vertex_format_t(1, 0, 0, 1, 0, has_uvs ? 1 : 0);

  // Needs the materials already assigned, as their flags decide which faces are smooth.
  ComputeNormals3ds(_mesh.points, _mesh.faces);

  // Faces by the position of their material in the importer's list, each list in face order.
  std::unordered_map<const material_c*, uint32_t> position;
  for (uint32_t i = 0; i < materials.size(); ++i) position[materials[i].get()] = i;
  std::vector<std::vector<uint32_t>> faces_of(materials.size());
  for (uint32_t f = 0; f < _mesh.faces.size(); ++f) {
    const auto it = position.find(_mesh.faces[f].material);
    if (it != position.end()) faces_of[it->second].push_back(f);
  }

  std::vector<material_c*> surfaces;
  for (uint32_t m = 0; m < materials.size(); ++m) {
    const std::vector<uint32_t>& faces = faces_of[m];
    // An unused material gets neither surface nor part, which keeps the two lists in step: if only
    // materials 0 and 2 have faces, they become slots 0 and 1.
    if (faces.empty()) continue;
    // The object gets a copy because the original belongs to the importer and is deleted with it.
    material_c* copy = new material_c(*materials[m]);
    _object.AddSurface(copy);
    surfaces.push_back(copy);

    mesh_data_c* part = new mesh_data_c(k_triangle_list);
    const size_t vertices = 3 * faces.size();
    part->points.reserve(vertices);
    part->normals.reserve(vertices);
    if (has_uvs) part->uv_sets[0].reserve(vertices);
    for (uint32_t f : faces) {
      const face_3ds_t& face = _mesh.faces[f];
      for (int k = 0; k < 3; ++k) {
        const uint32_t index = face.indices[k];
        part->points.push_back(_mesh.points[index]);
        part->normals.push_back(face.corner_normals[k]);
        // A point beyond the end of the uv list gets (0, 0), so that the uv set stays as long as
        // the point list.
        if (has_uvs) part->uv_sets[0].push_back(index < _mesh.uvs.size() ? _mesh.uvs[index] : vector2_c(0, 0));
      }
      if (has_uvs && face.u_wrap) {
        // The three uvs just added. They belong to this face's corners alone, so shifting them
        // leaves other faces at the same points unchanged.
        vector2_c* uv = part->uv_sets[0].data() + part->uv_sets[0].size() - 3;
        ApplySeamRule3ds(&uv[0].x, &uv[1].x, &uv[2].x);
      }
    }
    part->BuildIndices();
    part->Stripify();
    geometry.parts.emplace_back(part);
  }

  mesh_c* mesh = _object.AddMesh(new mesh_c(_object.GetName().GetData(), geometry, _renderer, false, false));
  // Surface i belongs to part i, since both were added in the same pass of the loop.
  for (uint32_t i = 0; i < surfaces.size(); ++i) mesh->SetSurface(static_cast<int>(i), surfaces[i]);
}

// Works in two passes, because a smooth corner needs the normals of the other faces in its group:
// first each face's own normal, then the corner normals, taken from the group sums or from the
// face.
void ComputeNormals3ds(const std::vector<vector3_c>& _points, std::vector<face_3ds_t>& _faces) {
  for (face_3ds_t& face : _faces) {
    const vector3_c& a = _points[face.indices[0]];
    face.normal.Cross(_points[face.indices[1]] - a, _points[face.indices[2]] - a);
    // Brought to unit length before it is handed to the summing, since the raw cross product grows
    // with the face's area.
    face.normal.Normalize();
  }

  std::vector<uint32_t> sum_of;
  std::vector<vector3_c> sums;
  SumSmoothingGroups(
      _points.size(), static_cast<uint32_t>(_faces.size()),
      [&](uint32_t _f, uint32_t _k) { return _faces[_f].indices[_k]; },
      [&](uint32_t _f) { return _faces[_f].smoothing_group; }, [&](uint32_t _f) { return _faces[_f].normal; }, sum_of,
      sums);

  for (uint32_t f = 0; f < _faces.size(); ++f) {
    face_3ds_t& face = _faces[f];
    const bool smooth =
        face.smoothing_group != 0 && face.material && (face.material->GetFlags() & k_material_smoothing);
    // sum_of has three entries per face, each a position in sums: corner 1 of face 2 looks at
    // entry 7. A face with group 0, no material or no smoothing flag uses its own normal at all
    // corners.
    for (uint32_t k = 0; k < 3; ++k) face.corner_normals[k] = smooth ? sums[sum_of[3 * f + k]] : face.normal;
  }
}

// Moves u values by whole repeats where a face crosses the texture's edge. Each value is compared
// with its already adjusted predecessor, so the order matters: 0.95, 0.05, 0.10 becomes 0.95,
// 1.05, 1.10. Differences below 0.8125 are left alone.
void ApplySeamRule3ds(float* _u0, float* _u1, float* _u2) {
  const auto toward = [](float* _value, float _reference) {
    if (*_value - _reference >= 0.8125f) {
      *_value -= 1.0f;
    } else if (_reference - *_value >= 0.8125f) {
      *_value += 1.0f;
    }
  };
  toward(_u1, *_u0);
  toward(_u2, *_u1);
  toward(_u0, *_u2);
}

void importer_3ds_c::ReadLight(light_c& _light, const uint8_t* _data, uint32_t _size) const {
  if (!Holds(_size, 12)) return;
  // Set before the nested chunks are read, because ReadSpot() aims the light from its position.
  _light.SetPosition(Swapped(VectorAt(_data)));
  _light.SetType(k_light_point);
  bool off = false;
  ForEachChunk(_data + 12, _size - 12, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id == 0x10) _light.SetColor(ReadVector(_payload, _length));
    if (_id == 0x11) {
      const uint32_t rgb = ReadRgb24(_payload, _length);
      _light.SetColor(vector3_c(float(rgb >> 16), float((rgb >> 8) & 0xFF), float(rgb & 0xFF)) / 255.0f);
    }
    if (_id == 0x4610) {
      _light.SetType(k_light_spot);
      ReadSpot(_light, _payload, _length);
    }
    if (_id == 0x4620) off = true;
    if (_id == 0x465B) _light.SetIntensity(ReadFloat(_payload, _length));
    return true;
  });
  // Applied last, so that an intensity chunk after the 0x4620 cannot switch the light on again.
  if (off) _light.SetIntensity(0.0f);
}

void importer_3ds_c::ReadSpot(light_c& _light, const uint8_t* _data, uint32_t _size) const {
  // Twelve bytes of target point and two angles in degrees; nested chunks follow at byte 20.
  if (!Holds(_size, 20)) return;
  euler_c rotation;
  rotation.SetDirection(Swapped(VectorAt(_data)) - _light.GetPosition());
  _light.SetRotation(rotation);
  _light.SetConeAngles(static_cast<float>(FloatAt(_data + 12) * k_degrees_to_radians),
                       static_cast<float>(FloatAt(_data + 16) * k_degrees_to_radians));
  ForEachChunk(_data + 20, _size - 20, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    if (_id != 0x4656) return true;
    // The angle is negated: 30 degrees becomes a bank of about -0.5236. The direction set above is
    // still in rotation, so the second SetRotation() keeps the aim.
    rotation.bank = static_cast<float>(-ReadFloat(_payload, _length) * k_degrees_to_radians);
    _light.SetRotation(rotation);
    return false;
  });
}

void importer_3ds_c::ReadCamera(camera_c& _camera, const uint8_t* _data, uint32_t _size) const {
  // Position at 0, target at 12, roll in degrees at 24 and the lens value at 28.
  if (!Holds(_size, 32)) return;
  const vector3_c position = Swapped(VectorAt(_data));
  _camera.SetPosition(position);
  euler_c rotation;
  rotation.SetDirection(Swapped(VectorAt(_data + 12)) - position);
  rotation.bank = static_cast<float>(-FloatAt(_data + 24) * k_degrees_to_radians);
  _camera.SetRotation(rotation);
  // The field of view shrinks as the lens value grows: 50 gives 48 degrees, about 0.838 radians.
  const float degrees = 2400.0f / FloatAt(_data + 28);
  _camera.SetFieldOfView(static_cast<float>(degrees * k_degrees_to_radians));
}
