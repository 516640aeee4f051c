/*
 * Gives placed objects their engine entity, copies it and animates it. PlaceEntity installs a new
 * entity under the object's transform, AttachEnvelope turns a keyed envelope into an animation
 * channel, and CloneEntityObject duplicates the entity together with the fields. Dissolve
 * envelopes are recognised by the address they drive, so the pointer passed in must be the
 * dissolve field of the same object whose envelopes are searched.
 */
#include "level/placed_entity.h"

#include "z3k/null_object.h"

parameter_envelope_c* AddDissolveEnvelope(parameter_object_c& _object, float* _dissolve) {
  return _object.AddEnvelope(".Dissolve", 0, k_channel_kind_other, 1.0f, 1.0f, _dissolve);
}

void AttachEnvelope(const parameter_envelope_c& _envelope, null_object_c& _entity, float* _field) {
  // Two keys are the least that make a channel; with none or one, the field is not animated.
  if (_envelope.GetKeyCount() <= 1 || !_field) return;
  channel_controller_c* copy = _envelope.Clone();
  // A copy the entity refuses still belongs to this function and would leak without the delete.
  if (!_entity.AddChannel(copy, _field)) delete copy;
}

void AttachDissolveEnvelopes(const parameter_object_c& _object, const float* _dissolve, null_object_c& _entity) {
  for (const parameter_envelope_c* envelope : _object.envelopes)
    if (envelope->target == _dissolve) AttachEnvelope(*envelope, _entity, _entity.DissolveAddress());
}

void DissolveChanged(parameter_object_c& _object, int _index, const float* _dissolve) {
  if (!_object.entity || _index < 0 || size_t(_index) >= _object.envelopes.size()) return;
  if (_object.envelopes[size_t(_index)]->target == _dissolve) _object.entity->SetDissolve(*_dissolve);
}

void PlaceEntity(parameter_object_c& _object, null_object_c* _entity, bool _with_scale) {
  // The object owns its entity, so _entity must be neither null nor the entity already held.
  delete _object.entity;
  _object.entity = _entity;
  _entity->SetPosition(_object.position);
  _entity->SetRotation(_object.rotation);
  if (_with_scale) _entity->SetScale(_object.scale);
}

void CloneEntityObject(const parameter_object_c& _source, parameter_object_c& _clone, bool _with_scale) {
  _clone.name = _source.name;
  _clone.renderer = _source.renderer;
  const null_object_c* entity = _source.entity;
  if (entity) _clone.entity = entity->Clone();
  // The fields too, or a saved clone would hold the defaults.
  _source.CopyParametersTo(_clone);
  // The entity's transform is the current one; the declared values may lag behind it.
  _clone.position = entity ? entity->GetPosition() : _source.position;
  _clone.rotation = entity ? entity->GetRotation() : _source.rotation;
  if (_with_scale) _clone.scale = entity ? entity->GetScale() : _source.scale;
}

void BindTransform(parameter_object_c& _object, parameter_list_t& _list, bool _apply, bool _with_scale) {
  // The binders work on float arrays, so the transform passes through local copies and is written
  // back after binding, in the same component order.
  float p[3] = {_object.position.x, _object.position.y, _object.position.z};
  float r[3] = {_object.rotation.heading, _object.rotation.pitch, _object.rotation.bank};
  BindVectorParameter(_list, "Position", p, _apply);
  BindAnglesParameter(_list, "Rotation#R", r, _apply);
  _object.position = vector3_c(p[0], p[1], p[2]);
  _object.rotation = euler_c(r[0], r[1], r[2]);
  if (!_with_scale) return;
  float s[3] = {_object.scale.x, _object.scale.y, _object.scale.z};
  BindVectorParameter(_list, "Scale", s, _apply);
  _object.scale = vector3_c(s[0], s[1], s[2]);
}
