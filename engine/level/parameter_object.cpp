/*
 * Runs the common part of a placed object: its transform, the envelopes that animate its fields,
 * and its loading and saving. An envelope may point at one float member; Animate evaluates it into
 * that member and OnParameterChanged passes the changed triple on to the entity. On reading,
 * Serialize fills the transform first and then rebuilds the envelopes, because AddEnvelope takes
 * the first key's value and the name from the fields. Envelopes and parameters are owned and
 * deleted here, the entity is not.
 */
#include "level/parameter_object.h"

#include <cmath>

#include "core/chunk_saver.h"
#include "level/chunk_fields.h"
#include "z3k/entity.h"
#include "z3k/null_object.h"

namespace {

struct transform_envelope_t {
  const char* suffix;
  uint32_t kind;
  uint32_t component;
};

// The order matters twice: Serialize matches "env" chunks to envelopes by position, not by suffix,
// and AttachEnvelopes looks only at the first nine envelopes.
constexpr transform_envelope_t k_transform_envelopes[9] = {
    {".Position.X", k_channel_kind_position, 0}, {".Position.Y", k_channel_kind_position, 1},
    {".Position.Z", k_channel_kind_position, 2}, {".Rotation.H", k_channel_kind_rotation, 0},
    {".Rotation.P", k_channel_kind_rotation, 1}, {".Rotation.B", k_channel_kind_rotation, 2},
    {".Scale.X", k_channel_kind_scale, 0},       {".Scale.Y", k_channel_kind_scale, 1},
    {".Scale.Z", k_channel_kind_scale, 2},
};

float* Component(vector3_c& _v, uint32_t _i) { return _i == 0 ? &_v.x : _i == 1 ? &_v.y : &_v.z; }
float* Component(euler_c& _e, uint32_t _i) { return _i == 0 ? &_e.heading : _i == 1 ? &_e.pitch : &_e.bank; }

}  // namespace

parameter_envelope_c::parameter_envelope_c() : envelope_c(string_c("dummy_name")) {}

// The target pointer and full_name are left alone, so the copy goes on driving the field of its
// own object. The key count is set before the loop because the loop writes into existing keys.
void CopyEnvelope(const parameter_envelope_c& _from, parameter_envelope_c& _to) {
  _to.SetPreBehavior(_from.GetPreBehavior());
  _to.SetPostBehavior(_from.GetPostBehavior());
  _to.factors[0] = _from.factors[0];
  _to.factors[1] = _from.factors[1];
  _to.channel_kind = _from.channel_kind;
  _to.component = _from.component;
  _to.SetKeyCount(_from.GetKeyCount());
  for (uint32_t i = 0; i < _from.GetKeyCount(); ++i) _to.GetKey(i) = _from.GetKey(i);
  _to.key_flags.assign(_from.GetKeyCount(), 0);
}

// Both branches must keep the same order and widths: a 32-bit word, the keys, then one byte per
// behaviour. A file in neither mode leaves the envelope unchanged.
void SerializeEnvelopePayload(CChunkSaver& _file, envelope_c& _envelope) {
  if (IsWriting(_file)) {
    ofs_file_c& out = *_file.GetOutputFile();
    out << uint32_t(0);
    _envelope.SaveKeys(out);
    out << uint8_t(_envelope.GetPreBehavior()) << uint8_t(_envelope.GetPostBehavior());
  } else if (IsReading(_file)) {
    ifs_file_c& in = *_file.GetInputFile();
    uint32_t reserved = 0;
    in >> reserved;
    _envelope.LoadKeys(in);
    uint8_t pre = uint8_t(_envelope.GetPreBehavior()), post = uint8_t(_envelope.GetPostBehavior());
    in >> pre >> post;
    _envelope.SetPreBehavior(pre);
    _envelope.SetPostBehavior(post);
  }
}

parameter_object_c::~parameter_object_c() {
  DeleteEnvelopes();
  ClearParameterList(parameters);
}

void parameter_object_c::DeleteEnvelopes() {
  for (parameter_envelope_c* envelope : envelopes) delete envelope;
  envelopes.clear();
}

// The index is a position in the envelopes list, as Animate passes it. Envelopes of another
// channel kind change their field without an entity update here.
void parameter_object_c::OnParameterChanged(int _envelope_index) {
  if (!entity || _envelope_index < 0 || size_t(_envelope_index) >= envelopes.size()) return;
  switch (envelopes[size_t(_envelope_index)]->channel_kind) {
    case k_channel_kind_position:
      entity->SetPosition(position);
      break;
    case k_channel_kind_rotation:
      entity->SetRotation(rotation);
      break;
    case k_channel_kind_scale:
      entity->SetScale(scale);
      break;
    default:
      break;
  }
}

// The targets are addresses of this object's own members, so the envelopes are valid only as long
// as the object stays where it is.
void parameter_object_c::CreateEnvelopes() {
  for (const transform_envelope_t& e : k_transform_envelopes) {
    float* target = e.kind == k_channel_kind_position   ? Component(position, e.component)
                    : e.kind == k_channel_kind_rotation ? Component(rotation, e.component)
                                                        : Component(scale, e.component);
    const float factor = e.kind == k_channel_kind_rotation ? k_rotation_factor : 1.0f;
    AddEnvelope(e.suffix, e.component, e.kind, factor, 1.0f, target);
  }
}

