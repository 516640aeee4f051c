/*
 * Holds a level scene as two lists, sim objects with a height grid and placed objects chosen by
 * type id, and loads, saves, animates and frees them. Load hands the open file to Serialize, which
 * visits the chunks in the same order for reading and writing; AddToScene puts the displays and
 * entities into an aggregate. For a sim object, BuildArea fills the grid from a map image and ray
 * tests, and GetAreaValue looks heights up in it. Displays and entities are deleted in
 * RemoveObject and Clear, together with the objects that hold them.
 */
#include "level/parameter_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_order.h"
#include "core/chunk_saver.h"
#include "core/file_error.h"
#include "image/image.h"
#include "level/chunk_fields.h"
#include "level/control_point_object.h"
#include "level/emitter_object.h"
#include "level/flare_object.h"
#include "level/parameter_object.h"
#include "level/simcity_geom_object.h"
#include "level/sprite_object.h"
#include "level/terrain_object.h"
#include "level/vob_object.h"
#include "level/walk_path.h"
#include "z3k/aggregate.h"
#include "z3k/ray.h"

namespace {

// These two ids match cases in CreateParameterObject; AddToScene uses them to leave the visibility
// of such entities alone.
constexpr uint32_t k_type_vob = 6;
constexpr uint32_t k_type_terrain = 9;

}  // namespace

// The display is not deleted here; whoever deletes the sim object has to delete it as well.
sim_object_t::~sim_object_t() { ClearParameterList(parameters); }

// Used for writing. Reading calls SerializeFields directly, because ReadChunkList has already
// entered the "prms" chunk. The parameter list nested inside uses the same tag one level deeper.
void sim_object_t::Serialize(CChunkSaver& _file) {
  if (_file.OpenChunk("prms")) SerializeFields(_file);
  _file.CloseChunk();
}

void sim_object_t::SerializeFields(CChunkSaver& _file) {
  const bool reading = IsReading(_file);
  if (!reading && display) {
    position = display->GetPosition();
    const euler_c& r = display->GetRotation();
    // The file stores the rotation as a plain vector, so heading, pitch and bank go into x, y and
    // z.
    rotation = vector3_c(r.heading, r.pitch, r.bank);
    scale = display->GetScale();
  }
  SerializeField(_file, "name", name);
  SerializeField(_file, "posi", position);
  SerializeField(_file, "rota", rotation);
  SerializeField(_file, "scal", scale);
  SerializeField(_file, "scma", map_name);
  SerializeField(_file, "areW", area_width);
  SerializeField(_file, "areH", area_height);
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass for an empty
  // grid.
  const uint64_t cells = uint64_t(area_width) * area_height;
  if (cells != 0) {
    if (reading) {
      // The grid is sized by the stored dimensions only when the stored cells are all there.
      const uint32_t stored = ChunkPayloadSize(_file, "area");
      area.clear();
      // Dividing the stored size avoids any overflow from multiplying cells. A 100x50 grid needs
      // 20000 bytes; with 19999 stored, 19999 / 4 is 4999, less than 5000, so the grid is refused.
      if (cells > stored / 4) {
        std::printf("[%s] Sim object \"%s\": a %ux%u area needs %llu bytes, %u stored; area left empty\n",
                    ChunkFileName(_file), name.GetData(), area_width, area_height,
                    static_cast<unsigned long long>(cells * 4), stored);
        // Dimensions and grid have to agree, so the sizes go to zero along with the cleared area.
        area_width = area_height = 0;
      } else {
        std::vector<uint8_t> bytes(size_t(cells) * 4);
        _file.Data(ChunkId("area"), bytes.data(), uint32_t(bytes.size()));
        area.resize(size_t(cells));
        for (size_t i = 0; i < area.size(); ++i) {
          // Cells are little-endian floats in the file. memcpy moves the bit pattern between
          // integer and float without converting the value.
          const uint32_t bits = GetLe32(&bytes[4 * i]);
          std::memcpy(&area[i], &bits, 4);
        }
      }
    } else {
      // Starts zeroed because the area may hold fewer cells than the dimensions promise; the
      // missing ones are written as zero bytes and surplus ones are left out.
      std::vector<uint8_t> bytes(size_t(cells) * 4, 0);
      for (size_t i = 0; i < area.size() && i < cells; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &area[i], 4);
        PutLe32(&bytes[4 * i], bits);
      }
      _file.Data(ChunkId("area"), bytes.data(), uint32_t(bytes.size()));
    }
  }
  if (_file.OpenChunk("prms")) SerializeParameterList(parameters, _file);
  _file.CloseChunk();
}

