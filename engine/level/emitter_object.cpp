/*
 * Holds the settings of a placed particle emitter and passes them to the engine's emitter_c.
 * Values come in from a chunk file through Serialize or from a parameter list through
 * CreateParameters, and both end in OnParametersApplied, which pushes the whole set to the entity.
 * Reading a file also creates that entity, so it has to be placed before the settings are applied.
 * Envelopes animate position, rotation and the dissolve value, whose field is handed by address to
 * the shared dissolve helpers.
 */
#include "level/emitter_object.h"

#include <algorithm>

#include "core/chunk_saver.h"
#include "level/chunk_fields.h"
#include "level/placed_entity.h"
#include "z3k/emitter.h"

namespace {

// A full turn in radians, the upper limit of the two emission angles.
constexpr float k_two_pi = 6.2831855f;
// The index is the stored type: 1 is CIRCLE and 2 is SPHERE, matching the tests in
// OnParametersApplied.
const char* const k_type_names[] = {"DISC", "CIRCLE", "SPHERE", nullptr};

void SerializeColor(CChunkSaver& _file, const char* _id, float* _rgb) { SerializeFloats(_file, _id, _rgb, 3); }

// BindAnglesParameter works on an array of three floats, so the vector is unpacked for the call
// and rebuilt afterwards; without the last step applied values would be lost with the local array.
void BindAngles(parameter_list_t& _list, const char* _name, vector3_c& _field, bool _apply) {
  float angles[3] = {_field.x, _field.y, _field.z};
  BindAnglesParameter(_list, _name, angles, _apply);
  _field = vector3_c(angles[0], angles[1], angles[2]);
}

vector3_c Color(const float* _rgb) { return vector3_c(_rgb[0], _rgb[1], _rgb[2]); }

}  // namespace

void emitter_object_c::OnParameterChanged(int _envelope_index) {
  parameter_object_c::OnParameterChanged(_envelope_index);
  // Takes the same field address as AddDissolveEnvelope and AttachDissolveEnvelopes, so the three
  // calls work on one value.
  DissolveChanged(*this, _envelope_index, &dissolve);
}

parameter_object_c* emitter_object_c::Clone() const {
  emitter_object_c* clone = new emitter_object_c();
  CloneEntityObject(*this, *clone, false);
  return clone;
}

void emitter_object_c::CreateEnvelopes() {
  parameter_object_c::CreateEnvelopes();
  AddDissolveEnvelope(*this, &dissolve);
}

void emitter_object_c::AttachEnvelopes(null_object_c* _entity) {
  if (!_entity) return;
  // Position and rotation only: the scale envelopes never reach an emitter.
  for (const parameter_envelope_c* envelope : envelopes) {
    const uint32_t kind = envelope->channel_kind;
    // A component above 2 has to be skipped because the offset below would land in the next group:
    // kind 1 with component 3 gives 3, the first field of the following triple.
    if ((kind != k_channel_kind_position && kind != k_channel_kind_rotation) || envelope->component > 2) continue;
    // Channels are laid out in triples starting at position x, and kinds count from 1. Kind 2 with
    // component 1 gives an offset of (2 - 1) * 3 + 1 = 4, the middle field of the second triple.
    // Renumbering the kinds or channels would break this sum.
    AttachEnvelope(*envelope, *_entity,
                   _entity->GetChannelField(k_channel_position_x + (kind - 1) * 3 + envelope->component));
  }
  AttachDissolveEnvelopes(*this, &dissolve, *_entity);
}

// The four-letter ids are the file format: changing one cuts the field off from files already
// saved. The base class's part goes first.
void emitter_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  parameter_object_c::Serialize(_file, _renderer);
  SerializeField(_file, "paco", particles_count);
  SerializeField(_file, "expl", explosion);
  SerializeField(_file, "erfr", eruption_frequency);
  SerializeField(_file, "addi", additivity);
  SerializeField(_file, "pasS", size_start);
  SerializeField(_file, "pasE", size_end);
  SerializeColor(_file, "pacS", color_start);
  SerializeColor(_file, "pacE", color_end);
  SerializeField(_file, "vemi", velocity_min);
  SerializeField(_file, "vemx", velocity_max);
  SerializeField(_file, "anmi", angle_min);
  SerializeField(_file, "anmx", angle_max);
  SerializeField(_file, "radi", emission_radius);
  SerializeField(_file, "limi", lifetime_min);
  SerializeField(_file, "limx", lifetime_max);
  SerializeField(_file, "grav", gravity);
  SerializeField(_file, "txtr", texture);
  SerializeField(_file, "diss", dissolve);
  SerializeField(_file, "dete", depth_test);
  SerializeField(_file, "camf", facing_camera);
  SerializeField(_file, "cosy", local_system);
  SerializeField(_file, "seTa", self_targeting);
  SerializeField(_file, "paRo", particle_rotation);
  SerializeField(_file, "miSp", spin_min);
  SerializeField(_file, "maSp", spin_max);
  SerializeField(_file, "paTS", transparency_start);
  SerializeField(_file, "paTE", transparency_end);
  SerializeField(_file, "geTy", type);
  // Writing ends here; what follows builds the engine object from values just read.
  if (!IsReading(_file)) return;
  // No chunk carries this flag, so it is set explicitly; otherwise an object that had fog switched
  // off would keep that through a read.
  affected_by_fog = true;
  // OnParametersApplied returns early unless the entity is an emitter_c, so calling it before this
  // placement would leave the new emitter without the values read.
  PlaceEntity(*this, new emitter_c(name, _renderer), false);
  OnParametersApplied();
}

