/*
 * Turns the envelope, clip and surface chunks of a LightWave object into records and finished
 * materials. Envelopes and clips are collected first, because ReadSurface looks both up by index
 * while it fills a material. ReadSurface creates no surface: it completes those already in the
 * list that some point, line or triangle uses. A texture block passes through ReadTextureBlock
 * into a local record, its image is resolved by FindClip, and the result lands in the map slot and
 * the mapping tables under one shared index. Sub-chunks with unknown ids are passed over, and of
 * several problems in a chunk the last one is returned.
 */
#include "z3k/import/lwo_surface.h"

#include <cmath>
#include <cstdint>

#include "core/file_path.h"
#include "z3k/import/iff_reader.h"
#include "z3k/import/import_path.h"
#include "z3k/import/this_script.h"
#include "z3k/map.h"

namespace {

// The surface colour when the chunk has no COLR, about 0.784 per component.
constexpr float k_default_gray = 200.0f / 255.0f;

// The code read is stored unchanged, so the envelope_behavior enumerators up to linear must keep
// the numbers used in the file. A higher code becomes constant and gives a message.
const char* ReadEnvelopeBehavior(iff_reader_c& _chunk, int& _behavior) {
  const uint16_t code = _chunk.ReadU2();
  if (code <= envelope_behavior_linear) {
    _behavior = code;
    return nullptr;
  }
  _behavior = envelope_behavior_constant;
  return "Unsupported behavior";
}

// Sets the shape and curve parameters of a key whose time and value were read before. An unknown
// type still leaves a usable key: TCB with zero tension, continuity and bias.
const char* ReadEnvelopeSpan(iff_reader_c& _chunk, envelope_key_t& _key) {
  const uint32_t type = _chunk.ReadID4();
  float* curve[4] = {&_key.param0, &_key.param1, &_key.param2, &_key.param3};
  switch (type) {
    case IffId("TCB "):
      _key.shape = envelope_shape_tcb;
      _key.tension = _chunk.ReadF4();
      _key.continuity = _chunk.ReadF4();
      _key.bias = _chunk.ReadF4();
      return nullptr;
    case IffId("HERM"):
    case IffId("BEZI"):
    case IffId("BEZ2"):
      // HERM and BEZI share the hermite shape; BEZ2 alone gets the bezier one.
      _key.shape = type == IffId("BEZ2") ? envelope_shape_bezier : envelope_shape_hermite;
      // Parameters that the sub-chunk is too short for become 0: with 8 bytes left, param0 and
      // param1 are read and param2 and param3 are cleared.
      for (float* parameter : curve) *parameter = _chunk.GetLeft() >= 4 ? _chunk.ReadF4() : 0.0f;
      return nullptr;
    case IffId("LINE"):
      _key.shape = envelope_shape_linear;
      return nullptr;
    case IffId("STEP"):
      _key.shape = envelope_shape_stepped;
      return nullptr;
    default:
      _key.shape = envelope_shape_tcb;
      _key.tension = _key.continuity = _key.bias = 0.0f;
      return "Unsupported interpolation algorithm";
  }
}

// The first clip with the index wins when several share it. The pointer is into _clips, so it
// lasts only until that vector changes.
const lwo_clip_t* ClipOf(const std::vector<lwo_clip_t>& _clips, uint32_t _index) {
  for (const lwo_clip_t& clip : _clips) {
    if (clip.index == _index) return &clip;
  }
  return nullptr;
}

// A sequence counts as soon as it has either half of its name. A clip that merely refers to
// another has no image of its own; FindClip replaces it with the clip it leads to.
bool HasImage(const lwo_clip_t& _clip) {
  return !_clip.still.IsEmpty() || !_clip.prefix.IsEmpty() || !_clip.suffix.IsEmpty();
}

// The still's file name alone, in the current directory: folders inside image names are not followed.
file_path_c StillPath(const lwo_clip_t& _clip) { return GetFullPath(GetFileNamePart(_clip.still.GetData())); }

// A frame number from a time; values beyond 32 bits give _unlimited.
int64_t FrameOf(double _frames, int64_t _unlimited) {
  // Rounds to the nearest frame with halves going up: 2.5 gives 3 and -2.5 gives -2.
  const double frame = std::floor(_frames + 0.5);
  // The test is negated so that NaN, for which both comparisons are false, also gives _unlimited
  // instead of reaching the cast.
  if (!(frame >= double(INT32_MIN) && frame <= double(INT32_MAX))) return _unlimited;
  return static_cast<int64_t>(frame);
}

// _layer is the coordinate set the map draws with, and must equal the index under which the
// block's mapping and uv_map are stored in the surface. A null map, as for a slot without an
// image, is left alone.
void SetMapStates(map_c* _map, int _layer, const lwo_texture_block_t& _block) {
  if (!_map) return;
  _map->SetCoordinateSet(_layer);
  _map->SetBlendMode(_block.blend);
  _map->SetFiltered(_block.filtered != 0);
  _map->SetWrap(!_block.clamped);
}

void ReadTextureMapping(iff_reader_c& _chunk, lwo_texture_block_t& _block) {
  for (iff_reader_c sub = _chunk.ReadSubChunk(); !sub.IsEmpty(); sub = _chunk.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("CNTR"):
        _block.mapping.centre = sub.ReadVEC12();
        break;
      case IffId("SIZE"):
        _block.mapping.size = sub.ReadVEC12();
        break;
      case IffId("ROTA"):
        _block.mapping.rotation = sub.ReadVEC12();
        break;
      case IffId("OREF"): {
        const char* reference = sub.ReadS0();
        // "(none)" stands for no reference object, so the field keeps its default.
        if (string_c(reference) != "(none)") _block.reference = reference;
        break;
      }
      default:
        break;
    }
  }
}

