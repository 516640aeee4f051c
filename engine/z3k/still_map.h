// A map of one still image.
#pragma once

#include "z3k/map.h"
#include "z3k/texture_def.h"

class still_map_c : public map_c {
 public:
  static constexpr uint32_t k_version = 5;

  // Map defaults; the texture is defined (shared) when a renderer is given.
  still_map_c(const texture_def_c& _texture, renderer_c* _renderer);
  // The copy shares the texture through the same renderer's registry.
  still_map_c(const still_map_c& _other);
  ~still_map_c() override;

  still_map_c* Clone() const override;
  // "STIL": one block with the texture definition, then the map body.
  void Save(ofs_file_c& _file) const override;
  const texture_def_c* GetTextureDef(float) const override { return &texture; }
  texture_res_c* GetTexture(float) const override { return resource; }
  uint32_t GetFrameCount() const override { return 1; }
  void SetRenderer(renderer_c* _renderer) override;

  renderer_c* GetRenderer() const { return renderer; }

  // A new map when a "STIL" record is next; null for another tag (nothing read) or another version (logged, the
  // body skipped).
  static still_map_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 private:
  texture_def_c texture;
  texture_res_c* resource = nullptr;
  renderer_c* renderer = nullptr;
};
