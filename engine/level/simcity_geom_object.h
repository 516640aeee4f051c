// The city-map water object: a geometry object with wave, map and caustic settings and its own "prms" block.
// Kept for the tools; the game never makes, reads or writes one, and sim objects are loaded without them.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/vector.h"
#include "level/parameter.h"
#include "z3k/geom_object.h"

class CChunkSaver;
struct sim_object_t;

class simcity_geom_object_c : public geom_object_c {
 public:
  simcity_geom_object_c(const string_c& _name, renderer_c* _renderer);
  ~simcity_geom_object_c() override;
  const char* GetClassName() const override { return "simcity_geom_object_c"; }

  // The "prms" block: the settings, the water geometry as an engine object stream ("obje") and the parameter
  // list.
  void SerializeBlock(CChunkSaver& _file);
  void CreateParameters(parameter_list_t& _list, bool _apply);

  struct wave_t {
    float amplitude = 0.0f;
    float length = 1.0f;
    float velocity = 0.0f;
  };
  wave_t waves[3];
  float border = 0.0f;
  string_c geography_map;
  string_c reflection_map;
  string_c caustic_map;
  bool caustic_bidirectional = false;
  bool high_quality = false;
  float caustic_fps = 25.0f;
  float caustic_intensity = 1.0f;
  float caustic_scale = 1.0f;
  bool fixed = false;
  float visibility_range = 10000.0f;
  int32_t grid = 0;
  vector3_c extent{1.0f, 1.0f, 1.0f};
  parameter_list_t parameters;
};

// The display object of a sim object: a square of its scale at its position, textured with its map.
simcity_geom_object_c* BuildSimDisplayObject(const sim_object_t& _sim, renderer_c* _renderer);