struct block_header_t {
  uint32_t opacity = 0;
  bool enabled = true;
};

// _channel is written only when a CHAN is met, so the caller must give it a starting value.
// Without OPAC or ENAB the block counts as enabled with opacity type 0.
block_header_t ReadBlockHeader(iff_reader_c& _header, uint32_t& _channel) {
  block_header_t header;
  // The string ahead of the sub-chunks is not used, but it must be read to bring the position to
  // the first of them.
  _header.ReadS0();
  for (iff_reader_c sub = _header.ReadSubChunk(); !sub.IsEmpty(); sub = _header.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("CHAN"):
        _channel = sub.ReadID4();
        break;
      case IffId("OPAC"):
        // Only the leading type number is taken; ReadTextureBlock picks the blend mode from it.
        header.opacity = sub.ReadU2();
        break;
      case IffId("ENAB"):
        header.enabled = sub.ReadU2() != 0;
        break;
      default:
        break;
    }
  }
  return header;
}

}  // namespace

lwo_surface_t::lwo_surface_t(const char* _name, renderer_c* _renderer) : material(_name, _renderer) {}

// Builds one envelope from its keys, in file order, and adds it to _envelopes even when a part of
// it gave a message. A SPAN belongs to the KEY before it, so the order of the sub-chunks matters.
const char* ReadEnvelopeChunk(std::vector<lwo_envelope_t>& _envelopes, iff_reader_c& _chunk) {
  const char* message = nullptr;
  lwo_envelope_t record(_chunk.ReadU2());
  envelope_c& envelope = record.envelope;
  for (iff_reader_c sub = _chunk.ReadSubChunk(); !sub.IsEmpty(); sub = _chunk.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("KEY "): {
        const float time = sub.ReadF4();
        const float value = sub.ReadF4();
        const uint32_t count = envelope.GetKeyCount();
        // The key count grows by one and the old count is the new key's index: the first KEY goes
        // to 0, the next to 1.
        envelope.SetKeyCount(count + 1);
        envelope.GetKey(count).time = time;
        envelope.GetKey(count).value = value;
        break;
      }
      case IffId("SPAN"):
        // With no key yet, the count minus 1 would wrap round to 4294967295 as an index.
        if (envelope.GetKeyCount() == 0) {
          message = "Key not found";
        } else if (const char* problem = ReadEnvelopeSpan(sub, envelope.GetKey(envelope.GetKeyCount() - 1))) {
          message = problem;
        }
        break;
      case IffId("PRE "):
      case IffId("POST"): {
        int behavior = envelope_behavior_constant;
        // The behavior is set below even after a problem, since ReadEnvelopeBehavior has then put
        // constant into it.
        if (const char* problem = ReadEnvelopeBehavior(sub, behavior)) message = problem;
        if (sub.GetId() == IffId("PRE ")) {
          envelope.SetPreBehavior(behavior);
        } else {
          envelope.SetPostBehavior(behavior);
        }
        break;
      }
      default:
        break;
    }
  }
  _envelopes.push_back(std::move(record));
  return message;
}