// Declaring replaces the whole list, including entries that did not come from here; applying needs
// the list as it is.
void sim_object_t::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindStringParameter(_list, "SimCity map", map_name, _apply);
}

// The grid is centred on position and spans scale. With position.x 0, scale.x 100 and 10 columns,
// an _x of 12 gives (12 + 50) / 100 * 10 = 6.2, so column 6. Points on the border count as
// outside, and so do NaN coordinates. A zero scale leaves no inside, so the divisions below are
// not reached with it.
float sim_object_t::GetAreaValue(float _x, float _z) const {
  const float left = position.x - scale.x / 2.0f, near = position.z - scale.z / 2.0f;
  if (!(_x > left && _x < position.x + scale.x / 2.0f && _z > near && _z < position.z + scale.z / 2.0f))
    return k_no_area_height;
  if (area.empty() || area.size() < size_t(area_width) * area_height) return k_no_area_height;
  // Rounding at the far edges can reach the count itself.
  const uint32_t row = std::min(uint32_t((_z - near) / scale.z * float(area_height)), area_height - 1);
  const uint32_t column = std::min(uint32_t((_x - left) / scale.x * float(area_width)), area_width - 1);
  return area[size_t(row) * area_width + column];
}

// Map pixels become cells one to one, and an image without a positive size gives an empty grid.
// Black pixels, and every pixel when _object is null, keep k_no_area_height, as do cells whose ray
// hits nothing.
void sim_object_t::BuildArea(null_object_c* _object) {
  image_c map(map_name.GetData());
  const int width = map.Width(), height = map.Height();
  area_width = width > 0 ? uint32_t(width) : 0;
  area_height = height > 0 ? uint32_t(height) : 0;
  area.assign(size_t(area_width) * area_height, k_no_area_height);
  const image_c grey = map.Format() == grayscale ? image_c(map) : image_c(map, grayscale);
  for (uint32_t row = 0; row < area_height; ++row) {
    for (uint32_t column = 0; column < area_width; ++column) {
      if (grey.Data()[row * grey.Pitch() + column] == 0 || !_object) continue;
      // The half cell aims at the centre of the cell: with position.x 0, scale.x 100 and 10
      // columns, column 6 gives -50 + 6.5 * 10 = 15.
      const float x = position.x - scale.x / 2.0f + (float(column) + 0.5f) * scale.x / float(area_width);
      const float z = position.z - scale.z / 2.0f + (float(row) + 0.5f) * scale.z / float(area_height);
      const ray_t ray(vector3_c(x, position.y + 65536.0f, z), vector3_c(0.0f, -1.0f, 0.0f));
      hit_t hit;
      // The ray points straight down with unit length, so the height is the start minus the
      // distance: from 65536, a hit at 65526 gives 10.
      if (_object->RayTest(hit, ray, false, true, FLT_MAX))
        area[size_t(row) * area_width + column] = ray.origin.y - hit.distance;
    }
  }
}

void sim_object_t::CreateDisplayObject(renderer_c* _renderer) {
  // Pointers to the previous display are dead after this, so an aggregate must not still be using
  // it.
  delete display;
  display = BuildSimDisplayObject(*this, _renderer);
}

parameter_scene_c::~parameter_scene_c() { Clear(); }

void parameter_scene_c::Load(const char* _path, renderer_c* _renderer) {
  CChunkSaver file;
  if (!file.Open(CChunkSaver::k_read, _path)) {
    // The open keeps no reason; the file layer gives the one every other file gets (missing, access denied...).
    ifs_file_c again(_path);
    throw file_error_c(_path, 0, "Not found");
  }
  try {
    // Reading appends to what the scene already holds. If it fails with a file error, the scene is
    // emptied completely, earlier objects included, rather than left half loaded.
    Serialize(file, _renderer);
  } catch (const file_error_c&) {
    Clear();
    throw;
  }
}

