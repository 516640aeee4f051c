// The texture map of materials, terrain, effects and scene backgrounds: which coordinate set it reads, an optional
// texture transform, the sampling switches and the blend mode. The image and its texture resource belong to the
// kinds of map (still_map_c, sequent_map_c).
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "z3k/record.h"

class ifs_file_c;
class ofs_file_c;
class renderer_c;
class texture_def_c;
class texture_res_c;

class map_c {
 public:
  map_c();
  map_c(const map_c& _other);
  map_c& operator=(const map_c&) = delete;
  virtual ~map_c();

  // A new map of the same kind, a copy of this one.
  virtual map_c* Clone() const = 0;
  // The kind's whole record ("STIL" or "SQNT"), whose body ends with the map body.
  virtual void Save(ofs_file_c& _file) const = 0;
  // The definition of the frame shown at the owner's local time; null when the map has no image.
  virtual const texture_def_c* GetTextureDef(float _time) const = 0;
  // The texture of the frame shown at _time; null without a renderer or when the image could not be defined.
  virtual texture_res_c* GetTexture(float _time) const = 0;
  virtual uint32_t GetFrameCount() const = 0;
  // Defines the textures with _renderer, releasing those of the previous one; null releases them.
  virtual void SetRenderer(renderer_c* _renderer) = 0;

  int32_t GetCoordinateSet() const { return coordinate_set; }
  // 0 to 7; any other value stores 0.
  void SetCoordinateSet(int _set);

  // The transform when it differs from the identity, else null.
  const matrix4x3_c* GetTransform() const { return has_transform ? &transform : nullptr; }
  // Null restores the identity. Otherwise the values are kept as given, and the map counts as transformed unless
  // they equal the identity within FLT_EPSILON. Returns whether the map is transformed.
  bool SetTransform(const matrix4x3_c* _transform);

  bool GetWrap() const { return wrap; }
  void SetWrap(bool _wrap) { wrap = _wrap; }
  bool GetFiltered() const { return filtered; }
  void SetFiltered(bool _filtered) { filtered = _filtered; }
  bool GetMipMapped() const { return mip_mapped; }
  void SetMipMapped(bool _mip_mapped) { mip_mapped = _mip_mapped; }
  // 0 normal, 2 doubled modulation, 3 addition; other values behave as 0.
  uint32_t GetBlendMode() const { return blend_mode; }
  void SetBlendMode(uint32_t _mode) { blend_mode = _mode; }

  friend ofs_file_c& operator<<(ofs_file_c& _file, const map_c& _map);
  friend ifs_file_c& operator>>(ifs_file_c& _file, map_c& _map);

 protected:
  // How a kind rebinds one texture when its renderer changes from _old to _new: defined on a first renderer,
  // reloaded (or defined when missing) on the same one, released and defined anew on another, released for null.
  static void BindTexture(renderer_c* _old, renderer_c* _new, const texture_def_c& _texture, texture_res_c*& _slot);

  int32_t coordinate_set = 0;
  matrix4x3_c transform;
  bool has_transform = false;
  bool wrap = true;
  bool filtered = true;
  bool mip_mapped = true;
  uint32_t blend_mode = 0;
};

// The map body: one block with the coordinate set, the transform row by row, the flag whether it is used, the
// three switches and the low byte of the blend mode. Reading takes the block whole; a longer block's tail is skipped.
ofs_file_c& operator<<(ofs_file_c& _file, const map_c& _map);
ifs_file_c& operator>>(ifs_file_c& _file, map_c& _map);

// The next map record: a still map ("STIL"), else a sequence ("SQNT"); null when neither is next. The map is the
// caller's.
map_c* LoadMap(ifs_file_c& _file, renderer_c* _renderer);

// The "colr" chunk of the effect objects' bodies: the tag and a block holding the map's own record; nothing without
// a map.
constexpr uint32_t k_tag_color_map = RecordTag("colr");
void WriteColorMapChunk(ofs_file_c& _body, const map_c* _map);
// The map of a "colr" chunk's block replaces _map (deleted) when the block holds one.
void ReadColorMapChunk(ifs_file_c& _block, map_c*& _map, renderer_c* _renderer);
// Every tagged block up to the end of _body, keeping the map of the last "colr" chunk; other tags are skipped.
void ReadColorMapChunks(ifs_file_c& _body, map_c*& _map, renderer_c* _renderer);
