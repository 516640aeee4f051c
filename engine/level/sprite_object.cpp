/*
 * Keeps the settings of still and animated sprites as plain fields and pushes them into an engine
 * sprite. A read fills the fields, creates the sprite through PlaceEntity and ends in
 * OnParametersApplied; applying an edited parameter list ends in the same call. The dissolve field
 * is also the target of an envelope, which is found again by the field's address when channels are
 * attached or a parameter changes. Both classes follow this path and differ in the sprite class
 * they create and in how the texture is handed over.
 */
#include "level/sprite_object.h"

#include <vector>

#include "core/chunk_saver.h"
#include "level/chunk_fields.h"
#include "level/placed_entity.h"
#include "z3k/null_object.h"
#include "z3k/sprite.h"

void sprite_object_c::OnParameterChanged(int _envelope_index) {
  parameter_object_c::OnParameterChanged(_envelope_index);
  // Pushes just the dissolve value, and only if the index names an envelope that drives this
  // object's own field.
  DissolveChanged(*this, _envelope_index, &dissolve);
}

parameter_object_c* sprite_object_c::Clone() const {
  sprite_object_c* clone = new sprite_object_c();
  CloneEntityObject(*this, *clone, true);
  return clone;
}

void sprite_object_c::CreateEnvelopes() {
  parameter_object_c::CreateEnvelopes();
  // The address given here is what AttachEnvelopes and OnParameterChanged later compare against.
  AddDissolveEnvelope(*this, &dissolve);
}

void sprite_object_c::AttachEnvelopes(null_object_c* _entity) {
  // A null entity must be turned away before it is dereferenced for the dissolve envelopes.
  if (!_entity) return;
  parameter_object_c::AttachEnvelopes(_entity);
  AttachDissolveEnvelopes(*this, &dissolve, *_entity);
}

void sprite_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  parameter_object_c::Serialize(_file, _renderer);
  SerializeField(_file, "addi", additivity);
  SerializeField(_file, "alTh", alpha_threshold);
  SerializeField(_file, "txtr", texture);
  SerializeField(_file, "dete", depth_test);
  SerializeField(_file, "diss", dissolve);
  SerializeField(_file, "camf", facing_camera);
  SerializeField(_file, "albl", alpha_blending);
  // Writing ends here; the rest builds the sprite that a read needs.
  if (!IsReading(_file)) return;
  // The file holds no fog flag, so an object that had fog switched off before the read must be
  // reset, and before the settings are pushed below.
  affected_by_fog = true;
  // The sprite must be in place before OnParametersApplied, which works on the current entity.
  PlaceEntity(*this, new sprite_c(name, _renderer), true);
  OnParametersApplied();
}

void sprite_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindTransform(*this, _list, _apply, true);
  BindBoolParameter(_list, "Affected by fog", affected_by_fog, _apply);
  BindBoolParameter(_list, "Depth Test", depth_test, _apply);
  BindFloatParameter(_list, "Dissolve", dissolve, _apply, 0.0f, 1.0f);
  BindBoolParameter(_list, "Additivity", additivity, _apply);
  BindBoolParameter(_list, "Alpha blending", alpha_blending, _apply);
  BindFloatParameter(_list, "Alpha Threshold", alpha_threshold, _apply, 0.0f, 1.0f);
  BindBoolParameter(_list, "Facing camera", facing_camera, _apply);
  BindFileParameter(_list, "Texture", texture, _apply);
  if (!_apply) return;
  // Both calls follow the last bind, so they see the new value of every field.
  SyncFirstKeys();
  OnParametersApplied();
}

void sprite_object_c::OnParametersApplied() {
  // The cast gives null when there is no entity or it is of another class, so calling this before
  // a sprite exists does nothing.
  sprite_c* sprite = dynamic_cast<sprite_c*>(entity);
  if (!sprite) return;
  sprite->SetFlag(k_sprite_additive, additivity);
  sprite->SetAlphaThreshold(alpha_threshold);
  sprite->SetDissolve(dissolve);
  sprite->SetFlag(k_render_depth_test, depth_test);
  sprite->SetFlag(k_render_fog, affected_by_fog);
  sprite->SetFlag(k_sprite_face_camera, facing_camera);
  sprite->SetFlag(k_sprite_alpha_blending, alpha_blending);
  // An empty name leaves the sprite's current image alone; clearing the field does not remove it.
  if (texture.GetLength()) sprite->SetColorMap(texture.GetData());
}