// Collects what one clip says about its image: a still, a numbered sequence, or a reference to
// another clip, with its timing.
const char* ReadClip(std::vector<lwo_clip_t>& _clips, iff_reader_c& _chunk) {
  lwo_clip_t clip;
  clip.index = _chunk.ReadU4();
  for (iff_reader_c sub = _chunk.ReadSubChunk(); !sub.IsEmpty(); sub = _chunk.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("STIL"):
        clip.still = sub.ReadFNAM0();
        break;
      case IffId("ISEQ"):
        clip.digits = sub.ReadU1();
        clip.loop = sub.ReadU1() & 1;
        clip.offset = sub.ReadI2();
        // This value is not used; reading it moves the position on to the first frame number.
        sub.ReadU2();
        clip.start = sub.ReadI2();
        clip.end = sub.ReadI2();
        clip.prefix = sub.ReadFNAM0();
        clip.suffix = sub.ReadS0();
        break;
      case IffId("XREF"):
        clip.reference = sub.ReadU4();
        break;
      case IffId("TIME"):
        clip.start_time = sub.ReadF4();
        clip.duration = sub.ReadF4();
        clip.frame_rate = sub.ReadF4();
        break;
      default:
        break;
    }
  }
  // A clip with neither an image nor a reference is dropped, so a later lookup of its index fails
  // as if the clip were absent. Reference 0 means none.
  if (!HasImage(clip) && clip.reference == 0) return "Unsupported image definition";
  _clips.push_back(std::move(clip));
  return nullptr;
}

// Follows references from clip _index to the one that holds the image and copies that into _clip.
// Index 0, an unknown index or a circle gives false and leaves _clip untouched, so a default clip
// passed in stays without an image.
bool FindClip(lwo_clip_t& _clip, const std::vector<lwo_clip_t>& _clips, uint32_t _index) {
  if (_index == 0) return false;
  const lwo_clip_t* first = ClipOf(_clips, _index);
  if (!first) return false;
  // A chain through distinct clips has fewer steps than there are clips; a longer one runs in a circle.
  const lwo_clip_t* clip = first;
  for (size_t steps = 0; clip->reference; ++steps) {
    // Two clips that refer to each other take steps 0 and 1, and at step 2 the search gives up.
    if (steps >= _clips.size()) return false;
    clip = ClipOf(_clips, clip->reference);
    if (!clip) return false;
  }
  _clip = *clip;
  // The images come from the end of the chain but the timing from its start, so several clips can
  // play the same images at different times.
  if (clip != first) {
    _clip.start_time = first->start_time;
    _clip.duration = first->duration;
    _clip.frame_rate = first->frame_rate;
  }
  return true;
}

// Lists the files of a sequence: the frames from start to end that also fall within the clip's
// time span. When the two ranges do not meet, _frames ends up empty.
void GetClipFrameNames(const lwo_clip_t& _clip, std::vector<string_c>& _frames) {
  _frames.clear();
  const double rate = _clip.frame_rate;
  // With start 0, end 100, start_time 1, duration 2 and rate 30, the first frame is max(0, 30) =
  // 30 and the last is min(100, 90 - 1) = 89, which makes 60 names. A time beyond 32 bits gives no
  // limit, and the clip's own start or end decides.
  const int64_t first = std::max<int64_t>(_clip.start, FrameOf(double(_clip.start_time) * rate, INT64_MIN));
  const int64_t last =
      std::min<int64_t>(_clip.end, FrameOf((double(_clip.start_time) + _clip.duration) * rate, INT64_MAX) - 1);
  for (int64_t frame = first; frame <= last; ++frame) {
    // The number is padded with zeros to the clip's digits: prefix "walk", 3 digits, frame 7 and
    // suffix ".tga" give "walk007.tga". As with stills, folders in the name are dropped.
    const string_c name("%s%0*d%s", _clip.prefix.GetData(), static_cast<int>(_clip.digits), static_cast<int>(frame),
                        _clip.suffix.GetData());
    _frames.push_back(GetFullPath(GetFileNamePart(name.GetData())));
  }
}

