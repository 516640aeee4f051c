/*
 * Keeps a placed lens flare's settings in step with three things: the tagged chunks of a level
 * file, an editable parameter list and the engine's flare_c. A read builds the flare, an apply
 * takes over edited values, and both end in OnParametersApplied, which pushes the members into the
 * flare. The members therefore hold the state and the entity follows them. Envelopes for intensity
 * and dissolve are recognised by the address of the member they target. A texture is painted from
 * the definition only on an apply; loading just hands the stored file name to the flare.
 */
#include "level/flare_object.h"

#include <cfloat>
#include <cstdio>
#include <exception>

#include "core/chunk_saver.h"
#include "core/ifs_file.h"
#include "image/texture_image.h"
#include "level/chunk_fields.h"
#include "level/placed_entity.h"
#include "z3k/flare.h"

namespace {

// Just under 2 pi (about 6.2831853), so the range stops short of the full turn that would equal 0.
constexpr float k_rotation_limit = 6.2831802f;
// The parameter's range does not clamp; beyond this side nothing is generated.
constexpr int32_t k_largest_texture = 4096;

// Zero, negative and NaN inputs all come out as FLT_EPSILON, because the comparison fails for each
// of them; the result is strictly positive.
float AtLeastEpsilon(float _value) { return _value > FLT_EPSILON ? _value : FLT_EPSILON; }

// The ranges are wider than what the painters use: a glow or dot power below 1 is painted as 1.
// Each ray or streak costs MakeFlare a paint pass of its own, so 30 in each of the three sets
// means 90 passes.
void BindDefinition(parameter_list_t& _list, flare_def_c& _d, bool _apply) {
  BindColorParameter(_list, "Color", _d.color, _apply);
  BindFloatParameter(_list, "Brightness", _d.brightness, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Size", _d.size, _apply, 0.0f, 5.0f);
  BindColorParameter(_list, "Glow color", _d.glow_color, _apply);
  BindFloatParameter(_list, "Glow size", _d.glow_size, _apply, 0.0f, 5.0f);
  BindFloatParameter(_list, "Glow power", _d.glow_power, _apply, 0.0f, 10.0f);
  BindColorParameter(_list, "Dot color", _d.dot_color, _apply);
  BindFloatParameter(_list, "Dot size", _d.dot_size, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Dot power", _d.dot_power, _apply, 0.0f, 10.0f);
  BindColorParameter(_list, "Ring color", _d.ring_color, _apply);
  BindFloatParameter(_list, "Ring size", _d.ring_size, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Ring thickness", _d.ring_thickness, _apply, 0.0f, 0.5f);
  BindColorParameter(_list, "Disc color", _d.disc_color, _apply);
  BindFloatParameter(_list, "Disc size", _d.disc_size, _apply, 0.0f, 2.0f);
  BindFloatParameter(_list, "Disc rim", _d.disc_rim, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Flare Rotation", _d.rotation, _apply, 0.0f, k_rotation_limit);
  BindIntParameter(_list, "Primary rays", _d.primary_rays, _apply, 0, 30);
  BindFloatParameter(_list, "Primary ray size", _d.primary_ray_size, _apply, 0.0f, 2.0f);
  BindFloatParameter(_list, "Primary ray thickness", _d.primary_ray_thickness, _apply, 0.0f, 0.5f);
  BindFloatParameter(_list, "Primary ray brightness", _d.primary_ray_brightness, _apply, 0.0f, 1.0f);
  BindIntParameter(_list, "Secondary rays", _d.secondary_rays, _apply, 0, 30);
  BindFloatParameter(_list, "Secondary ray size", _d.secondary_ray_size, _apply, 0.0f, 2.0f);
  BindFloatParameter(_list, "Secondary ray thickness", _d.secondary_ray_thickness, _apply, 0.0f, 0.5f);
  BindFloatParameter(_list, "Secondary ray brightness", _d.secondary_ray_brightness, _apply, 0.0f, 1.0f);
  BindIntParameter(_list, "Streaks", _d.streaks, _apply, 0, 30);
  BindFloatParameter(_list, "Streak size", _d.streak_size, _apply, 0.0f, 5.0f);
  BindFloatParameter(_list, "Streak thickness", _d.streak_thickness, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Streak brightness", _d.streak_brightness, _apply, 0.0f, 1.0f);
}

// The definition from the block of _size bytes at the input's position, aligned from the start of the file as
// the whole file is. The reads stop at the block's end, not in the chunks after it; false when the block is too
// short for every field (the fields past its end keep their values).
bool ReadDefinition(const ifs_file_c& _input, uint32_t _size, flare_def_c& _definition) {
  const uint32_t start = _input.GetPosition();
  // Summed in 64 bits: a start of 100 with a size of 0xFFFFFFFF would wrap to 99 in 32 bits and
  // pass the test below.
  const uint64_t end = uint64_t(start) + _size;
  if (end > _input.GetSize()) return false;
  ifs_file_c block(_input.GetData(), uint32_t(end));
  block.SetAlignment(_input.GetAlignment());
  block.Seek(int32_t(start), 0);
  _definition.Read(block);
  const uint32_t a = _input.GetAlignment() < 4 ? _input.GetAlignment() : 4;
  // Bytes skipped to reach the first aligned field. A start of 10 with a = 4 gives (4 - 2) % 4 =
  // 2, so the 38 fields fill bytes 12 to 163 and the end must be at least 164. The outer remainder
  // turns a full step of 4 into 0 when the start is already aligned.
  const uint32_t padding = (a - start % a) % a;
  return uint64_t(start) + padding + 4u * flare_def_c::k_field_count <= end;
}

}  // namespace

// The intensity envelope is found by its target address and not by a fixed index, so envelopes
// created by the base class do not matter here.
void flare_object_c::OnParameterChanged(int _envelope_index) {
  parameter_object_c::OnParameterChanged(_envelope_index);
  DissolveChanged(*this, _envelope_index, &dissolve);
  flare_c* flare = dynamic_cast<flare_c*>(entity);
  if (flare && _envelope_index >= 0 && size_t(_envelope_index) < envelopes.size() &&
      envelopes[size_t(_envelope_index)]->target == &intensity)
    flare->SetIntensity(intensity);
}

parameter_object_c* flare_object_c::Clone() const {
  flare_object_c* clone = new flare_object_c();
  CloneEntityObject(*this, *clone, true);
  return clone;
}

// The targets are addresses of this object's own members. OnParameterChanged and AttachEnvelopes
// compare against the same &intensity, so the three have to change together.
void flare_object_c::CreateEnvelopes() {
  parameter_object_c::CreateEnvelopes();
  AddEnvelope(".Intensity", 0, k_channel_kind_other, 1.0f, 1.0f, &intensity);
  AddDissolveEnvelope(*this, &dissolve);
}

// Ties the intensity envelope to the flare's own value through IntensityAddress. An entity that is
// not a flare still gets the base class's and the dissolve envelopes.
void flare_object_c::AttachEnvelopes(null_object_c* _entity) {
  if (!_entity) return;
  parameter_object_c::AttachEnvelopes(_entity);
  if (flare_c* flare = dynamic_cast<flare_c*>(_entity))
    for (const parameter_envelope_c* envelope : envelopes)
      if (envelope->target == &intensity) AttachEnvelope(*envelope, *flare, flare->IntensityAddress());
  AttachDissolveEnvelopes(*this, &dissolve, *_entity);
}

// The same calls serve reading and writing, so the tags are the file format: a tag changed here no
// longer matches levels already saved.
void flare_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  parameter_object_c::Serialize(_file, _renderer);
  const bool reading = IsReading(_file);
  SerializeField(_file, "addi", additive);
  SerializeField(_file, "alTh", alpha_threshold);
  SerializeField(_file, "afBF", second_flag);
  SerializeField(_file, "txtr", texture);
  SerializeField(_file, "faOS", fade_off_screen);
  SerializeField(_file, "faWD", fade_with_distance);
  SerializeField(_file, "faIF", fade_in_fog);
  SerializeField(_file, "faBO", behind_objects);
  SerializeField(_file, "glBO", glow_behind_objects);
  // Has to follow both reads, or the stored "glBO" value would overwrite it.
  if (reading && behind_objects) glow_behind_objects = true;
  SerializeField(_file, "noDi", nominal_distance);
  SerializeField(_file, "diFa", distortion_factor);
  SerializeField(_file, "inte", intensity);
  SerializeField(_file, "diss", dissolve);
  SerializeField(_file, "geTe", generate_texture);
  SerializeField(_file, "teSi", texture_size);
  SerializeField(_file, "liWO", link_with_others);
  SerializeField(_file, "seOF", link_offset);
  SerializeField(_file, "fiIL", first_in_link);
  const uint32_t block_size = reading ? ChunkPayloadSize(_file, "flDe") : 0;
  if (_file.OpenChunk("flDe")) {
    try {
      if (reading) {
        // A definition cut short switches generation off, so a later apply does not paint a partly
        // default flare over the named file unless generation is turned on again.
        if (!ReadDefinition(*_file.GetInputFile(), block_size, definition)) generate_texture = false;
      } else if (IsWriting(_file)) {
        definition.Write(*_file.GetOutputFile());
      }
    } catch (const std::exception&) {
      // A throw while reading ends like a short block, and control still reaches CloseChunk.
      generate_texture = false;
    }
  }
  _file.CloseChunk();
  if (!reading) return;
  // The flare is placed first because OnParametersApplied looks it up through entity and returns
  // without effect when there is none.
  PlaceEntity(*this, new flare_c(name, _renderer), true);
  OnParametersApplied();
}

void flare_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindTransform(*this, _list, _apply, true);
  BindFloatParameter(_list, "Alpha Threshold", alpha_threshold, _apply, 0.0f, 1.0f);
  BindBoolParameter(_list, "Fade Off Screen", fade_off_screen, _apply);
  BindBoolParameter(_list, "Fade With Distance", fade_with_distance, _apply);
  BindBoolParameter(_list, "Fade In Fog", fade_in_fog, _apply);
  BindBoolParameter(_list, "Glow Behind Objects", glow_behind_objects, _apply);
  BindFloatParameter(_list, "Nominal Distance", nominal_distance, _apply, 0.0f, 50.0f);
  BindBoolParameter(_list, "Link With Others", link_with_others, _apply);
  BindBoolParameter(_list, "First In Link", first_in_link, _apply);
  BindFloatParameter(_list, "In Link Offset", link_offset, _apply, -1.0f, 1.0f);
  BindFloatParameter(_list, "Distortion Factor", distortion_factor, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Intensity", intensity, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Dissolve", dissolve, _apply, 0.0f, 1.0f);
  BindBoolParameter(_list, "Generate Texture", generate_texture, _apply);
  BindIntParameter(_list, "Texture Size", texture_size, _apply, 0, 512);
  BindFileParameter(_list, "Texture", texture, _apply);
  BindDefinition(_list, definition, _apply);
  if (!_apply) return;
  // Painted before OnParametersApplied passes the file name to the flare, so the name refers to
  // the new file by then. Size 0 is skipped silently, while a negative size or one above 4096 is
  // reported by GenerateTexture.
  if (generate_texture && texture_size != 0) GenerateTexture();
  SyncFirstKeys();
  OnParametersApplied();
}

void flare_object_c::GenerateTexture() const {
  if (texture_size < 0 || texture_size > k_largest_texture) {
    std::printf("[%s] Flare texture size %d out of range, no texture generated\n", name.GetData(), int(texture_size));
    return;
  }
  if (!texture.GetLength()) {
    std::printf("[%s] Flare texture not generated: no texture file named\n", name.GetData());
    return;
  }
  // MakeFlare paints only grayscale, bgr and bgra images and throws for other formats. At the
  // default size of 128 its radius unit is 128 / 2 - 1 = 63 pixels; sizes 1 to 3 leave no unit and
  // give a black texture.
  texture_image_c image(texture_size, texture_size, bgr, false, false);
  image.Image(0, 0).MakeFlare(definition);
  // Level 0 must be painted by now, since the smaller levels are made from it.
  image.CreateMipmaps();
  // A saver's failure is the caller's to see.
  image.SaveDDS(texture.GetData());
}

void flare_object_c::OnParametersApplied() {
  flare_c* flare = dynamic_cast<flare_c*>(entity);
  if (!flare) return;
  flare->SetAlphaThreshold(alpha_threshold);
  flare->SetFlag(k_flare_fade_off_screen, fade_off_screen);
  flare->SetFlag(k_flare_fade_with_distance, fade_with_distance);
  flare->SetFlag(k_render_depth_test, glow_behind_objects);
  flare->SetNominalDistance(AtLeastEpsilon(nominal_distance));
  flare->SetDistortionFactor(AtLeastEpsilon(distortion_factor));
  flare->SetIntensity(intensity);
  flare->SetDissolve(dissolve);
  flare->SetOffset(link_offset);
  // With no name the flare keeps the colour map it has.
  if (texture.GetLength()) flare->SetColorMap(texture.GetData());
}
