// An instance of an engine scene file placed in the level at the object's transform; reading it loads the file as
// the object's entity.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "level/parameter_object.h"

class vob_object_c : public parameter_object_c {
 public:
  // The name is copied, and so is the visible-to-rays flag.
  parameter_object_c* Clone() const override;
  uint32_t GetTypeId() const override { return 6; }
  const char* GetTypeName() const override { return "VOB"; }
  // The base chunks, "fnam" and "viRa"; reading then loads the named file (its file_error_c passes on).
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;

  string_c file_name;
  bool visible_to_rays = true;
};