void parameter_object_c::AttachEnvelopes(null_object_c* _entity) {
  if (!_entity) return;
  for (size_t i = 0; i < envelopes.size() && i < 9; ++i) {
    const parameter_envelope_c& envelope = *envelopes[i];
    // A single key holds a constant, which needs no channel on the entity.
    if (envelope.GetKeyCount() <= 1) continue;
    if (envelope.channel_kind < k_channel_kind_position || envelope.channel_kind > k_channel_kind_scale ||
        envelope.component > 2)
      continue;
    // Relies on the nine channel ids being consecutive in table order: ".Rotation.P" has kind 2
    // and component 1, giving the first id plus 4. The check above rejects kind 0, for which the
    // unsigned subtraction would wrap.
    const uint32_t channel = k_channel_position_x + (envelope.channel_kind - 1) * 3 + envelope.component;
    channel_controller_c* copy = envelope.Clone();
    // The entity keeps the copy only if AddChannel succeeds; otherwise it is still ours to delete.
    if (!_entity->AddChannel(copy, _entity->GetChannelField(channel))) delete copy;
  }
}

void parameter_object_c::Animate(float _time_step) {
  time += _time_step;
  for (size_t i = 0; i < envelopes.size(); ++i) {
    float* target = envelopes[i]->target;
    if (!target) continue;
    const float before = *target;
    envelopes[i]->Evaluate(target, time);
    // An unchanged value causes no entity update. When X and Y both change, the entity is set
    // twice, the second time with both new values.
    if (*target != before || std::isnan(*target)) OnParameterChanged(int(i));
  }
}

void parameter_object_c::TakeEntityTransform() {
  if (!entity) return;
  position = entity->GetPosition();
  rotation = entity->GetRotation();
  scale = entity->GetScale();
}

void parameter_object_c::SerializeTransform(CChunkSaver& _file) {
  // The entity may have been moved without the fields knowing, so its transform is taken before
  // saving. Reading fills only the fields and does not move the entity.
  if (IsWriting(_file)) TakeEntityTransform();
  SerializeField(_file, "name", name);
  SerializeField(_file, "posi", position);
  SerializeField(_file, "rota", rotation);
  SerializeField(_file, "scal", scale);
}

void parameter_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  renderer = _renderer;
  SerializeTransform(_file);
  const bool reading = IsReading(_file);
  if (reading) {
    DeleteEnvelopes();
    CreateEnvelopes();
  }
  // CloseChunk follows each OpenChunk, even one that returned false; keep the pairing when adding
  // chunks.
  if (_file.OpenChunk("Envs")) {
    uint32_t last = 0;
    for (parameter_envelope_c* envelope : envelopes) {
      const bool open = OpenNextChunk(_file, "env", last);
      if (open) {
        SerializeEnvelopePayload(_file, *envelope);
        // Loading may change the number of keys, and key_flags has to keep one byte per key.
        if (reading) envelope->key_flags.assign(envelope->GetKeyCount(), 0);
      }
      _file.CloseChunk();
      // Envelopes past the stored ones keep their single key.
      if (!open) break;
    }
  }
  _file.CloseChunk();
  if (_file.OpenChunk("prms")) SerializeParameterList(parameters, _file);
  _file.CloseChunk();
}

// The list owns the new envelope and the returned pointer is for further setup. full_name is built
// from the object's name at this moment and does not follow a later rename. Without a target the
// key starts at 0.
parameter_envelope_c* parameter_object_c::AddEnvelope(const char* _suffix, uint32_t _component, uint32_t _channel_kind,
                                                      float _factor1, float _factor2, float* _target) {
  parameter_envelope_c* envelope = new parameter_envelope_c();
  envelope->full_name = name;
  envelope->full_name += _suffix;
  envelope->component = _component;
  envelope->channel_kind = _channel_kind;
  envelope->factors[0] = _factor1;
  envelope->factors[1] = _factor2;
  envelope->target = _target;
  envelope->SetKeyCount(1);
  envelope->GetKey(0).value = _target ? *_target : 0.0f;
  envelope->key_flags.assign(1, 0);
  envelopes.push_back(envelope);
  return envelope;
}

// Animate overwrites the fields from the keys, so a field edited directly has to be carried into
// its first key. A first key at 0.5 is left as it is.
void parameter_object_c::SyncFirstKeys() {
  for (parameter_envelope_c* envelope : envelopes)
    if (envelope->target && envelope->GetKeyCount() > 0 && envelope->GetKey(0).time < 0.01f)
      envelope->GetKey(0).value = *envelope->target;
}

// The stored parameters are cloned and appended to those the target already has. The fields take a
// second path: a temporary list is declared from this object, applied to the target by name and
// freed. OnParametersApplied is not called here.
void parameter_object_c::CopyParametersTo(parameter_object_c& _target) const {
  CopyParameterList(parameters, _target.parameters);
  parameter_list_t declared;
  // Declaring only reads the fields.
  const_cast<parameter_object_c*>(this)->CreateParameters(declared, false);
  _target.CreateParameters(declared, true);
  ClearParameterList(declared);
}
