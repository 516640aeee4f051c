// Placed sprites and animated sprites of level scene files: each keeps the settings of one engine sprite.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "level/parameter_object.h"

// Settings of a still sprite. The fields are what is stored and edited; the sprite_c held as the
// entity receives them through OnParametersApplied, so a field changed directly shows only after
// that call.
class sprite_object_c : public parameter_object_c {
 public:
  void OnParameterChanged(int _envelope_index) override;
  parameter_object_c* Clone() const override;
  void CreateEnvelopes() override;
  void AttachEnvelopes(null_object_c* _entity) override;
  // Must differ from the id of every other placed type, such as the 5 below, for
  // CreateParameterObject to tell them apart.
  uint32_t GetTypeId() const override { return 3; }
  const char* GetTypeName() const override { return "Sprite"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;

  bool additivity = true;
  float alpha_threshold = 0.0f;
  // Not stored: a sprite read from a file is always fogged.
  bool affected_by_fog = true;
  bool depth_test = true;
  // Envelopes keep the address of this field, so it must stay put while they exist.
  float dissolve = 0.0f;
  string_c texture;
  bool facing_camera = false;
  bool alpha_blending = true;
};

// Settings of an animated sprite. The defaults differ from the still sprite's: additivity is off
// and it faces the camera.
class animsprite_object_c : public parameter_object_c {
 public:
  void OnParameterChanged(int _envelope_index) override;
  parameter_object_c* Clone() const override;
  void CreateEnvelopes() override;
  void AttachEnvelopes(null_object_c* _entity) override;
  uint32_t GetTypeId() const override { return 5; }
  const char* GetTypeName() const override { return "AnimSprite"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;

  bool additivity = false;
  float dissolve = 0.0f;
  bool filtering = true;
  // Reaches the sprite together with fps, looping and bidirectional, in the call that sets the
  // texture names.
  int32_t offset = 0;
  float fps = 15.0f;
  bool looping = false;
  bool bidirectional = false;
  bool depth_test = true;
  // File names separated by '|'.
  string_c texture;
  bool facing_camera = true;
  bool alpha_blending = true;
};
