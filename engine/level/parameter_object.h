// The placed object of level scene files: a name, a transform, key envelopes that animate its fields, typed
// parameters and usually an engine entity that shows it. Every placed-object type derives from it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/euler.h"
#include "core/string.h"
#include "core/vector.h"
#include "level/parameter.h"
#include "z3k/envelope.h"

class CChunkSaver;
class aggregate_c;
class null_object_c;
class renderer_c;
class scene_c;

enum parameter_channel_e : uint32_t {
  k_channel_kind_other = 0,
  k_channel_kind_position = 1,
  k_channel_kind_rotation = 2,
  k_channel_kind_scale = 3,
};

// The first factor of rotation channels: the single-precision value 0x404BB8BB, not pi.
constexpr float k_rotation_factor = 3.18315f;

// An envelope that drives one float field of a placed object.
class parameter_envelope_c : public envelope_c {
 public:
  parameter_envelope_c();

  float factors[2] = {1.0f, 1.0f};
  uint32_t channel_kind = k_channel_kind_other;
  uint32_t component = 0;
  // The object's name and a suffix such as ".Position.X".
  string_c full_name;
  float* target = nullptr;
  uint32_t reserved = 0;
  // One byte per key.
  std::vector<uint8_t> key_flags;
};

// Copies behaviours, factors, channel kind, component and keys; the per-key flags become one 0 per key.
void CopyEnvelope(const parameter_envelope_c& _from, parameter_envelope_c& _to);

// The envelope payload of "env" and "enve" chunks: a reserved word 0, the keys and the two behaviour bytes,
// with the file's typed (aligned) reads and writes.
void SerializeEnvelopePayload(CChunkSaver& _file, envelope_c& _envelope);

class parameter_object_c {
 public:
  parameter_object_c() = default;
  parameter_object_c(const parameter_object_c&) = delete;
  parameter_object_c& operator=(const parameter_object_c&) = delete;

  // Copies the whole triple of the changed envelope's kind to the entity.
  virtual void OnParameterChanged(int _envelope_index);
  // The entity is the container's to delete.
  virtual ~parameter_object_c();
  virtual parameter_object_c* Clone() const { return nullptr; }
  // The nine transform envelopes.
  virtual void CreateEnvelopes();
  // The entity gets a copy of each transform envelope of more than one key as the channel of its own field.
  virtual void AttachEnvelopes(null_object_c* _entity);
  virtual uint32_t GetTypeId() const { return 0; }
  virtual const char* GetTypeName() const { return "Unknown"; }
  virtual void Animate(float _time_step);
  // "name", "posi", "rota", "scal", "Envs", "prms".
  virtual void Serialize(CChunkSaver& _file, renderer_c* _renderer);
  virtual void CreateParameters(parameter_list_t&, bool) {}
  virtual void OnParametersApplied() {}
  virtual void OnSaved() {}
  virtual void SnapToGround(scene_c*) {}
  virtual void BuildMarkers(aggregate_c*, renderer_c*) {}

  // A new envelope of one key (time 0, the target's current value), appended to the list.
  parameter_envelope_c* AddEnvelope(const char* _suffix, uint32_t _component, uint32_t _channel_kind, float _factor1,
                                    float _factor2, float* _target);
  // Envelopes whose first key lies before 0.01 take the target's current value into that key.
  void SyncFirstKeys();
  // The target gets this object's parameter values, declared here and applied there.
  void CopyParametersTo(parameter_object_c& _target) const;
  void DeleteEnvelopes();

  renderer_c* renderer = nullptr;
  string_c name;
  null_object_c* entity = nullptr;
  vector3_c position{0.0f, 0.0f, 0.0f};
  euler_c rotation;
  vector3_c scale{1.0f, 1.0f, 1.0f};
  std::vector<parameter_envelope_c*> envelopes;
  float time = 0.0f;
  parameter_list_t parameters;

 protected:
  // Position, rotation and scale from the entity, when there is one.
  void TakeEntityTransform();
  // Reads or writes "name", "posi", "rota" and "scal" (after taking the entity's transform when writing).
  void SerializeTransform(CChunkSaver& _file);
};
