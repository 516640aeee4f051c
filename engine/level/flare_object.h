// Placed lens flares of level scene files: the settings of one engine flare and the definition its texture can be
// synthesised from.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "level/flare_def.h"
#include "level/parameter_object.h"

class flare_object_c : public parameter_object_c {
 public:
  void OnParameterChanged(int _envelope_index) override;
  parameter_object_c* Clone() const override;
  void CreateEnvelopes() override;
  void AttachEnvelopes(null_object_c* _entity) override;
  uint32_t GetTypeId() const override { return 4; }
  const char* GetTypeName() const override { return "Flare"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;

  flare_def_c definition;
  // Stored and kept, drawn by nothing.
  bool additive = false;
  bool second_flag = true;
  bool fade_off_screen = false;
  bool fade_with_distance = false;
  bool fade_in_fog = false;
  // Read as set, it turns glow_behind_objects on.
  bool behind_objects = false;
  bool glow_behind_objects = false;
  float nominal_distance = 1.0f;
  float distortion_factor = 1.0f;
  float intensity = 1.0f;
  float dissolve = 0.0f;
  float alpha_threshold = 0.0f;
  bool generate_texture = false;
  int32_t texture_size = 128;
  float link_offset = 0.0f;
  bool link_with_others = false;
  bool first_in_link = false;
  string_c texture;

 private:
  // Paints the definition into a square texture with its mip levels and saves it as the DDS file "Texture" names.
  void GenerateTexture() const;
};