void animsprite_object_c::OnParameterChanged(int _envelope_index) {
  parameter_object_c::OnParameterChanged(_envelope_index);
  DissolveChanged(*this, _envelope_index, &dissolve);
}

parameter_object_c* animsprite_object_c::Clone() const {
  animsprite_object_c* clone = new animsprite_object_c();
  CloneEntityObject(*this, *clone, true);
  return clone;
}

void animsprite_object_c::CreateEnvelopes() {
  parameter_object_c::CreateEnvelopes();
  // As with the still sprite, the envelope is tied to this object's field by address, so each
  // object needs its own.
  AddDissolveEnvelope(*this, &dissolve);
}

void animsprite_object_c::AttachEnvelopes(null_object_c* _entity) {
  if (!_entity) return;
  parameter_object_c::AttachEnvelopes(_entity);
  AttachDissolveEnvelopes(*this, &dissolve, *_entity);
}

void animsprite_object_c::Serialize(CChunkSaver& _file, renderer_c* _renderer) {
  parameter_object_c::Serialize(_file, _renderer);
  SerializeField(_file, "txtr", texture);
  SerializeField(_file, "filt", filtering);
  SerializeField(_file, "diss", dissolve);
  SerializeField(_file, "dete", depth_test);
  SerializeField(_file, "offs", offset);
  SerializeField(_file, "mfps", fps);
  SerializeField(_file, "loop", looping);
  SerializeField(_file, "bidi", bidirectional);
  SerializeField(_file, "addi", additivity);
  SerializeField(_file, "camf", facing_camera);
  SerializeField(_file, "albl", alpha_blending);
  if (!IsReading(_file)) return;
  // Unlike the still sprite, this class has no fog field, so there is nothing to reset before the
  // sprite is created.
  PlaceEntity(*this, new anim_sprite_c(name, _renderer), true);
  OnParametersApplied();
}

void animsprite_object_c::CreateParameters(parameter_list_t& _list, bool _apply) {
  if (!_apply) ClearParameterList(_list);
  BindTransform(*this, _list, _apply, true);
  BindBoolParameter(_list, "Additivity", additivity, _apply);
  BindBoolParameter(_list, "Alpha blending", alpha_blending, _apply);
  BindBoolParameter(_list, "Depth Test", depth_test, _apply);
  BindBoolParameter(_list, "Filtering", filtering, _apply);
  BindFloatParameter(_list, "Dissolve", dissolve, _apply, 0.0f, 1.0f);
  // The offset and the FPS are both offered in the range 0 to 100.
  BindIntParameter(_list, "Offset", offset, _apply, 0, 100);
  BindFloatParameter(_list, "FPS", fps, _apply, 0.0f, 100.0f);
  BindBoolParameter(_list, "Looping", looping, _apply);
  BindBoolParameter(_list, "Bidirectional", bidirectional, _apply);
  BindBoolParameter(_list, "Facing camera", facing_camera, _apply);
  BindFileParameter(_list, "Texture#multi", texture, _apply);
  if (!_apply) return;
  SyncFirstKeys();
  OnParametersApplied();
}

void animsprite_object_c::OnParametersApplied() {
  anim_sprite_c* sprite = dynamic_cast<anim_sprite_c*>(entity);
  if (!sprite) return;
  sprite->SetFlag(k_sprite_additive, additivity);
  sprite->SetDissolve(dissolve);
  sprite->SetFlag(k_sprite_filtering, filtering);
  sprite->SetFlag(k_render_depth_test, depth_test);
  sprite->SetFlag(k_sprite_face_camera, facing_camera);
  sprite->SetFlag(k_sprite_alpha_blending, alpha_blending);
  // The playback settings travel with the texture, so while the name is empty a new offset, fps,
  // looping or bidirectional value stays in the fields and does not reach the sprite.
  if (!texture.GetLength()) return;
  std::vector<string_c> names;
  // A texture of "a|b|c" becomes three names, in that order. Any change of a playback setting
  // sends the whole list again.
  SplitNames(texture.GetData(), names);
  sprite->SetColorMap(names, offset, fps, looping, bidirectional);
}
