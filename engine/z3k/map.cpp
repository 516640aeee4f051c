/*
 * Holds what the kinds of texture map have in common: the checked settings, the rebinding of a
 * texture when the renderer changes, and the stored form of the settings. Loading tries the still
 * map first and then the sequence. Owners that keep a colour map in a tagged chunk use the chunk
 * functions, which give up the old map only for one that was really read.
 */
#include "z3k/map.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"

map_c::map_c() { transform.SetIdentity(); }

map_c::map_c(const map_c& _other) = default;

map_c::~map_c() = default;

void map_c::SetCoordinateSet(int _set) { coordinate_set = _set >= 0 && _set <= 7 ? _set : 0; }

bool map_c::SetTransform(const matrix4x3_c* _transform) {
  if (!_transform) {
    transform.SetIdentity();
    has_transform = false;
    return false;
  }
  transform = *_transform;
  matrix4x3_c identity;
  identity.SetIdentity();
  has_transform = !(transform == identity);
  return has_transform;
}

void map_c::BindTexture(renderer_c* _old, renderer_c* _new, const texture_def_c& _texture, texture_res_c*& _slot) {
  if (_new && _new == _old && _slot) {
    _new->ReloadTexture(_slot);
    return;
  }
  // A filled slot gets here only when the renderer changes or goes away. It is released and
  // cleared before anything new is defined, so a null _new leaves it empty.
  if (_slot) {
    ReleaseTextureResource(_slot);
    _slot = nullptr;
  }
  if (_new) _slot = _new->DefineTexture(_texture, true);
}

ofs_file_c& operator<<(ofs_file_c& _file, const map_c& _map) {
  ofs_file_c block;
  block << static_cast<uint32_t>(_map.coordinate_set);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) block << _map.transform.m[row][column];
  // One byte per switch, in the order the reading operator takes them. The blend mode keeps its
  // low byte only: 0x102 is stored as 2.
  block << static_cast<uint8_t>(_map.has_transform) << static_cast<uint8_t>(_map.wrap)
        << static_cast<uint8_t>(_map.filtered) << static_cast<uint8_t>(_map.mip_mapped)
        << static_cast<uint8_t>(_map.blend_mode & 0xFF);
  return _file << block;
}

ifs_file_c& operator>>(ifs_file_c& _file, map_c& _map) {
  ifs_file_c block;
  _file >> block;
  uint32_t coordinate_set = static_cast<uint32_t>(_map.coordinate_set);
  block >> coordinate_set;
  // The renderer indexes the vertex's coordinate sets with it: a stored value out of range reads as 0.
  _map.SetCoordinateSet(coordinate_set <= 7 ? static_cast<int>(coordinate_set) : 0);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) block >> _map.transform.m[row][column];
  uint8_t flags[4] = {_map.has_transform, _map.wrap, _map.filtered, _map.mip_mapped};
  for (uint8_t& flag : flags) block >> flag;
  _map.has_transform = flags[0] != 0;
  _map.wrap = flags[1] != 0;
  _map.filtered = flags[2] != 0;
  _map.mip_mapped = flags[3] != 0;
  // The blend mode is optional at the end of the block; a block that stops after the four flags
  // leaves the map's current mode.
  if (block.Peek(1)) {
    uint8_t blend_mode = 0;
    block >> blend_mode;
    _map.blend_mode = blend_mode;
  }
  return _file;
}

map_c* LoadMap(ifs_file_c& _file, renderer_c* _renderer) {
  if (map_c* map = still_map_c::Load(_file, _renderer)) return map;
  return sequent_map_c::Load(_file, _renderer);
}

void WriteColorMapChunk(ofs_file_c& _body, const map_c* _map) {
  if (!_map) return;
  ofs_file_c block;
  _map->Save(block);
  _body << k_tag_color_map << block;
}

void ReadColorMapChunk(ifs_file_c& _block, map_c*& _map, renderer_c* _renderer) {
  // The old map is deleted after the new one has been read, so a block without a map leaves _map
  // as it was.
  if (map_c* map = LoadMap(_block, _renderer)) {
    delete _map;
    _map = map;
  }
}

void ReadColorMapChunks(ifs_file_c& _body, map_c*& _map, renderer_c* _renderer) {
  uint32_t tag = 0;
  ifs_file_c block;
  while (ReadTaggedBlock(_body, tag, block))
    if (tag == k_tag_color_map) ReadColorMapChunk(block, _map, _renderer);
}
