// The container of one level scene file (".sce"): its name, its sim objects and its placed objects in file order,
// read and written by one Serialize routine whose direction is the chunk file's mode.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "level/parameter.h"

class CChunkSaver;
class aggregate_c;
class null_object_c;
class parameter_object_c;
class renderer_c;
class scene_c;
class simcity_geom_object_c;

// A city-map area of a level: a grid of heights over a rectangle. Kept with the file; the game does not use it.
struct sim_object_t {
  sim_object_t() = default;
  sim_object_t(const sim_object_t&) = delete;
  sim_object_t& operator=(const sim_object_t&) = delete;
  // The display object is the container's to delete.
  ~sim_object_t();

  // The contents of its "prms" chunk; Serialize opens and closes the chunk around them.
  void SerializeFields(CChunkSaver& _file);
  void Serialize(CChunkSaver& _file);
  // One string parameter "SimCity map" bound to the map name.
  void CreateParameters(parameter_list_t& _list, bool _apply);
  // The cell under (x, z) when the point lies strictly inside the rectangle, else 16777216.0.
  float GetAreaValue(float _x, float _z) const;
  // Sizes the grid to the 8-bit map image; cells whose pixel is 0 hold 16777216.0, the others the height where a
  // ray straight down from 65536 above the cell hits _object (16777216.0 where it misses).
  void BuildArea(null_object_c* _object);
  // A textured square at the sim object's position, as its display object (replacing an earlier one).
  void CreateDisplayObject(renderer_c* _renderer);

  string_c name;
  vector3_c position{0.0f, 0.0f, 0.0f};
  vector3_c scale{1.0f, 1.0f, 1.0f};
  vector3_c rotation{0.0f, 0.0f, 0.0f};
  string_c map_name;
  std::vector<float> area;
  uint32_t area_width = 0;
  uint32_t area_height = 0;
  parameter_list_t parameters;
  simcity_geom_object_c* display = nullptr;
};

// Value of area cells that hold no height.
constexpr float k_no_area_height = 16777216.0f;

class parameter_scene_c {
 public:
  parameter_scene_c() = default;
  parameter_scene_c(const parameter_scene_c&) = delete;
  parameter_scene_c& operator=(const parameter_scene_c&) = delete;
  ~parameter_scene_c();

  // Reads the file; the file layer's file_error_c when it cannot be opened (cause 2 when it is missing, as for
  // every file). An error passing out of the
  // reading (a scene instance's missing file) leaves the container empty.
  void Load(const char* _path, renderer_c* _renderer);
  void Serialize(CChunkSaver& _file, renderer_c* _renderer);
  // The first placed object of that name, ignoring case.
  parameter_object_c* FindObject(const char* _name) const;
  parameter_object_c* FindObjectByEntity(const null_object_c* _entity) const;
  // Sim display objects drawn and ray-tested; entities not already there, terrain and scene instances as they
  // are, the others drawn but not ray-tested.
  void AddToScene(aggregate_c* _aggregate);
  void Animate(float _time_step);
  void SnapToGround(scene_c* _scene);
  // Takes out the sim object or placed object shown by _entity and deletes the entity.
  void RemoveObject(null_object_c* _entity);
  void Clear();

  string_c name;
  std::vector<sim_object_t*> sim_objects;
  std::vector<parameter_object_c*> objects;
};

// A placed object of the type id with default fields, or null for an id of no type.
parameter_object_c* CreateParameterObject(uint32_t _type_id);
