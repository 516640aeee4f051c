/*
 * Keeps a fixed-function surface and the maps it owns, hands it to the renderer in the pass that
 * suits its blending, and stores it as a tagged record. Animate sets the local time that Draw
 * passes on, so it has to run before Draw for sequences to show the right frame. A displaced map
 * is deleted by ReplaceMap, while the renderer is only borrowed and handed to newly made maps.
 * Saving and loading rely on one body order: surface part, seventeen values, then tagged map
 * chunks.
 */
#include "z3k/material.h"

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "z3k/map.h"
#include "z3k/prefetch.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

const uint32_t k_color_tags[material_c::k_color_map_count] = {RecordTag("col0"), RecordTag("col1"), RecordTag("col2"),
                                                              RecordTag("col3")};
constexpr uint32_t k_reflection_tag = RecordTag("refl");
constexpr uint32_t k_bump_tag = RecordTag("bump");

// The map's record is wrapped in a block of its own, so that a reader can step over a chunk whose
// tag it does not know. An empty slot writes nothing; on loading, the missing chunk is what marks
// the slot as empty.
void SaveMapChunk(ofs_file_c& _file, uint32_t _tag, const map_c* _map) {
  if (!_map) return;
  ofs_file_c block;
  _map->Save(block);
  _file << _tag << block;
}

}  // namespace

material_c::material_c(const char* _name, renderer_c* _renderer) : surface_c(_name), renderer(_renderer) {
  flags = k_material_lighting;
}

material_c::material_c(const material_c& _other)
    : surface_c(_other),
      luminosity(_other.luminosity),
      ambient(_other.ambient),
      diffusion(_other.diffusion),
      specularity(_other.specularity),
      shininess(_other.shininess),
      transparency(_other.transparency),
      reflectivity(_other.reflectivity),
      bumpiness(_other.bumpiness),
      alpha_threshold(_other.alpha_threshold),
      time(_other.time),
      renderer(_other.renderer) {
  // The maps are cloned because each material deletes its own in the destructor; a shared pointer
  // would be deleted twice. The renderer pointer is simply copied, as no material owns it.
  for (uint32_t i = 0; i < k_color_map_count; ++i)
    color_maps[i] = _other.color_maps[i] ? _other.color_maps[i]->Clone() : nullptr;
  reflection_map = _other.reflection_map ? _other.reflection_map->Clone() : nullptr;
  bump_map = _other.bump_map ? _other.bump_map->Clone() : nullptr;
}

material_c::~material_c() { DeleteMaps(); }

void material_c::DeleteMaps() {
  for (map_c*& map : color_maps) ReplaceMap(map, nullptr);
  ReplaceMap(reflection_map, nullptr);
  ReplaceMap(bump_map, nullptr);
}

// The slot takes the new map before the old one is deleted, so it never points at a deleted map.
// Passing the map that already stands there keeps it alive, and passing null empties the slot.
void material_c::ReplaceMap(map_c*& _slot, map_c* _map) {
  map_c* old = _slot;
  _slot = _map;
  if (old != _map) delete old;
}

material_c* material_c::Clone() const { return new material_c(*this); }

void material_c::SetRenderer(renderer_c* _renderer) {
  for (map_c* map : color_maps)
    if (map) map->SetRenderer(_renderer);
  if (reflection_map) reflection_map->SetRenderer(_renderer);
  if (bump_map) bump_map->SetRenderer(_renderer);
  renderer = _renderer;
}

// The object's dissolve counts as well as the material's own values: a material with transparency
// 0 and neither blending flag is opaque at dissolve 0, but not at 0.3.
bool material_c::IsOpaque(float _dissolve) const {
  return !(flags & (k_material_additive | k_material_alpha_blending)) && transparency <= 0.0f && _dissolve <= 0.0f;
}

// Has to agree with GetPasses, whose bits stand for the pass numbers: 1 is bit 0 for pass 0, and 4
// is bit 2 for pass 2. Pass 1 draws nothing, and for any dissolve a material is in exactly one of
// the other two.
bool material_c::IsInPass(int _pass, float _dissolve) const {
  if (_pass == 0) return IsOpaque(_dissolve);
  if (_pass == 2) return !IsOpaque(_dissolve);
  return false;
}

void material_c::Draw(int _pass, float _dissolve) {
  if (renderer && IsInPass(_pass, _dissolve)) renderer->RenderMaterial(this, time);
}

void material_c::PrefetchDrawing() const {
  // Drawing asks each map for its texture; a still map is the common kind.
  for (const map_c* map : color_maps)
    if (map) PrefetchLines(map, sizeof(still_map_c));
}

uint32_t material_c::GetMapCount() const {
  uint32_t count = 0;
  for (const map_c* map : color_maps)
    if (map) ++count;
  return count;
}

map_c* material_c::GetColorMap(int _index) const {
  return _index >= 0 && static_cast<uint32_t>(_index) < k_color_map_count ? color_maps[_index] : nullptr;
}

// Null for a missing name is what lets the setters empty a slot: they give the result straight to
// ReplaceMap. Otherwise the caller owns the new map, which starts with the material's current
// renderer.
map_c* material_c::MakeStillMap(const char* _file_name, int _format) const {
  if (!_file_name || !*_file_name) return nullptr;
  return new still_map_c(texture_def_c(_file_name, static_cast<format_e>(_format), true), renderer);
}

void material_c::SetColorMap(int _index, const char* _file_name) {
  if (_index < 0 || static_cast<uint32_t>(_index) >= k_color_map_count) return;
  ReplaceMap(color_maps[_index], MakeStillMap(_file_name, unspecified));
}

