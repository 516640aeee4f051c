// The fog colour and distances of a scene, the rest of its fog record kept.
#pragma once

#include "core/vector.h"
#include "z3k/scene.h"

inline void SetSceneFog(scene_c& _scene, const vector3_c& _colour, float _start, float _end) {
  fog_t fog = _scene.GetFog();
  fog.red = _colour.x;
  fog.green = _colour.y;
  fog.blue = _colour.z;
  fog.near_distance = _start;
  fog.far_distance = _end;
  _scene.SetFog(fog);
}