void parameter_scene_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  const bool reading = IsReading(_file);
  if (!_file.OpenChunk("scne")) {
    _file.CloseChunk();
    return;
  }
  SerializeField(_file, "name", name);

  if (_file.OpenChunk("simO")) {
    uint32_t count = uint32_t(sim_objects.size());
    SerializeField(_file, "objN", count);
    if (reading) {
      const uint32_t found = ReadChunkList(_file, "prms", count, [&](uint32_t) {
        // The object joins the list before its fields are read, so that if reading throws, Clear
        // in Load can still find and free it. Placed objects below follow the same order.
        sim_objects.push_back(new sim_object_t());
        sim_objects.back()->SerializeFields(_file);
      });
      if (found != count)
        std::printf("[%s] \"objN\" gives %u sim objects, %u found\n", ChunkFileName(_file), count, found);
    } else {
      for (sim_object_t* sim : sim_objects) sim->Serialize(_file);
    }
  }
  _file.CloseChunk();

  if (_file.OpenChunk("parO")) {
    uint32_t count = uint32_t(objects.size());
    SerializeField(_file, "objN", count);
    if (reading) {
      const uint32_t found = ReadChunkList(_file, "obj", count, [&](uint32_t) {
        // The type comes first in "obj" because it decides which class reads the remaining chunks.
        uint32_t type = 0;
        SerializeField(_file, "type", type);
        if (parameter_object_c* object = CreateParameterObject(type)) {
          objects.push_back(object);
          object->Serialize(_file, _renderer);
        } else {
          std::printf("[%s] Placed object of unknown type %u skipped\n", ChunkFileName(_file), type);
        }
      });
      if (found != count)
        std::printf("[%s] \"objN\" gives %u placed objects, %u found\n", ChunkFileName(_file), count, found);
    } else {
      for (parameter_object_c* object : objects) {
        _file.OpenChunk("obj");
        uint32_t type = object->GetTypeId();
        SerializeField(_file, "type", type);
        object->Serialize(_file, _renderer);
        _file.CloseChunk();
      }
    }
  }
  _file.CloseChunk();
  _file.CloseChunk();
}

parameter_object_c* parameter_scene_c::FindObject(const char* _name) const {
  for (parameter_object_c* object : objects)
    if (object->name == _name) return object;
  return nullptr;
}

parameter_object_c* parameter_scene_c::FindObjectByEntity(const null_object_c* _entity) const {
  // Without this check, null would match the first object that has no entity.
  if (!_entity) return nullptr;
  for (parameter_object_c* object : objects)
    if (object->entity == _entity) return object;
  return nullptr;
}

void parameter_scene_c::AddToScene(aggregate_c* _aggregate) {
  if (!_aggregate) return;
  for (sim_object_t* sim : sim_objects) {
    if (!sim->display) continue;
    _aggregate->AddObject(sim->display);
    sim->display->SetVisible(true, true);
  }
  const object_list_t& present = _aggregate->GetObjects();
  for (parameter_object_c* object : objects) {
    // An entity already in the aggregate is skipped, visibility included, so calling this again
    // does not add it twice.
    if (!object->entity || std::find(present.begin(), present.end(), object->entity) != present.end()) continue;
    if (!_aggregate->AddObject(object->entity)) continue;
    const uint32_t type = object->GetTypeId();
    if (type != k_type_terrain && type != k_type_vob) object->entity->SetVisible(true, false);
  }
}

void parameter_scene_c::Animate(float _time_step) {
  for (parameter_object_c* object : objects) object->Animate(_time_step);
}

void parameter_scene_c::SnapToGround(scene_c* _scene) {
  for (parameter_object_c* object : objects) object->SnapToGround(_scene);
}

void parameter_scene_c::RemoveObject(null_object_c* _entity) {
  // Objects without a display or entity hold null there, so a null argument would remove the first
  // of them.
  if (!_entity) return;
  for (auto it = sim_objects.begin(); it != sim_objects.end(); ++it) {
    if ((*it)->display != _entity) continue;
    sim_object_t* sim = *it;
    // Erasing invalidates the iterator, so the pointer is saved beforehand and the function
    // returns instead of continuing the loop.
    sim_objects.erase(it);
    delete sim->display;
    delete sim;
    return;
  }
  // The placed object goes with its entity: nothing else holds it once it is out of the list.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    if ((*it)->entity != _entity) continue;
    parameter_object_c* object = *it;
    objects.erase(it);
    delete object->entity;
    delete object;
    return;
  }
}

// Displays and entities are deleted through the objects, so they go before the objects themselves.
// The emptied lists can be filled again.
void parameter_scene_c::Clear() {
  for (sim_object_t* sim : sim_objects) {
    delete sim->display;
    delete sim;
  }
  sim_objects.clear();
  for (parameter_object_c* object : objects) {
    delete object->entity;
    delete object;
  }
  objects.clear();
}

// The caller owns the result. Ids 0, 8 and those above 9 give null, which Serialize logs and
// skips. Saving writes GetTypeId, so a class has to return the same number as its case here to be
// read back as itself.
parameter_object_c* CreateParameterObject(uint32_t _type_id) {
  switch (_type_id) {
    case 1:
      return new walk_path_c();
    case 2:
      return new emitter_object_c();
    case 3:
      return new sprite_object_c();
    case 4:
      return new flare_object_c();
    case 5:
      return new animsprite_object_c();
    case k_type_vob:
      return new vob_object_c();
    case 7:
      return new control_point_object_c();
    case 9:
      return new terrain_object_c();
    default:
      return nullptr;
  }
}
