// What the placed objects that stand for one engine entity share: the ".Dissolve" envelope and the way an
// envelope of more than one key becomes an animation channel of the entity.
#pragma once

#include <cstdint>

#include "level/parameter_object.h"

class null_object_c;

// The ".Dissolve" envelope appended after the transform envelopes.
parameter_envelope_c* AddDissolveEnvelope(parameter_object_c& _object, float* _dissolve);
// A copy of _envelope drives _field when the envelope holds more than one key.
void AttachEnvelope(const parameter_envelope_c& _envelope, null_object_c& _entity, float* _field);
// The envelopes of _object driving _dissolve go to the entity's dissolve value.
void AttachDissolveEnvelopes(const parameter_object_c& _object, const float* _dissolve, null_object_c& _entity);
// After the base's handling: the entity's dissolve value follows the field when envelope _index drives it.
void DissolveChanged(parameter_object_c& _object, int _index, const float* _dissolve);
// Position and rotation of the object go to a new entity, and the scale when _with_scale.
void PlaceEntity(parameter_object_c& _object, null_object_c* _entity, bool _with_scale);
// "Position", "Rotation#R" and, when _with_scale, "Scale": the object's transform.
void BindTransform(parameter_object_c& _object, parameter_list_t& _list, bool _apply, bool _with_scale);
// The clone's entity is a copy of the source's, placed at its transform (scale when _with_scale); the clone's
// parameter values and fields follow the source's.
void CloneEntityObject(const parameter_object_c& _source, parameter_object_c& _clone, bool _with_scale);
