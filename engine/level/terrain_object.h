// The placed terrain of a level scene file: one height-field terrain whose entity keeps an identity transform; the
// object's position and size go into the height field as a world-space box instead.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/vector.h"
#include "level/parameter_object.h"
#include "z3k/bounding_box.h"

class terrain_object_c : public parameter_object_c {
 public:
  parameter_object_c* Clone() const override;
  uint32_t GetTypeId() const override { return 9; }
  const char* GetTypeName() const override { return "Terrain"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  void OnParametersApplied() override;

  // The height field's box: centred on the position in x and z, standing on it in y.
  bounding_box_c GetBox() const;

  // X width, Y height, Z depth.
  vector3_c size{100.0f, 100.0f, 100.0f};
  string_c height_map;
  float accuracy = 1.0f;
  vector3_c detail_strength{1.0f, 1.0f, 1.0f};
  // Tile sizes of the detail maps along x, y and z.
  vector3_c detail_size{50.0f, 50.0f, 50.0f};
  // One colour map, or one per quad, separated by '|'.
  string_c texture;
  string_c detail_texture_x;
  string_c detail_texture_y;
  string_c detail_texture_z;
};
