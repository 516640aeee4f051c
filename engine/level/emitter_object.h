// Placed particle emitters of level scene files: the settings of one engine emitter. The emitter's scale is its
// own: the object neither declares nor animates one.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/vector.h"
#include "level/parameter_object.h"

class emitter_object_c : public parameter_object_c {
 public:
  void OnParameterChanged(int _envelope_index) override;
  parameter_object_c* Clone() const override;
  void CreateEnvelopes() override;
  void AttachEnvelopes(null_object_c* _entity) override;
  uint32_t GetTypeId() const override { return 2; }
  const char* GetTypeName() const override { return "Emitter"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;

  float particles_count = 10.0f;
  bool explosion = false;
  float eruption_frequency = 10.0f;
  bool additivity = false;
  float transparency_start = 0.0f;
  float transparency_end = 1.0f;
  float size_start = 1.0f;
  float size_end = 1.0f;
  float color_start[3] = {0.0f, 0.0f, 0.0f};
  float color_end[3] = {0.0f, 0.0f, 0.0f};
  float velocity_min = 0.0f;
  float velocity_max = 0.0f;
  float angle_min = 0.0f;
  float angle_max = 0.0f;
  float emission_radius = 0.0f;
  float lifetime_min = 0.5f;
  float lifetime_max = 1.0f;
  vector3_c gravity{0.0f, 0.0f, 0.0f};
  float dissolve = 0.0f;
  bool depth_test = true;
  // Not stored: an emitter read from a file is always fogged.
  bool affected_by_fog = true;
  string_c texture;
  bool local_system = false;
  bool facing_camera = true;
  bool self_targeting = false;
  // Radians.
  vector3_c particle_rotation{0.0f, 0.0f, 0.0f};
  vector3_c spin_min{0.0f, 0.0f, 0.0f};
  vector3_c spin_max{0.0f, 0.0f, 0.0f};
  // 0 disc, 1 circle, 2 sphere; other values draw a disc.
  int32_t type = 0;
};
