/*
 * Plays a list of texture frames over time. FrameAt turns a time into an index, and both lookups
 * use it, one on the definitions and one on the textures bound to them. The two vectors run in
 * parallel and must keep the same length, and frames have to be in place before SetRenderer binds
 * them.
 */
#include "z3k/sequent_map.h"

#include <algorithm>
#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/record.h"

namespace {
constexpr uint32_t k_tag = RecordTag("SQNT");
}

sequent_map_c::sequent_map_c(const std::vector<texture_def_c>& _frames, int32_t _first_frame, float _frame_rate,
                             bool _loop, bool _ping_pong, renderer_c* _renderer)
    : frames(_frames),
      resources(_frames.size(), nullptr),
      first_frame(_first_frame),
      frame_rate(_frame_rate),
      loop(_loop),
      ping_pong(_ping_pong) {
  SetRenderer(_renderer);
}

// The texture slots start as null and are filled by SetRenderer, so the copy gets bindings of its
// own instead of sharing pointers.
sequent_map_c::sequent_map_c(const sequent_map_c& _other)
    : map_c(_other),
      frames(_other.frames),
      resources(_other.frames.size(), nullptr),
      first_frame(_other.first_frame),
      frame_rate(_other.frame_rate),
      loop(_other.loop),
      ping_pong(_other.ping_pong) {
  SetRenderer(_other.renderer);
}

// Unbinds while both vectors still exist; members are destroyed after this body.
sequent_map_c::~sequent_map_c() { SetRenderer(nullptr); }

sequent_map_c* sequent_map_c::Clone() const { return new sequent_map_c(*this); }

int32_t sequent_map_c::FrameAt(float _time) const {
  const int64_t count = static_cast<int64_t>(frames.size());
  if (count == 0) return -1;
  // Truncated in 64 bits from a clamped value: times far out of range, and NaN, must not overflow the cast.
  const float product = _time * frame_rate;
  const double f = std::isnan(product) ? 0.0 : std::trunc(std::fmax(-4e18, std::fmin(4e18, double(product))));
  const int64_t i = static_cast<int64_t>(f) - first_frame;
  if (i < 0) return 0;
  if (i < count) return static_cast<int32_t>(i);
  if (!loop) return static_cast<int32_t>(count - 1);
  // With 3 frames, i = 4 gives cycle 1 and rest 1. Odd cycles run backwards under ping-pong, so
  // the index is 3 - 1 - 1 = 1. The order is 0 1 2 2 1 0, with the end frames shown twice.
  const int64_t cycle = i / count, rest = i % count;
  return static_cast<int32_t>(ping_pong && cycle % 2 == 1 ? count - rest - 1 : rest);
}

const texture_def_c* sequent_map_c::GetTextureDef(float _time) const {
  const int32_t frame = FrameAt(_time);
  return frame < 0 ? nullptr : &frames[static_cast<size_t>(frame)];
}

texture_res_c* sequent_map_c::GetTexture(float _time) const {
  const int32_t frame = FrameAt(_time);
  return frame < 0 ? nullptr : resources[static_cast<size_t>(frame)];
}

void sequent_map_c::SetRenderer(renderer_c* _renderer) {
  for (size_t k = 0; k < frames.size(); ++k) BindTexture(renderer, _renderer, frames[k], resources[k]);
  // Stored after the loop, because BindTexture needs the old renderer as well as the new one.
  renderer = _renderer;
}

void sequent_map_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  body << static_cast<uint32_t>(frames.size());
  for (const texture_def_c& frame : frames) body << frame;
  body << first_frame << frame_rate << static_cast<uint8_t>(loop) << static_cast<uint8_t>(ping_pong)
       << static_cast<const map_c&>(*this);
  WriteRecord(_file, k_tag, k_version, body);
}

// Reads the fields in the order Save writes them; the two must change together. The caller owns
// the result, which is null when the record head does not match.
sequent_map_c* sequent_map_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  // Bound only once the stored frames are in.
  sequent_map_c* map = new sequent_map_c({}, 0, 0.0f, false, false, nullptr);
  ifs_file_c body;
  ReadRecordBody(_file, k_tag, body);
  uint32_t count = 0;
  body >> count;
  // Every definition is a block of at least its length word: a count the body cannot hold stops at its end.
  map->frames.reserve(std::min<uint32_t>(count, (body.GetSize() - body.GetPosition()) / 4));
  uint32_t length = 0;
  for (uint32_t k = 0; k < count && body.PeekDwordAligned(&length); ++k) {
    map->frames.emplace_back();
    body >> map->frames.back();
  }
  // SetRenderer indexes this vector by frame, so it must be sized first.
  map->resources.assign(map->frames.size(), nullptr);
  uint8_t loop = 0, ping_pong = 0;
  body >> map->first_frame >> map->frame_rate >> loop >> ping_pong >> static_cast<map_c&>(*map);
  map->loop = loop != 0;
  map->ping_pong = ping_pong != 0;
  map->SetRenderer(_renderer);
  return map;
}