void emitter_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  // Describing the parameters starts from an empty list. With _apply the list holds the values to
  // take over and must survive until the bindings below have used them.
  if (!_apply) ClearParameterList(_list);
  BindTransform(*this, _list, _apply, false);
  BindAngles(_list, "Particle Rotation#R", particle_rotation, _apply);
  BindAngles(_list, "Minimum spin#R", spin_min, _apply);
  BindAngles(_list, "Maximum spin#R", spin_max, _apply);
  BindBoolParameter(_list, "Switch to local system", local_system, _apply);
  BindBoolParameter(_list, "Facing camera", facing_camera, _apply);
  BindBoolParameter(_list, "Depth Test", depth_test, _apply);
  BindBoolParameter(_list, "Affected by fog", affected_by_fog, _apply);
  BindFloatParameter(_list, "Dissolve", dissolve, _apply, 0.0f, 1.0f);
  BindBoolParameter(_list, "Self targeting", self_targeting, _apply);
  BindFloatParameter(_list, "Particles count", particles_count, _apply, 0.0f, 100.0f);
  BindEnumParameter(_list, "Type", type, _apply, k_type_names);
  BindBoolParameter(_list, "Explosion emitter", explosion, _apply);
  BindFloatParameter(_list, "Eruption frequency", eruption_frequency, _apply, 0.0f, 100.0f);
  BindBoolParameter(_list, "Additivity", additivity, _apply);
  BindFloatParameter(_list, "Particle size start", size_start, _apply, 0.0f, 1000.0f);
  BindFloatParameter(_list, "Particle size end", size_end, _apply, 0.0f, 1000.0f);
  BindColorParameter(_list, "Particle color start", color_start, _apply);
  BindColorParameter(_list, "Particle color end", color_end, _apply);
  BindFloatParameter(_list, "Particle transparency start", transparency_start, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Particle transparency end", transparency_end, _apply, 0.0f, 1.0f);
  BindFloatParameter(_list, "Velocity min", velocity_min, _apply, 0.0f, 100.0f);
  BindFloatParameter(_list, "Velocity max", velocity_max, _apply, 0.0f, 100.0f);
  BindFloatParameter(_list, "Angle min", angle_min, _apply, 0.0f, k_two_pi);
  BindFloatParameter(_list, "Angle max", angle_max, _apply, 0.0f, k_two_pi);
  BindFloatParameter(_list, "Emission radius", emission_radius, _apply, 0.0f, 100.0f);
  BindFloatParameter(_list, "Lifetime min", lifetime_min, _apply, 0.0f, 10.0f);
  BindFloatParameter(_list, "Lifetime max", lifetime_max, _apply, 0.0f, 10.0f);
  // Goes through a local array for the same reason as in BindAngles.
  float g[3] = {gravity.x, gravity.y, gravity.z};
  BindVectorParameter(_list, "Gravity", g, _apply);
  gravity = vector3_c(g[0], g[1], g[2]);
  BindFileParameter(_list, "Texture", texture, _apply);
  // A pass that merely fills the list has changed no setting, so the emitter needs no update.
  if (!_apply) return;
  SyncFirstKeys();
  OnParametersApplied();
}

void emitter_object_c::OnParametersApplied() {
  // Does nothing while there is no entity or it is of another type, so it can be called before the
  // emitter is placed.
  emitter_c* emitter = dynamic_cast<emitter_c*>(entity);
  if (!emitter) return;
  // Negative, huge and NaN counts of a damaged file stay within what a conversion can hold.
  const float count = particles_count + 0.5f;
  // Adding 0.5 and cutting off the fraction rounds to the nearest count: 10.4 gives 10 and 10.6
  // gives 11. A count of -3 becomes -2.5 and fails the test, as NaN does, so both give 0; the
  // upper cap of 1.0e9 fits in 32 bits.
  emitter->SetParticleCount(count >= 1.0f ? uint32_t(std::min(count, 1.0e9f)) : 0u);
  emitter->SetMode(explosion ? k_emitter_explosion : k_emitter_eruption);
  emitter->SetType(type == 1 ? k_emitter_circle : type == 2 ? k_emitter_sphere : k_emitter_disc);
  emitter->SetEruptionFrequency(eruption_frequency);
  emitter->SetFlag(k_emitter_additive, additivity);
  emitter->SetParticleSize(size_start, size_end);
  emitter->SetParticleColor(Color(color_start), Color(color_end));
  emitter->SetParticleTransparency(transparency_start, transparency_end);
  emitter->SetVelocity(velocity_min, velocity_max);
  emitter->SetAngle(angle_min, angle_max);
  emitter->SetEmissionRadius(emission_radius);
  emitter->SetLifetime(lifetime_min, lifetime_max);
  emitter->SetGravity(gravity);
  emitter->SetDissolve(dissolve);
  emitter->SetFlag(k_render_fog, affected_by_fog);
  emitter->SetFlag(k_render_depth_test, depth_test);
  emitter->SetCoordinateSystem(local_system ? k_emitter_local : k_emitter_world);
  emitter->SetFlag(k_emitter_align_to_path, self_targeting);
  emitter->SetParticleRotation(particle_rotation);
  emitter->SetSpin(spin_min, spin_max);
  // An empty name skips the call, so the emitter keeps whatever colour map it has.
  if (texture.GetLength()) emitter->SetColorMap(texture.GetData());
  emitter->SetFlag(k_emitter_face_camera, facing_camera);
}