void material_c::SetReflectionMap(const char* _file_name) {
  ReplaceMap(reflection_map, MakeStillMap(_file_name, unspecified));
}

void material_c::SetBumpMap(const char* _file_name) { ReplaceMap(bump_map, MakeStillMap(_file_name, uv)); }

void material_c::SetColorMapSequence(int _index, const std::vector<string_c>& _file_names, int _first_frame,
                                     float _frames_per_second, bool _loop, bool _ping_pong) {
  if (_index < 0 || static_cast<uint32_t>(_index) >= k_color_map_count) return;
  // The old map goes first, whatever the list holds, so an empty list leaves the slot null and the
  // new sequence can be stored directly.
  ReplaceMap(color_maps[_index], nullptr);
  if (_file_names.empty()) return;
  std::vector<texture_def_c> frames;
  frames.reserve(_file_names.size());
  for (const string_c& name : _file_names) frames.emplace_back(name.GetData(), unspecified, true);
  color_maps[_index] = new sequent_map_c(frames, _first_frame, _frames_per_second, _loop, _ping_pong, renderer);
}

// The channel table knows its objects only by their animation base, so the cast checks that this
// one really is a material before a field is handed out.
float* material_c::ChannelFieldOf(channel_animation_c& _object, uint32_t _index) {
  material_c* material = dynamic_cast<material_c*>(&_object);
  return material ? material->GetChannelField(_index) : nullptr;
}

// The ids run through the four colours three at a time, then the five scalars: id 8 is 7 + 1, the
// green of diffusion, and id 13 is the shininess. The pointer leads into this material and is
// valid only as long as it lives. A change to the numbering must keep k_channel_material_first and
// k_channel_material_last in step.
float* material_c::GetChannelField(uint32_t _index) {
  switch (_index) {
    case 1:
      return &luminosity.x;
    case 2:
      return &luminosity.y;
    case 3:
      return &luminosity.z;
    case 4:
      return &ambient.x;
    case 5:
      return &ambient.y;
    case 6:
      return &ambient.z;
    case 7:
      return &diffusion.x;
    case 8:
      return &diffusion.y;
    case 9:
      return &diffusion.z;
    case 10:
      return &specularity.x;
    case 11:
      return &specularity.y;
    case 12:
      return &specularity.z;
    case 13:
      return &shininess;
    case 14:
      return &transparency;
    case 15:
      return &reflectivity;
    case 16:
      return &bumpiness;
    case 17:
      return &alpha_threshold;
    default:
      return nullptr;
  }
}

void material_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  SaveBodyItems(body);
  WriteRecord(_file, k_tag, k_version, body);
}

material_c* material_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  // The head has already been consumed here, so LoadBody goes on with the body that follows it.
  // The caller owns the material.
  material_c* material = new material_c("(Unnamed)", _renderer);
  material->LoadBody(_file);
  return material;
}

void material_c::SaveBody(ofs_file_c& _file) const {
  ofs_file_c block;
  SaveBodyItems(block);
  _file << block;
}

// Shared by Save and SaveBody, so both write the same items. The seventeen values carry no tags
// and are known by their position alone; a change in their order or number has to be made in
// LoadBody too.
void material_c::SaveBodyItems(ofs_file_c& _block) const {
  surface_c::SaveBody(_block);
  _block << luminosity.x << luminosity.y << luminosity.z << ambient.x << ambient.y << ambient.z << diffusion.x
         << diffusion.y << diffusion.z << specularity.x << specularity.y << specularity.z << shininess << transparency
         << reflectivity << bumpiness << alpha_threshold;
  for (uint32_t i = 0; i < k_color_map_count; ++i) SaveMapChunk(_block, k_color_tags[i], color_maps[i]);
  SaveMapChunk(_block, k_reflection_tag, reflection_map);
  SaveMapChunk(_block, k_bump_tag, bump_map);
}

void material_c::LoadBody(ifs_file_c& _file) {
  // Only maps that are set have a chunk, so a map left from before would survive a body that does
  // not mention it.
  DeleteMaps();
  time = 0.0f;
  ifs_file_c block;
  ReadRecordBody(_file, k_tag, block);
  surface_c::LoadBody(block);
  block >> luminosity.x >> luminosity.y >> luminosity.z >> ambient.x >> ambient.y >> ambient.z >> diffusion.x >>
      diffusion.y >> diffusion.z >> specularity.x >> specularity.y >> specularity.z >> shininess >> transparency >>
      reflectivity >> bumpiness >> alpha_threshold;
  // Each round takes one tag and the whole block behind it. The block is consumed even when the
  // tag is unknown, which puts the next read at the start of the next chunk.
  while (block.GetPosition() < block.GetSize()) {
    const uint32_t start = block.GetPosition();
    uint32_t tag = 0;
    block >> tag;
    // A tail too short for a tag ends the body; a cut block reads as empty and yields no map.
    if (block.GetPosition() == start) break;
    ifs_file_c chunk;
    block >> chunk;
    map_c** slot = nullptr;
    for (uint32_t i = 0; i < k_color_map_count; ++i)
      if (tag == k_color_tags[i]) slot = &color_maps[i];
    if (tag == k_reflection_tag) slot = &reflection_map;
    if (tag == k_bump_tag) slot = &bump_map;
    // The slot takes whatever LoadMap returns: a chunk without a map empties it, and of two chunks
    // with the same tag the later one stays.
    if (slot) ReplaceMap(*slot, LoadMap(chunk, renderer));
  }
}

ofs_file_c& operator<<(ofs_file_c& _file, const material_c& _material) {
  _material.SaveBody(_file);
  return _file;
}

ifs_file_c& operator>>(ifs_file_c& _file, material_c& _material) {
  _material.LoadBody(_file);
  return _file;
}
