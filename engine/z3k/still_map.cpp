/*
 * Keeps one texture definition together with the resource a renderer supplies for it.
 * Construction, copying, loading and destruction all bind or release through SetRenderer, so each
 * map holds a reference of its own.
 */
#include "z3k/still_map.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"

namespace {
constexpr uint32_t k_tag = RecordTag("STIL");
}

still_map_c::still_map_c(const texture_def_c& _texture, renderer_c* _renderer) : texture(_texture) {
  SetRenderer(_renderer);
}

still_map_c::still_map_c(const still_map_c& _other) : map_c(_other), texture(_other.texture) {
  // The renderer and resource members are still null here, so this binds afresh instead of reusing
  // the other map's pointer.
  SetRenderer(_other.renderer);
}

still_map_c::~still_map_c() { SetRenderer(nullptr); }

still_map_c* still_map_c::Clone() const { return new still_map_c(*this); }

void still_map_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  body << texture << static_cast<const map_c&>(*this);
  WriteRecord(_file, k_tag, k_version, body);
}

void still_map_c::SetRenderer(renderer_c* _renderer) {
  // BindTexture takes the old renderer as well as the new one, so the member may change only
  // afterwards.
  BindTexture(renderer, _renderer, texture, resource);
  renderer = _renderer;
}

still_map_c* still_map_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  // Bound only once the stored definition is in, so no texture is made for the empty one.
  still_map_c* map = new still_map_c(texture_def_c(), nullptr);
  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);
  body >> map->texture >> static_cast<map_c&>(*map);
  map->SetRenderer(_renderer);
  return map;
}