// Reads one BLOK into _block and its channel into _channel, both reset first. The choices that
// depend on several sub-chunks are made after the loop, so these may come in any order.
const char* ReadTextureBlock(uint32_t& _channel, lwo_texture_block_t& _block, iff_reader_c& _chunk) {
  _channel = 0;
  _block = lwo_texture_block_t();
  // The first sub-chunk is the block's header, and its id tells the kind of texture.
  iff_reader_c header = _chunk.ReadSubChunk();
  const block_header_t state = ReadBlockHeader(header, _channel);
  // Kinds other than image maps, and disabled blocks, leave _block at its defaults, without a
  // clip, while _channel is already filled in.
  if (header.GetId() != IffId("IMAP") || !state.enabled) return nullptr;

  const char* message = nullptr;
  uint32_t projection = 0, axis = 0, width_mode = 1, height_mode = 1, pixel_blending = 0, antialiasing = 0;
  for (iff_reader_c sub = _chunk.ReadSubChunk(); !sub.IsEmpty(); sub = _chunk.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("IMAG"):
        _block.clip = sub.ReadVX();
        break;
      case IffId("PROJ"):
        projection = sub.ReadU2();
        break;
      case IffId("AXIS"):
        axis = sub.ReadU2();
        break;
      case IffId("TMAP"):
        ReadTextureMapping(sub, _block);
        break;
      case IffId("WRAP"):
        width_mode = sub.ReadU2();
        height_mode = sub.ReadU2();
        break;
      case IffId("WRPW"):
        _block.mapping.wrap_width = sub.ReadF4();
        break;
      case IffId("WRPH"):
        _block.mapping.wrap_height = sub.ReadF4();
        break;
      case IffId("VMAP"):
        _block.uv_map = sub.ReadS0();
        break;
      case IffId("PIXB"):
        pixel_blending = sub.ReadU2();
        break;
      case IffId("AAST"):
        antialiasing = sub.ReadU2();
        break;
      case IffId("TAMP"):
        _block.amplitude = sub.ReadF4();
        if (sub.ReadVX()) message = "Texture amplitude envelope ignored";
        break;
      default:
        break;
    }
  }

  // Indexed by the file's projection number, so the order of the entries matters. Number 5 means
  // UV mapping and is handled apart; 4 and anything above 5 fall back to planar with a message.
  static const uint32_t k_projections[] = {k_projection_planar, k_projection_cylindrical, k_projection_spherical,
                                           k_projection_cubic};
  if (projection < 4) {
    _block.mapping.projection = k_projections[projection];
  } else if (projection == 5) {
    _block.mapping.projection = k_projection_none;
  } else {
    _block.mapping.projection = k_projection_planar;
    message = "Unsupported projection mode";
  }
  // A VMAP name counts only with projection 5. Clearing it here works whether VMAP came before or
  // after PROJ.
  if (projection != 5) _block.uv_map = string_c();
  if (axis <= 2) {
    _block.mapping.axis = axis;
  } else {
    _block.mapping.axis = 2;
    message = "Invalid axis";
  }
  // Opacity types without a blend mode of their own, and a header without OPAC, end up as normal.
  _block.blend = state.opacity == 3   ? k_lwo_blend_multiply
                 : state.opacity == 4 ? k_lwo_blend_divide
                 : state.opacity == 7 ? k_lwo_blend_additive
                                      : k_lwo_blend_normal;
  _block.filtered = pixel_blending != 0 || antialiasing != 0;
  const auto clamps = [](uint32_t _mode) { return _mode == 0 || _mode == 3; };
  // The map has a single wrap flag for both directions, so it is clamped only if both modes ask
  // for it: modes 0 and 3 clamp, while 0 and 1 repeat.
  _block.clamped = clamps(width_mode) && clamps(height_mode);
  return message;
}

