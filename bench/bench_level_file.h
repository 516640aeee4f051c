// A generated level scene file for the level loading benches: _pairs walk paths, each filled by _fill, and as many
// control points, written once to _path.
#pragma once

#include <string>

#include "core/chunk_saver.h"
#include "level/control_point_object.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"

namespace bench_level {

template <class Fill>
std::string WriteLevel(const std::string& _path, const char* _name, int _pairs, Fill _fill) {
  parameter_scene_c scene;
  scene.name = _name;
  for (int i = 0; i < _pairs; ++i) {
    walk_path_c* walk = new walk_path_c();
    walk->name = string_c("path_%d", i);
    walk->key_interpolation = 3;
    _fill(*walk, i);
    scene.objects.push_back(walk);
    control_point_object_c* point = new control_point_object_c();
    point->name = string_c("point_%d", i);
    point->position = vector3_c(float(i), 0.0f, float(-i));
    point->shape_type = uint32_t(i % 3);
    point->CreateParameters(point->parameters, false);
    scene.objects.push_back(point);
  }
  CChunkSaver file;
  file.Open(CChunkSaver::k_write, _path.c_str());
  scene.Serialize(file, nullptr);
  file.Close();
  return _path;
}

}  // namespace bench_level
