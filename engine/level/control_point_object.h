// A region of the level that fires mission callbacks: a sphere, an upright cylinder or a ring to fly through,
// with activation settings and a script name that are stored and shown but not read by the game.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "level/parameter_object.h"

enum control_point_shape_e : uint32_t {
  k_control_point_sphere = 0,
  k_control_point_cylinder = 1,
  k_control_point_ring = 2,
};

class control_point_object_c : public parameter_object_c {
 public:
  parameter_object_c* Clone() const override;
  uint32_t GetTypeId() const override { return 7; }
  const char* GetTypeName() const override { return "Control Point"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;
  void BuildMarkers(aggregate_c* _parent, renderer_c* _renderer) override;
  // _first is the point ahead of an object, _second the point behind it.
  virtual bool IsInside(const vector3_c& _first, const vector3_c& _second) const;

  aggregate_c* marker_parent = nullptr;
  renderer_c* marker_renderer = nullptr;
  int32_t activation_order = -1;
  uint32_t shape_type = k_control_point_sphere;
  float size = 1.0f;
  int32_t activation_counter = 1;
  float activation_speed = -1.0f;
  float activation_angle_tolerance = 0.0f;
  int32_t id = 0;
  string_c script;
};