// Drives _count consecutive material channels from envelopes with consecutive indices: _index 5,
// _first_channel 4 and _count 3 tie envelopes 5, 6 and 7 to channels 4, 5 and 6. Index 0 means no
// envelope, and a missing envelope or field skips just that channel. Call it after the plain value
// is set, since a single key overwrites the field.
void BindEnvelopes(material_c& _material, uint32_t _first_channel, uint32_t _count,
                   const std::vector<lwo_envelope_t>& _envelopes, uint32_t _index, float _scale) {
  if (_index == 0) return;
  for (uint32_t i = 0; i < _count; ++i) {
    const lwo_envelope_t* found = nullptr;
    for (const lwo_envelope_t& envelope : _envelopes) {
      if (envelope.index == _index + i) {
        found = &envelope;
        break;
      }
    }
    float* field = _material.GetChannelField(_first_channel + i);
    if (!found || !field) continue;
    const uint32_t keys = found->envelope.GetKeyCount();
    // One key is a constant, so its scaled value goes straight into the field and no channel is
    // added. Without keys the field keeps its value.
    if (keys == 1) {
      *field = _scale * found->envelope.GetKey(0).value;
    } else if (keys >= 2) {
      // A copy is needed because one colour envelope serves several channels with different
      // scales, and the record in _envelopes must stay unscaled for other surfaces.
      auto* copy = new envelope_c(found->envelope);
      if (_scale != 1.0f) {
        for (uint32_t k = 0; k < keys; ++k) copy->GetKey(k).value *= _scale;
      }
      // The material owns the copy once AddChannel accepts it; on refusal it is still ours to
      // delete.
      if (!_material.AddChannel(copy, field)) delete copy;
    }
  }
}

