// The LightWave chunks that every layer load reads whole: envelopes (ENVL), image references (CLIP) and surfaces
// (SURF) with their texture blocks. Each reader returns the last problem it met as a message, or null.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "z3k/envelope.h"
#include "z3k/material.h"
#include "z3k/texture_mapping.h"

class iff_reader_c;
class renderer_c;

constexpr uint32_t k_lwo_texture_layers = 5;

struct lwo_envelope_t {
  explicit lwo_envelope_t(uint32_t _index) : index(_index) {}

  uint32_t index;
  envelope_c envelope{"(envelope)"};
};

struct lwo_clip_t {
  uint32_t index = 0;
  string_c still;
  uint32_t digits = 0;
  uint32_t loop = 0;
  int32_t offset = 0;
  int32_t start = 0;
  int32_t end = 0;
  string_c prefix;
  string_c suffix;
  uint32_t reference = 0;
  float start_time = 0.0f;
  float duration = FLT_MAX;
  float frame_rate = 30.0f;
};

// One surface name of the tags, made when polygons of the layer first use it.
struct lwo_surface_t {
  lwo_surface_t(const char* _name, renderer_c* _renderer);

  material_c material;
  texture_mapping_t mapping[k_lwo_texture_layers];
  string_c uv_map[k_lwo_texture_layers];  // empty for a projected layer
  uint32_t texture_layers = 0;
  string_c vertex_color_map;
  uint32_t point_count = 0;
  uint32_t line_count = 0;
  uint32_t triangle_count = 0;
  float smoothing_cosine = 0.0f;
};

using lwo_surface_list_t = std::vector<std::unique_ptr<lwo_surface_t>>;

enum lwo_blend_e : uint32_t {
  k_lwo_blend_normal = 0,
  k_lwo_blend_multiply = 1,
  k_lwo_blend_divide = 2,
  k_lwo_blend_additive = 3,
};

struct lwo_texture_block_t {
  uint32_t clip = 0;
  texture_mapping_t mapping;
  string_c uv_map;
  uint8_t filtered = 0;
  uint8_t clamped = 0;
  uint32_t blend = k_lwo_blend_normal;
  float amplitude = 0.0f;
  string_c reference;
};

const char* ReadEnvelopeChunk(std::vector<lwo_envelope_t>& _envelopes, iff_reader_c& _chunk);
// A clip naming no image at all is refused with its message.
const char* ReadClip(std::vector<lwo_clip_t>& _clips, iff_reader_c& _chunk);
// The clip of _index, a reference followed to the clip it names (timing taken from the referring clip). False for
// index 0, an index that is not there, or a chain of references that ends nowhere or runs in a circle.
bool FindClip(lwo_clip_t& _clip, const std::vector<lwo_clip_t>& _clips, uint32_t _index);
// The frame files of an image sequence within the clip's time, resolved in the current directory.
void GetClipFrameNames(const lwo_clip_t& _clip, std::vector<string_c>& _frames);
// Reads a SURF chunk into the surface of its name, when polygons of the layer use it; otherwise skips it.
const char* ReadSurface(lwo_surface_list_t& _surfaces, const std::vector<lwo_envelope_t>& _envelopes,
                        const std::vector<lwo_clip_t>& _clips, iff_reader_c& _chunk);
const char* ReadTextureBlock(uint32_t& _channel, lwo_texture_block_t& _block, iff_reader_c& _chunk);
// Binds envelopes _index, _index + 1, ... to the material's channel fields _first_channel, _first_channel + 1, ...
// (ids of material_c::GetChannelField), key values scaled by _scale. A one-key envelope sets the field instead.
void BindEnvelopes(material_c& _material, uint32_t _first_channel, uint32_t _count,
                   const std::vector<lwo_envelope_t>& _envelopes, uint32_t _index, float _scale);
