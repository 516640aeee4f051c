// Keyed curves of a float over time: spline segments between keys in ascending time, and behaviours that
// extend the curve before the first and after the last key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "z3k/channel_controller.h"
#include "z3k/record.h"

enum envelope_behavior_e {
  envelope_behavior_reset = 0,
  envelope_behavior_constant = 1,
  envelope_behavior_repeat = 2,
  envelope_behavior_oscillate = 3,
  envelope_behavior_offset = 4,
  envelope_behavior_linear = 5,
};

// The shape of the segment that ends at a key.
enum envelope_shape_e {
  envelope_shape_tcb = 0,
  envelope_shape_hermite = 1,
  envelope_shape_bezier = 2,
  envelope_shape_linear = 3,
  envelope_shape_stepped = 4,
};

struct envelope_key_t {
  float value = 0.0f;
  float time = 0.0f;
  uint32_t shape = 0;
  float tension = 0.0f;
  float continuity = 0.0f;
  float bias = 0.0f;
  float param0 = 0.0f;  // Hermite: incoming tangent; Bezier: incoming handle, time offset
  float param1 = 0.0f;  // Hermite: outgoing tangent; Bezier: incoming handle, value offset
  float param2 = 0.0f;  // Bezier: outgoing handle, time offset
  float param3 = 0.0f;  // Bezier: outgoing handle, value offset
};

// Where an evaluation found its segment. A run of evaluations of one envelope at times that do not go down starts
// each search there instead of at the first key; a time below the last one searches from the start again.
struct envelope_cursor_t {
  float time = -std::numeric_limits<float>::infinity();
  size_t segment = 0;
};

class envelope_c : public channel_controller_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("ENVL");
  static constexpr uint32_t k_version = 4;

  // No keys; constant before and after.
  explicit envelope_c(const string_c& _name);
  envelope_c(const envelope_c& _other) = default;

  channel_controller_c* Clone() const override;
  // The whole record: tag, version and the body block.
  void Save(ofs_file_c& _file) const override;
  // The first key's value, 0 without keys.
  void GetInitialValue(float* _field) override;
  void Evaluate(float* _field, float _time) override;

  // A new envelope from the ENVL record next in _file, else what the importers make of the input; null when
  // neither is next (nothing read) or the version is wrong (the record is skipped and logged).
  static envelope_c* Load(ifs_file_c& _file);
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);
  // Key count and keys, as placed objects of level files store their animated parameters.
  void SaveKeys(ofs_file_c& _file) const;
  void LoadKeys(ifs_file_c& _file);

  // The value at _time.
  float Evaluate(float _time) const;
  // The same value, its segment searched from the cursor, which the keys must not change under.
  float Evaluate(float _time, envelope_cursor_t& _cursor) const;

  // Resizes the key list; new keys are all zero. Whoever fills the keys keeps them in ascending time.
  void SetKeyCount(uint32_t _count) { keys.resize(_count); }
  uint32_t GetKeyCount() const { return static_cast<uint32_t>(keys.size()); }
  envelope_key_t& GetKey(uint32_t _index) { return keys[_index]; }
  const envelope_key_t& GetKey(uint32_t _index) const { return keys[_index]; }
  int GetPreBehavior() const { return pre_behavior; }
  int GetPostBehavior() const { return post_behavior; }
  void SetPreBehavior(int _behavior) { pre_behavior = _behavior; }
  void SetPostBehavior(int _behavior) { post_behavior = _behavior; }

 protected:
  float EvaluateFrom(float _time, envelope_cursor_t* _cursor) const;

  std::vector<envelope_key_t> keys;
  int pre_behavior = envelope_behavior_constant;
  int post_behavior = envelope_behavior_constant;
};