// Fills the material of the surface named in the chunk. Reflectivity, transparency, shininess and
// the flags are written while reading; colours and maps wait until the loop ends, because they
// combine values from several sub-chunks.
const char* ReadSurface(lwo_surface_list_t& _surfaces, const std::vector<lwo_envelope_t>& _envelopes,
                        const std::vector<lwo_clip_t>& _clips, iff_reader_c& _chunk) {
  const string_c name(_chunk.ReadS0());
  const char* source = _chunk.ReadS0();
  lwo_surface_t* surface = nullptr;
  for (const auto& candidate : _surfaces) {
    if (candidate->material.GetName() == name) {
      surface = candidate.get();
      break;
    }
  }
  // A surface that no polygon uses is passed over without a message.
  if (!surface || surface->point_count + surface->line_count + surface->triangle_count == 0) return nullptr;

  const char* message = nullptr;
  if (*source) message = "Source surface ignored";

  material_c& material = surface->material;
  // These four flags are set again only by their sub-chunks; the material's other flags are kept.
  material.SetFlags(material.GetFlags() & ~uint32_t(k_material_double_sided | k_material_smoothing |
                                                    k_material_additive | k_material_vertex_diffusion));
  // Starting values for whatever the chunk leaves out. They must be set before the loop, which
  // writes into the same fields.
  material.reflectivity = 0.0f;
  material.transparency = 0.0f;
  material.shininess = 64.0f;
  material.bumpiness = 0.0f;
  for (uint32_t i = 0; i < material_c::k_color_map_count; ++i) material.SetColorMap(i, nullptr);
  material.SetReflectionMap(nullptr);
  material.SetBumpMap(nullptr);

  vector3_c color(k_default_gray, k_default_gray, k_default_gray);
  float luminosity = 0.0f, diffuse = 1.0f, specular = 0.0f, bump_strength = 1.0f;
  uint32_t color_envelope = 0, reflection_options = 3, reflection_image = 0;
  bool color_highlights = false;
  lwo_texture_block_t color_blocks[material_c::k_color_map_count];
  uint32_t color_block_count = 0;
  lwo_texture_block_t bump_block;
  bool has_bump = false;

  // A value followed by its envelope index, which only some fields follow.
  const auto envelope_ignored = [&](iff_reader_c& _sub, const char* _text) {
    // Reading the index also moves past it, which VCOL depends on, as more fields follow there. A
    // non-zero index means an envelope exists and is not applied.
    if (_sub.ReadVX()) message = _text;
  };
  for (iff_reader_c sub = _chunk.ReadSubChunk(); !sub.IsEmpty(); sub = _chunk.ReadSubChunk()) {
    switch (sub.GetId()) {
      case IffId("COLR"):
        color = sub.ReadVEC12();
        color_envelope = sub.ReadVX();
        break;
      case IffId("LUMI"):
        luminosity = sub.ReadF4();
        envelope_ignored(sub, "Luminosity envelope ignored");
        break;
      case IffId("DIFF"):
        diffuse = sub.ReadF4();
        envelope_ignored(sub, "Diffuse envelope ignored");
        break;
      case IffId("SPEC"):
        specular = sub.ReadF4();
        envelope_ignored(sub, "Specular envelope ignored");
        break;
      case IffId("REFL"):
        material.reflectivity = sub.ReadF4();
        envelope_ignored(sub, "Reflection envelope ignored");
        break;
      case IffId("TRAN"):
        material.transparency = sub.ReadF4();
        BindEnvelopes(material, 14, 1, _envelopes, sub.ReadVX(), 1.0f);
        break;
      case IffId("GLOS"):
        // Glossiness is an exponent: 0 gives 4, 0.4 gives 2^6 = 64, and 1 gives 2^12 = 4096.
        material.shininess = std::pow(2.0f, 10.0f * sub.ReadF4() + 2.0f);
        envelope_ignored(sub, "Glossiness envelope ignored");
        break;
      case IffId("SIDE"):
        if (sub.ReadU2() == 3) material.SetFlags(material.GetFlags() | k_material_double_sided);
        break;
      case IffId("SMAN"): {
        const float angle = sub.ReadF4();
        // Without a positive angle the smoothing flag stays clear. The angle is in radians and
        // kept as its cosine: about 1.047 gives 0.5.
        if (angle > 0.0f) {
          material.SetFlags(material.GetFlags() | k_material_smoothing);
          surface->smoothing_cosine = std::cos(angle);
        }
        break;
      }
      case IffId("RFOP"):
        reflection_options = sub.ReadU2();
        break;
      case IffId("RIMG"):
        reflection_image = sub.ReadVX();
        break;
      case IffId("ADTR"):
        // The material has an on/off flag where the file has an amount, so half or more counts as
        // on. CLRH and VCOL are cut at the same point.
        if (sub.ReadF4() >= 0.5f) material.SetFlags(material.GetFlags() | k_material_additive);
        envelope_ignored(sub, "Additive transparency envelope ignored");
        break;
      case IffId("CLRH"):
        color_highlights = sub.ReadF4() >= 0.5f;
        envelope_ignored(sub, "Color highlights envelope ignored");
        break;
      case IffId("VCOL"): {
        const float intensity = sub.ReadF4();
        envelope_ignored(sub, "Vertex coloring envelope ignored");
        if (intensity >= 0.5f) {
          const uint32_t type = sub.ReadID4();
          material.SetFlags(material.GetFlags() | k_material_vertex_diffusion);
          surface->vertex_color_map = sub.ReadS0();
          // The map name is kept even when its type is not a supported one.
          if (type != IffId("RGB ") && type != IffId("RGBA")) message = "Unsupported vertex color map type";
        }
        break;
      }
      case IffId("BUMP"):
        bump_strength = sub.ReadF4();
        envelope_ignored(sub, "Bump envelope ignored");
        break;
      case IffId("CMNT"):
        if (const char* error = RunThisScript(sub.ReadS0(), material)) message = error;
        break;
      case IffId("BLOK"): {
        uint32_t channel = 0;
        lwo_texture_block_t block;
        if (const char* problem = ReadTextureBlock(channel, block, sub)) message = problem;
        // Colour blocks take slots in file order until these run out, and the first bump block
        // wins. Blocks for other channels are dropped, though a problem found in one is still
        // reported.
        if (channel == IffId("COLR") && color_block_count < material_c::k_color_map_count) {
          color_blocks[color_block_count++] = block;
        } else if (channel == IffId("BUMP") && !has_bump) {
          bump_block = block;
          has_bump = true;
        }
        break;
      }
      default:
        break;
    }
  }

  // A failed lookup leaves its clip at the defaults, so the image tests below need no separate
  // flag.
  lwo_clip_t color_clips[material_c::k_color_map_count], reflection_clip, bump_clip;
  for (uint32_t i = 0; i < color_block_count; ++i) FindClip(color_clips[i], _clips, color_blocks[i].clip);
  if (reflection_image) FindClip(reflection_clip, _clips, reflection_image);
  if (has_bump) FindClip(bump_clip, _clips, bump_block.clip);

  // Plain grey levels, for when the first colour image supplies the colour itself.
  material.luminosity = vector3_c(luminosity, luminosity, luminosity);
  material.ambient = material.diffusion = vector3_c(diffuse, diffuse, diffuse);
  material.specularity = vector3_c(specular, specular, specular);
  // Without an image in the first slot, or one that multiplies, the colour tints the lighting.
  if (!HasImage(color_clips[0]) || color_blocks[0].blend == k_lwo_blend_multiply) {
    // The default grey with diffuse 0.5 gives about 0.392 for ambient and diffusion. The colour
    // envelope is bound with the same factors, so animated values match the fixed ones, and it
    // comes after them because a single key overwrites the field.
    material.luminosity = color * luminosity;
    material.ambient = color * diffuse;
    material.diffusion = color * diffuse;
    BindEnvelopes(material, 1, 3, _envelopes, color_envelope, luminosity);
    BindEnvelopes(material, 4, 3, _envelopes, color_envelope, diffuse);
    BindEnvelopes(material, 7, 3, _envelopes, color_envelope, diffuse);
  }
  if (color_highlights) {
    material.specularity = color * specular;
    BindEnvelopes(material, 10, 3, _envelopes, color_envelope, specular);
  }

  // Index i is at once the colour map slot, the coordinate set and the place in mapping and
  // uv_map; these must stay in step.
  for (uint32_t i = 0; i < color_block_count; ++i) {
    const lwo_clip_t& clip = color_clips[i];
    const int slot = static_cast<int>(i);
    // A still takes precedence over a sequence when the clip has both.
    if (!clip.still.IsEmpty()) {
      material.SetColorMap(slot, StillPath(clip).GetData());
    } else if (!clip.prefix.IsEmpty() || !clip.suffix.IsEmpty()) {
      std::vector<string_c> frames;
      GetClipFrameNames(clip, frames);
      material.SetColorMapSequence(slot, frames, clip.offset, clip.frame_rate, clip.loop != 0, false);
    }
    SetMapStates(material.GetColorMap(slot), slot, color_blocks[i]);
    // Stored even if the block has no image, so that the later layers keep their numbers.
    surface->mapping[i] = color_blocks[i].mapping;
    surface->uv_map[i] = color_blocks[i].uv_map;
  }
  // Reflections use stills only; a sequence is ignored here. Option 3 is also the default when the
  // chunk has no RFOP.
  if (!reflection_clip.still.IsEmpty() && (reflection_options == 2 || reflection_options == 3)) {
    material.SetReflectionMap(StillPath(reflection_clip).GetData());
  }
  if (has_bump) {
    if (!bump_clip.still.IsEmpty()) {
      // The sign is turned round: amplitude 1 with strength 0.5 gives -0.5.
      material.bumpiness = -(bump_block.amplitude * bump_strength);
      material.SetBumpMap(StillPath(bump_clip).GetData());
      SetMapStates(material.GetBumpMap(), static_cast<int>(color_block_count), bump_block);
    }
    // The bump layer follows the colour layers: after two colour blocks it is number 2. mapping
    // and uv_map therefore need room for k_color_map_count + 1 entries.
    surface->mapping[color_block_count] = bump_block.mapping;
    surface->uv_map[color_block_count] = bump_block.uv_map;
  }
  surface->texture_layers = color_block_count + (has_bump ? 1 : 0);
  return message;
}
